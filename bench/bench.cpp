// Measures what a reader feels of a reload: how long the GUI thread stalls,
// how soon the beginning of the new contents shows and when all of it is
// shown. The window as it is (reading and decoding in the background, filling
// the editor in slices) runs beside the reload it replaced (everything on the
// GUI thread in one go), timed round by round in one process. Peak memory is
// measured in a process of its own for each. A log too large to show whole is
// timed in the window alone; `--large-only` runs just those cases, so that a
// build of an earlier version gives their figures before.
#include "application.h"
#include "load/loadsession.h"
#include "measure.h"
#include "pictures.h"
#include "tamberlo.h"
#include "text/findbar.h"
#include "text/textedit.h"
#include "text/textreader.h"
#include "text/textview.h"
#include "ui_tamberlo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Run
{
    double firstMs = 0; // the beginning of the new contents shown
    double doneMs = 0;  // all of it shown
    double stallMaxMs = 0;
    double stallP99Ms = 0;
    int loads = 0;
};

// The reload the window did before: the picture attempt, then the text read,
// decoded and put into the editor in one go, all on the GUI thread. The old
// text is let go of before the new one is read, as it was.
class SynchronousWindow
{
public:
    explicit SynchronousWindow(bool wraps = true)
    {
        // It read files of any size whole.
        reader.setMaxTextBytes(qint64(1) << 40);
        ui.setupUi(&window);
        ui.plainTextEdit->setUndoRedoEnabled(false);
        ui.plainTextEdit->setWrapsLines(wraps);
        window.show();
    }

    void reload(const QString &path)
    {
        QImage image(path);
        if (image.valid(0, 0)) {
            reader.forget();
            ui.tabWidget->setCurrentIndex(1);
            ui.imageLabel->setPixmap(QPixmap::fromImage(std::move(image)));
            return;
        }
        ui.tabWidget->setCurrentIndex(0);
        QPlainTextEdit *edit = ui.plainTextEdit;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            edit->setPlainText(QStringLiteral("Error! File not readable!"));
            return;
        }
        TextReader::Update update = reader.begin(file, 4096);
        const TextReader::Change change = update.change;
        if (change == TextReader::Change::Replaced)
            edit->clear();
        Terminal::Output text = std::move(update.piece);
        if (update.more)
            text.text.reserve(qsizetype(file.size()));
        while (update.more) {
            update = reader.next(file, qint64(16) << 20);
            text.append(update.piece);
        }
        if (change == TextReader::Change::Replaced) {
            edit->setPlainText(text.text);
        } else if (change == TextReader::Change::Appended) {
            QTextCursor end(edit->document());
            end.movePosition(QTextCursor::End);
            end.setPosition(edit->document()->lastBlock().position() + int(text.keep), QTextCursor::KeepAnchor);
            end.insertText(text.text);
        }
    }

    QMainWindow window;
    Ui::Tamberlo ui;
    TextReader reader;
};

