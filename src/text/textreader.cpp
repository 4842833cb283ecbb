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
struct TextReader::Hashes
{
    Hashes() { XXH3_64bits_reset(running.get()); }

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

    qint64 length = 0;                // bytes hashed
    std::vector<XXH64_hash_t> blocks; // one per full block
    std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> running {XXH3_createState(), &XXH3_freeState};
    QByteArray end;        // the last bytes hashed, up to 3
    bool complete = false; // read to the end, and appendable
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
    m_terminal.reset();
    m_lastLine = 0;
    m_unshown = nothingNew();
    m_start.clear();
}

TextReader::Update TextReader::begin(QIODevice &file, qint64 pieceBytes)
{
    m_decoder.reset();
    m_unshown = nothingNew();
    if (proveUnchangedPrefix(file)) {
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
    if (update.fileSize > maxTextBytes) {
        update.change = Change::TooLarge;
        forget();
        return update;
    }
    if (!file.seek(0)) {
        forget();
        return {};
    }
    // The first piece must hold a whole byte-order mark.
    return readPiece(file, qMax<qint64>(pieceBytes, 4), Change::Replaced);
}

TextReader::Update TextReader::next(QIODevice &file, qint64 pieceBytes)
{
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
    m_buffer.resize(qsizetype(pieceBytes));
    const qint64 got = readFully(file, m_buffer.data(), pieceBytes);
    if (got < 0) {
        forget();
        return {};
    }
    Update update;
    if (m_hashes->length + got > maxTextBytes) {
        // It grew past the limit while being read.
        update.change = Change::TooLarge;
        update.fileSize = qMax(file.size(), m_hashes->length + got);
        forget();
        return update;
    }
    if (!m_decoder) {
        m_start = QByteArray(m_buffer.constData(), qsizetype(qMin<qint64>(got, 4)));
        m_decoder = std::make_unique<Decoder>(Decoder::Start::File, m_start);
    }
    m_hashes->add(m_buffer.constData(), qsizetype(got));

    update.change = change;
    update.more = got == pieceBytes;
    Terminal::Output shown = m_terminal.feed(m_decoder->decode(m_buffer.constData(), qsizetype(got), !update.more));
    if (m_unshown.text.isEmpty() && m_unshown.keep == m_lastLine)
        m_unshown = std::move(shown);
    else
        m_unshown.append(shown);
    // The last line waits for the piece that ends it, or for the last piece:
    // it is at most a row, however long the line.
    const qsizetype lineEnd = m_unshown.text.lastIndexOf(QLatin1Char('\n'));
    if (!update.more) {
        update.piece = std::exchange(m_unshown, Terminal::Output());
    } else if (lineEnd >= 0) {
        Terminal::Output rest = m_unshown.takeFrom(lineEnd + 1);
        update.piece = std::exchange(m_unshown, std::move(rest));
    } else {
        update.piece = nothingNew();
    }
    const qsizetype lastLineEnd = update.piece.text.lastIndexOf(QLatin1Char('\n'));
    m_lastLine
        = lastLineEnd < 0 ? update.piece.keep + update.piece.text.size() : update.piece.text.size() - lastLineEnd - 1;
    if (!update.more)
        m_unshown = nothingNew();
    update.fileSize = m_hashes->length;
    if (!update.more)
        finish();
    return update;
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
