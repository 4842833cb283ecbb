/*
 * Qt Test suite that drives the Tamberlo main window through files in a fresh temporary directory
 * and checks what it shows. Each test builds a window and points it at a path with setWatchedPath.
 * It then writes, replaces, renames, links or deletes files, or sends events, and waits with the
 * QTRY macros or a QSignalSpy until the editor shows the expected text or a quiet spell passes.
 * The editor's textChanged signal serves as the count of reloads, and its plain text as what the
 * window shows. init gives every test its own directory, and tests that need Unix links, FIFOs,
 * permissions or Linux open counting skip elsewhere.
 */
#include "application.h"
#include "tamberlo.h"
#include "testfiles.h"
#include "text/textreader.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemWatcher>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Looks the editor up by object name on each call. findChild returns null when no such child
// exists, so a window without a QPlainTextEdit named "plainTextEdit" would crash here rather than
// fail a check.
QString textOf(const Tamberlo &window)
{
    return window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))->toPlainText();
}

// Same lookup as textOf, but hands back the widget so tests can spy on its textChanged signal,
// read its document or move its cursor.
QPlainTextEdit *editOf(const Tamberlo &window)
{
    return window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
}

// The exact text the tests expect in the editor whenever the watched path cannot be read,
// including when nothing exists there; many waits compare against it verbatim.
const QString notReadable = QStringLiteral("Error! File not readable!");

// Long enough for a reload that is due to have happened on a loaded machine,
// short enough to keep the suite quick: used only to show that nothing comes.
constexpr int quietMs = 700;

} // namespace

// Each private slot is one test, and Qt Test calls init before each. A slot ending in _data fills
// rows that the slot of the same name without the suffix then runs once per row, reading them with
// QFETCH.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void metaObjectNamesClassAndSlots();
    void titleNamesThePathAndEmptyPathsAreIgnored();
    void everyNotificationReloadsOnce200msLater();
    void connectsToTheWatcherOnce();
    void pendingReloadReadsThePathCurrentAtExpiry();
    void watchSurvivesRenameOver();
    void secondPathStopsTheFirst();
    void dialog_data();
    void dialog();
    void languageChangeResetsTheTitleAndWatchingGoesOn();
    void lostWatchIsRecovered_data();
    void lostWatchIsRecovered();
    void unrelatedChangesNearAMissingFileCauseNoReload();
    void newPathDropsTheWatchesOfTheOld();
    void manyRenamesInARowLoseNothing();
    void steadyAppendsLoseNothing();
    void drop_data();
    void drop();
    void followsThePath_data();
    void followsThePath();
    void fifoSwappedInAndOutWhileReloadsRun();
    void unrelatedChangesNearAFileCauseNoLoad();
    void requestsDuringALoadMergeIntoOneMore();
    void aLoadOvertakenByANewPathNeverShows_data();
    void aLoadOvertakenByANewPathNeverShows();
    void closingDuringALoad_data();
    void closingDuringALoad();
    void keys_data();
    void keys();
    void focusStartsInTheTextAndTabGoesTopToBottom();
    void theKeysOfThePageShownWorkAtOnce_data();
    void theKeysOfThePageShownWorkAtOnce();
    void screenReadersLearnWhatIsShown();

private:
    // Replaced in init, so the previous test's directory is released when the unique_ptr takes the
    // new one.
    std::unique_ptr<QTemporaryDir> m_dir;
    Tamberlo *parentWindow = nullptr; // the window a scenario's change waits on
    // Joins a name onto the temporary directory; names with slashes give nested paths whose
    // folders are not created here.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    [[nodiscard]] QString slowFile(bool picture) const;
};

void TestWindow::initTestCase()
{
    setUpApplication();
    // The dialog test drives Qt's own dialog; a platform dialog is out of reach.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
}

void TestWindow::init()
{
    // A new QTemporaryDir per test keeps files such as a.txt or missing.txt from one test out of
    // the next; the QVERIFY fails the test if the directory could not be made.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestWindow::metaObjectNamesClassAndSlots()
{
    Tamberlo window;
    const QMetaObject *meta = window.metaObject();
    QCOMPARE(meta->className(), "Tamberlo");
    QCOMPARE(meta->superClass(), &QMainWindow::staticMetaObject);
    // qt_metacast to the base class name must return the address of the QMainWindow subobject,
    // which the static_cast computes.
    QCOMPARE(window.qt_metacast("Tamberlo"), static_cast<void *>(&window));
    QCOMPARE(window.qt_metacast("QMainWindow"), static_cast<void *>(static_cast<QMainWindow *>(&window)));

    QStringList slotNames;
    // Walks only the methods Tamberlo adds itself, from methodOffset on, so the slots inherited
    // from QMainWindow are left out; each one must be a private slot, so the class declares no
    // signals of its own.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
        slotNames << QString::fromLatin1(method.methodSignature());
    }
    QCOMPARE(slotNames,
             QStringList({QStringLiteral("on_pushButton_clicked()"), QStringLiteral("fileChanged(QString)"),
                          QStringLiteral("updateViewWithContents()")}));
    // propertyCount equal to propertyOffset means Tamberlo declares no properties of its own.
    QCOMPARE(meta->propertyCount(), meta->propertyOffset());
}

void TestWindow::titleNamesThePathAndEmptyPathsAreIgnored()
{
    // An empty path before any other leaves the bare title, and an empty path after a real one
    // changes neither title nor watch. The relative path appears in the title exactly as given,
    // unnormalised.
    Tamberlo window;
    QSignalSpy reloads(editOf(window), &QPlainTextEdit::textChanged);
    window.setWatchedPath(QString());
    QCOMPARE(window.windowTitle(), QStringLiteral("Tamberlo"));

    const QString relative = QStringLiteral("./not/normalised/../name.txt");
    window.setWatchedPath(relative);
    QCOMPARE(window.windowTitle(), QStringLiteral("Tamberlo watching ./not/normalised/../name.txt"));
    window.setWatchedPath(QString());
    QCOMPARE(window.windowTitle(), QStringLiteral("Tamberlo watching ./not/normalised/../name.txt"));
    // wait returns as soon as the first signal arrives, so finding exactly one at that moment
    // shows the empty paths scheduled no reload. The one seen comes from the relative path, which
    // does not exist.
    QVERIFY(reloads.wait());
    QCOMPARE(reloads.count(), 1);
}