// The window as it is.
struct BackgroundWindow
{
    explicit BackgroundWindow(bool wraps = true)
        : edit(window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit")))
        , label(window.findChild<QLabel *>(QStringLiteral("imageLabel")))
        , textView(window.findChild<TextView *>())
    {
        qobject_cast<TextEdit *>(edit)->setWrapsLines(wraps);
        // To measure where the window should stop showing a text whole.
        const qint64 limitMiB = qEnvironmentVariableIntValue("TAMBERLO_BENCH_LIMIT_MIB");
        if (limitMiB > 0)
            window.findChild<LoadSession *>(QStringLiteral("loading"))->setMaxTextBytes(limitMiB << 20);
        window.show();
    }
    void reload() { QMetaObject::invokeMethod(&window, "updateViewWithContents"); }

    Tamberlo window;
    QPlainTextEdit *edit;
    QLabel *label;
    TextView *textView;
};

// coloured: the state in colour on every line, as a program writing to a
// terminal leaves it in its log.
QByteArray logText(qint64 size, int version = 0, bool coloured = false)
{
    QByteArray text = "version " + QByteArray::number(version) + '\n';
    text.reserve(size + 100);
    const QByteArray state = coloured ? "\033[32mok\033[0m" : "ok";
    for (int line = 0; text.size() < size; ++line)
        text += "2026-12-11 14:00:00 worker " + QByteArray::number(line % 7) + " step "
            + QByteArray::number(line).rightJustified(9, '0') + " loss 0.1234 state " + state + " ......\n";
    text.truncate(size);
    return text;
}

// One line of JSON as a minifier writes it, no spaces.
QByteArray minifiedJson(qint64 size)
{
    QByteArray text;
    text.reserve(size + 100);
    for (int i = 0; text.size() < size; ++i)
        text += "{\"id\":" + QByteArray::number(i) + ",\"name\":\"item_" + QByteArray::number(i)
            + "\",\"tags\":[\"a\",\"b\"],\"value\":0." + QByteArray::number(i % 1000) + "},";
    text.truncate(size);
    return text;
}

// A log of at least `size` bytes in whole lines, written a few megabytes at a time.
bool writeLargeLog(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    for (qint64 line = 0, written = 0; written < size; written += chunk.size()) {
        chunk.clear();
        for (; chunk.size() < (8 << 20); ++line)
            chunk += "2026-12-11 14:00:00 worker " + QByteArray::number(line % 7) + " step "
                + QByteArray::number(line).rightJustified(10, '0') + " loss 0.1234 state ok ......\n";
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

// A new version that differs near its start, past any byte-order mark, and
// from every version shortly before it.
void rewriteNearStart(const QString &path)
{
    static int version = 0;
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.seek(4);
    file.putChar(char('A' + version++ % 26));
}

void append(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Append);
    file.write(bytes);
}

QByteArray kibLines()
{
    static int round = 0;
    QByteArray block;
    while (block.size() < 1024 - 80)
        block += "appended line " + QByteArray::number(++round) + " of the growing log, about 75 bytes long....\n";
    return block + QByteArray(1024 - block.size() - 1, 'x') + '\n';
}

// Ends a timed run once the view has painted the whole new contents: what the
// reader sees, layout at painting time included.
class ShownWhenPainted
{
public:
    ShownWhenPainted(QWidget *view, QEventLoop &loop, const QElapsedTimer &clock, Run &run)
        : m_painted(view, [this] { painted(); })
        , m_loop(loop)
        , m_clock(clock)
        , m_run(run)
        , m_view(view)
    { }

    // All the new contents are in the view; the next paint shows them.
    void complete()
    {
        m_complete = true;
        m_view->update();
    }
    [[nodiscard]] bool isComplete() const { return m_complete; }

private:
    void painted()
    {
        if (!m_complete || m_ending)
            return;
        m_ending = true;
        // Runs once the paint under way has ended.
        QTimer::singleShot(0, &m_loop, [this] {
            m_run.doneMs = double(m_clock.nsecsElapsed()) / 1e6;
            m_loop.quit();
        });
    }

    PaintWatch m_painted;
    QEventLoop &m_loop;
    const QElapsedTimer &m_clock;
    Run &m_run;
    QWidget *m_view;
    bool m_complete = false;
    bool m_ending = false;
};

// Times one reload of the synchronous window: nothing shows until it returns.
Run timeSynchronous(SynchronousWindow &window, const QString &path, bool picture)
{
    StallMonitor monitor;
    QEventLoop loop;
    QElapsedTimer clock;
    Run run;
    ShownWhenPainted shown(picture ? static_cast<QWidget *>(window.ui.imageLabel) : window.ui.plainTextEdit->viewport(),
                           loop, clock, run);
    monitor.start();
    QTimer::singleShot(0, &loop, [&] {
        clock.start();
        window.reload(path);
        run.firstMs = double(clock.nsecsElapsed()) / 1e6;
        shown.complete();
    });
    loop.exec();
    monitor.stop();
    run.firstMs = run.doneMs;
    run.stallMaxMs = monitor.maxMs();
    run.stallP99Ms = monitor.p99Ms();
    run.loads = 1;
    return run;
}

// Times one load of the window from the moment it is asked for: the first
// screenful is the first time the editor holds the start of the new text.
Run timeBackground(BackgroundWindow &window, bool picture, const std::function<void()> &start)
{
    StallMonitor monitor;
    QEventLoop loop;
    QElapsedTimer clock;
    Run run;
    run.firstMs = -1;
    const qint64 pixmapBefore = window.label->pixmap().cacheKey();
    bool cleared = false;
    ShownWhenPainted shown(picture ? static_cast<QWidget *>(window.label) : window.edit->viewport(), loop, clock, run);
    const auto connection = QObject::connect(window.edit, &QPlainTextEdit::textChanged, &loop, [&] {
        const QTextDocument *document = window.edit->document();
        if (document->isEmpty())
            cleared = true;
        else if (run.firstMs < 0 && cleared && document->blockCount() >= 30)
            run.firstMs = double(clock.nsecsElapsed()) / 1e6;
    });
    const auto filled = QObject::connect(window.textView, &TextView::filled, &loop, [&] { shown.complete(); });
    const PaintWatch pictureShown(window.label, [&] {
        if (picture && !shown.isComplete() && window.label->pixmap().cacheKey() != pixmapBefore)
            shown.complete();
    });
    monitor.start();
    // A load that shows nothing new would leave the loop waiting.
    QTimer::singleShot(300000, &loop, [&] {
        std::fprintf(stderr, "a load showed nothing new\n");
        loop.quit();
    });
    clock.start();
    start();
    loop.exec();
    monitor.stop();
    QObject::disconnect(connection);
    QObject::disconnect(filled);
    if (run.firstMs < 0)
        run.firstMs = run.doneMs;
    run.stallMaxMs = monitor.maxMs();
    run.stallP99Ms = monitor.p99Ms();
    run.loads = 1;
    return run;
}

Run median(std::vector<Run> runs)
{
    const auto middle = [&runs](double Run::*field) {
        std::vector<double> values;
        for (const Run &run : runs)
            values.push_back(run.*field);
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {middle(&Run::firstMs), middle(&Run::doneMs), middle(&Run::stallMaxMs), middle(&Run::stallP99Ms),
            runs.front().loads};
}

void printRuns(const Run &before, const Run &now)
{
    std::printf("%.1f %.1f %.1f %.1f %d %.1f %.1f %.1f %.1f %d\n", before.firstMs, before.doneMs, before.stallMaxMs,
                before.stallP99Ms, before.loads, now.firstMs, now.doneMs, now.stallMaxMs, now.stallP99Ms, now.loads);
}

enum class Kind { Rewrite, StartUp, Append, Picture, LineAppend, RewriteUnwrapped };

Kind kindOf(const QString &name)
{
    if (name == QLatin1String("startup"))
        return Kind::StartUp;
    if (name == QLatin1String("append"))
        return Kind::Append;
    if (name == QLatin1String("picture"))
        return Kind::Picture;
    if (name == QLatin1String("line-append"))
        return Kind::LineAppend;
    if (name == QLatin1String("rewrite-unwrapped"))
        return Kind::RewriteUnwrapped;
    return Kind::Rewrite;
}

// What changes before each timed load, and the file after it.
void change(Kind kind, const QString &path, const QString &picture, bool forward)
{
    switch (kind) {
    case Kind::Rewrite:
    case Kind::RewriteUnwrapped:
        rewriteNearStart(path);
        break;
    case Kind::Append:
        append(path, kibLines());
        break;
    case Kind::LineAppend:
        append(path, "28 more bytes of the long one");
        break;
    case Kind::Picture: {
        // The large picture over a small one, and back again untimed.
        QFile::remove(path);
        QFile::copy(forward ? picture : picture + QStringLiteral(".small"), path);
        break;
    }
    case Kind::StartUp:
        break;
    }
}

// One reload case in this process: rounds of the synchronous reload and the
// window's, alternating.
int timeCase(Kind kind, const QString &path, const QString &picture, int rounds)
{
    std::vector<Run> before, now;
    std::unique_ptr<SynchronousWindow> synchronous;
    std::unique_ptr<BackgroundWindow> background;
    const bool isPicture = kind == Kind::Picture;
    for (int round = 0; round < rounds; ++round) {
        const bool counted = rounds == 1 || round > 0; // the first of several warms up
        if (kind == Kind::StartUp || !synchronous) {
            synchronous.reset();
            background.reset();
            synchronous = std::make_unique<SynchronousWindow>(kind != Kind::RewriteUnwrapped);
            background = std::make_unique<BackgroundWindow>(kind != Kind::RewriteUnwrapped);
            if (kind != Kind::StartUp) {
                change(kind, path, picture, false);
                synchronous->reload(path);
                background->window.setWatchedPath(path);
                settle(isPicture ? 2000 : 400);
                while (!isPicture && background->textView->isFilling())
                    settle(50);
            }
        }
        if (isPicture) {
            change(kind, path, picture, false);
            synchronous->reload(path);
        }
        change(kind, path, picture, true);
        const Run synchronousRun = timeSynchronous(*synchronous, path, isPicture);
        if (isPicture) {
            change(kind, path, picture, false);
            background->reload();
            settle(300);
            change(kind, path, picture, true);
        } else if (kind != Kind::StartUp) {
            change(kind, path, picture, true);
        }
        const Run backgroundRun = timeBackground(*background, isPicture, [&] {
            if (kind == Kind::StartUp)
                background->window.setWatchedPath(path);
            background->reload();
        });
        // The watch's own request for the change runs out before the next round.
        settle(isPicture ? 1500 : 500);
        while (background->textView->isFilling())
            settle(50);
        if (counted) {
            before.push_back(synchronousRun);
            now.push_back(backgroundRun);
        }
    }
    printRuns(median(before), median(now));
    return 0;
}

// Twenty new versions of a log, ten a second, written by another process's
// worth of thread while the window watches it. The synchronous window reloads
// once for every notification, as it did; the window merges what comes while
// a load runs.
int timeBurst(const QString &path, bool background)
{
    constexpr int versions = 20;
    const qint64 size = QFileInfo(path).size();
    std::vector<QByteArray> contents;
    for (int version = 1; version <= versions; ++version)
        contents.push_back(logText(size, version));
    writeFile(path, logText(size, 0));

    std::unique_ptr<SynchronousWindow> synchronous;
    std::unique_ptr<BackgroundWindow> window;
    QFileSystemWatcher oldWatch;
    int loads = 0;
    QPlainTextEdit *edit = nullptr;
    if (background) {
        window = std::make_unique<BackgroundWindow>();
        window->window.setWatchedPath(path);
        edit = window->edit;
    } else {
        synchronous = std::make_unique<SynchronousWindow>();
        synchronous->reload(path);
        edit = synchronous->ui.plainTextEdit;
        oldWatch.addPath(path);
        QObject::connect(&oldWatch, &QFileSystemWatcher::fileChanged, &oldWatch, [&] {
            if (oldWatch.files().isEmpty())
                oldWatch.addPath(path);
            QTimer::singleShot(200, &oldWatch, [&] {
                ++loads;
                synchronous->reload(path);
            });
        });
    }
    settle(1500);
    while (window && window->textView->isFilling())
        settle(50);
    // Each whole load empties the editor first.
    const auto counter = QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [&] {
        if (background && edit->document()->isEmpty())
            ++loads;
    });

    QElapsedTimer clock;
    std::atomic<qint64> lastWrite {0};
    StallMonitor monitor;
    QEventLoop loop;
    double doneMs = 0;
    monitor.start([&] {
        const qint64 written = lastWrite.load();
        if (written > 0 && edit->document()->firstBlock().text() == QLatin1String("version 20")
            && (!window || !window->textView->isFilling())) {
            doneMs = double(clock.nsecsElapsed() - written) / 1e6;
            loop.quit();
        }
    });
    clock.start();
    std::thread writer([&] {
        for (int version = 1; version <= versions; ++version) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            writeFile(path, contents[size_t(version - 1)]);
        }
        lastWrite = clock.nsecsElapsed();
    });
    loop.exec();
    writer.join();
    monitor.stop();
    QObject::disconnect(counter);
    Run run;
    run.doneMs = run.firstMs = doneMs;
    run.stallMaxMs = monitor.maxMs();
    run.stallP99Ms = monitor.p99Ms();
    run.loads = loads;
    std::printf("%.1f %.1f %.1f %.1f %d\n", run.firstMs, run.doneMs, run.stallMaxMs, run.stallP99Ms, run.loads);
    return 0;
}

// The peak memory of one process that shows the file, then shows it again
// after the change: the second load replaces what the first one showed.
int peakCase(Kind kind, const QString &path, const QString &picture, bool background)
{
    if (background) {
        BackgroundWindow window(kind != Kind::RewriteUnwrapped);
        if (kind != Kind::StartUp) {
            change(kind, path, picture, false);
            window.window.setWatchedPath(path);
            settle(kind == Kind::Picture ? 3000 : 300);
            while (window.textView->isFilling())
                settle(50);
        }
        change(kind, path, picture, true);
        timeBackground(window, kind == Kind::Picture, [&] {
            if (kind == Kind::StartUp)
                window.window.setWatchedPath(path);
            window.reload();
        });
    } else {
        SynchronousWindow window(kind != Kind::RewriteUnwrapped);
        if (kind != Kind::StartUp) {
            change(kind, path, picture, false);
            window.reload(path);
        }
        change(kind, path, picture, true);
        window.reload(path);
    }
    std::printf("%.1f\n", peakMiB());
    return 0;
}

// Find over a log shown whole, on the window's own find bar: how long the
// log takes to fill in, then how long counting a word on every line takes,
// from the word typed to the count shown, and how the GUI thread stalls
// meanwhile.
int timeFind(const QString &path, const QString &word)
{
    BackgroundWindow window;
    window.window.findChild<LoadSession *>(QStringLiteral("loading"))->setMaxTextBytes(qint64(1) << 40);
    QElapsedTimer clock;
    {
        QEventLoop filling;
        QObject::connect(window.textView, &TextView::filled, &filling, &QEventLoop::quit);
        clock.start();
        window.window.setWatchedPath(path);
        filling.exec();
    }
    const double fillMs = double(clock.nsecsElapsed()) / 1e6;
    settle(500);

    auto *bar = window.window.findChild<FindBar *>(QStringLiteral("findBar"));
    auto *field = window.window.findChild<QLineEdit *>(QStringLiteral("findField"));
    auto *status = window.window.findChild<QLabel *>(QStringLiteral("findStatus"));
    bar->open();
    QEventLoop loop;
    double countMs = -1;
    StallMonitor monitor;
    monitor.start([&] {
        const QString text = status->text();
        if (countMs < 0 && !text.isEmpty() && !text.startsWith(QLatin1String("Counting"))) {
            countMs = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        }
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    clock.start();
    // As typed, all at once.
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, word);
    QCoreApplication::sendEvent(field, &typed);
    loop.exec();
    monitor.stop();
    QString count = status->text().section(QLatin1String(" of "), -1);
    count.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    std::printf("%.1f %.1f %.1f %.1f %s\n", fillMs, countMs, monitor.maxMs(), monitor.p99Ms(), qPrintable(count));
    return 0;
}

// How long the window takes to go while a load runs.
int timeClosing(const QString &path, bool picture)
{
    auto window = std::make_unique<BackgroundWindow>();
    window->window.setWatchedPath(path);
    window->reload();
    if (picture)
        settle(100);
    else
        while (window->edit->document()->isEmpty())
            settle(5);
    QElapsedTimer clock;
    clock.start();
    window.reset();
    std::printf("%.1f\n", double(clock.nsecsElapsed()) / 1e6);
    return 0;
}

// The file's last line, without its line end.
QString lastLineOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(qMax<qint64>(0, file.size() - 65536)))
        return {};
    QByteArray tail = file.readAll();
    if (tail.endsWith('\n'))
        tail.chop(1);
    return QString::fromUtf8(tail.mid(tail.lastIndexOf('\n') + 1));
}

