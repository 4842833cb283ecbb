#include "application.h"
#include "tamberlo.h"
#include "testfiles.h"
#include "watch/pathwatch.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <csignal>
#endif

namespace {

QString textOf(const Tamberlo &window)
{
    return window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))->toPlainText();
}

// Long enough for a reload that is due to have happened on a loaded machine,
// short enough to keep the suite quick: used only to show that nothing comes.
constexpr int quietMs = 700;

const QString watchThread = QStringLiteral("path watch");

#ifdef Q_OS_LINUX
// What the kernel says of each thread of this process, one line a thread.
QList<QByteArray> ofEachThread(const char *entry)
{
    QList<QByteArray> result;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile file(QStringLiteral("/proc/self/task/%1/%2").arg(task, QLatin1String(entry)));
        if (file.open(QIODevice::ReadOnly))
            result << file.readAll().trimmed();
    }
    return result;
}

int threadsNamed(const QString &name)
{
    return int(ofEachThread("comm").count(name.toUtf8()));
}

// How many threads of this process wait for a FUSE file system to answer; -1
// when the kernel does not tell what threads wait on.
int threadsWaitingOnFuse()
{
    int waiting = 0;
    bool told = false;
    for (const QByteArray &channel : ofEachThread("wchan")) {
        told = told || (!channel.isEmpty() && channel != "0");
        if (channel == "request_wait_answer" || channel.startsWith("fuse_"))
            ++waiting;
    }
    return told ? waiting : -1;
}

// A folder shown again through FUSE by bindfs: a file system that tells the
// kernel nothing of the changes made behind it, as a network share, and that
// can be made to stop answering, as a share whose server went away.
class FuseMount
{
public:
    FuseMount(const QString &behind, const QString &mounted)
        : m_mounted(mounted)
        , m_fusermount(QStandardPaths::findExecutable(QStringLiteral("fusermount")))
    {
        const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
        if (bindfs.isEmpty() || m_fusermount.isEmpty())
            return;
        // Without the kernel's cache every look reaches bindfs.
        m_bindfs.start(bindfs,
                       {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("attr_timeout=0,entry_timeout=0"),
                        behind, mounted});
        m_bindfs.waitForStarted();
    }

    ~FuseMount()
    {
        resume();
        if (m_bindfs.state() == QProcess::NotRunning)
            return;
        QProcess::execute(m_fusermount, {QStringLiteral("-u"), QStringLiteral("-z"), m_mounted});
        if (!m_bindfs.waitForFinished(10000)) {
            m_bindfs.kill();
            m_bindfs.waitForFinished();
        }
    }

    FuseMount(const FuseMount &) = delete;
    FuseMount &operator=(const FuseMount &) = delete;

    [[nodiscard]] bool isMounted() const
    {
        return m_bindfs.state() == QProcess::Running
            && QStorageInfo(m_mounted).fileSystemType().startsWith(QByteArrayLiteral("fuse"));
    }
    // bindfs is missing, or could not mount: for good.
    [[nodiscard]] bool failed() const { return m_bindfs.state() == QProcess::NotRunning; }

    // Holds every request from now on. Should the test itself be held by it,
    // the disk answers again after hangLimit, and the test fails instead of
    // hanging.
    void stop()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ::kill(pid_t(m_bindfs.processId()), SIGSTOP);
        m_stopped = true;
        m_watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_resumed.wait_for(lock, hangLimit, [this] { return !m_stopped; })) {
                m_stopped = false;
                ::kill(pid_t(m_bindfs.processId()), SIGCONT);
            }
        });
    }

    void resume()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped)
                ::kill(pid_t(m_bindfs.processId()), SIGCONT);
            m_stopped = false;
        }
        m_resumed.notify_all();
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    // Still held since stop(): the watchdog did not have to step in.
    [[nodiscard]] bool isStopped()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