void TestWindow::everyNotificationReloadsOnce200msLater()
{
    // A missing file shows the error text on every reload, so each one is seen.
    Tamberlo window;
    QPlainTextEdit *edit = editOf(window);
    QElapsedTimer clock;
    QList<qint64> reloadTimes;
    // Records the elapsed time of each textChanged; the clock starts just before the path is set,
    // so every time is measured from there.
    connect(edit, &QPlainTextEdit::textChanged, this, [&] { reloadTimes << clock.elapsed(); });

    clock.start();
    window.setWatchedPath(path(QStringLiteral("missing.txt")));
    QTRY_COMPARE(reloadTimes.size(), 1);
    QCOMPARE(textOf(window), notReadable);

    // 195 rather than 200 leaves a few milliseconds for timer coarseness. Example: a first reload
    // logged at 203 ms passes, one at 150 ms fails.
    QVERIFY2(reloadTimes.first() >= 195, qPrintable(QString::number(reloadTimes.first())));
    for (int i = 0; i < 3; ++i) {
        const qint64 notifiedAt = clock.elapsed();
        // fileChanged is a private slot, but invokeMethod calls it by name through the
        // meta-object, where access does not matter. On the window's own thread the call is
        // direct, like a watcher notification.
        QVERIFY(QMetaObject::invokeMethod(&window, "fileChanged", Q_ARG(QString, path(QStringLiteral("missing.txt")))));
        QTRY_COMPARE(reloadTimes.size(), 2 + i);
        // The delay is measured from each notification, not from the first, so every notification
        // must bring its own reload about 200 ms later.
        QVERIFY2(reloadTimes.last() - notifiedAt >= 195, qPrintable(QString::number(reloadTimes.last() - notifiedAt)));
    }
    // After the three reloads, quietMs with no textChanged shows that no notification produced a
    // second reload.
    QSignalSpy more(edit, &QPlainTextEdit::textChanged);
    QVERIFY(!more.wait(quietMs));
}

void TestWindow::connectsToTheWatcherOnce()
{
    // A UTF-16 file over the text limit shows a message on every reload, so
    // each reload is seen; a watcher of the test's own counts the notifications.
    const QString big = path(QStringLiteral("big.log"));
    const QString other = path(QStringLiteral("other.txt"));
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("\xff\xfe") == 2);
        // QFile::resize fills the added bytes with zeros, so the file is maxTextBytes + 2 bytes
        // long in total, counting its two leading bytes.
        QVERIFY(file.resize(TextReader::maxTextBytes + 2));
    }
    QVERIFY(TestFiles::write(other, "other\n"));

    Tamberlo window;
    // The paths are set alternately and repeatedly. If each setWatchedPath connected the watcher
    // signal again, one change to big would yield several reloads.
    window.setWatchedPath(big);
    window.setWatchedPath(other);
    window.setWatchedPath(big);
    window.setWatchedPath(big);
    QTRY_VERIFY(textOf(window).startsWith(QLatin1String("Error!")));
    QSignalSpy settled(editOf(window), &QPlainTextEdit::textChanged);
    // Drains the reloads the four setWatchedPath calls scheduled, looping until quietMs passes
    // with no textChanged, so the spies below start from a still window.
    while (settled.wait(quietMs)) { }

    // A watcher of the test's own on the same file. The platform may report one append as more
    // than one notification, so the reloads are compared with its count rather than with one.
    QFileSystemWatcher reference({big});
    QSignalSpy notifications(&reference, &QFileSystemWatcher::fileChanged);
    QSignalSpy reloads(editOf(window), &QPlainTextEdit::textChanged);
    QVERIFY(TestFiles::append(big, "x"));
    QTRY_VERIFY(notifications.count() > 0);
    QTRY_COMPARE(reloads.count(), notifications.count());
    // Counts still equal after a quiet spell: no reload came later than the ones matched.
    QVERIFY(!reloads.wait(quietMs));
    QCOMPARE(reloads.count(), notifications.count());
}

void TestWindow::pendingReloadReadsThePathCurrentAtExpiry()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("a.txt")), "first file"));
    QVERIFY(TestFiles::write(path(QStringLiteral("b.txt")), "second file"));
    Tamberlo window;
    QStringList shown;
    // A replacement clears the editor first; only the texts shown count.
    connect(editOf(window), &QPlainTextEdit::textChanged, this, [&] {
        if (!textOf(window).isEmpty())
            shown << textOf(window);
    });
    // Both paths are set before the first delayed reload fires. Only "second file" may ever show,
    // so the reload reads whichever path is current when it fires, not the one current when it was
    // scheduled.
    window.setWatchedPath(path(QStringLiteral("a.txt")));
    window.setWatchedPath(path(QStringLiteral("b.txt")));
    QTRY_COMPARE(textOf(window), QStringLiteral("second file"));
    QSignalSpy more(editOf(window), &QPlainTextEdit::textChanged);
    QVERIFY(!more.wait(quietMs));
    QCOMPARE(shown, QStringList(QStringLiteral("second file")));
}

void TestWindow::watchSurvivesRenameOver()
{
    const QString file = path(QStringLiteral("saved.txt"));
    QVERIFY(TestFiles::write(file, "one"));
    Tamberlo window;
    window.setWatchedPath(file);
    QTRY_COMPARE(textOf(window), QStringLiteral("one"));
    // The loop waits for each version before the next replace. Each of the three replacements must
    // be noticed, so the watch has to carry over to the new file at the same path every time.
    for (const char *next : {"two", "three", "four"}) {
        QVERIFY(TestFiles::replace(file, next));
        QTRY_COMPARE(textOf(window), QString::fromLatin1(next));
    }
}