// Times one load of a log too large to show whole: first, the file's last line
// painted at the end of the view (or the message that refuses the file);
// shown, all of the load in the view and painted.
Run timeLarge(BackgroundWindow &window, const QString &path, const std::function<void()> &start)
{
    const QString lastLine = lastLineOf(path);
    StallMonitor monitor;
    QEventLoop loop;
    QElapsedTimer clock;
    Run run;
    run.firstMs = -1;
    QPlainTextEdit *edit = window.edit;
    const auto refused = [edit] { return edit->document()->firstBlock().text().startsWith(QLatin1String("Error!")); };
    const auto endInView = [&] {
        const QTextBlock last = edit->document()->lastBlock();
        const QScrollBar *bar = edit->verticalScrollBar();
        return refused()
            || ((last.text() == lastLine || last.previous().text() == lastLine) && bar->value() == bar->maximum());
    };
    ShownWhenPainted shown(edit->viewport(), loop, clock, run);
    const PaintWatch endPainted(edit->viewport(), [&] {
        if (run.firstMs < 0 && clock.isValid() && endInView())
            run.firstMs = double(clock.nsecsElapsed()) / 1e6;
    });
    const auto filled = QObject::connect(window.textView, &TextView::filled, &loop, [&] { shown.complete(); });
    const auto message = QObject::connect(edit, &QPlainTextEdit::textChanged, &loop, [&] {
        if (refused() && !shown.isComplete())
            shown.complete();
    });
    monitor.start();
    QTimer::singleShot(300000, &loop, [&] {
        std::fprintf(stderr, "a load of a large log showed nothing new\n");
        loop.quit();
    });
    clock.start();
    start();
    loop.exec();
    monitor.stop();
    QObject::disconnect(filled);
    QObject::disconnect(message);
    run.stallMaxMs = monitor.maxMs();
    run.stallP99Ms = monitor.p99Ms();
    run.loads = 1;
    return run;
}

