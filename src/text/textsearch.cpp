/*
 * Keeps a sorted list of every match of the pattern in the editor's document, beside a sorted list
 * of offset ranges not searched yet. Edits reported through contentsChange drop the matches they
 * touch, shift the later ones and the pending ranges, and mark the edited line pending. A
 * zero-interval timer then runs scanSlice, which searches pending lines, those at the reader's
 * place first, and splices what it finds in with replaceMatches. The current match is held as an
 * index and, while its line is searched anew, as a line, column and text by which it is picked up
 * again. findNext and findPrevious settle in resolveSeek only once no unsearched line lies between
 * the start position and the match chosen.
 */
#include "textsearch.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace {

// A slice of searching ends once it took this long. A line is searched whole,
// so only a line of megabytes makes a slice longer.
constexpr qint64 sliceBudgetNs = 4 * 1000 * 1000;

using Match = TextSearch::Match;

// Used with lower_bound against a position, it finds the first match starting at or after that
// position.
bool startsBefore(const Match &match, int position)
{
    return match.position < position;
}

} // namespace

TextSearch::TextSearch(QPlainTextEdit *edit, QObject *parent)
    : QObject(parent)
    , m_edit(edit)
{
    // A zero interval makes the timer fire as soon as the event loop has handled waiting events,
    // so slices run back to back while the window still answers between them.
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &TextSearch::scanSlice);
    follow(edit->document());
}

void TextSearch::setPattern(const QString &pattern, Qt::CaseSensitivity sensitivity, bool regularExpression)
{
    m_pattern = pattern;
    m_regularExpression = regularExpression;
    if (regularExpression) {
        QRegularExpression::PatternOptions options
            = QRegularExpression::DontCaptureOption | QRegularExpression::UseUnicodePropertiesOption;
        if (sensitivity == Qt::CaseInsensitive)
            options |= QRegularExpression::CaseInsensitiveOption;
        m_regex = QRegularExpression(pattern, options);
        // An invalid expression is kept as it is: isActive() turns false and status() reports
        // Invalid, so nothing is searched.
        if (m_regex.isValid())
            m_regex.optimize();
    } else {
        m_regex = QRegularExpression();
        m_matcher = QStringMatcher(pattern, sensitivity);
    }
    // A wanted place or seek belongs to the old pattern; follows() first picks up a document the
    // editor may have switched to, then restart() searches the whole text anew.
    m_wanted = Place();
    m_seek = Seek();
    (void)follows();
    restart();
}

void TextSearch::findNext(int position)
{
    if (!isActive() || !follows())
        return;
    m_seek = {true, true, position};
    // Searching resumes at position, so the lines the reader moves on to are counted first and the
    // seek can settle soonest.
    m_scanFrom = position;
    resolveSeek();
    schedule();
}

void TextSearch::findPrevious(int position)
{
    if (!isActive() || !follows())
        return;
    m_seek = {true, false, position};
    resolveSeek();
    schedule();
}

void TextSearch::stopFinding()
{
    m_seek = Seek();
}

TextSearch::Status TextSearch::status() const
{
    if (m_pattern.isEmpty())
        return Status::Off;
    if (m_regularExpression && !m_regex.isValid())
        return Status::Invalid;
    if (m_pending.empty())
        return Status::Done;
    // With ranges still pending, reaching maxMatches means scanning has stopped for good, hence
    // TooMany rather than Counting.
    return count() >= maxMatches ? Status::TooMany : Status::Counting;
}

int TextSearch::currentNumber() const
{
    // While an earlier line is unsearched, matches may still be inserted before the current one
    // and change its index, so no number is given.
    if (m_current < 0 || !m_document || pendingBetween(0, m_matches[m_current].position))
        return -1;
    return m_current;
}

TextSearch::Match TextSearch::current() const
{
    return m_current >= 0 ? m_matches[m_current] : Match();
}

void TextSearch::searchLine(const QString &line, int at, std::vector<Match> &found) const
{
    if (!isActive())
        return;
    if (m_regularExpression) {
        QRegularExpressionMatchIterator matches = m_regex.globalMatch(line);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            found.push_back({at + int(match.capturedStart()), int(match.capturedLength())});
        }
        return;
    }
    const auto length = int(m_pattern.size());
    // The next search starts past the whole match, so plain matches never overlap: "aa" in "aaaa"
    // gives columns 0 and 2.
    for (auto i = m_matcher.indexIn(line, 0); i >= 0; i = m_matcher.indexIn(line, i + length))
        found.push_back({at + int(i), length});
}