void TestWindow::secondPathStopsTheFirst()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("a.txt")), "a"));
    QVERIFY(TestFiles::write(path(QStringLiteral("b.txt")), "b"));
    Tamberlo window;
    window.setWatchedPath(path(QStringLiteral("a.txt")));
    QTRY_COMPARE(textOf(window), QStringLiteral("a"));
    window.setWatchedPath(path(QStringLiteral("b.txt")));
    QTRY_COMPARE(textOf(window), QStringLiteral("b"));

    // After the switch, a write to a.txt must bring no textChanged within quietMs and leave b
    // showing, so the old file is no longer followed.
    QSignalSpy reloads(editOf(window), &QPlainTextEdit::textChanged);
    QVERIFY(TestFiles::write(path(QStringLiteral("a.txt")), "a changed"));
    QVERIFY(!reloads.wait(quietMs));
    QCOMPARE(textOf(window), QStringLiteral("b"));
}

void TestWindow::dialog_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("file picked") << true;
    QTest::newRow("dialog cancelled") << false;
}

void TestWindow::dialog()
{
    QFETCH(bool, accept);
    const QString before = path(QStringLiteral("before.txt"));
    const QString picked = path(QStringLiteral("picked.txt"));
    QVERIFY(TestFiles::write(before, "before"));
    QVERIFY(TestFiles::write(picked, "picked"));

    Tamberlo window;
    window.setWatchedPath(before);
    QTRY_COMPARE(textOf(window), QStringLiteral("before"));

    // The dialog runs its own event loop; a timer answers it from inside.
    QString caption;
    QStringList filters;
    QWidget *parent = nullptr;
    // Polls every 20 ms because the mouseClick below does not return until the modal dialog
    // closes; this lambda is the test's only code that runs meanwhile.
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
        // activeModalWidget is null until the dialog is up, and qobject_cast gives null for any
        // other kind of widget, so early ticks return without doing anything.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Stopped at once so the dialog is answered a single time, even if it stays up for later
        // ticks.
        driver.stop();
        caption = dialog->windowTitle();
        filters = dialog->nameFilters();
        parent = dialog->parentWidget();
        if (accept) {
            // As a user would: type the path and press Return.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name->setText(picked);
            QTest::keyClick(name, Qt::Key_Return);
        }
        if (dialog->isVisible()) // cancelled, or the pick was refused
            dialog->reject();
    });
    driver.start(20);
    auto *button = window.findChild<QPushButton *>(QStringLiteral("pushButton"));
    QTest::mouseClick(button, Qt::LeftButton);
    // Caption, filters and parent were copied inside the lambda while the dialog existed; by here
    // mouseClick has returned and the dialog is closed.
    QCOMPARE(caption, QStringLiteral("Choose File to Watch"));
    QCOMPARE(filters, QStringList(QStringLiteral("All Files (*)")));
    QCOMPARE(parent, button);

    if (accept) {
        // The title is checked without waiting, so accepting must set the path before mouseClick
        // returns; the text still arrives only after the reload delay.
        QCOMPARE(window.windowTitle(), QStringLiteral("Tamberlo watching ") + picked);
        QTRY_COMPARE(textOf(window), QStringLiteral("picked"));
    } else {
        QCOMPARE(window.windowTitle(), QStringLiteral("Tamberlo watching ") + before);
        // Cancelling must keep the old watch: an append to the old file still has to show.
        QVERIFY(TestFiles::append(before, " and after"));
        QTRY_COMPARE(textOf(window), QStringLiteral("before and after"));
    }
}

void TestWindow::languageChangeResetsTheTitleAndWatchingGoesOn()
{
    const QString file = path(QStringLiteral("watched.txt"));
    QVERIFY(TestFiles::write(file, "v1"));
    Tamberlo window;
    window.setWatchedPath(file);
    QTRY_COMPARE(textOf(window), QStringLiteral("v1"));

    // A LanguageChange event resets the title to the bare name, dropping the path from it. A later
    // replacement still has to show, so the watch itself survives.
    QEvent languageChange(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&window, &languageChange);
    QCOMPARE(window.windowTitle(), QStringLiteral("Tamberlo"));
    QVERIFY(TestFiles::replace(file, "v2"));
    QTRY_COMPARE(textOf(window), QStringLiteral("v2"));
}

// Ways a file goes missing and comes back; each must end with the new content shown.
void TestWindow::lostWatchIsRecovered_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("deleted, then created again") << "delete";
    QTest::newRow("renamed away, then written anew") << "rename-away";
    QTest::newRow("created only after watching began") << "later";
    QTest::newRow("created with its directories after watching began") << "later-in-new-directories";
}

void TestWindow::lostWatchIsRecovered()
{
    QFETCH(QString, scenario);
    // The nested row puts the file two new folders deep, so neither folder exists when watching
    // begins; only the delete and rename-away rows write the file first.
    const bool nested = scenario == QLatin1String("later-in-new-directories");
    const QString file = nested ? path(QStringLiteral("out/plots/plot.txt")) : path(QStringLiteral("plot.txt"));
    const bool existsAtStart = scenario == QLatin1String("delete") || scenario == QLatin1String("rename-away");
    if (existsAtStart)
        QVERIFY(TestFiles::write(file, "old"));

    Tamberlo window;
    window.setWatchedPath(file);
    if (existsAtStart) {
        QTRY_COMPARE(textOf(window), QStringLiteral("old"));
        // The rename keeps the old data under a name with a trailing tilde, so the path is empty
        // though the data still lies beside it.
        if (scenario == QLatin1String("delete"))
            QVERIFY(QFile::remove(file));
        else
            QVERIFY(QFile::rename(file, file + QLatin1Char('~')));
    }
    // The error shows first, and it stays while nothing is there.
    QTRY_COMPARE(textOf(window), notReadable);

    // mkpath makes out and out/plots in one go before the file is written; the window must notice
    // a file appearing below folders that did not exist.
    if (nested)
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
    QVERIFY(TestFiles::write(file, "new"));
    QTRY_COMPARE(textOf(window), QStringLiteral("new"));
    // And the file itself is watched again.
    QVERIFY(TestFiles::append(file, " and more"));
    QTRY_COMPARE(textOf(window), QStringLiteral("new and more"));
}

