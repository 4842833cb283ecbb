#include "testfiles.h"
#include "text/textreader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <map>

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
    void refusesOtherEncodingsOverTheLimit();
    void readsTheLastPartOfALargeFile_data();
    void readsTheLastPartOfALargeFile();
    void followsAFileShownInPart_data();
    void followsAFileShownInPart();
    void provesThePartShownAndTheFirstBlock_data();
    void provesThePartShownAndTheFirstBlock();
    void theProvenPartMovesOnWithThePartShown();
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

// What a view makes of the updates of a file shown in part, as the text view
// does: the text, where it begins in the file, and the marked line starts.
struct PartView
{
    QString text;
    qint64 shownFrom = 0;
    std::map<qint64, qsizetype> marks; // file offset, position in the text

    // False when the updates ask for a cut at a line the view was never told of.
    [[nodiscard]] bool take(const TextReader::Update &update, bool first)
    {
        const TextPlace &place = update.place;
        if (first && update.change == TextReader::Change::Replaced) {
            text.clear();
            marks.clear();
            shownFrom = place.shownFrom;
        } else if (place.shownFrom > shownFrom) {
            const auto mark = marks.find(place.shownFrom);
            if (mark == marks.end())
                return false;
            const qsizetype cut = mark->second;
            text.remove(0, cut);
            marks.erase(marks.begin(), mark);
            for (auto &[offset, position] : marks)
                position -= cut;
            shownFrom = place.shownFrom;
        }
        const Terminal::Output &piece = update.piece;
        qsizetype at = text.size();
        if (place.beforeEnd) {
            const auto next = marks.upper_bound(place.from);
            if (next == marks.end() || piece.keep != 0)
                return false;
            at = next->second;
        } else {
            // What changed of the last line goes first.
            const qsizetype lastLine = text.lastIndexOf(QLatin1Char('\n')) + 1;
            if (piece.keep > text.size() - lastLine)
                return false;
            text.truncate(lastLine + piece.keep);
            at = text.size();
        }
        if (piece.text.isEmpty())
            return true;
        text.insert(at, piece.text);
        for (auto &[offset, position] : marks) {
            if (position >= at)
                position += piece.text.size();
        }
        if (place.mark)
            marks[place.from] = at;
        return true;
    }
};

// Reads the file as the loader does, piece by piece, into a view of it.
static TextReader::Change loadInto(PartView &view, TextReader &reader, QIODevice &file)
{
    if (!file.seek(0))
        return TextReader::Change::Unreadable;
    TextReader::Update update = reader.begin(file, TextReader::firstPieceBytes);
    const TextReader::Change change = update.change;
    if (!view.take(update, true))
        return TextReader::Change::Unreadable;
    while (update.more) {
        update = reader.next(file, TextReader::pieceBytes);
        if (update.change != TextReader::Change::Appended || !view.take(update, false))
            return TextReader::Change::Unreadable;
    }
    return change;
}

// Where a file of these bytes shown in part begins: the first line that begins
// in its last maxBytes, or the first character there.
static qint64 expectedStart(const QByteArray &bytes, qint64 maxBytes)
{
    const qint64 earliest = qMax<qint64>(0, bytes.size() - maxBytes);
    for (qint64 at = earliest; at < bytes.size(); ++at) {
        if (at == 0 || bytes.at(at - 1) == '\n')
            return at;
    }
    qint64 at = earliest;
    while (at < bytes.size() && (uchar(bytes.at(at)) & 0xC0) == 0x80)
        ++at;
    return at;
}

// What the view must show of the file from start on, a line start or a
// character's first byte (where no byte-order mark can begin).
static QString shownFrom(const QByteArray &bytes, qint64 start)
{
    return wholeRead(bytes.mid(start)).text;
}

// A file that counts the bytes read from it.
class CountingFile : public QFile
{
public:
    using QFile::QFile;
    qint64 bytesRead = 0;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 got = QFile::readData(data, maxSize);
        bytesRead += qMax<qint64>(got, 0);
        return got;
    }
};

void TestTextReader::refusesOtherEncodingsOverTheLimit()
{
    const QString path = m_dir.filePath(QStringLiteral("sparse-utf16.log"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("\xff\xfe") == 2);
        QVERIFY(file.resize(TextReader::maxTextBytes + 2));
    }
    TextReader reader;
    const TextReader::Update update = readAsTheLoaderDoes(reader, path);
    QCOMPARE(update.change, TextReader::Change::TooLarge);
    QCOMPARE(update.fileSize, TextReader::maxTextBytes + 2);

    // Exactly at the limit is still read.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(TextReader::maxTextBytes));
    }
    QCOMPARE(readAsTheLoaderDoes(reader, path).change, TextReader::Change::Replaced);
}

// Larger than the first piece, so that the end of a file shown in part comes first.
constexpr qint64 smallLimit = 200 * 1024;

void TestTextReader::readsTheLastPartOfALargeFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray lines = TestFiles::numberedLines("a line of the log", 20000);
    QTest::newRow("lines") << lines;
    // The limit's first byte begins a line: that line is shown whole.
    const QByteArray line(99, 'x');
    QTest::newRow("the limit at a line start") << (line + '\n').repeated(int(smallLimit / 100) * 3) + "last\n";
    QTest::newRow("the limit inside a character") << QByteArray("\xc3\xa9\xe2\x82\xac caf\xc3\xa9\n").repeated(30000);
    QTest::newRow("crlf lines") << QByteArray("windows line\r\n").repeated(20000);
    QTest::newRow("colours and progress bars")
        << QByteArray("\x1b[32mok\x1b[0m epoch  10%\r\x1b[32mok\x1b[0m epoch 100%\n").repeated(20000);
    QTest::newRow("utf-8 bom") << "\xef\xbb\xbf" + lines;
    QTest::newRow("lines longer than a piece") << (QByteArray(10000, 'w') + '\n').repeated(30);
    QTest::newRow("no line end at the end") << lines + "an unfinished line";
    QTest::newRow("one line") << QByteArray("\xe2\x82\xac").repeated(100000);
    QTest::newRow("the end is one long line") << lines + QByteArray(100000, 'z');
}

// A file over the limit shows its end at once, then the rest of its last part
// before it, from the first line that begins in it.
void TestTextReader::readsTheLastPartOfALargeFile()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir.filePath(QStringLiteral("last-part.log"));
    QVERIFY(TestFiles::write(path, bytes));
    TextReader reader;
    reader.setMaxTextBytes(smallLimit);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));

    TextReader::Update first = reader.begin(file, TextReader::firstPieceBytes);
    QCOMPARE(first.change, TextReader::Change::Replaced);
    const qint64 start = expectedStart(bytes, smallLimit);
    QCOMPARE(first.place.shownFrom, start);
    const QString shown = shownFrom(bytes, start);
    // The end comes first when a line begins in it.
    const qint64 lastLine = bytes.lastIndexOf('\n', bytes.size() - 2) + 1;
    if (lastLine > start && lastLine >= bytes.size() - TextReader::firstPieceBytes) {
        QVERIFY(first.more);
        QVERIFY(first.place.from > start);
        QVERIFY(shown.endsWith(first.piece.text));
    } else {
        QCOMPARE(first.place.from, start);
    }
    PartView view;
    QVERIFY(view.take(first, true));
    for (TextReader::Update update = first; update.more;) {
        update = reader.next(file, TextReader::pieceBytes);
        QCOMPARE(update.change, TextReader::Change::Appended);
        QCOMPARE(update.fileSize, qint64(bytes.size()));
        QVERIFY(view.take(update, false));
    }
    QCOMPARE(view.text, shown);

    // What was read is proven as a whole read is.
    QVERIFY(TestFiles::append(path, "appended\n"));
    QCOMPARE(loadInto(view, reader, file), TextReader::Change::Appended);
    QCOMPARE(view.text, shownFrom(bytes + "appended\n", view.shownFrom));
}

void TestTextReader::followsAFileShownInPart_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {1u, 2u, 3u, 4u})
        QTest::addRow("seed %u", seed) << seed;
}

// Appends, some larger than the part shown, rewrites and truncations of a file
// shown in part: after every read the view holds exactly the file from a line
// start to its end, no more than the limit, and appends were added to it.
void TestTextReader::followsAFileShownInPart()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    const auto someLines = [&random](int count) {
        QByteArray lines;
        for (int i = 0; i < count; ++i) {
            const int kind = int(random.bounded(10));
            lines += kind == 0 ? QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n")
                : kind == 1    ? QByteArray("crlf line\r\n")
                : kind == 2    ? QByteArray(int(random.bounded(9000)), 'L') + '\n'
                               : "line " + QByteArray::number(random.generate()) + '\n';
        }
        if (random.bounded(4) == 0)
            lines += "unfinished ";
        return lines;
    };
    const QString path = m_dir.filePath(QStringLiteral("part-%1.log").arg(seed));
    QByteArray contents = someLines(3000);
    QVERIFY(TestFiles::write(path, contents));
    TextReader reader;
    reader.setMaxTextBytes(smallLimit);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    PartView view;
    QHash<int, int> seen;
    for (int step = 0; step < 150; ++step) {
        const TextReader::Change change = loadInto(view, reader, file);
        ++seen[int(change)];
        QVERIFY(change != TextReader::Change::Unreadable);
        QCOMPARE(view.text, shownFrom(contents, view.shownFrom));
        QVERIFY(contents.size() - view.shownFrom <= smallLimit + smallLimit / 4);
        QVERIFY(view.shownFrom == 0 || contents.at(view.shownFrom - 1) == '\n');
        if (change == TextReader::Change::Replaced)
            QCOMPARE(view.shownFrom, expectedStart(contents, smallLimit));

        const quint32 action = random.bounded(100);
        if (action < 75) {
            // Now and then more than the limit at once.
            const QByteArray more = someLines(action < 5 ? 2000 : 1 + int(random.bounded(60)));
            contents += more;
            QVERIFY(TestFiles::append(path, more));
        } else if (action < 85) {
            contents = someLines(int(random.bounded(3000)));
            QVERIFY(TestFiles::write(path, contents));
        } else if (action < 90) {
            contents.truncate(int(random.bounded(contents.size() + 1)));
            QVERIFY(TestFiles::write(path, contents));
        }
    }
    QVERIFY(seen.value(int(TextReader::Change::Appended)) > 20);
    QVERIFY(seen.value(int(TextReader::Change::Replaced)) > 5);
}

