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
        // Right before the line of the file that follows it, which is in already.
        const auto next = firstAfter(place.from);
        if (next != m_marks.end())
            cursor.setPosition(next->at.position());
        else
            cursor.movePosition(QTextCursor::End);
    } else if (!cursor.atEnd()) {
        cursor.movePosition(QTextCursor::End);
    }
    if (!starts)
        return;
    // A mark made before its text goes in stays before that text, and from then
    // on moves with whatever goes in where it is.
    for (Mark &mark : m_marks) {
        if (mark.at.keepPositionOnInsert())
            mark.at.setKeepPositionOnInsert(false);
    }
    if (place.mark) {
        QTextCursor at(cursor);
        at.setKeepPositionOnInsert(true);
        m_marks.insert(firstAfter(place.from), Mark {place.from, at});
    }
    setFigures(m_shownFrom, qMax(m_fileEnd, place.fileEnd));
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
    const int end = at->at.position();
    // The scroll bar counts lines from the top: the reader's lines keep their
    // place, unless they are among those that go.
    QScrollBar *vertical = m_edit->verticalScrollBar();
    const int linesBefore = vertical->value();
    const int linesGoing = document->findBlock(end).firstLineNumber();
    QTextCursor going(document);
    going.setPosition(end, QTextCursor::KeepAnchor);
    going.removeSelectedText();
    m_marks.erase(m_marks.begin(), at);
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