void TestWindow::unrelatedChangesNearAMissingFileCauseNoReload()
{
    Tamberlo window;
    // With the path missing and its error shown, a new neighbour file and a new subdirectory in
    // the same directory must bring no reload within quietMs.
    window.setWatchedPath(path(QStringLiteral("missing.txt")));
    QTRY_COMPARE(textOf(window), notReadable);
    QSignalSpy reloads(editOf(window), &QPlainTextEdit::textChanged);
    QVERIFY(TestFiles::write(path(QStringLiteral("neighbour.txt")), "unrelated"));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("subdirectory")));
    QVERIFY(!reloads.wait(quietMs));
}

void TestWindow::newPathDropsTheWatchesOfTheOld()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("b.txt")), "b"));
    Tamberlo window;
    // missing.txt is watched first, then b.txt. Creating missing.txt afterwards must neither
    // reload nor replace b, so whatever waited for the missing file went with the old path.
    window.setWatchedPath(path(QStringLiteral("missing.txt")));
    QTRY_COMPARE(textOf(window), notReadable);
    window.setWatchedPath(path(QStringLiteral("b.txt")));
    QTRY_COMPARE(textOf(window), QStringLiteral("b"));

    QSignalSpy reloads(editOf(window), &QPlainTextEdit::textChanged);
    QVERIFY(TestFiles::write(path(QStringLiteral("missing.txt")), "appears"));
    QVERIFY(!reloads.wait(quietMs));
    QCOMPARE(textOf(window), QStringLiteral("b"));
}

void TestWindow::manyRenamesInARowLoseNothing()
{
    const QString file = path(QStringLiteral("render.txt"));
    QVERIFY(TestFiles::write(file, "start"));
    Tamberlo window;
    window.setWatchedPath(file);
    QTRY_COMPARE(textOf(window), QStringLiteral("start"));

    // Two hundred replacements back to back, with processEvents between them, so notifications are
    // handled amid the churn rather than all after it.
    for (int i = 1; i <= 200; ++i) {
        QVERIFY(TestFiles::replace(file, QByteArray("generation ") + QByteArray::number(i)));
        QCoreApplication::processEvents();
    }
    // Generous 20 s for the last generation to show; the single replace that follows proves the
    // watch still works after the burst.
    QTRY_COMPARE_WITH_TIMEOUT(textOf(window), QStringLiteral("generation 200"), 20000);
    QVERIFY(TestFiles::replace(file, "after the storm"));
    QTRY_COMPARE(textOf(window), QStringLiteral("after the storm"));
}