void TextSearch::documentReplaced()
{
    if (!m_edit || m_edit->document() == m_document)
        return;
    // Kept as a place, the current match is found again if the new document holds the same text at
    // the same line and column.
    loseCurrent();
    follow(m_edit->document());
    restart();
}

bool TextSearch::isActive() const
{
    return !m_pattern.isEmpty() && (!m_regularExpression || m_regex.isValid());
}

bool TextSearch::follows()
{
    if (!m_edit) {
        // The editor is gone, so no document is left to scan.
        m_slice.stop();
        return false;
    }
    if (m_edit->document() != m_document)
        documentReplaced();
    return true;
}

void TextSearch::follow(QTextDocument *document)
{
    disconnect(m_contents);
    m_document = document;
    m_contents = connect(document, &QTextDocument::contentsChange, this, &TextSearch::contentsChange);
}

void TextSearch::restart()
{
    // A million matches are worth giving back.
    std::vector<Match>().swap(m_matches);
    m_pending.clear();
    m_current = -1;
    m_slice.stop();
    if (isActive() && m_document) {
        // The whole document is pending; a seek carried over waits, unsettled, until the slices
        // reach its match.
        m_pending.push_back({0, m_document->characterCount()});
        resolveSeek();
        schedule();
    } else {
        m_wanted = Place();
        m_seek = Seek();
    }
    emit changed();
}

void TextSearch::contentsChange(int position, int removed, int added)
{
    if (!isActive())
        return;
    const int removedEnd = position + removed;
    const int delta = added - removed;

    // The matches the change touched are gone, those after it move.
    const auto first = std::partition_point(m_matches.begin(), m_matches.end(), [position](const Match &match) {
        // Touched means ending after position; a zero-length match counts as one character, so one
        // at the start of removed text is dropped too. With position 10, removed 5, added 2, a
        // match at 8 of length 3 is dropped, one at 15 is kept and moves to 12.
        return match.position + std::max(match.length, 1) <= position;
    });
    const auto last = std::lower_bound(first, m_matches.end(), removedEnd, startsBefore);
    const auto from = int(first - m_matches.begin());
    const auto to = int(last - m_matches.begin());
    if (m_current >= from && m_current < to) {
        // Lines dropped from the front take their matches with them; any other
        // change may bring the current match back in its place.
        if (position == 0 && added == 0 && !m_document->isEmpty())
            m_current = -1;
        else
            loseCurrent();
    } else if (m_current >= to) {
        // Each erased match before the current one lowers its index by one.
        m_current -= to - from;
        // Its line is counted again at the next slice: while the document
        // changes, its lines need not be yet what the change reports.
        m_placeStale = true;
    }
    for (auto match = m_matches.erase(first, last); match != m_matches.end(); ++match)
        match->position += delta;

    // Offsets past the removed text shift by delta; those inside it fall back to the change's
    // start. With position 10, removed 5, added 2: 20 becomes 17, 12 becomes 10, 8 stays.
    const auto moved = [&](int at) { return at >= removedEnd ? at + delta : std::min(at, position); };
    std::vector<Range> pending;
    pending.reserve(m_pending.size() + 1);
    for (const Range &range : m_pending) {
        // Ranges lying wholly inside the removed text become empty and are dropped.
        if (moved(range.start) < moved(range.end))
            pending.push_back({moved(range.start), moved(range.end)});
    }
    m_pending.swap(pending);
    // The change and the rest of its line are searched anew.
    addPending(position, position + added + 1);
    m_scanFrom = moved(m_scanFrom);
    m_seek.position = moved(m_seek.position);
    schedule();
}

