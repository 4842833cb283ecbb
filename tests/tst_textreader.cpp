#include "testfiles.h"
#include "text/textreader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(TextReader::Change)

// Where a piece boundary falls.
enum class Boundary {
    FirstPiece,    // at the end of the first piece of a whole read
    LaterPiece,    // at the end of a later piece
    GrownFile,     // at the end of the file as first read, which then grows
    AppendedPiece, // at the end of the first piece of an appended tail
};
Q_DECLARE_METATYPE(Boundary)

class TestTextReader : public QObject
{
    Q_OBJECT

private slots:
    void decodeMatchesTextStream_data();
    void decodeMatchesTextStream();
    void appendsOnlyWhatIsProven_data();
    void appendsOnlyWhatIsProven();
    void randomEditsMatchWholeRead_data();
    void randomEditsMatchWholeRead();
    void refusesFilesOverTheLimit();
    void piecesAddUpToTheWholeText_data();
    void piecesAddUpToTheWholeText();
    void malformedTextReadsAsAWhole_data();
    void malformedTextReadsAsAWhole();

private:
    QTemporaryDir m_dir;
};

// Reads the file as the loader does, piece by piece with the loader's sizes,
// and gathers the pieces into one update.
static TextReader::Update readAsTheLoaderDoes(TextReader &reader, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reader.forget();
        return {};
    }
    TextReader::Update update = reader.begin(file, TextReader::firstPieceBytes);
    while (update.more) {
        TextReader::Update piece = reader.next(file, TextReader::pieceBytes);
        if (piece.change != TextReader::Change::Appended)
            return piece;
        update.piece.append(piece.piece);
        update.fileSize = piece.fileSize;
        update.more = piece.more;
    }
    return update;
}

// What a view shows once it applied the piece to what it showed: only as much
// of its last line as the piece keeps, then the piece.
static void apply(Terminal::Output &shown, const Terminal::Output &piece)
{
    const qsizetype lastLine = shown.text.size() - (shown.text.lastIndexOf(QLatin1Char('\n')) + 1);
    QVERIFY2(piece.keep >= 0 && piece.keep <= lastLine,
             qPrintable(QStringLiteral("keeps %1 of a last line of %2").arg(piece.keep).arg(lastLine)));
    shown.append(piece);
}

// What a whole read shows: the whole text through a terminal.
static Terminal::Output wholeRead(const QByteArray &bytes)
{
    Terminal terminal;
    return terminal.feed(TextReader::decode(bytes));
}

// The text with the rows of each long line joined again.
static QString lines(const Terminal::Output &shown)
{
    QString text = shown.text;
    for (auto wrap = shown.wraps.crbegin(); wrap != shown.wraps.crend(); ++wrap)
        text.remove(*wrap, 1);
    return text;
}

void TestTextReader::decodeMatchesTextStream_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArray("one\ntwo\n");
    QTest::newRow("utf-8") << QByteArray("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x98\x80\n");
    QTest::newRow("utf-8 bom") << QByteArray("\xef\xbb\xbfhello");
    QTest::newRow("bom only") << QByteArray("\xef\xbb\xbf");
    QTest::newRow("bom in the middle") << QByteArray("a\xef\xbb\xbf"
                                                     "b");
    QTest::newRow("utf-16le bom crlf") << QByteArray("\xff\xfe"
                                                     "a\0\r\0\n\0\x0d\x0d",
                                                     10);
    QTest::newRow("utf-16be bom") << QByteArray("\xfe\xff\0a\0\xe9", 6);
    QTest::newRow("utf-32le bom") << QByteArray("\xff\xfe\0\0"
                                                "a\0\0\0",
                                                8);
    QTest::newRow("utf-32be bom") << QByteArray("\0\0\xfe\xff\0\0\0a", 8);
    QTest::newRow("crlf and bare cr") << QByteArray("a\r\nb\rc\r");
    QTest::newRow("truncated sequence at end") << QByteArray("ok \xe2\x82");
    QTest::newRow("truncated sequence inside") << QByteArray("\xe2\x82 ok");
    QTest::newRow("stray continuation bytes") << QByteArray("\x80\xbf"
                                                            "a");
    QTest::newRow("invalid leads") << QByteArray("\xc0\xc1\xf5\xf8\xff"
                                                 "a\xfe");
    QTest::newRow("surrogate and overlong") << QByteArray("\xed\xa0\x80\xe0\x80\x80");
    QTest::newRow("nul bytes") << QByteArray("a\0b\0", 4);
    // Multi-byte sequences fall across the stream's read buffers here.
    QTest::newRow("valid utf-8 over many buffers")
        << QByteArray("caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80\r\n").repeated(20000);
}