void TestWindow::steadyAppendsLoseNothing()
{
    const QString file = path(QStringLiteral("growing.log"));
    // Starts from an empty file, so written ends up holding the whole expected content.
    QVERIFY(TestFiles::write(file, QByteArray()));
    Tamberlo window;
    window.setWatchedPath(file);

    QByteArray written;
    int appends = 0;
    QTimer writer;
    connect(&writer, &QTimer::timeout, this, [&] {
        const QByteArray line = "line " + QByteArray::number(++appends) + " of the log\n";
        written += line;
        QVERIFY(TestFiles::append(file, line));
        if (appends == 250)
            writer.stop();
    });
    writer.start(20); // 50 a second for 5 s
    // Waits up to 20 s for all 250 appends, then up to 10 s more for the editor to match every
    // line written, in order and with none missing.
    QTRY_VERIFY_WITH_TIMEOUT(!writer.isActive(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(textOf(window), QString::fromLatin1(written), 10000);
}

void TestWindow::drop_data()
{
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<bool>("accepted");
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/dropped/file.txt"));
    // Only one local file is accepted; two files, a non-local URL, a directory and an empty list
    // must each be refused.
    QTest::newRow("one local file") << QList<QUrl> {file} << true;
    QTest::newRow("two local files") << QList<QUrl> {file, QUrl::fromLocalFile(QStringLiteral("/b.txt"))} << false;
    QTest::newRow("a web address") << QList<QUrl> {QUrl(QStringLiteral("https://example.org/a.png"))} << false;
    // tempPath names a directory that exists, so its refusal rests on its being a folder, not on
    // its absence.
    QTest::newRow("a directory") << QList<QUrl> {QUrl::fromLocalFile(QDir::tempPath())} << false;
    QTest::newRow("no urls") << QList<QUrl> {} << false;
}

void TestWindow::drop()
{
    QFETCH(QList<QUrl>, urls);
    QFETCH(bool, accepted);

    const QString dropped = path(QStringLiteral("dropped.txt"));
    QVERIFY(TestFiles::write(dropped, "dropped contents"));
    // Accepted rows drop the file written just above, so the load has real contents to show.
    if (accepted)
        urls = {QUrl::fromLocalFile(dropped)};

    Tamberlo window;
    QMimeData mime;
    mime.setUrls(urls);
    // With no urls the mime data carries only text, so the event still has data for the window to
    // refuse.
    if (urls.isEmpty())
        mime.setText(QStringLiteral("just text"));
    // Enter and drop are sent straight to the window; each event's accepted flag, as the window
    // left it, is compared with the row.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QCOMPARE(enter.isAccepted(), accepted);

    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    QCOMPARE(drop.isAccepted(), accepted);
    if (accepted) {
        QCOMPARE(window.windowTitle(), QStringLiteral("Tamberlo watching ") + dropped);
        QTRY_COMPARE(textOf(window), QStringLiteral("dropped contents"));
    } else {
        // A refused drop must leave the bare title: no path was taken.
        QCOMPARE(window.windowTitle(), QStringLiteral("Tamberlo"));
    }
}

// What people and tools do to a file that is being watched. After each change
// the window shows what the path leads to now, and goes on following it.
void TestWindow::followsThePath_data()
{
    QTest::addColumn<QString>("scenario");
    // Each row's name is also its scenario string; followsThePath chooses its setup by matching
    // the start of that string.
    for (const char *scenario : {"rotated: renamed away, then created anew",
                                 "saved by renaming over it, old file held open", "link pointed elsewhere",
                                 "new link renamed over the link", "inner link of a link to a link pointed elsewhere",
                                 "link to the folder pointed elsewhere", "hard link renamed over it",
                                 "folder removed and made again", "replaced by an unreadable file, then made readable"})
        QTest::newRow(scenario) << QString::fromLatin1(scenario);
}

void TestWindow::followsThePath()
{
#ifndef Q_OS_UNIX
    QSKIP("uses links, folders and permissions as Unix has them");
#else
    QFETCH(QString, scenario);
    // is matches by prefix, so each prefix used below must fit one row only.
    const auto is = [&scenario](const char *start) { return scenario.startsWith(QLatin1String(start)); };
    // An effective user id of 0 is root, for whom file permissions do not block reading, so the
    // unreadable step would never show the error.
    if (is("replaced by an unreadable") && geteuid() == 0)
        QSKIP("permissions do not keep this user out (running as root)");
    // Three pieces per scenario: watched, the path handed to the window; current, the file it
    // leads to; and change(n), which puts version n there. The shared tail checks versions 2 to 4
    // in turn, then appends to current.
    QDir dir(m_dir->path());
    const auto version = [](int n) { return QByteArray("version ") + QByteArray::number(n); };

    // Where the path leads to at the start, and how each new version is put there.
    QString watched = path(QStringLiteral("watched.txt"));
    QString current = watched; // the file the path leads to now
    // Keeps each replaced file open until the test ends, so the old file lives on under no name
    // while the path leads to the new one.
    std::vector<std::unique_ptr<QFile>> heldOpen;
    std::function<void(int)> change;
    if (is("rotated")) {
        QVERIFY(TestFiles::write(watched, version(1)));
        // Example: n = 2 renames watched.txt to watched.txt.1 and writes version 2 afresh; n = 3
        // moves that one to watched.txt.2, and so on.
        change = [&](int n) {
            QVERIFY(QFile::rename(watched, watched + QLatin1Char('.') + QString::number(n - 1)));
            QVERIFY(TestFiles::write(watched, version(n)));
        };
    } else if (is("saved by renaming")) {
        QVERIFY(TestFiles::write(watched, version(1)));
        change = [&](int n) {
            heldOpen.push_back(std::make_unique<QFile>(watched));
            QVERIFY(heldOpen.back()->open(QIODevice::ReadOnly));
            QVERIFY(TestFiles::replace(watched, version(n)));
        };
    } else if (is("link pointed") || is("new link renamed") || is("inner link")) {
        // In the inner-link row the chain runs watched.txt to current.txt to runN.txt, and change
        // repoints only current.txt; in the others watched.txt is itself the link.
        const bool twoLinks = is("inner link");
        const QString link = twoLinks ? path(QStringLiteral("current.txt")) : watched;
        current = path(QStringLiteral("run1.txt"));
        QVERIFY(TestFiles::write(current, version(1)));
        QVERIFY(QFile::link(current, link));
        if (twoLinks)
            QVERIFY(QFile::link(link, watched));
        const bool renameOver = is("new link renamed");
        // link and renameOver are locals of this block and gone before change runs, so they are
        // captured by value; current outlives it and is captured by reference, so the final append
        // goes to the latest target.
        change = [&, link, renameOver](int n) {
            current = path(QStringLiteral("run%1.txt").arg(n));
            QVERIFY(TestFiles::write(current, version(n)));
            if (renameOver) {
                QVERIFY(QFile::link(current, link + QStringLiteral(".new")));
                // ::rename replaces the existing link in one step; QFile::rename refuses when the
                // target exists, so it cannot do this.
                QCOMPARE(::rename(QFile::encodeName(link + QStringLiteral(".new")).constData(),
                                  QFile::encodeName(link).constData()),
                         0);
            } else {
                // The plain repointing removes the link and makes a new one, leaving a moment with
                // no link at the path.
                QVERIFY(QFile::remove(link));
                QVERIFY(QFile::link(current, link));
            }
        };
    } else if (is("link to the folder")) {
        // The watched path goes through a folder link: out points to buildN, and change makes a
        // new buildN with its log before repointing out.
        watched = path(QStringLiteral("out/log.txt"));
        QVERIFY(dir.mkdir(QStringLiteral("build1")));
        current = path(QStringLiteral("build1/log.txt"));
        QVERIFY(TestFiles::write(current, version(1)));
        QVERIFY(QFile::link(path(QStringLiteral("build1")), path(QStringLiteral("out"))));
        change = [&](int n) {
            const QString build = QStringLiteral("build%1").arg(n);
            QVERIFY(dir.mkdir(build));
            current = path(build + QStringLiteral("/log.txt"));
            QVERIFY(TestFiles::write(current, version(n)));
            QVERIFY(QFile::remove(path(QStringLiteral("out"))));
            QVERIFY(QFile::link(path(build), path(QStringLiteral("out"))));
        };
    } else if (is("hard link")) {
        QVERIFY(TestFiles::write(watched, version(1)));
        change = [&](int n) {
            // Each version is written as stored-N, hard-linked to watched.txt.new and renamed over
            // watched.txt, so the new file keeps a second name beside the watched one.
            const QString stored = path(QStringLiteral("stored-%1.txt").arg(n));
            QVERIFY(TestFiles::write(stored, version(n)));
            QCOMPARE(::link(QFile::encodeName(stored).constData(),
                            QFile::encodeName(watched + QStringLiteral(".new")).constData()),
                     0);
            QCOMPARE(::rename(QFile::encodeName(watched + QStringLiteral(".new")).constData(),
                              QFile::encodeName(watched).constData()),
                     0);
        };
    } else if (is("folder removed")) {
        watched = current = path(QStringLiteral("out/plot.txt"));
        QVERIFY(dir.mkdir(QStringLiteral("out")));
        QVERIFY(TestFiles::write(watched, version(1)));
        change = [&](int n) {
            // As a build does it, again and again without a pause.
            for (int round = 0; round < 20; ++round) {
                QVERIFY(QDir(path(QStringLiteral("out"))).removeRecursively());
                QVERIFY(dir.mkdir(QStringLiteral("out")));
                // Only the last of the twenty rounds writes version n; the nineteen before it
                // leave "half done", which the window must not end on.
                QVERIFY(TestFiles::write(watched, round == 19 ? version(n) : QByteArray("half done")));
            }
        };
    } else {
        // The unreadable row writes version n with no permissions and renames it over watched. The
        // error must show, and only then is the file made readable, so the window must reload on
        // the permission change alone, with no new write.
        QVERIFY(TestFiles::write(watched, version(1)));
        change = [&](int n) {
            const QString fresh = watched + QStringLiteral(".new");
            QVERIFY(TestFiles::write(fresh, version(n)));
            QVERIFY(QFile::setPermissions(fresh, QFileDevice::Permissions()));
            QCOMPARE(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(watched).constData()), 0);
            // Waits through parentWindow because this lambda was built before the window existed.
            QTRY_COMPARE(textOf(*parentWindow), notReadable);
            QVERIFY(QFile::setPermissions(watched, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        };
    }

    Tamberlo window;
    // Set before the loop, since the unreadable row's change reads it.
    parentWindow = &window;
    window.setWatchedPath(watched);
    // Each change is followed by a wait for its own version, so every step must be followed
    // separately.
    QTRY_COMPARE(textOf(window), QString::fromLatin1(version(1)));
    for (int n = 2; n <= 4; ++n) {
        change(n);
        QTRY_COMPARE(textOf(window), QString::fromLatin1(version(n)));
    }
    // And what the path leads to now is followed in turn.
    QVERIFY(TestFiles::append(current, " and more"));
    // current was updated by change, so in the link rows the append went to the target file, not
    // through the link.
    QTRY_COMPARE(textOf(window), QString::fromLatin1(version(4) + " and more"));
    parentWindow = nullptr;
#endif
}

// A path that turns from a regular file into a FIFO and back, many times a
// second: no load may ever wait for a writer.
void TestWindow::fifoSwappedInAndOutWhileReloadsRun()
{
#ifndef Q_OS_UNIX
    QSKIP("uses a FIFO");
#else
    const QString watched = path(QStringLiteral("swapped"));
    QVERIFY(TestFiles::write(watched, "regular"));
    Tamberlo window;
    window.setWatchedPath(watched);
    QTRY_COMPARE(textOf(window), QStringLiteral("regular"));

    // Odd ticks put a FIFO at the path, even ticks a regular file named by its tick number.
    // Opening a FIFO for reading blocks until a writer opens it, and none ever does here, so a
    // load that opened one that way would never finish.
    int swaps = 0;
    QTimer swapper;
    connect(&swapper, &QTimer::timeout, this, [&] {
        const QString next = watched + QStringLiteral(".next");
        if (++swaps % 2)
            QCOMPARE(mkfifo(QFile::encodeName(next).constData(), 0600), 0);
        else
            QVERIFY(TestFiles::write(next, "regular " + QByteArray::number(swaps)));
        QCOMPARE(::rename(QFile::encodeName(next).constData(), QFile::encodeName(watched).constData()), 0);
        if (swaps == 300)
            swapper.stop();
    });
    // Every 3 ms for 300 swaps. The 20 s timeout covers slow timers, and the final replace shows
    // the window still loads after the churn.
    swapper.start(3);
    QTRY_VERIFY_WITH_TIMEOUT(!swapper.isActive(), 20000);
    QVERIFY(TestFiles::replace(watched, "regular at last"));
    QTRY_COMPARE(textOf(window), QStringLiteral("regular at last"));
#endif
}

// A local file is never read again unless something changed it.
void TestWindow::unrelatedChangesNearAFileCauseNoLoad()
{
#ifndef Q_OS_LINUX
    QSKIP("counts opens with inotify");
#else
    const QString watched = path(QStringLiteral("report.txt"));
    QVERIFY(TestFiles::write(watched, "report"));
    Tamberlo window;
    window.setWatchedPath(watched);
    QTRY_COMPARE(textOf(window), QStringLiteral("report"));

    // Counting starts only after the first load has shown, so that load is not counted.
    TestFiles::OpenCounter opens(watched);
    QVERIFY(opens.isValid());
    QSignalSpy activity(opens.notifier(), &QSocketNotifier::activated);
    // A neighbour written and renamed, a subdirectory made and a permission changed on the
    // neighbour: none of these touch report.txt, and none may open it.
    QVERIFY(TestFiles::write(path(QStringLiteral("neighbour.txt")), "unrelated"));
    QVERIFY(QFile::rename(path(QStringLiteral("neighbour.txt")), path(QStringLiteral("renamed.txt"))));
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("subdirectory")));
    QVERIFY(QFile::setPermissions(path(QStringLiteral("renamed.txt")), QFileDevice::ReadOwner));
    // Longer than two looks of a path that is polled.
    QVERIFY(!activity.wait(2500));
    QCOMPARE(opens.count(), 0);

    QVERIFY(TestFiles::append(watched, " grew"));
    QTRY_COMPARE(textOf(window), QStringLiteral("report grew"));
    QCOMPARE(opens.count(), 2); // the test's own write, and one load
#endif
}

void TestWindow::requestsDuringALoadMergeIntoOneMore()
{
#ifndef Q_OS_LINUX
    QSKIP("counts opens with inotify");
#else
    const QString big = path(QStringLiteral("big.log"));
    // A million and a half lines, so filling the editor takes long enough for requests to arrive
    // mid-load.
    QVERIFY(TestFiles::write(big, TestFiles::numberedLines("a line of a big log", 1500000)));
    TestFiles::OpenCounter opens(big);
    QVERIFY(opens.isValid());

    Tamberlo window;
    window.setWatchedPath(big);
    QTRY_VERIFY(!editOf(window)->document()->isEmpty());
    // One open so far: the load that is still running.
    QCOMPARE(opens.count(), 1);
    // Still filling in: every request now waits for this load to end.
    for (int i = 0; i < 5; ++i)
        QVERIFY(QMetaObject::invokeMethod(&window, "fileChanged", Q_ARG(QString, big)));
    // Waits up to 60 s for the whole file to be in the editor.
    QTRY_COMPARE_WITH_TIMEOUT(editOf(window)->document()->blockCount(), 1500001, 60000);
    // Exactly two opens: the first load and one more for all five requests together. One open per
    // request would give six.
    QTRY_COMPARE(opens.count(), 2);
    // Until nothing more happens to the file (the last load closing it).
    QSignalSpy activity(opens.notifier(), &QSocketNotifier::activated);
    // Loops until quietMs passes with no open activity, so a late third open would show in the
    // count below.
    while (activity.wait(quietMs)) { }
    QCOMPARE(opens.count(), 2);
#endif
}

// A file that takes a load a second or more: a picture to decode, or a text
// to fill in. Empty when it could not be written.
QString TestWindow::slowFile(bool picture) const
{
    const QString file = path(picture ? QStringLiteral("large.png") : QStringLiteral("long.log"));
    if (picture) {
        // 9000 by 9000 pixels at four bytes each is 324,000,000 bytes in memory, which is what
        // makes the decode slow.
        QImage image(9000, 9000, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image.save(file, "PNG", 50) ? file : QString();
    }
    // The empty return on a failed write lets callers fail with QVERIFY instead of loading a file
    // that is not there.
    return TestFiles::write(file, TestFiles::numberedLines("a long log", 1500000)) ? file : QString();
}

#ifdef Q_OS_LINUX
// Whether the file has been seen open and partly read, now or before: Qt's
// waits look at their condition again after it held, and the file may be
// closed by then.
static bool hasBeenRead(const QString &file, bool &seen)
{
    // seen latches: once an offset above zero was seen it stays true, so a wait that checks again
    // after the file closed still passes. The later closed-file check treats a negative offset as
    // no longer open.
    seen = seen || TestFiles::readOffset(file) > 0;
    return seen;
}
#endif

void TestWindow::aLoadOvertakenByANewPathNeverShows_data()
{
    QTest::addColumn<bool>("picture");
    QTest::newRow("a long text") << false;
    QTest::newRow("a large picture") << true;
}

void TestWindow::aLoadOvertakenByANewPathNeverShows()
{
    QFETCH(bool, picture);
    const QString slow = slowFile(picture);
    QVERIFY(!slow.isEmpty());
    const QString quick = path(QStringLiteral("quick.txt"));
    QVERIFY(TestFiles::write(quick, "the new path"));

    Tamberlo window;
    QPlainTextEdit *edit = editOf(window);
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    window.setWatchedPath(slow);
    // Invoked by name so that a load of the slow file is under way before the path changes.
    QVERIFY(QMetaObject::invokeMethod(&window, "updateViewWithContents"));
    // A text shows its first part while still filling in, so content proves the load is running; a
    // picture shows nothing until it is decoded.
    if (!picture)
        QTRY_VERIFY(!edit->document()->isEmpty());
#ifdef Q_OS_LINUX
    // The old path's file is being read when the path changes.
    bool reading = false;
    QTRY_VERIFY(hasBeenRead(slow, reading));
#endif

    // From the moment the path changes, nothing more of the old one shows.
    const int blocksAtSwitch = edit->document()->blockCount();
    bool oldShown = false;
    connect(edit, &QPlainTextEdit::textChanged, this, [&] {
        if (edit->document()->blockCount() > blocksAtSwitch)
            oldShown = true;
    });
    // A tab change means the picture page came up, which only the old path could cause.
    connect(tabs, &QTabWidget::currentChanged, this, [&] { oldShown = true; });
    window.setWatchedPath(quick);
#ifdef Q_OS_LINUX
    // And its reading stops: the file is closed long before its end.
    qint64 read = 0;
    // Waits until the slow file has no open descriptor, keeping the highest offset seen on the
    // way.
    QTRY_VERIFY([&] {
        const qint64 offset = TestFiles::readOffset(slow);
        read = qMax(read, offset);
        return offset < 0;
    }());
    // Example: the slow file must close with less than half of its bytes read; a load that read on
    // to the end would fail here.
    QVERIFY2(read < QFileInfo(slow).size() / 2, qPrintable(QString::number(read)));
#endif
    QTRY_COMPARE(textOf(window), QStringLiteral("the new path"));
    QSignalSpy more(edit, &QPlainTextEdit::textChanged);
    QVERIFY(!more.wait(quietMs));
    QVERIFY(!oldShown);
    // Index 0 is the page the new text shows on; the old picture must never have switched it.
    QCOMPARE(tabs->currentIndex(), 0);
}

void TestWindow::closingDuringALoad_data()
{
    QTest::addColumn<bool>("picture");
    QTest::newRow("filling in a long text") << false;
    QTest::newRow("decoding a large picture") << true;
}

// The window goes at once: the load gives up, its thread ends, nothing is left
// to touch what is gone (the sanitizer build checks that).
void TestWindow::closingDuringALoad()
{
    QFETCH(bool, picture);
    const QString file = slowFile(picture);
    QVERIFY(!file.isEmpty());
    // Held in a unique_ptr so reset can destroy it in the middle of its load.
    auto window = std::make_unique<Tamberlo>();
    window->show();
    window->setWatchedPath(file);
    QVERIFY(QMetaObject::invokeMethod(window.get(), "updateViewWithContents"));
    if (!picture)
        QTRY_VERIFY(!editOf(*window)->document()->isEmpty());
#ifdef Q_OS_LINUX
    // Surely under way: its file is open, and not read through.
    bool reading = false;
    QTRY_VERIFY(hasBeenRead(file, reading));
    // An offset below the size means the file is open and not read through, so the load is still
    // going when the window is destroyed.
    QVERIFY(TestFiles::readOffset(file) < QFileInfo(file).size());
#endif
    window.reset();
    // Whatever the load would still have handed out finds no window.
    QSignalSpy destroyed(this, &QObject::destroyed);
    // The test object's destroyed never fires here. The wait only runs the event loop for 300 ms,
    // so anything the load queued is delivered after the window is gone.
    QVERIFY(!destroyed.wait(300));
}

void TestWindow::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opensTheDialog");
    // Ctrl+O must open the file dialog; Ctrl+W and Ctrl+Q must close the window without one.
    QTest::newRow("Ctrl+O watches a file") << int(Qt::Key_O) << true;
    QTest::newRow("Ctrl+W closes the window") << int(Qt::Key_W) << false;
    QTest::newRow("Ctrl+Q closes the window") << int(Qt::Key_Q) << false;
}

void TestWindow::keys()
{
    QFETCH(int, key);
    QFETCH(bool, opensTheDialog);
    Tamberlo window;
    window.show();
    window.activateWindow();
    // Shown and active, so key events reach the window's shortcuts.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QString caption;
    QTimer driver;
    // Rejects any file dialog at once and records its caption, so a closing key must leave caption
    // empty.
    connect(&driver, &QTimer::timeout, this, [&] {
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            caption = dialog->windowTitle();
            dialog->reject();
        }
    });
    driver.start(20);
    // Sent to the editor, so the shortcuts must work with the focus in the text.
    QTest::keyClick(editOf(window), Qt::Key(key), Qt::ControlModifier);
    if (opensTheDialog) {
        QTRY_COMPARE(caption, QStringLiteral("Choose File to Watch"));
        QVERIFY(window.isVisible());
    } else {
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(caption.isEmpty());
    }
}

