#include "application.h"
#include "tamberlo.h"
#include "testfiles.h"

#include <QDir>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

QString textOf(const Tamberlo &window)
{
    return window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))->toPlainText();
}

// Long enough for a reload that is due to have happened on a loaded machine,
// short enough to keep the suite quick: used only to show that nothing comes.
constexpr int quietMs = 700;

} // namespace

class TestWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void dotDotAsTheKernelTakesIt_data();
    void dotDotAsTheKernelTakesIt();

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

QTEST_MAIN(TestWatch)
#include "tst_watch.moc"
