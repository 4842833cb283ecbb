#include "textreader.h"

#include <QIODevice>
#include <QtGlobal>

#include <xxhash.h>

#include <utility>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QStringDecoder>
#else
#include <QTextCodec>
#endif

namespace {

// Whether the text ends with a line end of the file, not one that only ends a
// row of a long line: the text after it begins a line of the file.
bool endsALine(const Terminal::Output &piece)
{
    return piece.text.endsWith(QLatin1Char('\n'))
        && (piece.wraps.isEmpty() || piece.wraps.constLast() != piece.text.size() - 1);
}

// The prefix is hashed in blocks so that a file rewritten from its start is
// told apart after reading one block, not the whole file.
constexpr qsizetype blockSize = qsizetype(1) << 20;

// True when the bytes end inside a UTF-8 sequence that later bytes could
// complete: the decoder holds such a tail back. Any byte from 0xC0 up counts as
// a lead byte here, of the longest length it could start: that errs towards
// holding more back (or towards a whole reload), never towards a wrong text.
bool endsInsideUtf8Sequence(const char *data, qsizetype size)
{
    for (qsizetype back = 1; back <= qMin<qsizetype>(size, 3); ++back) {
        const auto byte = uchar(data[size - back]);
        if (byte < 0x80)
            return false;
        if (byte >= 0xC0) {
            const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            return back < length;
        }
    }
    return false;
}

// Reads until size bytes are in or the file ends; -1 when reading failed.
qint64 readFully(QIODevice &file, char *into, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 got = file.read(into + done, size - done);
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Whether the view of these bytes can later be extended by decoding only what
// follows them: UTF-8 (with or without its byte-order mark) and long enough
// that no later byte can turn the start into another byte-order mark.
bool isAppendableUtf8(const QByteArray &start)
{
    if (start.size() < 4)
        return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const auto encoding = QStringConverter::encodingForData(start);
    return !encoding || *encoding == QStringConverter::Utf8;
#else
    const QTextCodec *codec = QTextCodec::codecForUtfText(start, nullptr);
    return codec == nullptr || codec->mibEnum() == 106;
#endif
}

} // namespace

// A decoder that keeps its state from piece to piece, like a text stream
// reading the file: a sequence split between two pieces decodes whole, and an
// incomplete sequence at the very end waits for bytes and is not shown.
class TextReader::Decoder
{
public:
    enum class Start {
        File, // the file's first bytes: a byte-order mark names the encoding
        Tail, // bytes after a clean UTF-8 boundary: a byte-order mark is a character
    };

    Decoder(Start start, const QByteArray &firstBytes)
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        : m_decoder(
            start == Start::Tail
                ? QStringDecoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom)
                : QStringDecoder(QStringConverter::encodingForData(firstBytes).value_or(QStringConverter::Utf8)))
        , m_utf8(start == Start::Tail
                 || QStringConverter::encodingForData(firstBytes).value_or(QStringConverter::Utf8)
                     == QStringConverter::Utf8)
#else
        : m_codec(start == Start::Tail ? QTextCodec::codecForMib(106)
                                       : QTextCodec::codecForUtfText(firstBytes, QTextCodec::codecForMib(106)))
        , m_state(start == Start::Tail ? QTextCodec::IgnoreHeader : QTextCodec::DefaultConversion)
        , m_utf8(m_codec->mibEnum() == 106)
#endif
    { }