void TextSearch::scanSlice()
{
    if (!isActive() || !follows())
        return;
    QElapsedTimer slice;
    slice.start();
    // A change before the current match made m_place's line number outdated; it is taken again
    // from the match's offset.
    if (m_placeStale && m_current >= 0)
        setCurrent(m_current);
    const int documentEnd = m_document->characterCount();
    std::vector<Match> found;
    while (!m_pending.empty() && count() < maxMatches && slice.nsecsElapsed() < sliceBudgetNs) {
        // Where the reader looks first, then on round the end.
        auto range = std::find_if(m_pending.begin(), m_pending.end(),
                                  [this](const Range &range) { return range.end > m_scanFrom; });
        if (range == m_pending.end())
            range = m_pending.begin();
        // Pending [0,100) and [200,300) with m_scanFrom 250: searching starts at 250. Once no
        // range ends past m_scanFrom, it goes round to the first range and starts at its
        // beginning.
        const int start = std::max(range->start, range->end > m_scanFrom ? std::min(m_scanFrom, range->end) : 0);
        if (start >= documentEnd) {
            // Ranges are sorted and apart, so every later range also lies past the document's end;
            // all are dropped.
            m_pending.erase(range, m_pending.end());
            continue;
        }
        found.clear();
        int wantedAt = -1;
        const QTextBlock block = m_document->findBlock(start);
        // Starting at the line's start finds a match that crosses the range's start whole, and
        // makes the span replaced cover whole lines.
        const int spanStart = block.position();
        const int spanEnd = scanSpan(spanStart, std::min(range->end, documentEnd), slice, found, wantedAt);
        replaceMatches(spanStart, spanEnd, found, wantedAt);
        removePending(spanStart, spanEnd);
    }
    resolveSeek();
    schedule();
    emit changed();
}

// Searches the lines from the one at start on, up to end or the end of the
// slice's time, and returns where it stopped.
int TextSearch::scanSpan(int start, int end, const QElapsedTimer &slice, std::vector<Match> &found, int &wantedAt)
{
    QTextBlock block = m_document->findBlock(start);
    int position = start;
    // Line numbers are only counted when a wanted place or the current match needs them.
    int line = m_wanted.line >= 0 || m_current >= 0 ? block.blockNumber() : -1;
    do {
        const int length = block.length();
        // The current match's line is about to be replaced, so it becomes a wanted place, found
        // again by line, column and text.
        if (m_current >= 0 && m_matches[m_current].position >= position
            && m_matches[m_current].position < position + length)
            loseCurrent();
        const QString text = block.text();
        const size_t before = found.size();
        searchLine(text, position, found);
        position += length;
        block = block.next();
        if (line >= 0 && line == m_wanted.line) {
            for (size_t i = before; i < found.size(); ++i) {
                // position already stands past the line, so position - length is the line's start.
                const int column = found[i].position - (position - length);
                if (column == m_wanted.column && QStringView(text).mid(column, found[i].length) == m_wanted.text)
                    wantedAt = int(i);
            }
            // Not there, and the line is whole (the last one may still grow):
            // it is gone.
            if (wantedAt < 0 && block.isValid())
                m_wanted = Place();
        }
        if (line >= 0)
            ++line;
    } while (block.isValid() && position < end && slice.nsecsElapsed() < sliceBudgetNs);
    // The line holding end is searched whole, so the span may end past end, always at a line's
    // end.
    return position;
}

void TextSearch::replaceMatches(int start, int end, std::vector<Match> &found, int wantedAt)
{
    const auto first = std::lower_bound(m_matches.begin(), m_matches.end(), start, startsBefore);
    const auto last = std::lower_bound(first, m_matches.end(), end, startsBefore);
    const auto from = int(first - m_matches.begin());
    const auto to = int(last - m_matches.begin());
    // A current match after the span moves by the change in count: matches at 5, 12, 30, 40, span
    // [10,35) and three found give from 1 and to 3, and current 3 becomes 4. One inside the span
    // was already lost in scanSpan.
    if (m_current >= to)
        m_current += int(found.size()) - (to - from);
    m_matches.erase(first, last);
    // Grown by half rather than doubled: past a million matches the slack counts.
    if (m_matches.size() + found.size() > m_matches.capacity())
        m_matches.reserve(std::max(m_matches.size() + found.size(), m_matches.capacity() * 3 / 2));
    m_matches.insert(m_matches.begin() + from, found.begin(), found.end());
    if (wantedAt >= 0) {
        m_wanted = Place();
        setCurrent(from + wantedAt);
    }
}

