// Measures what a reader feels on the picture page: how soon what is in view
// is shown sharp (drawn at the scale it is shown, no stand-in or coarser render
// left in view), how long the GUI thread stalls meanwhile, and the peak memory,
// for documents, a vector plot and animations the benchmark makes itself. Each
// case runs in a process of its own, in a window of 1000 x 800.
#include "pictures.h"

#include "load/loadsession.h"
#include "measure.h"
#include "picture/pictureview.h"
#include "picturefiles.h"
#include "tamberlo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

// The window's size fixes how much of each page is in view at once, and so how much must be drawn
// sharp before a case counts as shown.
constexpr int windowWidth = 1000;
constexpr int windowHeight = 800;
// How long the animation plays while its paints are counted; benchPictures divides it by 1000 for
// the row's label, so 10000 reads as "10 s".
constexpr int playMs = 10000;
// The window's wait before each load, which start-ups include.
constexpr int loadDelayMs = 200;

// Nanoseconds become milliseconds as a double, which keeps the fraction that whole-millisecond
// elapsed() would drop; 1,234,567 ns gives 1.234567.
double msOf(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// The window, shown, with its picture page.
struct Page
{
    // The window is sized before it is shown, so its first layout already has the 1000 x 800
    // viewport that the cases measure in.
    Page()
    {
        window.resize(windowWidth, windowHeight);
        window.show();
    }

    // Matches descriptions such as "page 20 of 41 of a document" by their end only, so a check for
    // 41 pages stays false while the old 40-page version is still in view.
    [[nodiscard]] bool showsDocument(int pages) const
    {
        return view->description().endsWith(QStringLiteral(" of %1 of a document").arg(pages));
    }

    // The window is declared before the pointers below because their initialisers search it;
    // declared after them, they would search a window not yet built.
    Tamberlo window;
    PictureView *const view = window.findChild<PictureView *>();
    QScrollArea *const area = window.findChild<QScrollArea *>(QStringLiteral("imageScrollArea"));
    QLabel *const label = window.findChild<QLabel *>(QStringLiteral("imageLabel"));
    // This is taken from area, so every Page needs the scroll area to be found by its name.
    QScrollBar *const vertical = area->verticalScrollBar();
};

// Both events are delivered synchronously, without passing through the event loop, so the key's
// handlers have run by the time this returns.
void press(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &up);
}

// Runs the event loop until a paint of the label shows what is in view sharp
// while shown() holds: the time on clock once that paint has ended, or -1.
double untilSharp(const Page &page, const QElapsedTimer &clock, const std::function<bool()> &shown)
{
    QEventLoop loop;
    double at = -1;
    // ending is set by the first sharp paint, so later paints cannot schedule a second quit; asked
    // lets the poll request only one extra repaint.
    bool ending = false;
    bool asked = false;
    // shown() rules out a state that is sharp but not the one awaited, such as the old document
    // still in view during a rebuild.
    const auto sharp = [&] { return shown() && page.view->isSharp(); };
    // The page's own filter paints after this one has looked.
    const PaintWatch painted(page.label, [&] {
        if (ending || !sharp())
            return;
        ending = true;
        // The time is read in a zero-delay timer, after the paint event has returned, so the
        // result includes the whole of that paint.
        QTimer::singleShot(0, &loop, [&] {
            at = msOf(clock);
            loop.quit();
        });
    });
    // A state that turned sharp without a paint of its own is painted once more.
    QTimer poll;
    poll.setInterval(tickMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // A view can turn sharp without painting again, and the paint watch would then never fire;
        // one forced update makes that state paint, and its paint ends the wait.
        if (!asked && !ending && sharp()) {
            asked = true;
            page.label->update();
        }
    });
    poll.start();
    // If nothing turns sharp within 120 s, the wait reports the view's description on stderr and
    // returns -1, which printRow shows as "-".
    QTimer::singleShot(120000, &loop, [&] {
        std::fprintf(stderr, "not shown sharp in time: %s\n", qPrintable(page.view->description()));
        loop.quit();
    });
    loop.exec();
    return at;
}

void zoomTo(const Page &page, qreal factor)
{
    // The 1e-9 slack absorbs rounding in the zoom steps; the loop stops if a step leaves the zoom
    // unchanged, so it cannot spin at a limit.
    while (page.view->zoom() < factor - 1e-9) {
        const qreal before = page.view->zoom();
        page.view->zoomIn();
        if (page.view->zoom() == before)
            break;
    }
}