    // last: no bytes follow these; an unfinished sequence at their end then
    // stays in the decoder, unshown, as in a whole decoding.
    QString decode(const char *data, qsizetype size, bool last)
    {
        if (!m_utf8 || (last && m_unfinished.isEmpty()))
            return convert(data, size);
        // When a piece ends inside a UTF-8 sequence that the next piece does not
        // complete, Qt's decoder makes one U+FFFD of the bytes it held and the
        // next byte (Qt 6.4 loses that byte, Qt 5.15 keeps it), where a whole
        // decoding shows one U+FFFD per bad byte. So the decoder is only given
        // bytes that end where it holds nothing back; the unfinished tail waits
        // here until the next piece decides it.
        const qsizetype held = m_unfinished.size();
        m_unfinished.append(data, size);
        qsizetype decided = m_unfinished.size();
        if (!last) {
            // Every end among the bytes held before was found unfinished then.
            while (decided > held && endsInsideUtf8Sequence(m_unfinished.constData(), decided))
                --decided;
            if (decided == held)
                decided = 0;
        }
        const QString text = convert(m_unfinished.constData(), decided);
        m_unfinished.remove(0, decided);
        return text;
    }

private:
    QString convert(const char *data, qsizetype size)
    {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        return m_decoder.decode(QByteArrayView(data, size));
#else
        return m_codec->toUnicode(data, int(size), &m_state);
#endif
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QStringDecoder m_decoder;
#else
    QTextCodec *m_codec;
    QTextCodec::ConverterState m_state;
#endif
    const bool m_utf8;
    QByteArray m_unfinished; // the undecided end of the UTF-8 read so far
};

// XXH3 hashes of every byte read, one per full block and one running over the
// block under way, so that an append goes on hashing where the last read ended.
// Of a file shown in part, only the blocks from the one before the part shown
// on are kept, and the file's first block.
struct TextReader::Hashes
{
    Hashes() { XXH3_64bits_reset(running.get()); }
    // Hashing begins at offset, where a block begins.
    explicit Hashes(qint64 offset)
        : Hashes()
    {
        length = offset;
        firstBlock = offset / blockSize;
    }

    void add(const char *data, qsizetype size)
    {
        end = (end + QByteArray::fromRawData(data + qMax<qsizetype>(0, size - 3), qMin<qsizetype>(size, 3))).right(3);
        while (size > 0) {
            const qsizetype take = qMin(size, blockSize - qsizetype(length % blockSize));
            XXH3_64bits_update(running.get(), data, size_t(take));
            length += take;
            data += take;
            size -= take;
            if (length % blockSize == 0) {
                blocks.push_back(XXH3_64bits_digest(running.get()));
                XXH3_64bits_reset(running.get());
            }
        }
    }

    // The blocks before the one that holds offset are no longer proven, but the first.
    void dropBefore(qint64 offset)
    {
        const qint64 block = offset / blockSize;
        if (block <= firstBlock)
            return;
        if (firstBlock == 0)
            head = blocks.front();
        blocks.erase(blocks.begin(), blocks.begin() + std::ptrdiff_t(block - firstBlock));
        firstBlock = block;
    }

