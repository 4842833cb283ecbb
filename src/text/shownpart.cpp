#include "shownpart.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

ShownPart::ShownPart(QPlainTextEdit *edit, QObject *parent)
    : QObject(parent)
    , m_edit(edit)
{ }

void ShownPart::clear()
{
    // The cursors must not outlive their document, which may go to another thread.
    m_marks.clear();
    m_end = QTextCursor();
    m_endOffset = -1;
    m_anchor = QTextCursor();
    m_new = true;
    setFigures(0, 0);
}

void ShownPart::arrives(const TextPlace &place, bool following)
{
    if (m_new) {
        m_new = false;
        setFigures(place.shownFrom, place.fileEnd);
    } else if (place.shownFrom > m_shownFrom) {
        cutTo(place.shownFrom, following);
    }
}

void ShownPart::goesIn(const TextPlace &place, bool starts, QTextCursor &cursor)
{
    if (place.beforeEnd) {
        // Right before the line of the file that follows it, the end's first,
        // which is in already and from now on moves with what goes in.
        if (m_endOffset < 0) {
            const auto next = firstAfter(place.from);
            if (next != m_marks.end()) {
                m_end = QTextCursor(m_edit->document());
                m_end.setPosition(next->position);
                m_endOffset = next->offset;
            }
        }
        if (m_endOffset >= 0)
            cursor.setPosition(m_end.position());
        else
            cursor.movePosition(QTextCursor::End);
    } else {
        settleEnd();
        if (!cursor.atEnd())
            cursor.movePosition(QTextCursor::End);
    }
    if (!starts)
        return;
    // Every other mark is before where text goes in, so it stays where it is;
    // Qt would move a cursor for each of them at every line that goes in.
    if (place.mark)
        m_marks.insert(firstAfter(place.from), Mark {place.from, cursor.position()});
    setFigures(m_shownFrom, qMax(m_fileEnd, place.fileEnd));
}

int ShownPart::positionOf(const Mark &mark) const
{
    return mark.offset == m_endOffset ? m_end.position() : mark.position;
}

void ShownPart::settleEnd()
{
    if (m_endOffset < 0)
        return;
    const auto end = firstAfter(m_endOffset - 1);
    if (end != m_marks.end() && end->offset == m_endOffset)
        end->position = m_end.position();
    m_end = QTextCursor();
    m_endOffset = -1;
}

std::vector<ShownPart::Mark>::iterator ShownPart::firstAfter(qint64 offset)
{
    return std::upper_bound(m_marks.begin(), m_marks.end(), offset,
                            [](qint64 value, const Mark &mark) { return value < mark.offset; });
}

void ShownPart::holdReadersLines(bool hold)
{
    m_anchor = QTextCursor();
    if (!hold)
        return;
    const int value = m_edit->verticalScrollBar()->value();
    const QTextBlock top = m_edit->document()->findBlockByLineNumber(value);
    if (!top.isValid())
        return;
    m_anchor = QTextCursor(top);
    m_anchorLine = value - top.firstLineNumber();
}

void ShownPart::releaseReadersLines()
{
    if (m_anchor.isNull())
        return;
    m_edit->verticalScrollBar()->setValue(m_anchor.block().firstLineNumber() + m_anchorLine);
    m_anchor = QTextCursor();
}

void ShownPart::cutTo(qint64 offset, bool following)
{
    const auto after = firstAfter(offset);
    if (after == m_marks.begin() || (after - 1)->offset != offset)
        return; // the reader marks every line it cuts at
    const auto at = after - 1;
    QTextDocument *document = m_edit->document();
    const int end = positionOf(*at);
    // The scroll bar counts lines from the top: the reader's lines keep their
    // place, unless they are among those that go.
    QScrollBar *vertical = m_edit->verticalScrollBar();
    const int linesBefore = vertical->value();
    const int linesGoing = document->findBlock(end).firstLineNumber();
    QTextCursor going(document);
    going.setPosition(end, QTextCursor::KeepAnchor);
    going.removeSelectedText();
    m_marks.erase(m_marks.begin(), at);
    for (Mark &mark : m_marks)
        mark.position -= end;
    if (!following)
        vertical->setValue(qMax(0, linesBefore - linesGoing));
    setFigures(offset, m_fileEnd);
}

void ShownPart::setFigures(qint64 shownFrom, qint64 fileEnd)
{
    if (shownFrom == m_shownFrom && fileEnd == m_fileEnd)
        return;
    m_shownFrom = shownFrom;
    m_fileEnd = fileEnd;
    emit changed(m_shownFrom, m_fileEnd);
}