void TestWindow::focusStartsInTheTextAndTabGoesTopToBottom()
{
    Tamberlo window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *edit = editOf(window);
    // The focus must start in the editor as soon as the window is active.
    QCOMPARE(QApplication::focusWidget(), edit);

    QStringList order;
    // Three Tabs must go round to the start: the button, the tab widget, then the editor again.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        // The tab widget hands its focus to its bar.
        order << (qobject_cast<QTabBar *>(focus) ? focus->parentWidget()->objectName() : focus->objectName());
    }
    QCOMPARE(order,
             QStringList({QStringLiteral("pushButton"), QStringLiteral("tabWidget"), QStringLiteral("plainTextEdit")}));
}

void TestWindow::theKeysOfThePageShownWorkAtOnce_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Watch File button") << "button";
    QTest::newRow("Ctrl+O") << "Ctrl+O";
    QTest::newRow("dropped on the window") << "drop";
}

// Whatever the reader picks a file with, the keys of the page it shows on
// work without a click on that page first.
void TestWindow::theKeysOfThePageShownWorkAtOnce()
{
    QFETCH(QString, how);
    const QString text = path(QStringLiteral("log.txt"));
    // Five hundred lines, so Ctrl+End has somewhere to move.
    QVERIFY(TestFiles::write(text, TestFiles::numberedLines("line", 500)));
    QStringList pictures;
    // Two pictures, so the second pick switches from one picture to another, not only from text to
    // picture.
    for (const char *name : {"a.png", "b.png"}) {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        pictures << path(QString::fromLatin1(name));
        QVERIFY(image.save(pictures.last(), "PNG"));
    }

    Tamberlo window;
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *button = window.findChild<QPushButton *>(QStringLiteral("pushButton"));
    auto *label = window.findChild<QLabel *>(QStringLiteral("imageLabel"));
    QPlainTextEdit *edit = editOf(window);
    window.setWatchedPath(text);
    QTRY_VERIFY(!textOf(window).isEmpty());

    // Dropping needs no dialog and returns at once; the other ways answer the dialog from a timer,
    // as dialog() does, by typing the path and pressing Return.
    const auto pick = [&](const QString &file) {
        if (how == QLatin1String("drop")) {
            QMimeData mime;
            mime.setUrls({QUrl::fromLocalFile(file)});
            QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &enter);
            QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &drop);
            return;
        }
        QTimer driver;
        connect(&driver, &QTimer::timeout, this, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                driver.stop();
                auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                name->setText(file);
                QTest::keyClick(name, Qt::Key_Return);
            }
        });
        driver.start(20);
        if (how == QLatin1String("button")) {
            // A click gives the button the focus, as it does for a reader.
            button->setFocus();
            QTest::mouseClick(button, Qt::LeftButton);
        } else {
            // Ctrl+O goes to whatever widget holds the focus, as a typed key would.
            QTest::keyClick(window.focusWidget(), Qt::Key_O, Qt::ControlModifier);
        }
        // The dialog must be gone before the window is made active again.
        QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
        // As the window system does once the dialog is gone.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    };

    for (const QString &picture : std::as_const(pictures)) {
        pick(picture);
        QTRY_COMPARE(window.windowTitle(), QStringLiteral("Tamberlo watching ") + picture);
        QTRY_COMPARE(tabs->currentIndex(), 1);
        // A minimumWidth of 120 is the picture's own width. Ctrl+Plus, sent to the focus widget
        // with no click on the page, must make it 180, which is 1.5 times 120.
        QTRY_COMPARE(label->minimumWidth(), 120);
        QTest::keyClick(window.focusWidget(), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(label->minimumWidth(), 180);
    }
    pick(text);
    QTRY_COMPARE(tabs->currentIndex(), 0);
    QTRY_VERIFY(!textOf(window).isEmpty());
    QTest::keyClick(window.focusWidget(), Qt::Key_End, Qt::ControlModifier);
    // QTextDocument::characterCount includes the final paragraph separator, so the last cursor
    // position is one less than it.
    QCOMPARE(edit->textCursor().position(), edit->document()->characterCount() - 1);
}

