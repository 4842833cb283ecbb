#pragma once

#include "documentreader.h"
#include "text/textreader.h"

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class LoadFile;

// Which version of a file a load saw: another write changes at least one.
struct FileStamp
{
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileStamp &other) const
    {
        return size == other.size && modified == other.modified && device == other.device && inode == other.inode;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

struct LoadRequest
{
    quint64 id = 0;
    QString path;
    // The version of the text the editor shows whole, if any: only on top of
    // that text may an append be handed out.
    quint64 editorHolds = 0;
    // A file that looked unfinished at this stamp has not changed since: if it
    // still is as it was, it is shown as what it can be shown as.
    bool settled = false;
    FileStamp stamp;
};

struct LoadResult
{
    enum class Kind {
        Text,       // text holds the file's text, or why there is none
        Picture,    // picture holds the decoded picture, ready for a pixmap to take over
        Vector,     // bytes hold a valid SVG or SVGZ file
        Animation,  // bytes hold a file of several frames in format
        Document,   // document holds an opened PDF document
        Problem,    // problem says why the document cannot be shown
        Unfinished, // the file names a picture or document format, but does not decode (yet)
    };

    quint64 id = 0;
    Kind kind = Kind::Text;
    QImage picture;
    QByteArray bytes;
    QByteArray format;
    Document document;
    QString problem;
    TextReader::Update text;
    // The version of the text the editor holds once all of this text is in.
    quint64 textVersion = 0;
    FileStamp stamp; // of the file read
};

Q_DECLARE_METATYPE(LoadResult)

// Reads and decodes the watched file away from the window, on a thread of its
// own: it takes a path and hands back a picture (still, vector or animated),
// a text (whole or an appended tail, in pieces that the window asks for one
// after another) or why there is neither. It never opens anything but a regular file, and never in a way
// that can block.
class Loader : public QObject
{
    Q_OBJECT

public:
    explicit Loader(QObject *parent = nullptr);
    ~Loader() override;

    // Safe from any thread: only load id is still wanted. A read for any other
    // stops at its next block, and its result is never handed out.
    void want(quint64 id) { m_wanted.store(id, std::memory_order_relaxed); }

    // On the loader's thread: starts a load, and hands out the next piece of
    // the text a load is handing out.
    void load(const LoadRequest &request);
    void next(quint64 id);
    // How large a text shows whole, from the next load on (see TextReader).
    void setMaxTextBytes(qint64 bytes);

signals:
    void loaded(const LoadResult &result);

private:
    [[nodiscard]] bool isWanted(quint64 id) const { return m_wanted.load(std::memory_order_relaxed) == id; }
    [[nodiscard]] std::unique_ptr<LoadFile> open(const QString &path, quint64 id) const;
    [[nodiscard]] static FileStamp stampOf(const LoadFile &file);
    // Reads a PDF document into result; false when the load is no longer wanted.
    [[nodiscard]] bool readDocumentInto(LoadFile &file, const LoadRequest &request, LoadResult &result) const;
    void forget();

    std::atomic<quint64> m_wanted {0};
    TextReader m_reader;
    quint64 m_readerVersion = 0; // of the text the reader's memory of the file describes
    quint64 m_lastVersion = 0;
    std::unique_ptr<LoadFile> m_text; // a text being handed out in pieces
    quint64 m_textLoad = 0;
};