private:
    static constexpr std::chrono::seconds hangLimit {25};

    QString m_mounted;
    QString m_fusermount;
    QProcess m_bindfs;
    std::mutex m_mutex;
    std::condition_variable m_resumed;
    bool m_stopped = false;
    std::thread m_watchdog;
};
#endif

} // namespace

class TestWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void dotDotAsTheKernelTakesIt_data();
    void dotDotAsTheKernelTakesIt();
    void aFolderOnTheWayRenamedAway_data();
    void aFolderOnTheWayRenamedAway();
    void reportsComeOnTheGuiThreadWithThePathAsGiven();
    void destroyedAtAnyMoment();
    void followsAFileOnAFuseMount();
    void aDiskThatStopsAnswering_data();
    void aDiskThatStopsAnswering();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestWatch::initTestCase()
{
    setUpApplication();
}

void TestWatch::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestWatch::dotDotAsTheKernelTakesIt_data()
{
    QTest::addColumn<QString>("watched");
    QTest::addColumn<bool>("relative");
    QTest::newRow("after a linked folder") << "out/../plot.txt" << false;
    QTest::newRow("in the target of a link") << "latest" << false;
    QTest::newRow("in a path relative to the working folder") << "out/../plot.txt" << true;
}

// With out a link to runs/41/sub, out/.. is runs/41 to the kernel, not the
// folder that holds out: the file shown, and the one followed, is there.
void TestWatch::dotDotAsTheKernelTakesIt()
{
#ifndef Q_OS_LINUX
    QSKIP("uses symbolic links, and counts opens with inotify");
#else
    QFETCH(QString, watched);
    QFETCH(bool, relative);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("runs/41/sub")));
    QCOMPARE(::symlink("runs/41/sub", QFile::encodeName(path(QStringLiteral("out"))).constData()), 0);
    QCOMPARE(::symlink("out/../plot.txt", QFile::encodeName(path(QStringLiteral("latest"))).constData()), 0);
    const QString beside = path(QStringLiteral("plot.txt"));
    const QString shown = path(QStringLiteral("runs/41/plot.txt"));
    QVERIFY(TestFiles::write(beside, "beside the link"));
    QVERIFY(TestFiles::write(shown, "where the link leads"));

    const QString working = QDir::currentPath();
    const auto restore = qScopeGuard([&working] { QDir::setCurrent(working); });
    if (relative)
        QVERIFY(QDir::setCurrent(m_dir->path()));
    Tamberlo window;
    window.setWatchedPath(relative ? watched : path(watched));
    QTRY_COMPARE(textOf(window), QStringLiteral("where the link leads"));

    TestFiles::OpenCounter opens(shown);
    QVERIFY(opens.isValid());
    QSignalSpy activity(opens.notifier(), &QSocketNotifier::activated);
    QVERIFY(TestFiles::replace(beside, "another file changed"));
    QVERIFY(!activity.wait(quietMs));
    QCOMPARE(opens.count(), 0);

    QVERIFY(TestFiles::append(shown, ", rewritten"));
    QTRY_COMPARE(textOf(window), QStringLiteral("where the link leads, rewritten"));
    QVERIFY(TestFiles::replace(shown, "replaced"));
    QTRY_COMPARE(textOf(window), QStringLiteral("replaced"));
#endif
}

void TestWatch::aFolderOnTheWayRenamedAway_data()
{
    QTest::addColumn<QString>("renamed");
    QTest::newRow("the folder holding the file") << "runs/latest";
    QTest::newRow("a folder further up") << "runs";
}

