/*
 * The main window: it watches one path, loads the file a short while after each change, and sends
 * each result to the text or the picture page. The path comes from the open dialog, a drop or
 * setWatchedPath.
 */
#pragma once

#include "watch/pathwatch.h"

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>

class LoadSession;
class PictureView;
class ShownPartNote;
class TextView;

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
    void showPage(QWidget *page, bool samePath);
    void showBusy(bool busy);
    void closeWindow();
    void describeForAssistiveTools(bool pictureShown = false);

    Ui::Tamberlo *ui;
    QString watchedPath;
    PathWatch watcher;

    LoadSession *loading;
    TextView *textView;
    PictureView *pictureView;
    ShownPartNote *shownPartNote;
    /* The page given the busy pointer, held by QPointer so that a destroyed page leaves it null
       rather than dangling. */
    QPointer<QWidget> busyPage;
};
