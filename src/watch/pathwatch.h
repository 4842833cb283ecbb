#pragma once

#include <QObject>
#include <QString>

class PathFollower;

// Follows a path, not the file it happened to name when watching began.
// Whatever comes to stand at the path (a file renamed over it, a rotated log's
// successor, a symbolic link pointed elsewhere, a folder on the way removed or
// renamed away and made again) is watched from then on, and reported as a
// change of the path.
// Besides the file itself it watches every folder whose entries decide what
// the path names, and on every notification it compares what the path leads
// to with what it led to before. Where the file system does not report the
// changes other machines make, or a watch cannot be added at all, it looks at
// the path once a second instead. The path is taken as the kernel takes it, as
// the file is opened: ".." after a link is the folder above where it leads.
//
// All of that is done by a follower on a thread of its own, one for each path
// set: a disk that stops answering, such as a network share whose server went
// away, holds that thread only, never the one the watch is used on, nor the
// following of the next path.
class PathWatch : public QObject
{
    Q_OBJECT

public:
    explicit PathWatch(QObject *parent = nullptr);
    // Returns at once, whatever the disk does.
    ~PathWatch() override;

    // Follows path from now on, and drops every watch of the path before.
    void setPath(const QString &path);

signals:
    // What the path names may have changed: its contents, its metadata, or
    // which file it names at all. The path is the one given to setPath.
    void fileChanged(const QString &path);

private:
    void stopFollowing();

    QString m_path;
    PathFollower *m_follower = nullptr; // lives on its own thread; only ever told to go
    quint64 m_generation = 0;           // tells the current follower's reports from those of one gone
};