// As a build keeps its last output: renames the folder away and makes it anew.
// A watch on a folder does not report its own renaming; the folder holding it
// does.
void TestWatch::aFolderOnTheWayRenamedAway()
{
#ifndef Q_OS_LINUX
    QSKIP("counts opens with inotify");
#else
    QFETCH(QString, renamed);
    QDir dir(m_dir->path());
    const QString watched = path(QStringLiteral("runs/latest/plot.txt"));
    QVERIFY(dir.mkpath(QStringLiteral("runs/latest")));
    QVERIFY(TestFiles::write(watched, "first run"));
    Tamberlo window;
    window.setWatchedPath(watched);
    QTRY_COMPARE(textOf(window), QStringLiteral("first run"));

    QVERIFY(dir.rename(renamed, renamed + QStringLiteral(".old")));
    QVERIFY(dir.mkpath(QStringLiteral("runs/latest")));
    QVERIFY(TestFiles::write(watched, "second run"));
    QTRY_COMPARE(textOf(window), QStringLiteral("second run"));

    // The old file is of no interest any more, the new one is followed.
    TestFiles::OpenCounter opens(watched);
    QVERIFY(opens.isValid());
    QSignalSpy activity(opens.notifier(), &QSocketNotifier::activated);
    const QString old = path(renamed + QStringLiteral(".old")) + watched.mid(path(renamed).size());
    QVERIFY(TestFiles::append(old, ", changed after it was renamed away"));
    QVERIFY(!activity.wait(quietMs));
    QCOMPARE(opens.count(), 0);
    QVERIFY(TestFiles::append(watched, ", grown"));
    QTRY_COMPARE(textOf(window), QStringLiteral("second run, grown"));
#endif
}

void TestWatch::reportsComeOnTheGuiThreadWithThePathAsGiven()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    const QString given = m_dir->path() + QStringLiteral("/sub/.//../notes.txt");
    QVERIFY(TestFiles::write(path(QStringLiteral("notes.txt")), "notes"));

    PathWatch watch;
    QStringList reported;
    bool onThisThread = true;
    connect(&watch, &PathWatch::fileChanged, this, [&](const QString &path) {
        reported << path;
        onThisThread = onThisThread && QThread::currentThread() == thread();
    });
    watch.setPath(given);
    // The watch may still be taking its first look: the file changes until a
    // report comes.
    QTimer writer;
    connect(&writer, &QTimer::timeout, this,
            [&] { QVERIFY(TestFiles::append(path(QStringLiteral("notes.txt")), ".")); });
    writer.start(100);
    QTRY_VERIFY(!reported.isEmpty());
    writer.stop();
    QCOMPARE(reported.first(), given);
    QVERIFY(onThisThread);
}

// Deleted while it takes a look, sets its watches or reports, a watch goes at
// once, and its worker ends after it (the sanitizer build checks that nothing
// is touched after it is gone).
void TestWatch::destroyedAtAnyMoment()
{
    const QString busy = path(QStringLiteral("busy.txt"));
    const QString other = path(QStringLiteral("other.txt"));
    QVERIFY(TestFiles::write(busy, "busy"));
    for (int round = 0; round < 60; ++round) {
        PathWatch watch;
        watch.setPath(round % 2 ? busy : path(QStringLiteral("missing/busy.txt")));
        if (round % 3 == 0)
            QVERIFY(TestFiles::append(busy, "."));
        if (round % 4 == 0)
            watch.setPath(other);
    }
#ifdef Q_OS_LINUX
    QTRY_COMPARE(threadsNamed(watchThread), 0);
#endif
}

// A file system that reports nothing of the changes made behind it is looked
// at once a second.
void TestWatch::followsAFileOnAFuseMount()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts with bindfs and FUSE");
#else
    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir(QStringLiteral("behind")) && dir.mkdir(QStringLiteral("mounted")));
    const QString behind = path(QStringLiteral("behind/share.txt"));
    QVERIFY(TestFiles::write(behind, "from the other machine"));
    FuseMount disk(path(QStringLiteral("behind")), path(QStringLiteral("mounted")));
    QTRY_VERIFY(disk.isMounted() || disk.failed());
    if (!disk.isMounted())
        QSKIP("FUSE cannot be mounted here (needs bindfs, fusermount and /dev/fuse)");

    Tamberlo window;
    window.setWatchedPath(path(QStringLiteral("mounted/share.txt")));
    QTRY_COMPARE(textOf(window), QStringLiteral("from the other machine"));
    QVERIFY(TestFiles::append(behind, ", and more of it"));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(window), QStringLiteral("from the other machine, and more of it"), 10000);
    QVERIFY(TestFiles::replace(behind, "replaced over there"));
    QTRY_COMPARE_WITH_TIMEOUT(textOf(window), QStringLiteral("replaced over there"), 10000);
