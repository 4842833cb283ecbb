/*
 * Keeps each block's style runs as block user data and turns them into format ranges only when the
 * layout measures a block that has no lines yet. Formats are cached per style key for the current
 * colours. Restyles outside an edit widen a pending range that settle() marks dirty later.
 */
#include "styledlayout.h"

#include "terminalpalette.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

void BlockStyles::add(int start, int length, const TerminalStyle &style)
{
    // Extends the last run only when the style matches and the new run starts where it ends:
    // add(0,5,s) then add(5,3,s) leaves one run 0+8.
    if (!m_runs.isEmpty() && m_runs.back().style == style && m_runs.back().start + m_runs.back().length == start)
        m_runs.back().length += length;
    else
        m_runs.append(Run {start, length, style});
}

void BlockStyles::truncate(int length)
{
    // Runs starting at or past length go, and the last one left is clipped: run 2+6 truncated to 5
    // becomes 2+3.
    while (!m_runs.isEmpty() && m_runs.back().start >= length)
        m_runs.removeLast();
    if (!m_runs.isEmpty())
        m_runs.back().length = qMin(m_runs.back().length, length - m_runs.back().start);
}

StyledLayout::StyledLayout(QTextDocument *document)
    : QPlainTextDocumentLayout(document)
{ }

void StyledLayout::setColours(const QColor &text, const QColor &base)
{
    if (text == m_text && base == m_base)
        return;
    m_text = text;
    m_base = base;
    m_formats.clear();
    // Every block laid out is laid out again, and restyled then.
    if (m_styled)
        document()->markContentsDirty(0, document()->characterCount());
}

const QTextCharFormat &StyledLayout::formatOf(const TerminalStyle &style) const
{
    auto found = m_formats.find(style.key());
    if (found == m_formats.end())
        found = m_formats.insert(style.key(), TerminalPalette::format(style, m_text, m_base));
    return *found;
}

void StyledLayout::restyle(const QTextBlock &block) const
{
    QVector<QTextLayout::FormatRange> formats;
    if (const auto *styles = dynamic_cast<const BlockStyles *>(block.userData())) {
        for (const BlockStyles::Run &run : styles->runs()) {
            const QTextCharFormat &format = formatOf(run.style);
            if (!format.isEmpty())
                formats.append({run.start, run.length, format});
        }
    }
    QTextLayout *layout = block.layout();
    // Equal formats are not set again, so an already styled block adds nothing to the pending
    // range.
    if (layout->formats() == formats)
        return;
    layout->setFormats(formats);
    m_styled = true;
    if (m_editing)
        return;
    const int end = block.position() + block.length();
    m_changedFrom = m_changedFrom < 0 ? block.position() : qMin(m_changedFrom, block.position());
    m_changedTo = qMax(m_changedTo, end);
}

void StyledLayout::settle()
{
    if (m_changedFrom < 0)
        return;
    // Clamped because the document may have shrunk since the range was recorded.
    const int from = qMin(m_changedFrom, document()->characterCount() - 1);
    const int to = qMin(m_changedTo, document()->characterCount());
    m_changedFrom = m_changedTo = -1;
    // Unlike an edit, this does not make the document announce a change.
    document()->markContentsDirty(from, qMax(0, to - from));
}

void StyledLayout::resume()
{
    blockSignals(false);
    emit documentSizeChanged(documentSize());
    emit update();
}

QRectF StyledLayout::blockBoundingRect(const QTextBlock &block) const
{
    // A block with no lines is about to be laid out: its formats go on first, so that first layout
    // already uses them.
    if (block.isValid() && block.layout()->lineCount() == 0)
        restyle(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}