void TestTextReader::decodeMatchesTextStream()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("decode.txt"));
    QVERIFY(TestFiles::write(path, bytes));
    QCOMPARE(TextReader::decode(bytes), TestFiles::readAsTextStream(path, QIODevice::ReadOnly));

    TextReader reader;
    const TextReader::Update update = readAsTheLoaderDoes(reader, path);
    QCOMPARE(update.change, TextReader::Change::Replaced);
    QCOMPARE(update.piece.text, wholeRead(bytes).text);
}

void TestTextReader::appendsOnlyWhatIsProven_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<TextReader::Change>("change");

    using C = TextReader::Change;
    QTest::newRow("grown") << QByteArray("line 1\n") << QByteArray("line 1\nline 2\n") << C::Appended;
    QTest::newRow("grown by a bom") << QByteArray("text") << QByteArray("text\xef\xbb\xbf!") << C::Appended;
    QTest::newRow("crlf split by the append") << QByteArray("a\r") << QByteArray("a\r\nb") << C::Replaced;
    QTest::newRow("crlf split, longer") << QByteArray("abcd\r") << QByteArray("abcd\r\nb") << C::Appended;
    QTest::newRow("utf-8 bom file grown")
        << QByteArray("\xef\xbb\xbfone") << QByteArray("\xef\xbb\xbfone two") << C::Appended;
    QTest::newRow("same bytes") << QByteArray("same\n") << QByteArray("same\n") << C::Unchanged;
    QTest::newRow("same size, new bytes") << QByteArray("aaaa\n") << QByteArray("bbbb\n") << C::Replaced;
    QTest::newRow("first byte changed and grown") << QByteArray("aaaa\n") << QByteArray("Xaaa\nmore") << C::Replaced;
    QTest::newRow("shorter") << QByteArray("long line\n") << QByteArray("long") << C::Replaced;
    QTest::newRow("sequence completed") << QByteArray("euro \xe2\x82") << QByteArray("euro \xe2\x82\xac")
                                        << C::Replaced;
    QTest::newRow("four-byte lead at end")
        << QByteArray("smile \xf0") << QByteArray("smile \xf0\x9f\x98\x80") << C::Replaced;
    QTest::newRow("complete sequence at end")
        << QByteArray("euro \xe2\x82\xac") << QByteArray("euro \xe2\x82\xac and more") << C::Appended;
    QTest::newRow("too short to rule out a bom") << QByteArray("\xff")
                                                 << QByteArray("\xff\xfe"
                                                               "a\0",
                                                               4)
                                                 << C::Replaced;
    QTest::newRow("utf-16 grown") << QByteArray("\xff\xfe"
                                                "a\0b\0",
                                                6)
                                  << QByteArray("\xff\xfe"
                                                "a\0b\0c\0",
                                                8)
                                  << C::Replaced;
}

void TestTextReader::appendsOnlyWhatIsProven()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(TextReader::Change, change);

    const QString path = m_dir.filePath(QStringLiteral("grow.txt"));
    QVERIFY(TestFiles::write(path, before));
    TextReader reader;
    const TextReader::Update first = readAsTheLoaderDoes(reader, path);
    QCOMPARE(first.change, TextReader::Change::Replaced);

    QVERIFY(TestFiles::write(path, after));
    const TextReader::Update second = readAsTheLoaderDoes(reader, path);
    QCOMPARE(second.change, change);
    Terminal::Output shown = first.piece;
    if (change == TextReader::Change::Replaced)
        shown = second.piece;
    else if (change == TextReader::Change::Appended)
        apply(shown, second.piece);
    QCOMPARE(shown.text, wholeRead(after).text);
}

