#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSaveFile>
#include <QString>
#include <QTextStream>
#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <QSocketNotifier>

#include <sys/inotify.h>
#include <unistd.h>
#endif

// Small file helpers shared by the tests. Every file lives in a QTemporaryDir.
namespace TestFiles {

[[nodiscard]] inline bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

[[nodiscard]] inline bool append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Writes a new file beside the old one and renames it over: how most editors save.
[[nodiscard]] inline bool replace(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// "prefix 0\nprefix 1\n..." : a long text with a line for every count.
inline QByteArray numberedLines(const QByteArray &prefix, int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += prefix + ' ' + QByteArray::number(i) + '\n';
    return text;
}

inline QImage filledImage(int width, int height, QColor color = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// An image as a file of the given format holds it.
inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// The contents as read by a text stream on the file opened in text mode (or
// in the mode given), with UTF-8 as the default and byte-order-mark detection on.
inline QString readAsTextStream(const QString &path, QIODevice::OpenMode mode = QIODevice::ReadOnly | QIODevice::Text)
{
    QFile file(path);
    if (!file.open(mode))
        return {};
    QTextStream stream(&file);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    stream.setEncoding(QStringConverter::Utf8);
#else
    stream.setCodec("UTF-8");
#endif
    stream.setAutoDetectUnicode(true);
    return stream.readAll();
}

// The picture a label shows; an empty pixmap when there is none.
inline QPixmap pixmapOf(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return label->pixmap();
#else
    // Qt 5.15 still defaults to the pointer-returning, deprecated overload.
    return label->pixmap(Qt::ReturnByValue);
#endif
}

#ifdef Q_OS_LINUX
// How far this process has read into the file at path, through a descriptor
// open on it now; -1 when none is open.
inline qint64 readOffset(const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    const QStringList entries = descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : entries) {
        if (QFile::symLinkTarget(descriptors.filePath(fd)) != target)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        const QByteArray position = info.readLine();
        if (position.startsWith("pos:"))
            return position.mid(4).trimmed().toLongLong();
    }
    return -1;
}

// Counts how often a file is opened, as the kernel reports it: every load of
// the watched file opens it once, whatever the load then shows.
class OpenCounter
{
public:
    explicit OpenCounter(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
        , m_notifier(m_fd, QSocketNotifier::Read)
    {
        // Closes are watched too: the kernel merges an event into the one
        // before it when both are alike and the first was not read yet.
        m_valid = m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_CLOSE) >= 0;
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] { (void)count(); });
    }
    ~OpenCounter() { ::close(m_fd); }
    OpenCounter(const OpenCounter &) = delete;
    OpenCounter &operator=(const OpenCounter &) = delete;

    [[nodiscard]] bool isValid() const { return m_valid; }
    // Activated whenever the file was opened or closed.
    [[nodiscard]] QSocketNotifier *notifier() { return &m_notifier; }

    [[nodiscard]] int count()
    {
        alignas(inotify_event) char buffer[4096];
        ssize_t got;
        while ((got = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + got;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->mask & IN_OPEN)
                    ++m_count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_count;
    }

private:
    int m_fd;
    QSocketNotifier m_notifier;
    bool m_valid = false;
    int m_count = 0;
};
#endif

} // namespace TestFiles