// Start-up on a large log, or an append of 1 KiB to it, in rounds of a window
// of its own; peak: the resident memory of the last.
int timeLargeCase(Kind kind, const QString &path, int rounds)
{
    std::vector<Run> runs;
    for (int round = 0; round < rounds; ++round) {
        BackgroundWindow window;
        if (kind == Kind::Append) {
            window.window.setWatchedPath(path);
            settle(400);
            while (window.textView->isFilling())
                settle(50);
            append(path, kibLines());
        }
        const Run run = timeLarge(window, path, [&] {
            if (kind == Kind::StartUp)
                window.window.setWatchedPath(path);
            window.reload();
        });
        // The watch's own request for the change runs out.
        settle(500);
        while (window.textView->isFilling())
            settle(50);
        if (rounds == 1 || round > 0)
            runs.push_back(run);
    }
    const Run run = median(runs);
    std::printf("%.1f %.1f %.1f %.1f %d\n", run.firstMs, run.doneMs, run.stallMaxMs, run.stallP99Ms, run.loads);
    return 0;
}

int peakLargeCase(Kind kind, const QString &path)
{
    BackgroundWindow window;
    if (kind == Kind::Append) {
        timeLarge(window, path, [&] { window.window.setWatchedPath(path); });
        append(path, kibLines());
    }
    timeLarge(window, path, [&] {
        window.window.setWatchedPath(path);
        window.reload();
    });
    std::printf("%.1f\n", peakMiB());
    return 0;
}