// Prints all values with two decimals, separated by spaces, on one line.
void print(const std::vector<double> &values)
{
    for (size_t i = 0; i < values.size(); ++i)
        std::printf(i == 0 ? "%.2f" : " %.2f", values[i]);
    std::printf("\n");
}

// Gives the window the file as the program's start does (it waits 200 ms
// before every load) and times it until what is in view is shown sharp.
// Prints the time, the stall, the peak and when the document was opened.
int startUp(const QString &path, int pages)
{
    Page page;
    // The settle runs before the clock starts, so the window's own start-up is not counted in the
    // load time.
    settle(300);
    double opened = -1;
    StallMonitor monitor;
    QElapsedTimer clock;
    // opened is measured on the same clock as shown and stays -1 if documentLoaded never fires.
    QObject::connect(page.window.findChild<LoadSession *>(), &LoadSession::documentLoaded, &page.window,
                     [&] { opened = msOf(clock); });
    monitor.start();
    clock.start();
    page.window.setWatchedPath(path);
    const double shown = untilSharp(page, clock, [&] { return page.showsDocument(pages); });
    monitor.stop();
    // The pages next to the view are rendered next: the peak counts them.
    settle(1000);
    // The fields are in the order startUpRow reads them: shown, longest stall, p99 stall, peak,
    // opened.
    print({shown, monitor.maxMs(), monitor.p99Ms(), peakMiB(), opened});
    return 0;
}

// Pages down through the whole document as a reader does, each time once
// what is in view is sharp, until the last page is shown sharp.
int pageThrough(const QString &path, int pages)
{
    Page page;
    page.window.setWatchedPath(path);
    QElapsedTimer clock;
    clock.start();
    // This first wait is not measured; the clock and the monitor restart only once the document is
    // sharp and has settled.
    untilSharp(page, clock, [&] { return page.showsDocument(pages); });
    settle(500);
    StallMonitor monitor;
    std::vector<double> steps;
    monitor.start();
    clock.start();
    // Each pass presses one PageDown and waits for sharpness. Its step is measured from the press,
    // so a timed-out wait (-1) gives a negative step.
    while (page.vertical->value() < page.vertical->maximum()) {
        const double from = msOf(clock);
        press(page.area, Qt::Key_PageDown);
        steps.push_back(untilSharp(page, clock, [] { return true; }) - from);
    }
    const double done = msOf(clock);
    monitor.stop();
    // The run only counts if the view ends on page N; otherwise the total becomes -1.
    const bool last = page.view->description().startsWith(QStringLiteral("page %1 of").arg(pages));
    std::sort(steps.begin(), steps.end());
    // steps is sorted, so index size/2 is the median and back() is the longest; the order matches
    // v.value(4..6) in the page-through row.
    print({last ? done : -1, monitor.maxMs(), monitor.p99Ms(), peakMiB(), double(steps.size()), steps[steps.size() / 2],
           steps.back()});
    return 0;
}