    qint64 length = 0;                // where hashing has got to in the file
    std::vector<XXH64_hash_t> blocks; // one per full block, from firstBlock on
    qint64 firstBlock = 0;
    XXH64_hash_t head = 0; // of the file's first block, once the blocks begin later
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> running {XXH3_createState(), &XXH3_freeState};
    QByteArray end;        // the last bytes hashed, up to 3
    bool complete = false; // read to the end, and appendable
};

// The part before the end of a file shown in part, which is read after the
// end: it shows at once, and the rest goes in before it.
struct TextReader::BeforeEnd
{
    qint64 from = 0;    // the next byte to read
    qint64 to = 0;      // where the end begins
    qint64 fileEnd = 0; // where it ends
    QByteArray end;     // its bytes, hashed once all before them are
    Terminal terminal;  // as the part before the end has left it
};

TextReader::TextReader() = default;
TextReader::~TextReader() = default;

QString TextReader::decode(const QByteArray &bytes)
{
    return Decoder(Decoder::Start::File, bytes.left(4)).decode(bytes.constData(), bytes.size(), true);
}

void TextReader::forget()
{
    m_decoder.reset();
    m_hashes.reset();
    m_beforeEnd.reset();
    m_terminal.reset();
    m_lastLine = 0;
    m_unshown = nothingNew();
    m_start.clear();
}

void TextReader::setMaxTextBytes(qint64 bytes)
{
    m_maxTextBytes = bytes;
    forget();
}

qint64 TextReader::markSpacing() const
{
    // Small steps: the view drops what comes before a mark in one go.
    return qBound(qint64(2), m_maxTextBytes / 16, qint64(blockSize));
}

TextReader::Update TextReader::begin(QIODevice &file, qint64 pieceBytes)
{
    m_decoder.reset();
    m_unshown = nothingNew();
    m_beforeEnd.reset();
    if (proveUnchangedPrefix(file) && moveOn(file.size())) {
        const qint64 provenLength = m_hashes->length;
        m_hashes->complete = false;
        m_decoder = std::make_unique<Decoder>(Decoder::Start::Tail, QByteArray());
        Update update = readPiece(file, pieceBytes, Change::Appended);
        if (update.change == Change::Appended && update.fileSize == provenLength) {
            Q_ASSERT(update.piece.text.isEmpty() && !update.more);
            update.change = Change::Unchanged;
        }
        return update;
    }

    forget();
    m_hashes = std::make_unique<Hashes>();
    Update update;
    update.fileSize = file.size();
    if (update.fileSize > m_maxTextBytes)
        return beginLastPart(file, update.fileSize, pieceBytes);
    if (!file.seek(0)) {
        forget();
        return {};
    }
    m_tail.reset(0, markSpacing());
    // The first piece must hold a whole byte-order mark.
    return readPiece(file, qMax<qint64>(pieceBytes, 4), Change::Replaced);
}

TextReader::Update TextReader::next(QIODevice &file, qint64 pieceBytes)
{
    if (m_beforeEnd)
        return readBeforeEnd(file, pieceBytes);
    if (!m_decoder)
        return {};
    return readPiece(file, pieceBytes, Change::Appended);
}

bool TextReader::proveUnchangedPrefix(QIODevice &file)
{
    if (!m_hashes || !m_hashes->complete)
        return false;
    // Files under /proc report size 0 and still have contents: only a size
    // that is known and smaller rules an append out before reading.
    const qint64 size = file.size();
    if (size != 0 && size < m_hashes->length)
        return false;
    if (!file.seek(0))
        return false;

    m_buffer.resize(blockSize);
    char *const buffer = m_buffer.data();
    if (m_hashes->firstBlock > 0) {
        // A file rewritten from its start is told apart at once.
        if (readFully(file, buffer, blockSize) != blockSize || XXH3_64bits(buffer, size_t(blockSize)) != m_hashes->head
            || !file.seek(m_hashes->firstBlock * blockSize))
            return false;
    }
    for (const XXH64_hash_t expected : m_hashes->blocks) {
        if (readFully(file, buffer, blockSize) != blockSize || XXH3_64bits(buffer, size_t(blockSize)) != expected)
            return false;
    }
    const qint64 last = m_hashes->length % blockSize;
    return readFully(file, buffer, last) == last
        && XXH3_64bits(buffer, size_t(last)) == XXH3_64bits_digest(m_hashes->running.get());
}

TextReader::Update TextReader::readPiece(QIODevice &file, qint64 pieceBytes, Change change)
{
    // A text that grows past the limit while it is read stops there: the next
    // read moves the part shown on.
    const qint64 room = m_tail.shownFrom() + TextTail::mostShown(m_maxTextBytes) - m_hashes->length;
    pieceBytes = qBound(qint64(0), pieceBytes, room);
    m_buffer.resize(qsizetype(pieceBytes));
    const qint64 got = readFully(file, m_buffer.data(), pieceBytes);
    if (got < 0) {
        forget();
        return {};
    }
    Update update;
    if (!m_decoder) {
        m_start = QByteArray(m_buffer.constData(), qsizetype(qMin<qint64>(got, 4)));
        m_decoder = std::make_unique<Decoder>(Decoder::Start::File, m_start);
    }
    m_hashes->add(m_buffer.constData(), qsizetype(got));

    update.change = change;
    update.more = got == pieceBytes && pieceBytes < room;
    update.piece
        = handOut(m_terminal.feed(m_decoder->decode(m_buffer.constData(), qsizetype(got), !update.more)), update.more);
    update.fileSize = m_hashes->length;
    if (!update.more)
        finish();
    // What was handed out then ends at the last line end read.
    const qsizetype lineEnd = endsALine(update.piece)
        ? QByteArray::fromRawData(m_buffer.constData(), qsizetype(got)).lastIndexOf('\n')
        : -1;
    update.place = m_tail.placeNext(!update.piece.text.isEmpty(),
                                    lineEnd >= 0 ? update.fileSize - got + lineEnd + 1 : -1, update.fileSize);
    return update;
}

Terminal::Output TextReader::handOut(Terminal::Output shown, bool more)
{
    if (m_unshown.text.isEmpty() && m_unshown.keep == m_lastLine)
        m_unshown = std::move(shown);
    else
        m_unshown.append(shown);
    // The last line waits for the piece that ends it, or for the last piece:
    // it is at most a row, however long the line.
    Terminal::Output piece;
    const qsizetype lineEnd = m_unshown.text.lastIndexOf(QLatin1Char('\n'));
    if (!more) {
        piece = std::exchange(m_unshown, Terminal::Output());
    } else if (lineEnd >= 0) {
        Terminal::Output rest = m_unshown.takeFrom(lineEnd + 1);
        piece = std::exchange(m_unshown, std::move(rest));
    } else {
        piece = nothingNew();
    }
    const qsizetype lastLineEnd = piece.text.lastIndexOf(QLatin1Char('\n'));
    m_lastLine = lastLineEnd < 0 ? piece.keep + piece.text.size() : piece.text.size() - lastLineEnd - 1;
    if (!more)
        m_unshown = nothingNew();
    return piece;
}

void TextReader::finish()
{
    m_decoder.reset();
    if (isAppendableUtf8(m_start) && !endsInsideUtf8Sequence(m_hashes->end.constData(), m_hashes->end.size())) {
        m_hashes->complete = true;
    } else {
        forget();
    }
}

bool TextReader::moveOn(qint64 fileSize)
{
    const qint64 at = m_tail.cutFor(fileSize, m_maxTextBytes);
    if (at < 0)
        return false;
    if (at > m_tail.shownFrom()) {
        m_tail.cut(at);
        // The line end before the part shown stays proven: the part still begins a line.
        m_hashes->dropBefore(at - 1);
    }
    return true;
}

TextReader::Update TextReader::beginLastPart(QIODevice &file, qint64 fileSize, qint64 pieceBytes)
{
    m_buffer.resize(blockSize);
    const qint64 head = file.seek(0) ? readFully(file, m_buffer.data(), blockSize) : -1;
    if (head < 0) {
        forget();
        return {};
    }
    m_start = QByteArray(m_buffer.constData(), qsizetype(qMin<qint64>(head, 4)));
    if (!isAppendableUtf8(m_start)) {
        forget();
        Update refused;
        refused.change = Change::TooLarge;
        refused.fileSize = fileSize;
        return refused;
    }
    const XXH64_hash_t headHash = XXH3_64bits(m_buffer.constData(), size_t(head));

    // The first line that begins in the last part; in a last part that is all
    // one line, the first character.
    qint64 shownFrom = TextTail::lineStart(file, fileSize - m_maxTextBytes, fileSize);
    if (shownFrom < 0)
        shownFrom = TextTail::characterStart(file, fileSize - m_maxTextBytes);
    const qint64 provenFrom = (shownFrom - 1) / blockSize * blockSize;
    const qint64 before = shownFrom - provenFrom;
    if (shownFrom < 0 || !file.seek(provenFrom) || readFully(file, m_buffer.data(), before) != before) {
        forget();
        return {};
    }
    m_hashes = std::make_unique<Hashes>(provenFrom);
    m_hashes->head = headHash;
    m_hashes->add(m_buffer.constData(), qsizetype(before));
    m_tail.reset(shownFrom, markSpacing());
    m_decoder = std::make_unique<Decoder>(Decoder::Start::Tail, QByteArray());

    const qint64 endStart = TextTail::lineStart(file, qMax(shownFrom, fileSize - pieceBytes), fileSize);
    if (endStart <= shownFrom) {
        // The end begins no line of its own: all of it is read in order.
        if (!file.seek(shownFrom)) {
            forget();
            return {};
        }
        return readPiece(file, pieceBytes, Change::Replaced);
    }
    m_beforeEnd = std::make_unique<BeforeEnd>();
    BeforeEnd &part = *m_beforeEnd;
    part.from = shownFrom;
    part.to = endStart;
    part.end.resize(qsizetype(fileSize - endStart));
    const qint64 got = file.seek(endStart) ? readFully(file, part.end.data(), part.end.size()) : -1;
    if (got < 0 || !file.seek(shownFrom)) {
        forget();
        return {};
    }
    part.end.truncate(qsizetype(got));
    part.fileEnd = endStart + got;

    Update update;
    update.change = Change::Replaced;
    update.more = true;
    update.fileSize = part.fileEnd;
    // The terminal goes on from the end, where appends follow.
    update.piece = handOut(m_terminal.feed(m_decoder->decode(part.end.constData(), part.end.size(), true)), false);
    m_tail.continueAt(endStart, true);
    update.place
        = m_tail.placeNext(!update.piece.text.isEmpty(), endsALine(update.piece) ? part.fileEnd : -1, part.fileEnd);
    return update;
}

TextReader::Update TextReader::readBeforeEnd(QIODevice &file, qint64 pieceBytes)
{
    BeforeEnd &part = *m_beforeEnd;
    // Pieces no longer than marks are apart, so that the part shown can move
    // on in small steps; each ends at a line end, so it decodes on its own.
    const qint64 step = qMin(pieceBytes, m_tail.markSpacing());
    qint64 got = 0;
    qsizetype lineEnd = -1;
    bool shrank = false;
    while (part.from + got < part.to && lineEnd < 0 && !shrank) {
        const qint64 want = qMin(step, part.to - part.from - got);
        m_buffer.resize(qsizetype(got + want));
        const qint64 read = readFully(file, m_buffer.data() + got, want);
        if (read < 0) {
            forget();
            return {};
        }
        const qsizetype searched = qsizetype(got);
        got += read;
        m_buffer.truncate(qsizetype(got));
        shrank = read < want;
        lineEnd = m_buffer.lastIndexOf('\n');
        if (lineEnd < searched)
            lineEnd = -1;
    }
    const qint64 take = part.from + got == part.to || lineEnd < 0 ? got : lineEnd + 1;
    if (take < got && !file.seek(part.from + take)) {
        forget();
        return {};
    }
    m_hashes->add(m_buffer.constData(), qsizetype(take));

    Update update;
    update.change = Change::Appended;
    update.fileSize = part.fileEnd;
    // Colours carry on from piece to piece, but not into the end, shown before them.
    update.piece = part.terminal.feed(
        Decoder(Decoder::Start::Tail, QByteArray()).decode(m_buffer.constData(), qsizetype(take), true));
    update.place = m_tail.placeBeforeEnd(part.from, part.fileEnd);
    part.from += take;
    if (shrank) {
        // Rewritten meanwhile: what was read stays until the next read, which reads anew.
        forget();
        return update;
    }
    update.more = part.from < part.to;
    if (!update.more) {
        m_hashes->add(part.end.constData(), part.end.size());
        m_beforeEnd.reset();
        finish();
    }
    return update;
}