// The log grows by `appends` appends of `mib` MiB each, each shown before the
// next: how long each takes until it is painted, how long the GUI thread
// stalls meanwhile (the part shown moving on, and Qt's compaction of the text
// buffer it leaves), and the peak memory of it all.
int timeGrowth(const QString &path, int appends, int mib)
{
    BackgroundWindow window;
    timeLarge(window, path, [&] { window.window.setWatchedPath(path); });
    settle(500);
    std::vector<double> each;
    double stallMax = 0;
    std::vector<double> p99s;
    for (int round = 0; round < appends; ++round) {
        QByteArray lines;
        while (lines.size() < (mib << 20))
            lines += kibLines();
        append(path, lines);
        const Run run = timeLarge(window, path, [&] { window.reload(); });
        each.push_back(run.doneMs);
        stallMax = std::max(stallMax, run.stallMaxMs);
        p99s.push_back(run.stallP99Ms);
        // The watch's own request for the change runs out.
        settle(300);
        while (window.textView->isFilling())
            settle(50);
    }
    std::sort(each.begin(), each.end());
    std::sort(p99s.begin(), p99s.end());
    std::printf("%.1f %.1f %.1f %.1f %d %.1f\n", each[each.size() / 2], each.back(), stallMax, p99s.back(), appends,
                peakMiB());
    return 0;
}

