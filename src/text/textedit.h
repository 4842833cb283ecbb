#pragma once

#include <QPlainTextEdit>

class QAction;

// The editor the watched text is shown in. Lines wrap at the editor's width or
// not, as the reader chooses ("Wrap Lines" in the context menu, Alt+Z) for the
// window's life. A line too long to lay out at once comes as several rows:
// the rows that continue a line are tinted, and copying gives the line whole.
class TextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    // The user state of a block that continues the line of the block before it.
    static constexpr int continuedLine = 1;

    explicit TextEdit(QWidget *parent = nullptr);

    [[nodiscard]] bool wrapsLines() const { return wordWrapMode() != QTextOption::NoWrap; }
    void setWrapsLines(bool wraps);

protected:
    void changeEvent(QEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QAction *m_wrapLines;
};
