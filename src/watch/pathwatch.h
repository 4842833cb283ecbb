#pragma once

#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Follows a path, not the file it happened to name when watching began.
// Whatever comes to stand at the path (a file renamed over it, a rotated log's
// successor, a symbolic link pointed elsewhere, a folder on the way removed and
// made again) is watched from then on, and reported as a change of the path.
// Besides the file itself it watches every folder whose entries decide what
// the path names, and on every notification it compares what the path leads
// to with what it led to before. Where the file system does not report the
// changes other machines make, or a watch cannot be added at all, it looks at
// the path once a second instead. The path is taken as the kernel takes it, as
// the file is opened: ".." after a link is the folder above where it leads.
class PathWatch : public QObject
{
    Q_OBJECT

public:
    explicit PathWatch(QObject *parent = nullptr);

    // Follows path from now on, and drops every watch of the path before.
    void setPath(const QString &path);

signals:
    // What the path names may have changed: its contents, its metadata, or
    // which file it names at all.
    void fileChanged(const QString &path);

private:
    struct FileId
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileId &other) const { return device == other.device && inode == other.inode; }
        bool operator!=(const FileId &other) const { return !(*this == other); }
    };

    // What one look at the path finds.
    struct Look
    {
        QStringList directories;    // folders whose entries decide what the path names
        QList<FileId> directoryIds; // which folder each of them is
        QString file;               // what the path names, links followed; empty for nothing or a folder
        bool exists = false;        // anything at all at the end of the path
        FileId fileId;              // which file that is
        qint64 size = -1;           // and its size and times, to notice changes without notifications
        qint64 modified = 0;
        qint64 statusChanged = 0;

        [[nodiscard]] bool sameTargets(const Look &other) const;
        [[nodiscard]] bool sameFile(const Look &other) const;
        [[nodiscard]] bool sameStamp(const Look &other) const;
    };

    [[nodiscard]] static Look lookAt(const QString &path);
    [[nodiscard]] static bool reportsOthersChanges(const QString &directory);
    void check(bool contentsMayHaveChanged);
    // Sets the watches for what the path leads to now; true when that is
    // another file than before, or the file's size or times changed.
    bool settle();
    void arm(const Look &look);

    QFileSystemWatcher m_watcher;
    QTimer m_poll;
    QTimer m_retry;
    QString m_path;
    Look m_armed;               // what the watches were set for
    Look m_look;                // what the path looked like at the last look
    bool m_remote = false;      // some folder lies on a file system that does not report others' changes
    bool m_watchFailed = false; // some watch could not be added
};
