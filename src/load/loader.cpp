#include "loader.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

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

namespace {

// What the toolkit's image readers make of the file, as reading it by its name
// would: a reader for the name's suffix first, when the contents agree,
// otherwise whichever reader recognises the contents.
QImage readPicture(QFile &file, const QString &path)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (!suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix)) {
        QImageReader bySuffix(&file, suffix);
        if (bySuffix.canRead())
            return bySuffix.read();
        if (!file.seek(0))
            return {};
    }
    QImageReader byContents(&file);
    return byContents.read();
}

// A pixmap takes over RGB32 and premultiplied ARGB32 pictures as they are;
// converting here spares the window a pass over every pixel.
QImage readyForPixmap(QImage image)
{
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

} // namespace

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
    QImage picture = readPicture(*file, request.path);
    if (!isWanted(request.id))
        return;
    if (picture.valid(0, 0)) {
        forget();
        result.picture = readyForPixmap(std::move(picture));
        if (isWanted(request.id))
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
