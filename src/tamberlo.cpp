#include "tamberlo.h"

#include "load/loader.h"
#include "picture/pictureview.h"
#include "text/findbar.h"
#include "text/textview.h"
#include "ui_tamberlo.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QLocale>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>

#include <utility>

namespace {

constexpr int reloadDelayMs = 200;
// A load that takes longer than this shows itself with a busy pointer.
constexpr int busyDelayMs = 300;

QString notReadableMessage()
{
    return QStringLiteral("Error! File not readable!");
}

QString tooLargeMessage(qint64 size)
{
    const QLocale c = QLocale::c();
    return QStringLiteral("Error! File too large to show as text: %1 (the limit is %2).")
        .arg(c.formattedDataSize(size, 1, QLocale::DataSizeIecFormat),
             c.formattedDataSize(TextReader::maxTextBytes, 0, QLocale::DataSizeIecFormat));
}

// The path of the one local file a drag carries; empty for anything else.
QString droppedFile(const QMimeData *mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return {};
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    const QString path = urls.first().toLocalFile();
    return QFileInfo(path).isDir() ? QString() : path;
}

} // namespace

Tamberlo::Tamberlo(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::Tamberlo)
    , loader(new Loader)
{
    ui->setupUi(this);
    pictureView = new PictureView(ui->imageScrollArea, ui->imageLabel, this);
    textView = new TextView(ui->plainTextEdit, this);
    ui->gridLayout_2->addWidget(new FindBar(ui->plainTextEdit, ui->textTab), 1, 0);
    // The form's icon file is looked up in the working directory. Where it is
    // missing the icon holds no image, yet hides the application's; a widget
    // cannot drop an icon once set, and an empty one would reach the window
    // system as no icon at all.
    if (windowIcon().availableSizes().isEmpty())
        setWindowIcon(QApplication::windowIcon());
    // The editor is read-only: an undo history would only keep copies of
    // every appended tail.
    ui->plainTextEdit->setUndoRedoEnabled(false);
    setAcceptDrops(true);

    // The keys people expect of a desktop program, without touching the form.
    const auto bind = [this](const QList<QKeySequence> &sequences, void (Tamberlo::*slot)()) {
        for (const QKeySequence &sequence : sequences)
            connect(new QShortcut(sequence, this), &QShortcut::activated, this, slot);
    };
    bind(QKeySequence::keyBindings(QKeySequence::Open), &Tamberlo::on_pushButton_clicked);
    bind(QKeySequence::keyBindings(QKeySequence::Close), &Tamberlo::closeWindow);
    // Where the platform names no key for quitting, Ctrl+Q still closes the
    // viewer, as people expect.
    QList<QKeySequence> quit = QKeySequence::keyBindings(QKeySequence::Quit);
    if (quit.isEmpty())
        quit << QKeySequence(Qt::CTRL | Qt::Key_Q);
    bind(quit, &Tamberlo::closeWindow);
    // Paging through the text works at once, rather than a stray Space opening
    // the dialog. The form's own order already tabs from top to bottom.
    ui->plainTextEdit->setFocus();
    describeForAssistiveTools();

    // Reading and decoding run on a thread of their own, so that the window
    // answers whatever the size of the file.
    loader->moveToThread(&loaderThread);
    connect(loader, &Loader::loaded, this, &Tamberlo::loaded);
    connect(textView, &TextView::filled, this, [this] {
        textShown = runningLoad;
        finishLoad();
    });
    connect(textView, &TextView::roomForMore, this, &Tamberlo::askForNextPiece);
    busyDelay.setSingleShot(true);
    busyDelay.setInterval(busyDelayMs);
    connect(&busyDelay, &QTimer::timeout, this, &Tamberlo::showBusy);
    loaderThread.setObjectName(QStringLiteral("loader"));
    loaderThread.start();
}

Tamberlo::~Tamberlo()
{
    // A load under way gives up at its next block.
    loader->want(0);
    loaderThread.quit();
    loaderThread.wait();
    delete loader;
    delete ui;
}

void Tamberlo::setWatchedPath(const QString &path)
{
    if (path.isEmpty())
        return;
    if (watchedPath.isEmpty())
        connect(&watcher, &PathWatch::fileChanged, this, &Tamberlo::fileChanged);
    if (path != watchedPath)
        dropLoad();
    watchedPath = path;
    watcher.setPath(watchedPath);
    setWindowTitle(QStringLiteral("Tamberlo watching ") + watchedPath);
    describeForAssistiveTools();
    fileChanged(watchedPath);
}

void Tamberlo::fileChanged(const QString &path)
{
    // The watch has already set itself on whatever the path leads to now.
    Q_UNUSED(path)
    QTimer::singleShot(reloadDelayMs, this, &Tamberlo::updateViewWithContents);
}

void Tamberlo::on_pushButton_clicked()
{
    setWatchedPath(QFileDialog::getOpenFileName(ui->pushButton, QStringLiteral("Choose File to Watch"), QString(),
                                                QStringLiteral("All Files (*)")));
}

void Tamberlo::updateViewWithContents()
{
    if (watchedPath.isEmpty())
        return;
    if (runningLoad != 0) {
        if (runningPath == watchedPath) {
            // Whatever comes while a load runs is read by one more load after it.
            loadPending = true;
            return;
        }
        dropLoad();
    }
    startLoad();
}

