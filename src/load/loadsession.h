#pragma once

#include "loader.h"
#include "text/terminal.h"
#include "text/textplace.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

// The loading of the watched file as the window sees it. It owns the loader
// and its thread, numbers the loads, runs at most one at a time, merges the
// requests that come while one runs into one more after it, drops a load whose
// path is no longer the one to show, and hands out what to show: a picture
// (still, vector or animated), a document, a text's beginning and its pieces,
// or a message. A file caught while it is being written shows nothing until
// it decodes, or has not changed for a second.
class LoadSession : public QObject
{
    Q_OBJECT

public:
    explicit LoadSession(QObject *parent = nullptr);
    ~LoadSession() override;

    // The path to load from now on. Nothing more of a load of another path is
    // handed out.
    void setPath(const QString &path);
    // Loads the path: now, or once more after the load that runs.
    void load();

    // The text view has all of the text handed out in the editor now.
    void textFilled();
    // The text view can take the next piece of the text.
    void roomForMore();

    // How large a text shows whole, from the next load on; only a larger one
    // shows its last part. TextReader::maxTextBytes unless changed: tests
    // lower it, rather than write files of hundreds of megabytes.
    void setMaxTextBytes(qint64 bytes);

signals:
    // samePath: a new version of what was shown before, so the reader's place
    // is kept.
    void pictureLoaded(const QImage &picture, bool samePath);
    void vectorLoaded(const QByteArray &svg, bool samePath);
    void animationLoaded(const QByteArray &bytes, const QByteArray &format, bool samePath);
    void documentLoaded(const Document &document, bool samePath);
    // A text begins: the whole text anew (replace), or what was appended to
    // the text shown. Its pieces follow, each saying how much of the last line
    // before it stays, and where it lies in the file.
    void textBegins(bool replace, bool samePath);
    void textPiece(const Terminal::Output &piece, bool last, const TextPlace &place);
    // The file still holds the text the editor shows whole.
    void textUnchanged();
    void messageLoaded(const QString &message, bool samePath);
    // The load has run long enough for the reader to be told (or has ended).
    void busy(bool busy);

private:
    void start(bool settled = false);
    void settled();
    void handOut(const LoadResult &result);
    void finish();
    void drop();

    QThread m_thread;
    Loader *m_loader;
    QString m_path;
    QString m_shownPath;        // the path whose contents the views show
    quint64 m_lastLoad = 0;     // loads are numbered, so that a dropped one's results are told apart
    quint64 m_running = 0;      // 0 for none
    bool m_samePath = false;    // the running load shows a new version of what is shown
    bool m_begun = false;       // the running load has begun to hand out its result
    bool m_morePending = false; // its text has more pieces to hand out
    bool m_pending = false;     // requests that came while it ran
    // The proof of what the editor holds travels with the requests: the
    // version of the text it shows whole, and the version the running load's
    // text will be once all of it is in. 0 for none.
    quint64 m_editorHolds = 0;
    quint64 m_textVersion = 0;
    QTimer m_busyDelay;
    bool m_busy = false;
    // After a load found the file unfinished: when it has not changed for a
    // while, it is shown as what it can be shown as.
    QTimer m_settle;
    FileStamp m_unfinished;
    qint64 m_maxTextBytes;
};
