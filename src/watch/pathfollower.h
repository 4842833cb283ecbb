#pragma once

#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// PathWatch's worker: takes every look at the path and sets the watches on
// what it leads to, on the thread it was made on, and reports whenever what the
// path names may have changed.
class PathFollower : public QObject
{
    Q_OBJECT

public:
    // sincePathSet was started when the path was set.
    explicit PathFollower(const QString &path, const QElapsedTimer &sincePathSet);

    // Takes the first look and sets the watches.
    void start();

signals:
    void changed();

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

    const QString m_path;
    const QElapsedTimer m_sincePathSet;
    QFileSystemWatcher m_watcher;
    QTimer m_poll;
    QTimer m_retry;
    Look m_armed;               // what the watches were set for
    Look m_look;                // what the path looked like at the last look
    bool m_remote = false;      // some folder lies on a file system that does not report others' changes
    bool m_watchFailed = false; // some watch could not be added
};