void TestWindow::screenReadersLearnWhatIsShown()
{
    const QString text = path(QStringLiteral("report.txt"));
    const QString picture = path(QStringLiteral("plot.png"));
    QVERIFY(TestFiles::write(text, "report"));
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(image.save(picture, "PNG"));
    }
    Tamberlo window;
    QWidget *edit = editOf(window);
    auto *label = window.findChild<QWidget *>(QStringLiteral("imageLabel"));
    // Both widgets must carry accessible names before anything is loaded.
    QVERIFY(!edit->accessibleName().isEmpty());
    QVERIFY(!label->accessibleName().isEmpty());

    window.setWatchedPath(text);
    QTRY_COMPARE(textOf(window), QStringLiteral("report"));
    // The name uses only the file name; the description must contain the full path.
    QCOMPARE(edit->accessibleName(), QStringLiteral("Text of report.txt"));
    QVERIFY2(edit->accessibleDescription().contains(text), qPrintable(edit->accessibleDescription()));

    window.setWatchedPath(picture);
    // Waits on the description, which gives the size only once the picture is loaded.
    QTRY_VERIFY(label->accessibleDescription().contains(QLatin1String("64 by 48 pixels")));
    QCOMPARE(label->accessibleName(), QStringLiteral("Picture of plot.png"));
    QVERIFY(label->accessibleDescription().contains(picture));
}

// QTEST_MAIN supplies main, creating the application object and running every private slot. The
// moc include that follows is needed because TestWindow, with Q_OBJECT, is declared in this file.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