// Drives random appends, rewrites, truncations, partial sequences, byte-order
// marks and CR LF text through the reader and compares what a view built from
// its updates shows with a whole read after every step.
void TestTextReader::randomEditsMatchWholeRead_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    for (const quint32 seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u})
        QTest::addRow("seed %u", seed) << seed << 300;
}

static QByteArray randomPiece(QRandomGenerator &random)
{
    static const QByteArray pieces[] = {
        "log line number one\n",
        "windows line\r\n",
        "bare cr\r",
        "\r",
        "\n",
        "caf\xc3\xa9 ",
        "\xe2\x82\xac",
        "\xe2",
        "\x82",
        "\xac",
        "\xf0\x9f\x98\x80",
        "\xf0\x9f",
        "\x98\x80",
        "\xef\xbb\xbf",
        "\xff\xfe",
        QByteArray("\0", 1),
        "\xc0",
        "\xf8\x88\x80\x80\x80",
        "\t tab",
    };
    QByteArray piece;
    const int count = 1 + int(random.bounded(6));
    for (int i = 0; i < count; ++i)
        piece += pieces[random.bounded(int(std::size(pieces)))];
    return piece;
}

void TestTextReader::randomEditsMatchWholeRead()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);

    QRandomGenerator random(seed);
    const QString path = m_dir.filePath(QStringLiteral("random-%1.txt").arg(seed));
    QByteArray contents = randomPiece(random);
    QVERIFY(TestFiles::write(path, contents));

    TextReader reader;
    Terminal::Output shown;
    QHash<int, int> seen;
    for (int step = 0; step < steps; ++step) {
        const TextReader::Update update = readAsTheLoaderDoes(reader, path);
        ++seen[int(update.change)];
        switch (update.change) {
        case TextReader::Change::Replaced:
            shown = update.piece;
            break;
        case TextReader::Change::Appended:
            apply(shown, update.piece);
            break;
        case TextReader::Change::Unchanged:
            break;
        default:
            QFAIL("the file became unreadable");
        }
        // What a whole reload shows. For valid text the decoding is also what
        // a text stream reads (the stream alone counts replacement characters
        // of malformed sequences differently where they cross its read buffers).
        const QString decoded = TextReader::decode(contents);
        QCOMPARE(shown.text, wholeRead(contents).text);
        if (!decoded.contains(QChar::ReplacementCharacter))
            QCOMPARE(decoded, TestFiles::readAsTextStream(path, QIODevice::ReadOnly));

        const quint32 action = random.bounded(100);
        if (action < 70) {
            QByteArray piece = randomPiece(random);
            if (action < 3) // now and then cross the reader's block boundaries
                piece = piece.repeated(int((1 << 20) / piece.size()) + 1);
            contents += piece;
            QVERIFY(TestFiles::append(path, piece));
        } else if (action < 78) {
            contents = randomPiece(random);
            if (action < 72)
                contents.prepend(random.bounded(2) ? "\xef\xbb\xbf" : "\xff\xfe");
            QVERIFY(TestFiles::replace(path, contents));
        } else if (action < 86) {
            contents.truncate(int(random.bounded(contents.size() + 1)));
            QVERIFY(TestFiles::write(path, contents));
        } else if (action < 92 && !contents.isEmpty()) {
            const int at = int(random.bounded(contents.size()));
            contents[at] = char(contents.at(at) ^ 0x20);
            QVERIFY(TestFiles::write(path, contents));
        }
        // otherwise the file stays as it is
    }
    // The run must have exercised every way a read can go.
    QVERIFY(seen.value(int(TextReader::Change::Appended)) > 0);
    QVERIFY(seen.value(int(TextReader::Change::Replaced)) > 0);
    QVERIFY(seen.value(int(TextReader::Change::Unchanged)) > 0);
}

void TestTextReader::refusesFilesOverTheLimit()
{
    const QString path = m_dir.filePath(QStringLiteral("sparse.log"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(TextReader::maxTextBytes + 1));
    }
    TextReader reader;
    const TextReader::Update update = readAsTheLoaderDoes(reader, path);
    QCOMPARE(update.change, TextReader::Change::TooLarge);
    QCOMPARE(update.fileSize, TextReader::maxTextBytes + 1);

    // Exactly at the limit is still read.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(TextReader::maxTextBytes));
    }
    QCOMPARE(readAsTheLoaderDoes(reader, path).change, TextReader::Change::Replaced);
}