void printRow(const char *name, const char *variant, const QList<double> &values, int offset, double peak)
{
    std::printf("| %-34s | %-6s | %8.1f | %9.1f | %8.1f | %8.1f | %5d | %8.0f |\n", name, variant, values.value(offset),
                values.value(offset + 1), values.value(offset + 2), values.value(offset + 3),
                int(values.value(offset + 4)), peak);
    std::fflush(stdout);
}

// The files of the cases the window is compared with the reload it replaced in.
void generateFiles(const std::function<QString(const char *)> &file)
{
    for (const int mb : {10, 100})
        writeFile(file(qPrintable(QStringLiteral("log-%1.txt").arg(mb))), logText(qint64(mb) << 20));
    writeFile(file("log-colour-100.txt"), logText(qint64(100) << 20, 0, true));
    writeFile(file("log-72.txt"), logText((qint64(72) << 20) - 4096));
    writeFile(file("log-250.txt"), logText((qint64(250) << 20) - 4096));
    writeFile(file("line-3mb.txt"), minifiedJson(3 << 20));
    writeFile(file("line-5mb.txt"), minifiedJson(5 << 20));
    writeFile(file("line-50mb.txt"), minifiedJson(qint64(50) << 20));
    QImage small(640, 480, QImage::Format_RGB32);
    small.fill(Qt::darkCyan);
    small.save(file("large.png.small"), "PNG");
    small.save(file("photo.jpg.small"), "JPEG");
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(photo.scanLine(y));
        for (int x = 0; x < photo.width(); ++x)
            line[x] = qRgb(x % 256, y % 256, (x ^ y) % 256);
    }
    photo.save(file("photo.jpg"), "JPEG", 90);
    QImage large(9000, 9000, QImage::Format_RGB888);
    large.fill(Qt::darkMagenta);
    large.save(file("large.png"), "PNG", 50);
}