void Tamberlo::startLoad()
{
    runningLoad = ++lastLoad;
    runningPath = watchedPath;
    // The reader's place is kept only while the view goes on showing one file.
    runningSamePath = runningPath == shownPath;
    runningShown = false;
    nextPieceWanted = false;
    loader->want(runningLoad);
    LoadRequest request;
    request.id = runningLoad;
    request.path = runningPath;
    request.textShown = runningSamePath ? textShown : 0;
    QMetaObject::invokeMethod(
        loader, [loader = loader, request] { loader->load(request); }, Qt::QueuedConnection);
    busyDelay.start();
}

void Tamberlo::loaded(const LoadResult &result)
{
    // A load that was dropped, for a new path or on closing, shows nothing.
    if (result.id != runningLoad)
        return;
    const bool first = !runningShown;
    runningShown = true;
    if (first)
        shownPath = runningPath;

    if (!result.picture.isNull()) {
        // The editor keeps its text, but the next text read must replace it whole.
        textShown = 0;
        ui->tabWidget->setCurrentIndex(1);
        pictureView->show(result.picture, runningSamePath);
        describeForAssistiveTools(result.picture.size());
        finishLoad();
        return;
    }

    const TextReader::Update &update = result.text;
    switch (update.change) {
    case TextReader::Change::Unreadable:
    case TextReader::Change::TooLarge:
        textShown = 0;
        ui->tabWidget->setCurrentIndex(0);
        textView->showMessage(update.change == TextReader::Change::Unreadable ? notReadableMessage()
                                                                              : tooLargeMessage(update.fileSize));
        finishLoad();
        return;
    case TextReader::Change::Unchanged:
        ui->tabWidget->setCurrentIndex(0);
        textShown = runningLoad;
        finishLoad();
        return;
    case TextReader::Change::Replaced:
    case TextReader::Change::Appended:
        if (first) {
            ui->tabWidget->setCurrentIndex(0);
            textView->begin(update.change == TextReader::Change::Replaced, runningSamePath);
        }
        textView->add(update.text, !update.more);
        // The next piece is read while this one goes into the editor, but no
        // further ahead: a long text never waits in memory whole.
        nextPieceWanted = update.more;
        if (update.more && textView->hasRoomForMore())
            askForNextPiece();
        return;
    }
}

void Tamberlo::askForNextPiece()
{
    if (runningLoad == 0 || !nextPieceWanted)
        return;
    nextPieceWanted = false;
    QMetaObject::invokeMethod(
        loader, [loader = loader, id = runningLoad] { loader->next(id); }, Qt::QueuedConnection);
}

void Tamberlo::finishLoad()
{
    runningLoad = 0;
    busyDelay.stop();
    hideBusy();
    if (loadPending) {
        loadPending = false;
        startLoad();
    }
}

void Tamberlo::dropLoad()
{
    if (runningLoad == 0)
        return;
    loader->want(0);
    if (runningShown && textView->isFilling()) {
        // What is in the editor now is only part of a text.
        textView->stop();
        textShown = 0;
    }
    runningLoad = 0;
    loadPending = false;
    busyDelay.stop();
    hideBusy();
}

void Tamberlo::showBusy()
{
    busyPage = ui->tabWidget->currentWidget();
    busyPage->setCursor(Qt::BusyCursor);
    // The editor's own pointer would hide the page's.
    if (busyPage == ui->textTab)
        ui->plainTextEdit->viewport()->setCursor(Qt::BusyCursor);
}

void Tamberlo::hideBusy()
{
    if (!busyPage)
        return;
    if (busyPage == ui->textTab)
        ui->plainTextEdit->viewport()->setCursor(Qt::IBeamCursor);
    busyPage->unsetCursor();
    busyPage = nullptr;
}

void Tamberlo::closeWindow()
{
    close();
}

// Screen readers name the text view and the picture after the watched file.
void Tamberlo::describeForAssistiveTools(QSize pictureSize)
{
    const QString file = watchedPath.isEmpty() ? QStringLiteral("the watched file") : QFileInfo(watchedPath).fileName();
    const QString watched = watchedPath.isEmpty() ? QStringLiteral("No file is watched yet.")
                                                  : QStringLiteral("The watched file %1").arg(watchedPath);
    ui->plainTextEdit->setAccessibleName(QStringLiteral("Text of %1").arg(file));
    ui->plainTextEdit->setAccessibleDescription(
        watchedPath.isEmpty() ? watched : watched + QStringLiteral(", shown as read-only text."));
    ui->imageLabel->setAccessibleName(QStringLiteral("Picture of %1").arg(file));
    ui->imageLabel->setAccessibleDescription(
        pictureSize.isValid() ? watched
                + QStringLiteral(", a picture of %1 by %2 pixels.").arg(pictureSize.width()).arg(pictureSize.height())
                              : watched);
}

void Tamberlo::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        ui->retranslateUi(this);
}

void Tamberlo::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedFile(event->mimeData()).isEmpty())
        event->ignore();
    else
        event->acceptProposedAction();
}

void Tamberlo::dropEvent(QDropEvent *event)
{
    const QString path = droppedFile(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setWatchedPath(path);
}