// The report rebuilt as LaTeX builds it: the file written anew in place, in
// pieces, while the reader is in the middle of page 20.
int rebuild(const QString &path, const QString &rebuilt)
{
    QTemporaryDir dir;
    const QString watched = dir.filePath(QStringLiteral("report.pdf"));
    // The copy in the temporary directory is the file that is watched and overwritten, so
    // report-40.pdf stays intact for the cases that follow.
    QFile::copy(path, watched);
    QFile source(rebuilt);
    source.open(QIODevice::ReadOnly);
    // The new bytes are read in full before the window exists, so the writer thread only writes.
    const QByteArray next = source.readAll();

    Page page;
    page.window.setWatchedPath(watched);
    QElapsedTimer clock;
    clock.start();
    untilSharp(page, clock, [&] { return page.showsDocument(40); });
    // label height / 40 is one page's height, taken as equal for all pages, and 19⅓ of them lands
    // a third of the way into page 20; a label 40000 px tall gives 19333.
    page.vertical->setValue(qRound(page.label->height() * (19 + 1.0 / 3) / 40));
    untilSharp(page, clock, [] { return true; });
    settle(500);
    const int place = page.vertical->value();
    // The first two words, such as "page 20", are what must still be in view once the document has
    // 41 pages.
    const QString inView = page.view->description().section(QLatin1Char(' '), 0, 1);

    StallMonitor monitor;
    // written is atomic because the writer thread stores it and the GUI thread reads it after the
    // join.
    std::atomic<qint64> written {0};
    double opened = -1;
    QObject::connect(page.window.findChild<LoadSession *>(), &LoadSession::documentLoaded, &page.window,
                     [&] { opened = msOf(clock); });
    monitor.start();
    clock.start();
    std::thread writer([&] {
        QFile file(watched);
        // WriteOnly truncates the file, so the watcher first sees it empty or partial, while it
        // grows.
        file.open(QIODevice::WriteOnly);
        constexpr int pieces = 20;
        for (int i = 0; i < pieces; ++i) {
            if (i > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            // Piece i covers size*i/20 up to size*(i+1)/20, so the pieces join with no gap or
            // overlap; for 1000 bytes, piece 0 is bytes 0–49 and piece 19 is bytes 950–999.
            const qsizetype from = next.size() * i / pieces;
            file.write(next.mid(from, next.size() * (i + 1) / pieces - from));
            // Each flush puts the piece on disk before the 25 ms pause, so the file grows in steps
            // rather than all at once at close.
            file.flush();
        }
        file.close();
        written = clock.nsecsElapsed();
    });
    const double shown = untilSharp(page, clock, [&] { return page.showsDocument(41); });
    writer.join();
    monitor.stop();
    // The place counts as kept only if the scroll value is unchanged and the same page words now
    // read "of 41".
    const bool kept = page.vertical->value() == place
        && page.view->description() == inView + QStringLiteral(" of 41 of a document");
    // end is when the write finished, in ms; shown and opened are reported from that moment.
    const double end = double(written) / 1e6;
    print({shown - end, monitor.maxMs(), monitor.p99Ms(), peakMiB(), kept ? 1.0 : 0.0,
           double(page.vertical->value() - place), opened - end});
    return 0;
}

// One step of Ctrl+Plus from 300 % to 400 %, once all at 300 % is rendered.
void zoomStep(const Page &page, const std::function<bool()> &shown)
{
    QElapsedTimer clock;
    clock.start();
    // The step starts from a settled 300 %: the current zoom must be sharp, then the 300 % render
    // and its neighbours must finish, before the clock starts.
    untilSharp(page, clock, shown);
    zoomTo(page, 3);
    untilSharp(page, clock, shown);
    settle(1000);
    StallMonitor monitor;
    monitor.start();
    clock.start();
    press(page.area, Qt::Key_Plus, Qt::ControlModifier);
    // The wait ends only once the zoom has reached 400 %, with slack, and is sharp; a bare sharp
    // paint at 300 % does not end it.
    const double at = untilSharp(page, clock, [&] { return page.view->zoom() > 4 - 1e-9; });
    monitor.stop();
    // The zoom times 100 is the percent the row reports, so a step that falls short of 400 % can
    // be seen.
    print({at, monitor.maxMs(), monitor.p99Ms(), peakMiB(), page.view->zoom() * 100});
}

// Zooms into the plot on the first page, its heaviest part to draw.
int zoomDocument(const QString &path)
{
    Page page;
    page.window.setWatchedPath(path);
    QElapsedTimer clock;
    clock.start();
    untilSharp(page, clock, [&] { return page.showsDocument(40); });
    // Centres the viewport on a point 78 % down page 1: one page's height times 0.78, minus half
    // the viewport; with a 40000 px label and a 760 px viewport, 780 - 380 = 400.
    page.vertical->setValue(qRound(page.label->height() / 40.0 * 0.78 - page.area->viewport()->height() / 2.0));
    zoomStep(page, [] { return true; });
    return 0;
}

bool showsPlot(const Page &page, const char *kind)
{
    // The match is exact, so "picture" and "vector picture" cannot be mistaken for each other.
    return page.view->description() == QStringLiteral("a %1 of 1200 by 800 pixels").arg(QLatin1String(kind));
}

// The plot as the picture page showed it before it drew vectors: decoded
// into a bitmap of its natural size on the loader's thread, then shown.
void showAsBitmap(Page &page, const QString &path)
{
    auto *tabs = page.window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    // The image tab is made current and the area takes focus, so the later Ctrl+Plus reaches it.
    tabs->setCurrentWidget(page.window.findChild<QWidget *>(QStringLiteral("imageTab")));
    page.area->setFocus();
    // The watcher is parented to the window, and its finished signal is handled on the GUI thread,
    // where the decoded image is handed to the view.
    auto *decoding = new QFutureWatcher<QImage>(&page.window);
    QObject::connect(decoding, &QFutureWatcher<QImage>::finished, &page.window,
                     [&page, decoding] { page.view->show(decoding->result(), false); });
    decoding->setFuture(QtConcurrent::run([path] {
        // The SVG is decoded at its natural size, then converted to a premultiplied or opaque
        // 32-bit format depending on whether it has alpha.
        QImage image = QImageReader(path, "svg").read();
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        return image;
    }));
}

int vectorCase(const QString &path, bool zoom, bool bitmap)
{
    Page page;
    settle(300);
    // The kind string is the word the view's description uses, so showsPlot waits for the right
    // form of the plot.
    const char *kind = bitmap ? "picture" : "vector picture";
    const auto shown = [&] { return showsPlot(page, kind); };
    // The zoom cases load untimed; zoomStep does its own waiting and timing.
    if (zoom) {
        if (bitmap)
            showAsBitmap(page, path);
        else
            page.window.setWatchedPath(path);
        zoomStep(page, shown);
        return 0;
    }
    StallMonitor monitor;
    QElapsedTimer clock;
    monitor.start();
    clock.start();
    if (bitmap)
        QTimer::singleShot(loadDelayMs, &page.window, [&] { showAsBitmap(page, path); });
    else
        page.window.setWatchedPath(path);
    const double at = untilSharp(page, clock, shown);
    monitor.stop();
    print({at, monitor.maxMs(), monitor.p99Ms(), peakMiB()});
    return 0;
}

// Shows an animation from the start, fits it into the window and lets it play.
int playAnimation(const QString &path)
{
    Page page;
    settle(300);
    StallMonitor monitor;
    QElapsedTimer clock;
    monitor.start();
    clock.start();
    page.window.setWatchedPath(path);
    const double first = untilSharp(page, clock, [&] {
        return page.view->description().startsWith(
            QStringLiteral("an animation of %1 by %2").arg(gifSize.width()).arg(gifSize.height()));
    });
    monitor.stop();
    const double startMax = monitor.maxMs();
    const double startP99 = monitor.p99Ms();
    // F is pressed to fit the animation to the window; whether it took is reported at the end
    // through fitsToWindow.
    press(page.area, Qt::Key_F);
    settle(1000);
    int frames = 0;
    // Every paint of the label while the animation plays counts as one frame shown.
    const PaintWatch painted(page.label, [&] { ++frames; });
    monitor.start();
    clock.start();
    settle(playMs);
    const double played = msOf(clock);
    monitor.stop();
    // 95 paints in 10000 ms give 9.5 frames/s. The fields are in the order the animation rows read
    // them: 0–2 start, 3–4 play stall, 5 rate, 6 peak, 7 fit.
    print({first, startMax, startP99, monitor.maxMs(), monitor.p99Ms(), frames * 1000.0 / played, peakMiB(),
           page.view->fitsToWindow() ? 1.0 : 0.0});
    return 0;
}

QList<double> medianOf(const QStringList &arguments, int rounds)
{
    std::vector<QList<double>> runs;
    for (int round = 0; round < rounds; ++round)
        runs.push_back(runChild(arguments));
    QList<double> median;
    // The number of fields comes from the first run, and value() gives 0 for a field a run lacks.
    // With three rounds, index 1 of the sorted values is the middle one.
    for (qsizetype field = 0; field < runs.front().size(); ++field) {
        std::vector<double> values;
        for (const QList<double> &run : runs)
            values.push_back(run.value(field));
        std::sort(values.begin(), values.end());
        median << values[values.size() / 2];
    }
    return median;
}

void printRow(const char *name, double ms, double stall, double p99, double peak, const QString &note)
{
    // A negative time prints as "-" and a negative peak as a blank, so rows without one of these
    // values leave it empty.
    const QByteArray shown = ms < 0 ? QByteArray("-") : QByteArray::number(ms, 'f', 1);
    const QByteArray memory = peak < 0 ? QByteArray() : QByteArray::number(peak, 'f', 0);
    std::printf("| %-44s | %8s | %8.1f | %8.1f | %8s | %-44s |\n", name, shown.constData(), stall, p99,
                memory.constData(), qPrintable(note));
    std::fflush(stdout);
}

double mebibytes(const QString &path)
{
    // The file's size in bytes divided by 2^20 gives MiB.
    return double(QFileInfo(path).size()) / (1 << 20);
}

} // namespace

