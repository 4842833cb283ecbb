#pragma once

#include "textsearch.h"

#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QShortcut;
class QToolButton;

// The bar below the text that finds in it: Ctrl+F opens it while the text is
// shown, Enter and F3 go to the next match, Shift with either to the previous
// one, Escape closes it. Every match in view is highlighted, the current one as
// a selection, and the bar counts them all as the text loads and changes.
class FindBar : public QWidget
{
    Q_OBJECT

public:
    explicit FindBar(QPlainTextEdit *edit, QWidget *parent = nullptr);
    ~FindBar() override;

public slots:
    // Shows the bar with the focus in its field, holding the editor's
    // selection when that is a short piece of one line.
    void open();
    // Hides the bar and gives the focus back to the text.
    void dismiss();
    void findNext();
    void findPrevious();
    // The editor shows another document object. Noticed on its own as well,
    // as the editor announces a new document as a change of text.
    void documentReplaced();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    [[nodiscard]] bool prepare();
    void search();
    void showCurrent();
    void readerMoved();
    [[nodiscard]] bool currentIsSelected() const;
    void searchChanged();
    void updateStatus();
    void highlight();
    void clearHighlights();

    QPointer<QPlainTextEdit> m_edit;
    QPointer<QTextDocument> m_document; // the editor's, as last seen
    TextSearch m_search;
    QLineEdit *m_field;
    QToolButton *m_previous;
    QToolButton *m_next;
    QToolButton *m_case;
    QToolButton *m_regularExpression;
    QLabel *m_status;
    std::vector<QPointer<QShortcut>> m_shortcuts; // on the editor, gone with it
    QShortcut *m_escape = nullptr;
    // Only compared with: events reach them while the editor is destroyed.
    QObject *m_watchedEdit = nullptr;
    QObject *m_watchedViewport = nullptr;
    QTimer m_highlight;
    QTimer m_statusDelay;
    TextSearch::Match m_shown {-1, 0};            // the match the bar selected last
    bool m_readerMoved = false;                   // the reader moved the editor's cursor since
    std::vector<TextSearch::Match> m_highlighted; // the matches highlighted now
    bool m_highlightedCurrent = false;            // one of them as the current one,
    TextSearch::Match m_highlightedAt;            // this one
    bool m_hasHighlights = false;
};
