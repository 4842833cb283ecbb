#pragma once

#include "watch/pathwatch.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThread>
#include <QTimer>

class Loader;
class PictureView;
class TextView;
struct LoadResult;

namespace Ui {
class Tamberlo;
}

class Tamberlo : public QMainWindow
{
    Q_OBJECT

public:
    explicit Tamberlo(QWidget *parent = nullptr);
    ~Tamberlo() override;

    void setWatchedPath(const QString &path);

protected:
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    void on_pushButton_clicked();
    void fileChanged(const QString &path);
    void updateViewWithContents();

private:
    void startLoad();
    void loaded(const LoadResult &result);
    void askForNextPiece();
    void finishLoad();
    void dropLoad();
    void showBusy();
    void hideBusy();
    void closeWindow();
    void describeForAssistiveTools(QSize pictureSize = QSize());

    Ui::Tamberlo *ui;
    QString watchedPath;
    PathWatch watcher;

    QThread loaderThread;
    Loader *loader;
    TextView *textView;
    PictureView *pictureView;

    QString shownPath;       // the path whose contents the view shows
    quint64 lastLoad = 0;    // loads are numbered, so that a dropped one's results are told apart
    quint64 runningLoad = 0; // at most one load runs at a time; 0 for none
    QString runningPath;
    bool runningSamePath = false;
    bool runningShown = false;    // the running load has begun to show its result
    bool nextPieceWanted = false; // its text has more pieces to hand out
    bool loadPending = false;     // requests that came while it ran, merged into one more load
    quint64 textShown = 0;        // the load whose text the editor shows whole; 0 for none
    QTimer busyDelay;
    QPointer<QWidget> busyPage;
};