// The window beside the reload it replaced, case by case.
void timeComparedCases(const std::function<QString(const char *)> &file, const QString &only)
{
    struct Case
    {
        const char *name;
        const char *kind;
        QString path;
        QString picture;
        int rounds;
    };
    const QString shown = file("shown");
    const std::vector<Case> cases = {
        {"10 MB log rewritten", "rewrite", file("log-10.txt"), {}, 6},
        {"100 MB log rewritten", "rewrite", file("log-100.txt"), {}, 4},
        {"100 MB coloured log rewritten", "rewrite", file("log-colour-100.txt"), {}, 4},
        {"start-up on the 100 MB log", "startup", file("log-100.txt"), {}, 4},
        {"1 KiB appended to the 10 MB log", "append", file("log-10.txt"), {}, 10},
        {"1 KiB appended to the 100 MB log", "append", file("log-100.txt"), {}, 10},
        {"9000 x 9000 PNG over a small one", "picture", shown + QStringLiteral(".png"), file("large.png"), 4},
        {"4000 x 3000 JPEG over a small one", "picture", shown + QStringLiteral(".jpg"), file("photo.jpg"), 10},
        {"3 MB single line rewritten", "rewrite", file("line-3mb.txt"), {}, 4},
        {"28 bytes appended to a 5 MB line", "line-append", file("line-5mb.txt"), {}, 4},
        {"50 MB single line rewritten", "rewrite", file("line-50mb.txt"), {}, 2},
        {"50 MB single line, unwrapped", "rewrite-unwrapped", file("line-50mb.txt"), {}, 2},
        {"28 bytes appended to a 50 MB line", "line-append", file("line-50mb.txt"), {}, 2},
        {"start-up on a 72 MiB log", "startup", file("log-72.txt"), {}, 3},
        {"start-up on a 250 MiB log", "startup", file("log-250.txt"), {}, 1},
    };
    for (const Case &c : cases) {
        if (!QString::fromLatin1(c.name).contains(only))
            continue;
        const QStringList where = {QString::fromLatin1(c.kind), c.path, c.picture};
        const QList<double> times
            = runChild(QStringList {QStringLiteral("--time")} + where + QStringList {QString::number(c.rounds)});
        const double peakBefore
            = runChild(QStringList {QStringLiteral("--peak")} + where + QStringList {QStringLiteral("before")})
                  .value(0);
        const double peakNow
            = runChild(QStringList {QStringLiteral("--peak")} + where + QStringList {QStringLiteral("now")}).value(0);
        printRow(c.name, "before", times, 0, peakBefore);
        printRow(c.name, "now", times, 5, peakNow);
        std::printf("| %-34s | ratio  |          | %9.2f |          |          |       | %8.2f |\n", "",
                    times.value(1) > 0 ? times.value(6) / times.value(1) : 0.0,
                    peakBefore > 0 ? peakNow / peakBefore : 0.0);
        std::fflush(stdout);
    }
    if (!only.isEmpty())
        return;
    const QList<double> burstBefore
        = runChild({QStringLiteral("--burst"), file("log-10.txt"), QStringLiteral("before")});
    const QList<double> burstNow = runChild({QStringLiteral("--burst"), file("log-10.txt"), QStringLiteral("now")});
    printRow("20 rewrites of the 10 MB log, 10/s", "before", burstBefore, 0, 0);
    printRow("20 rewrites of the 10 MB log, 10/s", "now", burstNow, 0, 0);
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    const QStringList arguments = QCoreApplication::arguments();
    if (const int picture = runPictureCase(arguments); picture >= 0)
        return picture;
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--time"))
        return timeCase(kindOf(arguments.at(2)), arguments.at(3), arguments.value(4), arguments.at(5).toInt());
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--peak"))
        return peakCase(kindOf(arguments.at(2)), arguments.at(3), arguments.value(4),
                        arguments.at(5) == QLatin1String("now"));
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--burst"))
        return timeBurst(arguments.at(2), arguments.at(3) == QLatin1String("now"));
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--find"))
        return timeFind(arguments.at(2), arguments.at(3));
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--close"))
        return timeClosing(arguments.at(2), arguments.at(3) == QLatin1String("picture"));
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--large"))
        return timeLargeCase(kindOf(arguments.at(2)), arguments.at(3), arguments.at(4).toInt());
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--large-peak"))
        return peakLargeCase(kindOf(arguments.at(2)), arguments.at(3));
    if (arguments.size() >= 2 && arguments.at(1) == QLatin1String("--growth"))
        return timeGrowth(arguments.at(2), arguments.at(3).toInt(), arguments.at(4).toInt());
    const bool largeOnly = arguments.contains(QLatin1String("--large-only"));
    // A word of a case's name picks the cases timed.
    const QString only = arguments.value(1).startsWith(QLatin1String("--")) ? QString() : arguments.value(1);

    QTemporaryDir dir;
    const auto file = [&](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
    std::printf("Generating files...\n");
    std::fflush(stdout);
    if (!largeOnly)
        generateFiles(file);
    if (only.isEmpty() && !writeLargeLog(file("log-1g.txt"), qint64(1) << 30)) {
        std::fprintf(stderr, "could not write the 1 GiB log\n");
        return 1;
    }

    std::printf("\n| %-34s | %-6s | %8s | %9s | %8s | %8s | %5s | %8s |\n", "case", "reload", "first ms", "shown ms",
                "stall ms", "p99 ms", "loads", "peak MiB");
    std::printf("|------------------------------------|--------|----------|-----------|----------|----------|-------|"
                "----------|\n");
    std::fflush(stdout);
    if (!largeOnly)
        timeComparedCases(file, only);
    if (!only.isEmpty())
        return 0;

    // Logs too large to show whole, in the window alone: before, in a build
    // of an earlier version, run with --large-only.
    const char *variant = largeOnly ? "before" : "now";
    for (const char *kind : {"startup", "append"}) {
        const QStringList where = {QString::fromLatin1(kind), file("log-1g.txt")};
        const QList<double> times = runChild(QStringList {QStringLiteral("--large")} + where
                                             + QStringList {QString::number(QLatin1String(kind) == "append" ? 10 : 3)});
        const double peak = runChild(QStringList {QStringLiteral("--large-peak")} + where).value(0);
        printRow(QLatin1String(kind) == "append" ? "1 KiB appended to the 1 GiB log" : "start-up on a 1 GiB log",
                 variant, times, 0, peak);
    }
    if (!largeOnly) {
        // The log grows last: the part shown moves on by one and a half times itself.
        const QList<double> growth
            = runChild({QStringLiteral("--growth"), file("log-1g.txt"), QStringLiteral("48"), QStringLiteral("2")});
        printRow("the 1 GiB log grows by 2 MiB, 48x", variant, growth, 0, growth.value(5));
    }

    if (!largeOnly) {
        const QList<double> find = runChild({QStringLiteral("--find"), file("log-100.txt"), QStringLiteral("loss")});
        std::printf("\nFind over the 100 MB log shown whole: it fills in in %.1f ms; the %.0f matches of a word on "
                    "every line are counted in %.1f ms, the GUI thread stalling at most %.1f ms (p99 %.1f ms).\n",
                    find.value(0), find.value(4), find.value(1), find.value(2), find.value(3));
    }
    if (!largeOnly)
        std::printf("\nClosing the window while a load runs: %.1f ms (100 MB text filling in), %.1f ms (9000 x "
                    "9000 PNG decoding).\n",
                    runChild({QStringLiteral("--close"), file("log-100.txt"), QStringLiteral("text")}).value(0),
                    runChild({QStringLiteral("--close"), file("large.png"), QStringLiteral("picture")}).value(0));
    std::printf("\nbefore: the reload as it was, all on the GUI thread; now: the window as it is.\n"
                "first: the start of the new contents shown (for the 1 GiB log: its end); shown: all of it\n"
                "shown (for the burst: after the last write). stall: the longest the GUI thread did not\n"
                "answer a %d ms timer; p99: its 99th percentile. ratio: now / before. Medians of the rounds,\n"
                "timed round by round in one process; peak: resident memory of a process that shows the\n"
                "file, then the change. For the growing log: first, the median time an append takes to\n"
                "show; shown, the longest; p99, the largest of the appends' 99th percentiles.\n",
                tickMs);
    if (!largeOnly)
        benchPictures(dir.path());
    return 0;
}