void TestTextReader::provesThePartShownAndTheFirstBlock_data()
{
    QTest::addColumn<QString>("where"); // the byte changed, or how the file changed
    QTest::addColumn<TextReader::Change>("change");
    using C = TextReader::Change;
    QTest::newRow("only appended") << QStringLiteral("none") << C::Appended;
    QTest::newRow("first block") << QStringLiteral("first block") << C::Replaced;
    QTest::newRow("line end before the part") << QStringLiteral("line end") << C::Replaced;
    QTest::newRow("block the part begins in") << QStringLiteral("same block") << C::Replaced;
    QTest::newRow("part shown") << QStringLiteral("part") << C::Replaced;
    QTest::newRow("shorter") << QStringLiteral("shorter") << C::Replaced;
    // Not proven: what the view shows is still the file from a line start on.
    QTest::newRow("between the first block and the part") << QStringLiteral("between") << C::Appended;
}

// An append to a file shown in part is proven by the blocks from the one that
// holds the line end before the part on, and by the file's first block.
void TestTextReader::provesThePartShownAndTheFirstBlock()
{
    QFETCH(QString, where);
    QFETCH(TextReader::Change, change);
    constexpr qint64 block = qint64(1) << 20;
    QByteArray contents = TestFiles::numberedLines("a line of a long log", 160000);
    QVERIFY(contents.size() > 3 * block + smallLimit);
    const QString path = m_dir.filePath(QStringLiteral("proven.log"));
    QVERIFY(TestFiles::write(path, contents));
    TextReader reader;
    reader.setMaxTextBytes(smallLimit);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    PartView view;
    QCOMPARE(loadInto(view, reader, file), TextReader::Change::Replaced);
    const qint64 start = view.shownFrom;
    QVERIFY(start % block > 16);

    const auto flip = [&contents](qint64 at) { contents[int(at)] = contents.at(at) == '\n' ? 'x' : '\n'; };
    if (where == QLatin1String("first block"))
        flip(100);
    else if (where == QLatin1String("line end"))
        flip(start - 1);
    else if (where == QLatin1String("same block"))
        flip(start / block * block + 8);
    else if (where == QLatin1String("part"))
        flip(contents.size() - 10);
    else if (where == QLatin1String("shorter"))
        contents.chop(30);
    else if (where == QLatin1String("between"))
        flip(block + block / 2);
    contents += "appended\n";
    QVERIFY(TestFiles::write(path, contents));
    QCOMPARE(loadInto(view, reader, file), change);
    QCOMPARE(view.text, shownFrom(contents, view.shownFrom));
}

// As the file grows, the part shown moves on, and with it what a proof reads:
// the first block and the blocks from the part shown on, not the whole file.
void TestTextReader::theProvenPartMovesOnWithThePartShown()
{
    constexpr qint64 block = qint64(1) << 20;
    QByteArray contents = TestFiles::numberedLines("a line of a long log", 160000);
    const QString path = m_dir.filePath(QStringLiteral("moving.log"));
    QVERIFY(TestFiles::write(path, contents));
    TextReader reader;
    reader.setMaxTextBytes(smallLimit);
    CountingFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    PartView view;
    QCOMPARE(loadInto(view, reader, file), TextReader::Change::Replaced);
    const qint64 firstStart = view.shownFrom;

    // Past the end of the block the part began in.
    int round = 0;
    while (view.shownFrom / block <= firstStart / block) {
        const QByteArray more = TestFiles::numberedLines("appended " + QByteArray::number(++round), 2000);
        contents += more;
        QVERIFY(TestFiles::append(path, more));
        file.bytesRead = 0;
        QCOMPARE(loadInto(view, reader, file), TextReader::Change::Appended);
        QCOMPARE(view.text, shownFrom(contents, view.shownFrom));
        QVERIFY2(file.bytesRead <= 3 * block + more.size(), qPrintable(QString::number(file.bytesRead)));
    }
    QVERIFY(view.shownFrom - firstStart < smallLimit + 64 * 1024);

    // The block the part began in is no longer proven.
    contents[int(firstStart / block * block + 8)] = '#';
    contents += "last\n";
    QVERIFY(TestFiles::write(path, contents));
    QCOMPARE(loadInto(view, reader, file), TextReader::Change::Appended);
    QCOMPARE(view.text, shownFrom(contents, view.shownFrom));
}

QTEST_GUILESS_MAIN(TestTextReader)
#include "tst_textreader.moc"
