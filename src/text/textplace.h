#pragma once

#include <QtGlobal>

// Where a piece of text lies in the watched file. A file too large to show
// whole shows only its last part, from a line start to the end: this tells the
// view where that part begins, where each piece goes, and where the part may
// later be made to begin as the file grows.
struct TextPlace
{
    qint64 from = 0;      // the file offset of the piece's first byte
    qint64 fileEnd = 0;   // where the text read so far ends: the file's size as read
    qint64 shownFrom = 0; // where the part of the file shown begins, 0 for all of it; a view that
                          // shows more drops everything before the line marked at this offset
    bool mark = false;    // the piece begins a line that the part shown may later begin at
    // The load handed out the file's end first, so that it shows at once; this
    // piece goes before it, after the pieces of the load that came before.
    bool beforeEnd = false;
};
