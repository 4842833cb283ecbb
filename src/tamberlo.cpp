#include "tamberlo.h"

#include "load/loadsession.h"
#include "picture/pictureview.h"
#include "text/findbar.h"
#include "text/shownpartnote.h"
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
#include <QLineEdit>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QUrl>

namespace {

constexpr int reloadDelayMs = 200;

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
{
    ui->setupUi(this);
    loading = new LoadSession(this);
    pictureView = new PictureView(ui->imageScrollArea, ui->imageLabel, this);
    textView = new TextView(ui->plainTextEdit, this);
    auto *findBar = new FindBar(ui->plainTextEdit, ui->textTab);
    ui->gridLayout_2->addWidget(findBar, 1, 0);
    connect(textView, &TextView::documentReplaced, findBar, &FindBar::documentReplaced);
    // Of a file too large to show whole, how much comes before the part shown.
    shownPartNote = new ShownPartNote(ui->textTab);
    ui->gridLayout_2->addWidget(shownPartNote, 2, 0);
    connect(textView, &TextView::shownPartChanged, this, [this](qint64 shownFrom, qint64 fileSize) {
        shownPartNote->showFigures(shownFrom, fileSize);
        describeForAssistiveTools();
    });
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

    // Each result goes to its view, on its page.
    connect(loading, &LoadSession::pictureLoaded, this, [this](const QImage &picture, bool samePath) {
        showPage(ui->imageTab, samePath);
        pictureView->show(picture, samePath);
    });
    connect(loading, &LoadSession::vectorLoaded, this, [this](const QByteArray &svg, bool samePath) {
        showPage(ui->imageTab, samePath);
        pictureView->showVector(svg, samePath);
    });
    connect(loading, &LoadSession::animationLoaded, this,
            [this](const QByteArray &bytes, const QByteArray &format, bool samePath) {
                showPage(ui->imageTab, samePath);
                pictureView->showAnimation(bytes, format, samePath);
            });
    connect(loading, &LoadSession::documentLoaded, this, [this](const Document &document, bool samePath) {
        showPage(ui->imageTab, samePath);
        pictureView->showDocument(document, samePath);
    });
    // What the picture page shows changes as the reader scrolls a document or
    // pauses an animation.
    connect(pictureView, &PictureView::descriptionChanged, this, [this] { describeForAssistiveTools(true); });
    connect(loading, &LoadSession::textBegins, this, [this](bool replace, bool samePath) {
        showPage(ui->textTab, samePath);
        textView->begin(replace, samePath);
    });
    connect(loading, &LoadSession::textPiece, textView, &TextView::add);
    connect(loading, &LoadSession::textUnchanged, this, [this] { showPage(ui->textTab, true); });
    connect(loading, &LoadSession::messageLoaded, this, [this](const QString &message, bool samePath) {
        showPage(ui->textTab, samePath);
        textView->showMessage(message, samePath);
    });
    connect(loading, &LoadSession::busy, this, &Tamberlo::showBusy);
    connect(textView, &TextView::filled, loading, &LoadSession::textFilled);
    connect(textView, &TextView::roomForMore, loading, &LoadSession::roomForMore);
}

Tamberlo::~Tamberlo()
{
    delete ui;
}

void Tamberlo::setWatchedPath(const QString &path)
{
    if (path.isEmpty())
        return;
    if (watchedPath.isEmpty())
        connect(&watcher, &PathWatch::fileChanged, this, &Tamberlo::fileChanged);
    if (path != watchedPath) {
        // Nothing more of the old path shows from now on.
        loading->setPath(path);
        textView->stop();
    }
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
    loading->load();
}

// The keys of the page shown work at once: the keyboard focus goes to it when
// it comes into view, and when a new file is shown (a file picked with the
// dialog leaves the focus on the button), unless the reader is typing in a
// field on that page.
void Tamberlo::showPage(QWidget *page, bool samePath)
{
    const bool switches = ui->tabWidget->currentWidget() != page;
    ui->tabWidget->setCurrentWidget(page);
    if (!switches && samePath)
        return;
    const QWidget *focus = focusWidget();
    if (focus != nullptr && page->isAncestorOf(focus) && qobject_cast<const QLineEdit *>(focus) != nullptr)
        return;
    if (page == ui->imageTab)
        ui->imageScrollArea->setFocus();
    else
        ui->plainTextEdit->setFocus();
}

void Tamberlo::showBusy(bool busy)
{
    if (busy) {
        busyPage = ui->tabWidget->currentWidget();
        busyPage->setCursor(Qt::BusyCursor);
        // The editor's own pointer would hide the page's.
        if (busyPage == ui->textTab)
            ui->plainTextEdit->viewport()->setCursor(Qt::BusyCursor);
        return;
    }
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
void Tamberlo::describeForAssistiveTools(bool pictureShown)
{
    const QString file = watchedPath.isEmpty() ? QStringLiteral("the watched file") : QFileInfo(watchedPath).fileName();
    const QString watched = watchedPath.isEmpty() ? QStringLiteral("No file is watched yet.")
                                                  : QStringLiteral("The watched file %1").arg(watchedPath);
    ui->plainTextEdit->setAccessibleName(QStringLiteral("Text of %1").arg(file));
    const QString note = shownPartNote->text();
    ui->plainTextEdit->setAccessibleDescription(watchedPath.isEmpty()
                                                    ? watched
                                                    : watched + QStringLiteral(", shown as read-only text.")
                                                        + (note.isEmpty() ? QString() : QLatin1Char(' ') + note));
    ui->imageLabel->setAccessibleName(QStringLiteral("Picture of %1").arg(file));
    const QString picture = pictureShown ? pictureView->description() : QString();
    ui->imageLabel->setAccessibleDescription(
        picture.isEmpty() ? watched : watched + QStringLiteral(", ") + picture + QLatin1Char('.'));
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
