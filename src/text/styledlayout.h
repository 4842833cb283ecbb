#pragma once

#include "terminal.h"

#include <QColor>
#include <QHash>
#include <QPlainTextDocumentLayout>
#include <QTextBlockUserData>
#include <QTextCharFormat>
#include <QVarLengthArray>

class QTextBlock;

// The styles of a block's text, kept beside the block rather than in the
// document: in the document every run of a style would be a fragment of its
// own, and a log with a colour on every line would take half as long again to
// load (see bench/RESULTS.md).
class BlockStyles : public QTextBlockUserData
{
public:
    struct Run
    {
        int start = 0; // in the block
        int length = 0;
        TerminalStyle style;
    };

    void add(int start, int length, const TerminalStyle &style);
    // The block's text was cut at length.
    void truncate(int length);

    [[nodiscard]] const QVarLengthArray<Run, 1> &runs() const { return m_runs; }

private:
    QVarLengthArray<Run, 1> m_runs;
};

// The editor's layout, which gives each block's layout the formats of its
// styles just before the block is first laid out: only what is shown, or
// measured to be shown, is ever given formats, and loading costs no more
// than for plain text.
//
// A layout given formats counts as changed for the document until it is next
// told of a change. settle() tells it of those changes before the text view
// edits the document, so that what listens to the document's changes hears
// only of real ones.
class StyledLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    explicit StyledLayout(QTextDocument *document);

    // The editor's colours: what the default style looks like.
    void setColours(const QColor &text, const QColor &base);

    // Gives the block's layout the formats of its styles now, if they changed.
    void restyle(const QTextBlock &block) const;
    // The text view is editing the document: the document hears of the blocks
    // restyled meanwhile with the edit.
    void setEditing(bool editing) { m_editing = editing; }
    void settle();

    // While the text view puts in a slice of text, the editor hears of the
    // new size and repaints once, when all of it is in: each time it hears,
    // it lays out the last screenful of lines, rows thousands of characters
    // long when lines are not wrapped.
    void pause() { blockSignals(true); }
    void resume();

    QRectF blockBoundingRect(const QTextBlock &block) const override;

private:
    [[nodiscard]] const QTextCharFormat &formatOf(const TerminalStyle &style) const;

    QColor m_text;
    QColor m_base;
    mutable QHash<quint64, QTextCharFormat> m_formats;
    mutable bool m_styled = false; // some block was given formats
    bool m_editing = false;
    mutable int m_changedFrom = -1; // the blocks restyled since the document last heard of it
    mutable int m_changedTo = -1;
};