void TextSearch::addPending(int start, int end)
{
    auto at = std::lower_bound(m_pending.begin(), m_pending.end(), start,
                               [](const Range &range, int position) { return range.start < position; });
    at = m_pending.insert(at, {start, end});
    // Ranges that touch become one.
    if (at != m_pending.begin() && std::prev(at)->end >= at->start) {
        std::prev(at)->end = std::max(std::prev(at)->end, at->end);
        at = std::prev(m_pending.erase(at));
    }
    auto next = std::next(at);
    while (next != m_pending.end() && next->start <= at->end) {
        at->end = std::max(at->end, next->end);
        next = m_pending.erase(next);
    }
}

void TextSearch::removePending(int start, int end)
{
    std::vector<Range> pending;
    pending.reserve(m_pending.size() + 1);
    for (const Range &range : m_pending) {
        // Only the parts of each range outside [start, end) stay: [0,100) less [40,60) leaves
        // [0,40) and [60,100).
        if (range.start < start)
            pending.push_back({range.start, std::min(range.end, start)});
        if (range.end > end)
            pending.push_back({std::max(range.start, end), range.end});
    }
    m_pending.swap(pending);
}

// Whether a line from the one holding first to the one holding last is not
// searched yet: a change anywhere in a line is searched with the whole line.
bool TextSearch::pendingBetween(int first, int last) const
{
    // Past maxMatches no slice searches the pending ranges, so they count as searched and a seek
    // settles on the matches counted.
    if (m_pending.empty() || count() >= maxMatches)
        return false;
    const int documentEnd = m_document->characterCount();
    // Clamping keeps the offsets inside the document, so findBlock() yields a valid block even for
    // an offset past its end.
    const QTextBlock firstBlock = m_document->findBlock(std::clamp(first, 0, documentEnd - 1));
    const QTextBlock lastBlock = m_document->findBlock(std::clamp(last, 0, documentEnd - 1));
    const int start = firstBlock.position();
    const int end = lastBlock.position() + lastBlock.length();
    return std::any_of(m_pending.begin(), m_pending.end(),
                       [start, end](const Range &range) { return range.start < end && range.end > start; });
}

void TextSearch::setCurrent(int index)
{
    m_current = index;
    m_placeStale = false;
    if (index < 0)
        return;
    const Match &match = m_matches[index];
    const QTextBlock block = m_document->findBlock(match.position);
    m_place.line = block.blockNumber();
    m_place.column = match.position - block.position();
    m_place.text = block.text().mid(m_place.column, match.length);
}

void TextSearch::loseCurrent()
{
    if (m_current < 0)
        return;
    // The last place taken is kept, so a later search of its line makes the same match current
    // again.
    m_wanted = m_place;
    m_current = -1;
}

void TextSearch::resolveSeek()
{
    if (!m_seek.active || !m_document)
        return;
    const int last = m_document->characterCount() - 1;
    const int position = m_seek.position;
    const auto at = std::lower_bound(m_matches.begin(), m_matches.end(), position, startsBefore);
    int index = -1;
    bool unsettled = false;
    if (m_seek.forward) {
        if (at != m_matches.end()) {
            index = int(at - m_matches.begin());
            // A match in an unsearched line between would come first, so the seek waits.
            unsettled = pendingBetween(position, at->position);
        } else if (pendingBetween(position, last)) {
            unsettled = true;
        } else if (!m_matches.empty()) {
            index = 0;
            unsettled = pendingBetween(0, m_matches.front().position);
        } else {
            unsettled = pendingBetween(0, last);
        }
    } else {
        if (at != m_matches.begin()) {
            // lower_bound gave the first match at or after position, so the one before it is the
            // last match starting before position.
            index = int(at - m_matches.begin()) - 1;
            unsettled = pendingBetween(m_matches[index].position, position);
        } else if (pendingBetween(0, position)) {
            unsettled = true;
        } else if (!m_matches.empty()) {
            index = count() - 1;
            unsettled = pendingBetween(m_matches.back().position, last);
        } else {
            unsettled = pendingBetween(0, last);
        }
    }
    // With no match anywhere yet, the search waits for text to come.
    if (unsettled || index < 0)
        return;
    m_seek.active = false;
    m_wanted = Place();
    setCurrent(index);
    emit found();
    emit changed();
}

void TextSearch::schedule()
{
    // The timer fires only while there is text to search and room for matches.
    if (!m_pending.empty() && count() < maxMatches && isActive())
        m_slice.start();
    else
        m_slice.stop();
}
