#pragma once

#include "textplace.h"

#include <QObject>
#include <QTextCursor>

#include <vector>

class QPlainTextEdit;

// The part of the watched file the editor shows, for a file too large to show
// whole: where it begins in the file and where the file read so far ends, the
// marked line starts where it may later begin, and moving on to one of them,
// which drops the text before it while the reader's lines stay in view.
class ShownPart : public QObject
{
    Q_OBJECT

public:
    explicit ShownPart(QPlainTextEdit *edit, QObject *parent = nullptr);

    // The editor's text is about to go: what follows is a new text.
    void clear();
    // A piece of text arrives. When the part shown begins further on than the
    // text shown, the text before that goes now; following: the view puts the
    // scroll bar at the end itself.
    void arrives(const TextPlace &place, bool following);
    // A piece, from its start or going on, goes in through cursor now: it is
    // moved to where the piece goes, and where it begins is marked.
    void goesIn(const TextPlace &place, bool starts, QTextCursor &cursor);
    // Around text going in before the reader's lines: they stay in view.
    void holdReadersLines(bool hold);
    void releaseReadersLines();

    [[nodiscard]] qint64 shownFrom() const { return m_shownFrom; }
    [[nodiscard]] qint64 fileEnd() const { return m_fileEnd; }

signals:
    // shownFrom 0: all of the file is shown, or none.
    void changed(qint64 shownFrom, qint64 fileSize);

private:
    struct Mark
    {
        qint64 offset;
        int position; // where the line begins in the editor's text
    };

    [[nodiscard]] std::vector<Mark>::iterator firstAfter(qint64 offset);
    [[nodiscard]] int positionOf(const Mark &mark) const;
    void settleEnd();
    void cutTo(qint64 offset, bool following);
    void setFigures(qint64 shownFrom, qint64 fileEnd);

    QPlainTextEdit *m_edit;
    std::vector<Mark> m_marks; // sorted by offset
    QTextCursor m_end;         // at the mark of the file's end while the part before it goes in
    qint64 m_endOffset = -1;
    qint64 m_shownFrom = 0;
    qint64 m_fileEnd = 0;
    bool m_new = true;    // the next piece begins a new text
    QTextCursor m_anchor; // the block the reader's view begins in
    int m_anchorLine = 0; // and the line in it
};
