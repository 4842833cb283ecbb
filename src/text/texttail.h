#pragma once

#include "textplace.h"

#include <QtGlobal>

#include <vector>

class QIODevice;

// The reader's account of the part of the file the view shows, for a file too
// large to show whole: where the part begins, the line starts it may later
// begin at (marked on the pieces handed out, so that the view knows them too),
// and where the next piece of text begins. Whole files are kept account of the
// same way, from offset 0, so that one growing past the limit moves on too.
class TextTail
{
public:
    // A new text, showing the file from shownFrom on. Marks are kept at least
    // half of markSpacing apart, so that few are needed.
    void reset(qint64 shownFrom, qint64 markSpacing);
    [[nodiscard]] qint64 shownFrom() const { return m_shownFrom; }
    [[nodiscard]] qint64 markSpacing() const { return m_markSpacing; }

    // The place of the text a read hands out now, in the order of the file: it
    // begins where the one before ended. The next text begins the line at
    // nextLine, or goes on with a line (-1); the file read ends at readEnd.
    [[nodiscard]] TextPlace placeNext(bool hasText, qint64 nextLine, qint64 readEnd);
    // The place of a piece that goes before the file's end, which was handed
    // out first; `from` begins a line.
    [[nodiscard]] TextPlace placeBeforeEnd(qint64 from, qint64 fileEnd);
    // The next text in the order of the file begins at `from`; startsLine: at a line start.
    void continueAt(qint64 from, bool startsLine);

    // Where the part shown must begin for a file that now ends at `end`: the
    // part's beginning while it holds no more than a mark's spacing over
    // maxBytes, else the first mark that leaves at most maxBytes, the last mark
    // when that leaves at most mostShown(), or -1 when no mark will do.
    [[nodiscard]] qint64 cutFor(qint64 end, qint64 maxBytes) const;
    // The most shown of a file whose lines run longer than the gaps between
    // marks: a little more than maxBytes, rather than reading it all anew.
    [[nodiscard]] static qint64 mostShown(qint64 maxBytes) { return maxBytes + maxBytes / 4; }
    // The part shown begins at `at`, a mark, from now on.
    void cut(qint64 at);

    // The first line start at or after `from` and before `end`; -1 if none.
    [[nodiscard]] static qint64 lineStart(QIODevice &file, qint64 from, qint64 end);
    // The first offset at or after `from` that does not continue a UTF-8
    // sequence; -1 when the file cannot be read there.
    [[nodiscard]] static qint64 characterStart(QIODevice &file, qint64 from);

private:
    [[nodiscard]] TextPlace place(qint64 from, qint64 fileEnd, bool startsLine, bool hasText);

    qint64 m_shownFrom = 0;
    qint64 m_markSpacing = 2;
    std::vector<qint64> m_marks; // sorted; the view holds one for each
    qint64 m_next = 0;           // where the next text in the order of the file begins
    bool m_nextStartsLine = true;
};