int runPictureCase(const QStringList &arguments)
{
    // "--pictures" runs the whole benchmark in a temporary directory; "--picture kind path
    // [extra]" runs one case; anything else returns -1, and an unknown kind returns 1.
    if (arguments.value(1) == QLatin1String("--pictures")) {
        QTemporaryDir dir;
        benchPictures(dir.path());
        return 0;
    }
    if (arguments.value(1) != QLatin1String("--picture"))
        return -1;
    const QString kind = arguments.value(2);
    const QString path = arguments.value(3);
    if (kind == QLatin1String("start-up"))
        return startUp(path, arguments.value(4).toInt());
    if (kind == QLatin1String("page-through"))
        return pageThrough(path, arguments.value(4).toInt());
    if (kind == QLatin1String("rebuild"))
        return rebuild(path, arguments.value(4));
    if (kind == QLatin1String("document-zoom"))
        return zoomDocument(path);
    // Covers "vector", "vector-zoom", "bitmap" and "bitmap-zoom": the prefix picks the form, and
    // the suffix picks the zoom step.
    if (kind.startsWith(QLatin1String("vector")) || kind.startsWith(QLatin1String("bitmap")))
        return vectorCase(path, kind.endsWith(QLatin1String("zoom")), kind.startsWith(QLatin1String("bitmap")));
    if (kind == QLatin1String("animation"))
        return playAnimation(path);
    return 1;
}

