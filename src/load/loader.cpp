#include "loader.h"

#include "picturereader.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

// The file a load reads. Once the load is no longer wanted every read fails,
// so that a picture decoder or a long text read gives up at its next block.
class LoadFile : public QFile
{
public:
    LoadFile(const std::atomic<quint64> &wanted, quint64 id)
        : m_wanted(wanted)
        , m_id(id)
    { }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_wanted.load(std::memory_order_relaxed) != m_id)
            return -1;
        return QFile::readData(data, maxSize);
    }

private:
    const std::atomic<quint64> &m_wanted;
    const quint64 m_id;
};

Loader::Loader(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<LoadResult>();
}

Loader::~Loader() = default;

std::unique_ptr<LoadFile> Loader::open(const QString &path, quint64 id) const
{
    auto file = std::make_unique<LoadFile>(m_wanted, id);
#ifdef Q_OS_UNIX
    // A FIFO blocks in open() and a device never ends; opening some devices
    // even has effects. Only a regular file is opened, and since the path may
    // turn into something else between two looks, it is opened without
    // blocking and the opened file itself is checked.
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
#else
    if (!QFileInfo(path).isFile())
        return nullptr;
    file->setFileName(path);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
#endif
    return file;
}

void Loader::load(const LoadRequest &request)
{
    m_text.reset();
    if (!isWanted(request.id))
        return;
    // Only what the editor shows whole may be built on.
    if (request.editorHolds == 0 || request.editorHolds != m_readerVersion)
        forget();

    LoadResult result;
    result.id = request.id;
    std::unique_ptr<LoadFile> file = open(request.path, request.id);
    if (!file) {
        forget();
        emit loaded(result);
        return;
    }
    result.stamp = stampOf(*file);
    // A PDF file is a document, whatever its name.
    if (isDocument(file->peek(1024))) {
        if (!readDocumentInto(*file, request, result))
            return;
        forget();
        emit loaded(result);
        return;
    }
    PictureRead picture = readPicture(*file, request.path);
    if (!isWanted(request.id))
        return;
    switch (picture.kind) {
    case PictureRead::Kind::Still:
        result.kind = LoadResult::Kind::Picture;
        result.picture = std::move(picture.image);
        break;
    case PictureRead::Kind::Vector:
        result.kind = LoadResult::Kind::Vector;
        break;
    case PictureRead::Kind::Animation:
        result.kind = LoadResult::Kind::Animation;
        break;
    case PictureRead::Kind::Unfinished:
        // Caught while it is being written, most likely: what is shown
        // stays, until the file decodes or has stopped changing.
        if (!request.settled || request.stamp != result.stamp) {
            result.kind = LoadResult::Kind::Unfinished;
            emit loaded(result);
            return;
        }
        break;
    case PictureRead::Kind::None:
        break;
    }
    if (result.kind != LoadResult::Kind::Text) {
        // The editor keeps its text, but the next text read must replace it whole.
        forget();
        result.bytes = std::move(picture.bytes);
        result.format = std::move(picture.format);
        emit loaded(result);
        return;
    }

    result.text = m_reader.begin(*file, TextReader::firstPieceBytes);
    if (!isWanted(request.id))
        return;
    switch (result.text.change) {
    case TextReader::Change::Replaced:
    case TextReader::Change::Appended:
        m_readerVersion = ++m_lastVersion;
        break;
    case TextReader::Change::Unchanged:
        break;
    case TextReader::Change::Unreadable:
    case TextReader::Change::TooLarge:
        m_readerVersion = 0;
        break;
    }
    result.textVersion = m_readerVersion;
    if (result.text.more) {
        m_text = std::move(file);
        m_textLoad = request.id;
    }
    emit loaded(result);
}

void Loader::next(quint64 id)
{
    if (!m_text || m_textLoad != id || !isWanted(id)) {
        m_text.reset();
        return;
    }
    LoadResult result;
    result.id = id;
    result.text = m_reader.next(*m_text, TextReader::pieceBytes);
    if (result.text.change == TextReader::Change::Appended)
        result.textVersion = m_readerVersion;
    else
        m_readerVersion = 0;
    if (!result.text.more)
        m_text.reset();
    if (isWanted(id))
        emit loaded(result);
}

bool Loader::readDocumentInto(LoadFile &file, const LoadRequest &request, LoadResult &result) const
{
    QByteArray bytes;
    const bool read = readWhole(file, bytes);
    if (!isWanted(request.id))
        return false;
    // Writers put the end-of-file marker last: a document without one is
    // still being written, even where what is there already opens.
    const bool ended = read && bytes.right(1024).contains("%%EOF");
    const bool settled = request.settled && request.stamp == result.stamp;
    DocumentRead document;
    if (read && (ended || settled))
        document = readDocument(bytes);
    if (!isWanted(request.id))
        return false;
    if (!document.document.isNull()) {
        result.kind = LoadResult::Kind::Document;
        result.document = std::move(document.document);
    } else if (settled || (ended && document.locked)) {
        result.kind = LoadResult::Kind::Problem;
        result.problem = read ? document.error : QStringLiteral("it cannot be read");
    } else {
        result.kind = LoadResult::Kind::Unfinished;
    }
    return true;
}

FileStamp Loader::stampOf(const LoadFile &file)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat st;
    if (::fstat(file.handle(), &st) != 0)
        return stamp;
    stamp.size = qint64(st.st_size);
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
#ifdef Q_OS_DARWIN
    stamp.modified = qint64(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    stamp.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
#else
    stamp.size = file.size();
    stamp.modified = file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch() * 1000000;
#endif
    return stamp;
}

void Loader::setMaxTextBytes(qint64 bytes)
{
    m_reader.setMaxTextBytes(bytes);
    m_readerVersion = 0;
}

void Loader::forget()
{
    m_reader.forget();
    m_readerVersion = 0;
}
