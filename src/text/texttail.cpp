/*
 * Keeps the offset where the shown part of the file begins, a sorted list of line starts (marks)
 * that part may later be cut at, and where the next text read in file order begins. placeNext and
 * placeBeforeEnd give each piece its place and mark it when it starts a line; cutFor and cut move
 * the shown part onto a mark. The static helpers scan the file for a line start or a UTF-8
 * character start.
 */
#include "texttail.h"

#include <QByteArray>
#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

constexpr qint64 scanBytes = qint64(64) << 10;

} // namespace

void TextTail::reset(qint64 shownFrom, qint64 markSpacing)
{
    m_shownFrom = shownFrom;
    // At least 2, so half the spacing, the least gap between marks, is at least 1.
    m_markSpacing = qMax<qint64>(markSpacing, 2);
    m_marks.clear();
    m_next = shownFrom;
    m_nextStartsLine = true;
}

TextPlace TextTail::placeNext(bool hasText, qint64 nextLine, qint64 readEnd)
{
    const TextPlace placed = place(m_next, readEnd, m_nextStartsLine, hasText);
    if (hasText)
        continueAt(nextLine < 0 ? readEnd : nextLine, nextLine >= 0);
    return placed;
}

TextPlace TextTail::placeBeforeEnd(qint64 from, qint64 fileEnd)
{
    TextPlace placed = place(from, fileEnd, true, true);
    placed.beforeEnd = true;
    return placed;
}

void TextTail::continueAt(qint64 from, bool startsLine)
{
    m_next = from;
    m_nextStartsLine = startsLine;
}

TextPlace TextTail::place(qint64 from, qint64 fileEnd, bool startsLine, bool hasText)
{
    TextPlace placed;
    placed.from = from;
    placed.fileEnd = fileEnd;
    placed.shownFrom = m_shownFrom;
    if (!hasText || !startsLine)
        return placed;
    const auto at = std::lower_bound(m_marks.begin(), m_marks.end(), from);
    if (at != m_marks.end() && *at == from)
        return placed;
    // Only the gap to the previous mark is checked: spacing 1000 and marks at 0 and 600 refuse
    // 900, 300 apart, but take 1200.
    if (at != m_marks.begin() && from - *(at - 1) < m_markSpacing / 2)
        return placed;
    m_marks.insert(at, from);
    placed.mark = true;
    return placed;
}

qint64 TextTail::cutFor(qint64 end, qint64 maxBytes) const
{
    // It moves on a mark's spacing at a time, not at every append.
    if (end - m_shownFrom <= maxBytes + m_markSpacing)
        return m_shownFrom;
    // With shownFrom 0, maxBytes 100 and spacing 20, ends up to 120 keep 0; at 130 the first mark
    // at or after 30 is taken.
    const qint64 earliest = end - maxBytes;
    const auto at = std::lower_bound(m_marks.begin(), m_marks.end(), earliest);
    if (at != m_marks.end())
        return *at;
    // The lines after the last mark are longer than maxBytes: as little of
    // that as can be shown, while it is not much more than maxBytes.
    if (at != m_marks.begin() && end - *(at - 1) <= mostShown(maxBytes))
        return *(at - 1);
    return -1;
}

void TextTail::cut(qint64 at)
{
    m_shownFrom = at;
    m_marks.erase(m_marks.begin(), std::lower_bound(m_marks.begin(), m_marks.end(), at));
}

qint64 TextTail::lineStart(QIODevice &file, qint64 from, qint64 end)
{
    if (from <= 0)
        return end > 0 ? 0 : -1;
    // A line starts after a line end: the search begins one byte earlier.
    QByteArray buffer;
    // A line end at end - 1 is not searched: the line after it would start at end, not before it.
    for (qint64 at = from - 1; at < end - 1; at += buffer.size()) {
        if (!file.seek(at))
            return -1;
        buffer = file.read(qMin(scanBytes, end - 1 - at));
        if (buffer.isEmpty())
            return -1;
        const void *lineEnd = std::memchr(buffer.constData(), '\n', size_t(buffer.size()));
        if (lineEnd != nullptr)
            return at + (static_cast<const char *>(lineEnd) - buffer.constData()) + 1;
    }
    return -1;
}

qint64 TextTail::characterStart(QIODevice &file, qint64 from)
{
    if (!file.seek(from))
        return -1;
    const QByteArray bytes = file.read(3);
    qint64 skipped = 0;
    // At most three bytes are skipped, the most continuation bytes a UTF-8 character has; at the
    // file's end nothing is read and from is returned.
    while (skipped < bytes.size() && (uchar(bytes.at(int(skipped))) & 0xC0) == 0x80)
        ++skipped;
    return from + skipped;
}