void benchPictures(const QString &dir)
{
    const auto file = [&](const char *name) { return dir + QLatin1Char('/') + QLatin1String(name); };
    std::printf("\nGenerating the pictures...\n");
    std::fflush(stdout);
    writeReport(file("report-40.pdf"), 40, 1);
    writeReport(file("report-41.pdf"), 41, 2);
    writeReport(file("report-500.pdf"), 500, 1);
    writeReport(file("report-2.pdf"), 2, 1);
    const QByteArray svg = plotSvg();
    writeFile(file("plot.svg"), svg);
    {
        std::vector<int> numbers(100);
        for (int i = 0; i < 100; ++i)
            numbers[size_t(i)] = i;
        // blockingMapped makes the 100 frames in parallel and keeps their order; the 10-frame file
        // reuses the first 10 of the same frames.
        const std::vector<QByteArray> frames = QtConcurrent::blockingMapped<std::vector<QByteArray>>(numbers, gifFrame);
        writeFile(file("frames-100.gif"), gifFile(frames, 100));
        writeFile(file("frames-10.gif"), gifFile(frames, 10));
    }
    // The loader checks a vector picture by parsing it, and its worker parses it again to draw it.
    std::vector<double> parses;
    // The parse is timed three times and sorted, so parses[1] is the median; an invalid parse is
    // recorded as -1.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QSvgRenderer renderer(svg);
        parses.push_back(renderer.isValid() ? msOf(clock) : -1);
    }
    std::sort(parses.begin(), parses.end());

    std::printf("\n| %-44s | %8s | %8s | %8s | %8s | %-44s |\n", "picture case", "ms", "stall ms", "p99 ms", "peak MiB",
                "");
    std::printf("|----------------------------------------------|----------|----------|----------|----------|"
                "----------------------------------------------|\n");
    std::fflush(stdout);
    const QString picture = QStringLiteral("--picture");
    const auto startUpRow = [&](const char *name, const char *path, int pages) {
        // Each start-up row is the median of three processes, with fields 0–4 in startUp's order.
        const QList<double> v = medianOf({picture, QStringLiteral("start-up"), file(path), QString::number(pages)}, 3);
        printRow(name, v.value(0), v.value(1), v.value(2), v.value(3),
                 QStringLiteral("opened at %1 ms").arg(v.value(4), 0, 'f', 0));
    };
    startUpRow("40-page PDF: start-up, first page sharp", "report-40.pdf", 40);
    {
        const QList<double> v
            = runChild({picture, QStringLiteral("page-through"), file("report-40.pdf"), QStringLiteral("40")});
        printRow("40-page PDF: paged down to the last page", v.value(0), v.value(1), v.value(2), v.value(3),
                 QStringLiteral("%1 page-downs, each %2 ms (median), %3 max")
                     .arg(v.value(4))
                     .arg(v.value(5), 0, 'f', 0)
                     .arg(v.value(6), 0, 'f', 0));
    }
    {
        const QList<double> v
            = medianOf({picture, QStringLiteral("rebuild"), file("report-40.pdf"), file("report-41.pdf")}, 3);
        printRow("40-page PDF rebuilt as 41 pages, in place", v.value(0), v.value(1), v.value(2), v.value(3),
                 (v.value(4) > 0 ? QStringLiteral("place kept")
                                 : QStringLiteral("place lost: moved by %1 px").arg(v.value(5)))
                     + QStringLiteral(", opened at %1 ms").arg(v.value(6), 0, 'f', 0));
    }
    {
        const QList<double> v = medianOf({picture, QStringLiteral("document-zoom"), file("report-40.pdf")}, 3);
        printRow("40-page PDF: Ctrl+Plus from 300 % to 400 %", v.value(0), v.value(1), v.value(2), v.value(3),
                 QStringLiteral("at %1 %").arg(v.value(4)));
    }
    startUpRow("500-page PDF: start-up, first page sharp", "report-500.pdf", 500);
    startUpRow("2-page PDF: start-up, first page sharp", "report-2.pdf", 2);
    const auto vectorRow = [&](const char *name, const char *kind, const QString &note) {
        const QList<double> v = medianOf({picture, QLatin1String(kind), file("plot.svg")}, 3);
        printRow(name, v.value(0), v.value(1), v.value(2), v.value(3),
                 note.isEmpty() && v.size() > 4 ? QStringLiteral("at %1 %").arg(v.value(4)) : note);
    };
    vectorRow("SVG plot: start-up, shown sharp", "vector",
              QStringLiteral("parsed in %1 ms, twice").arg(parses[1], 0, 'f', 0));
    vectorRow("SVG plot: Ctrl+Plus from 300 % to 400 %", "vector-zoom", {});
    vectorRow("SVG as a bitmap (before): shown", "bitmap", QStringLiteral("before: decoded at 1200 x 800"));
    vectorRow("SVG as a bitmap (before): 300 % to 400 %", "bitmap-zoom", {});
    for (const int frames : {100, 10}) {
        const QString path = file(frames == 100 ? "frames-100.gif" : "frames-10.gif");
        // Each animation runs in a single process, whose fields feed two rows: the first frame,
        // then playback.
        const QList<double> v = runChild({picture, QStringLiteral("animation"), path});
        const QByteArray first = QStringLiteral("%1-frame GIF 4000 x 3000: first frame").arg(frames).toLatin1();
        const QByteArray playing
            = QStringLiteral("%1-frame GIF: playing fitted, %2 s").arg(frames).arg(playMs / 1000).toLatin1();
        printRow(first.constData(), v.value(0), v.value(1), v.value(2), -1,
                 QStringLiteral("file of %1 MiB").arg(mebibytes(path), 0, 'f', 1));
        printRow(playing.constData(), -1, v.value(3), v.value(4), v.value(6),
                 QStringLiteral("%1 frames/s shown, the file's %2").arg(v.value(5), 0, 'f', 1).arg(100 / gifDelayCs));
    }
    std::printf("\nFiles: a report of 40 pages (%.1f MiB), 41 (%.1f MiB), 500 (%.1f MiB) and 2 (%.2f MiB); a plot "
                "of %.1f MiB.\n"
                "Window of %d x %d. ms: until what is in view is painted sharp (for start-ups and the rebuild "
                "including\nthe window's 200 ms wait before each load; for the rebuild from the end of the "
                "write). stall: the\nlongest the GUI thread did not answer a %d ms timer; p99: its 99th percentile. "
                "Medians of three\nprocesses, one for paging and for each animation; peak: resident memory of the "
                "process.\n",
                mebibytes(file("report-40.pdf")), mebibytes(file("report-41.pdf")), mebibytes(file("report-500.pdf")),
                mebibytes(file("report-2.pdf")), mebibytes(file("plot.svg")), windowWidth, windowHeight, tickMs);
    std::fflush(stdout);
}
