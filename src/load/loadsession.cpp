#include "loadsession.h"

#include "loader.h"

#include <QLocale>

namespace {

// A load that takes longer than this shows itself with a busy pointer.
constexpr int busyDelayMs = 300;
// A file that has not changed for this long after it was found unfinished is
// not being written any more.
constexpr int settleMs = 1000;

QString notReadableMessage()
{
    return QStringLiteral("Error! File not readable!");
}

QString tooLargeMessage(qint64 size, qint64 limit)
{
    const QLocale c = QLocale::c();
    return QStringLiteral("Error! File too large to show as text: %1 (the limit for UTF-16 and UTF-32 text is %2).")
        .arg(c.formattedDataSize(size, 1, QLocale::DataSizeIecFormat),
             c.formattedDataSize(limit, 0, QLocale::DataSizeIecFormat));
}

} // namespace

LoadSession::LoadSession(QObject *parent)
    : QObject(parent)
    , m_loader(new Loader)
    , m_maxTextBytes(TextReader::maxTextBytes)
{
    setObjectName(QStringLiteral("loading"));
    // Reading and decoding run on a thread of their own, so that the window
    // answers whatever the size of the file.
    m_loader->moveToThread(&m_thread);
    connect(m_loader, &Loader::loaded, this, &LoadSession::handOut);
    m_busyDelay.setSingleShot(true);
    m_busyDelay.setInterval(busyDelayMs);
    connect(&m_busyDelay, &QTimer::timeout, this, [this] {
        m_busy = true;
        emit busy(true);
    });
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMs);
    connect(&m_settle, &QTimer::timeout, this, &LoadSession::settled);
    m_thread.setObjectName(QStringLiteral("loader"));
    m_thread.start();
}

LoadSession::~LoadSession()
{
    // A load under way gives up at its next block.
    m_loader->want(0);
    m_thread.quit();
    m_thread.wait();
    delete m_loader;
}

void LoadSession::setPath(const QString &path)
{
    if (path == m_path)
        return;
    drop();
    m_settle.stop();
    m_path = path;
}

void LoadSession::load()
{
    if (m_path.isEmpty())
        return;
    if (m_running != 0) {
        m_pending = true;
        return;
    }
    start();
}

void LoadSession::settled()
{
    // A load under way reads the file anew: what it finds decides.
    if (m_running == 0)
        start(true);
}

void LoadSession::start(bool settled)
{
    m_running = ++m_lastLoad;
    // The reader's place is kept only while the views go on showing one file.
    m_samePath = m_path == m_shownPath;
    m_begun = false;
    m_morePending = false;
    m_loader->want(m_running);
    LoadRequest request;
    request.id = m_running;
    request.path = m_path;
    request.editorHolds = m_samePath ? m_editorHolds : 0;
    request.settled = settled;
    request.stamp = m_unfinished;
    QMetaObject::invokeMethod(
        m_loader, [loader = m_loader, request] { loader->load(request); }, Qt::QueuedConnection);
    m_busyDelay.start();
}

void LoadSession::handOut(const LoadResult &result)
{
    // A load that was dropped, for a new path or on closing, shows nothing.
    if (result.id != m_running)
        return;
    if (result.kind == LoadResult::Kind::Unfinished) {
        // What is shown stays until the file decodes; a change tries again.
        m_unfinished = result.stamp;
        m_settle.start();
        finish();
        return;
    }
    m_settle.stop();
    const bool first = !m_begun;
    m_begun = true;
    if (first)
        m_shownPath = m_path;

    if (result.kind != LoadResult::Kind::Text) {
        // The editor keeps its text, but the next text read must replace it whole.
        m_editorHolds = 0;
        switch (result.kind) {
        case LoadResult::Kind::Picture:
            emit pictureLoaded(result.picture, m_samePath);
            break;
        case LoadResult::Kind::Vector:
            emit vectorLoaded(result.bytes, m_samePath);
            break;
        case LoadResult::Kind::Animation:
            emit animationLoaded(result.bytes, result.format, m_samePath);
            break;
        case LoadResult::Kind::Document:
            emit documentLoaded(result.document, m_samePath);
            break;
        case LoadResult::Kind::Problem:
            emit messageLoaded(QStringLiteral("Error! Document cannot be shown: %1.").arg(result.problem), m_samePath);
            break;
        case LoadResult::Kind::Text:
        case LoadResult::Kind::Unfinished:
            break;
        }
        finish();
        return;
    }

    const TextReader::Update &update = result.text;
    switch (update.change) {
    case TextReader::Change::Unreadable:
    case TextReader::Change::TooLarge:
        m_editorHolds = 0;
        emit messageLoaded(update.change == TextReader::Change::Unreadable
                               ? notReadableMessage()
                               : tooLargeMessage(update.fileSize, m_maxTextBytes),
                           m_samePath);
        finish();
        return;
    case TextReader::Change::Unchanged:
        m_editorHolds = result.textVersion;
        emit textUnchanged();
        finish();
        return;
    case TextReader::Change::Replaced:
    case TextReader::Change::Appended:
        if (first) {
            // Until all of it is in, the editor holds no text that can be built on.
            m_editorHolds = 0;
            emit textBegins(update.change == TextReader::Change::Replaced, m_samePath);
        }
        m_textVersion = result.textVersion;
        // The next piece is read while this one goes into the editor, once the
        // view says it has room for it: a long text never waits in memory whole.
        m_morePending = update.more;
        emit textPiece(update.piece, !update.more, update.place);
        return;
    }
}

void LoadSession::roomForMore()
{
    if (m_running == 0 || !m_morePending)
        return;
    m_morePending = false;
    QMetaObject::invokeMethod(
        m_loader, [loader = m_loader, id = m_running] { loader->next(id); }, Qt::QueuedConnection);
}

void LoadSession::setMaxTextBytes(qint64 bytes)
{
    m_maxTextBytes = bytes;
    QMetaObject::invokeMethod(
        m_loader, [loader = m_loader, bytes] { loader->setMaxTextBytes(bytes); }, Qt::QueuedConnection);
}

void LoadSession::textFilled()
{
    if (m_running == 0 || !m_begun)
        return;
    m_editorHolds = m_textVersion;
    finish();
}

void LoadSession::finish()
{
    m_running = 0;
    m_busyDelay.stop();
    if (m_busy) {
        m_busy = false;
        emit busy(false);
    }
    if (m_pending) {
        m_pending = false;
        start();
    }
}

void LoadSession::drop()
{
    m_editorHolds = 0;
    if (m_running == 0)
        return;
    m_loader->want(0);
    m_pending = false;
    m_running = 0;
    m_busyDelay.stop();
    if (m_busy) {
        m_busy = false;
        emit busy(false);
    }
}