#endif
}

void TestWatch::aDiskThatStopsAnswering_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("it answers again") << "answers";
    QTest::newRow("a new path is set meanwhile") << "new path";
    QTest::newRow("the window is closed meanwhile") << "closed";
}

// A share whose server went away holds every look at the file on it, for as
// long as it is away. The window goes on answering meanwhile, follows a new
// path at once, closes at once, and shows what changed once the share answers.
void TestWatch::aDiskThatStopsAnswering()
{
#ifndef Q_OS_LINUX
    QSKIP("mounts with bindfs and FUSE, and stops it with a signal");
#else
    QFETCH(QString, then);
    QDir dir(m_dir->path());
    QVERIFY(dir.mkdir(QStringLiteral("behind")) && dir.mkdir(QStringLiteral("mounted")));
    const QString behind = path(QStringLiteral("behind/share.txt"));
    QVERIFY(TestFiles::write(behind, "before"));
    FuseMount disk(path(QStringLiteral("behind")), path(QStringLiteral("mounted")));
    QTRY_VERIFY(disk.isMounted() || disk.failed());
    if (!disk.isMounted())
        QSKIP("FUSE cannot be mounted here (needs bindfs, fusermount and /dev/fuse)");

    auto window = std::make_unique<Tamberlo>();
    // Should the test fail with the share held, it answers before the window goes.
    const auto answer = qScopeGuard([&disk] { disk.resume(); });
    window->setWatchedPath(path(QStringLiteral("mounted/share.txt")));
    QTRY_COMPARE(textOf(*window), QStringLiteral("before"));
    if (threadsWaitingOnFuse() < 0)
        QSKIP("the kernel does not tell what a thread waits on");

    disk.stop();
    QVERIFY(TestFiles::append(behind, ", and while the share was away"));
    // The next look at the file waits for the share.
    QTRY_VERIFY_WITH_TIMEOUT(threadsWaitingOnFuse() > 0, 10000);
    bool answered = false;
    QTimer::singleShot(0, this, [&answered] { answered = true; });
    QTRY_VERIFY(answered);
    QVERIFY2(disk.isStopped(), "the window answered only once the share did");

    if (then == QLatin1String("answers")) {
        disk.resume();
        QTRY_COMPARE_WITH_TIMEOUT(textOf(*window), QStringLiteral("before, and while the share was away"), 10000);
    } else if (then == QLatin1String("new path")) {
        const QString local = path(QStringLiteral("local.txt"));
        QVERIFY(TestFiles::write(local, "on this machine"));
        window->setWatchedPath(local);
        QTRY_COMPARE(textOf(*window), QStringLiteral("on this machine"));
        QVERIFY(TestFiles::append(local, ", followed"));
        QTRY_COMPARE(textOf(*window), QStringLiteral("on this machine, followed"));
        QVERIFY2(disk.isStopped(), "the new path was followed only once the share answered");

        // What the look at the old path finds when the share answers is of no
        // interest any more.
        TestFiles::OpenCounter opens(local);
        QVERIFY(opens.isValid());
        QSignalSpy activity(opens.notifier(), &QSocketNotifier::activated);
        disk.resume();
        QTRY_COMPARE(threadsNamed(watchThread), 1);
        QVERIFY(!activity.wait(quietMs));
        QCOMPARE(opens.count(), 0);
    } else {
        window.reset();
        answered = false;
        QTimer::singleShot(0, this, [&answered] { answered = true; });
        QTRY_VERIFY(answered);
        QVERIFY2(disk.isStopped(), "the window closed only once the share answered");
        disk.resume();
        QTRY_COMPARE(threadsNamed(watchThread), 0);
    }
#endif
}

QTEST_MAIN(TestWatch)
#include "tst_watch.moc"