void TestTextReader::piecesAddUpToTheWholeText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("pieceBytes");
    const QByteArray mixed = QByteArray("caf\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80 line\r\n").repeated(3000);
    for (const qint64 piece : {qint64(4), qint64(5), qint64(7), qint64(4096), qint64(1) << 20})
        QTest::addRow("utf-8, %lld-byte pieces", piece) << mixed << piece;
    QTest::newRow("one long line") << QByteArray("word ").repeated(50000) << qint64(1000);
    QTest::newRow("utf-16 with bom") << QByteArray("\xff\xfe") + QByteArray("a\0\n\0\xe9\0\r\0\n\0", 10).repeated(999)
                                     << qint64(9);
    QTest::newRow("incomplete sequence at the end") << QByteArray("line\n").repeated(100) + "\xe2\x82" << qint64(64);
}

// A view that applies the pieces one after another ends up with the whole
// text, every piece but the last ends where a line does, and no character was
// handed out twice: a line longer than a piece is not handed out again with
// every piece.
void TestTextReader::piecesAddUpToTheWholeText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, pieceBytes);
    const QString path = m_dir.filePath(QStringLiteral("pieces.txt"));
    QVERIFY(TestFiles::write(path, bytes));

    TextReader reader;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    TextReader::Update update = reader.begin(file, pieceBytes);
    QCOMPARE(update.change, TextReader::Change::Replaced);
    Terminal::Output shown = update.piece;
    qsizetype handedOut = update.piece.text.size();
    while (update.more) {
        QVERIFY(update.piece.text.isEmpty() || update.piece.text.endsWith(QLatin1Char('\n')));
        update = reader.next(file, pieceBytes);
        QCOMPARE(update.change, TextReader::Change::Appended);
        apply(shown, update.piece);
        handedOut += update.piece.text.size();
    }
    const Terminal::Output whole = wholeRead(bytes);
    QCOMPARE(shown.text, whole.text);
    QCOMPARE(shown.wraps, whole.wraps);
    QCOMPARE(handedOut, whole.text.size());
    QCOMPARE(update.fileSize, qint64(bytes.size()));

    // What was read in pieces is remembered as a whole read would be.
    QVERIFY(TestFiles::append(path, "appended\n"));
    QVERIFY(file.seek(0));
    const TextReader::Update appended = reader.begin(file, pieceBytes);
    const bool appendable = !bytes.startsWith("\xff\xfe") && !bytes.endsWith("\xe2\x82");
    QCOMPARE(appended.change, appendable ? TextReader::Change::Appended : TextReader::Change::Replaced);
}

