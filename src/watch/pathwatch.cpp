#include "pathwatch.h"

#include "pathfollower.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>

#include <future>
#include <thread>
#include <utility>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

PathWatch::PathWatch(QObject *parent)
    : QObject(parent)
{ }

PathWatch::~PathWatch()
{
    stopFollowing();
}

void PathWatch::setPath(const QString &path)
{
    stopFollowing();
    m_path = path;
    if (m_path.isEmpty())
        return;
    QElapsedTimer sincePathSet;
    sincePathSet.start();
    // A std::thread, detached: unlike a QThread it needs nobody to wait for it
    // or to delete it. It ends once its follower is told to go and gets to
    // its event loop: at once, or when a disk holding it answers at last.
    std::promise<PathFollower *> made;
    std::future<PathFollower *> follower = made.get_future();
    std::thread([path, sincePathSet, made = std::move(made)]() mutable {
#ifdef Q_OS_LINUX
        pthread_setname_np(pthread_self(), "path watch");
#endif
        QEventLoop loop;
        // Made here, so that it, its watcher and its timers live on this thread.
        auto *follower = new PathFollower(path, sincePathSet);
        QObject::connect(follower, &QObject::destroyed, &loop, &QEventLoop::quit);
        made.set_value(follower);
        loop.exec();
    }).detach();
    m_follower = follower.get();
    connect(
        m_follower, &PathFollower::changed, this,
        [this, generation = m_generation] {
            if (generation == m_generation)
                emit fileChanged(m_path);
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(m_follower, &PathFollower::start, Qt::QueuedConnection);
}

void PathWatch::stopFollowing()
{
    if (m_follower == nullptr)
        return;
    // Thread-safe, and never waits: the follower goes on its own thread.
    m_follower->deleteLater();
    m_follower = nullptr;
    ++m_generation;
}