void TestTextReader::malformedTextReadsAsAWhole_data()
{
    QTest::addColumn<QByteArray>("start");  // the file's first bytes
    QTest::addColumn<QByteArray>("filler"); // one character as the file encodes it, repeated up to the bytes
    QTest::addColumn<QByteArray>("bytes");  // what the boundary cuts
    QTest::addColumn<int>("cutAfter");      // how many of the bytes come before the boundary
    QTest::addColumn<QString>("shown");     // what the bytes show
    QTest::addColumn<Boundary>("boundary");

    // The bytes in hexadecimal. A whole read shows a replacement character (?)
    // for every byte that is not part of a valid sequence, and an unfinished
    // sequence at the very end not at all: it waits for the bytes that finish it.
    struct Case
    {
        const char *name, *start, *filler, *bytes, *shown;
    };
    const Case cases[] = {
        {"sequence of four cut short", "", "61", "f0 9f 98 41 0a", "???A\n"},
        {"sequence of three cut short", "", "61", "e2 82 41 0a", "??A\n"},
        {"sequence of two cut short", "", "61", "c3 41 0a", "?A\n"},
        {"cut short before a valid sequence", "", "61", "e2 82 c3 a9 0a", "??\u00e9\n"},
        {"cut short twice", "", "61", "f0 9f e2 82 41", "????A"},
        {"bad continuation byte", "", "61", "e2 28 a1 0a", "?(?\n"},
        {"stray continuation bytes", "", "61", "80 bf 41", "??A"},
        {"overlong form of two", "", "61", "c0 af 41", "??A"},
        {"overlong form of three", "", "61", "e0 80 af 41", "???A"},
        {"overlong form of four", "", "61", "f0 80 80 af 41", "????A"},
        {"encoded surrogate", "", "61", "ed a0 80 41", "???A"},
        {"past the last code point", "", "61", "f4 90 80 80 41", "????A"},
        {"bytes that start no sequence", "", "61", "f5 ff 41", "??A"},
        {"valid sequence of four", "", "61", "f0 9f 98 80 0a", "\U0001f600\n"},
        {"lone lead byte at the end of the file", "", "61", "f0", ""},
        {"sequence cut short at the end of the file", "", "61", "e2 82", ""},
        {"utf-16 surrogate pair", "ff fe", "61 00", "3d d8 00 de 0a 00", "\U0001f600\n"},
    };
    const std::pair<const char *, Boundary> boundaries[] = {
        {"the first piece", Boundary::FirstPiece},
        {"a later piece", Boundary::LaterPiece},
        {"the file before it grew", Boundary::GrownFile},
        {"the first appended piece", Boundary::AppendedPiece},
    };
    for (const Case &c : cases) {
        const QByteArray filler = QByteArray::fromHex(c.filler);
        const QByteArray bytes = QByteArray::fromHex(c.bytes);
        const QString shown = QString::fromUtf8(c.shown).replace(QLatin1Char('?'), QChar::ReplacementCharacter);
        for (const auto &[where, boundary] : boundaries) {
            if (boundary == Boundary::AppendedPiece && *c.start)
                continue; // only UTF-8 text is read by appends
            // A UTF-16 file is cut between whole code units only: the pieces are of even sizes.
            for (int cutAfter = 0; cutAfter <= bytes.size(); cutAfter += int(filler.size()))
                QTest::addRow("%s, %d bytes at the end of %s", c.name, cutAfter, where)
                    << QByteArray::fromHex(c.start) << filler << bytes << cutAfter << shown << boundary;
        }
    }
}

// However the pieces fall, malformed text shows what a whole read shows, and
// the characters after it are not lost.
void TestTextReader::malformedTextReadsAsAWhole()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, filler);
    QFETCH(QByteArray, bytes);
    QFETCH(int, cutAfter);
    QFETCH(QString, shown);
    QFETCH(Boundary, boundary);

    qint64 at = TextReader::firstPieceBytes;
    if (boundary == Boundary::LaterPiece)
        at += TextReader::pieceBytes;
    if (boundary == Boundary::AppendedPiece) {
        start += filler.repeated(8);
        at += start.size();
    }
    const QByteArray head = start + filler.repeated(int((at - cutAfter - start.size()) / filler.size()));
    const QByteArray contents = head + bytes;
    QCOMPARE(qint64(head.size()) + cutAfter, at);
    const QString headText = TextReader::decode(head);
    QCOMPARE(TextReader::decode(contents), headText + shown);
    QCOMPARE(lines(wholeRead(contents)), headText + shown);

    const QString path = m_dir.filePath(QStringLiteral("malformed.txt"));
    TextReader reader;
    const QByteArray before = boundary == Boundary::GrownFile ? contents.left(at)
        : boundary == Boundary::AppendedPiece                 ? start
                                                              : contents;
    QVERIFY(TestFiles::write(path, before));
    TextReader::Update update = readAsTheLoaderDoes(reader, path);
    QCOMPARE(update.change, TextReader::Change::Replaced);
    Terminal::Output piece = update.piece;
    if (before != contents) {
        QVERIFY(TestFiles::append(path, contents.mid(before.size())));
        update = readAsTheLoaderDoes(reader, path);
        QVERIFY(update.change == TextReader::Change::Appended || update.change == TextReader::Change::Replaced);
        if (update.change == TextReader::Change::Appended)
            apply(piece, update.piece);
        else
            piece = update.piece;
    }
    const QString text = lines(piece);
    QVERIFY(text.startsWith(headText));
    QCOMPARE(text.mid(headText.size()), shown);
}

QTEST_GUILESS_MAIN(TestTextReader)
#include "tst_textreader.moc"
