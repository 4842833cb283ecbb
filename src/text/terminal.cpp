#include "terminal.h"

#include <QtAlgorithms>

#include <algorithm>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr char16_t escape = 0x1B;
constexpr quint32 maxParameterValue = 99999;
// A cursor moved past the end of the line stops this far out, as it would at
// a terminal's right margin; what is written there is put after blank cells.
constexpr qsizetype maxBlankCells = 1024;

// The C0 controls that end a stretch of plain text; tab and line feed are
// plain text unless the line is held, when a line feed must end it.
constexpr quint32 controlsWhenWritingOut = ~((1u << '\t') | (1u << '\n'));
constexpr quint32 controlsWhenHeld = ~(1u << '\t');

bool isControl(char16_t c, quint32 controls)
{
    return (c < 0x20 && (controls >> c & 1)) || c == 0x7F;
}

// The scan every character of a log goes through: plain text is most of it.
qsizetype findControl(QStringView text, qsizetype from, quint32 controls)
{
    const char16_t *const chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype i = from;
#ifdef __SSE2__
    // Eight characters at a time: any below 0x20 or DEL is looked at closely.
    const __m128i high = _mm_set1_epi16(short(0xFFE0));
    const __m128i del = _mm_set1_epi16(0x7F);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= size; i += 8) {
        const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i *>(chars + i));
        const __m128i found
            = _mm_or_si128(_mm_cmpeq_epi16(_mm_and_si128(eight, high), zero), _mm_cmpeq_epi16(eight, del));
        quint32 bits = quint32(_mm_movemask_epi8(found)); // two for each character found
        while (bits != 0) {
            const uint lane = qCountTrailingZeroBits(bits) / 2;
            if (isControl(chars[i + lane], controls))
                return i + lane;
            bits &= ~(3u << (2 * lane));
        }
    }
#endif
    for (; i < size; ++i) {
        if (isControl(chars[i], controls))
            return i;
    }
    return size;
}

using Runs = QVector<TerminalRun>;

void addRun(Runs &runs, qsizetype length, TerminalStyle style)
{
    if (length == 0)
        return;
    if (!runs.empty() && runs.back().style == style)
        runs.back().length += length;
    else
        runs.push_back(TerminalRun {length, style});
}

// Adds the runs from position `from` on.
void addRuns(Runs &runs, const Runs &more, qsizetype from)
{
    for (const TerminalRun &run : more) {
        if (from < run.length)
            addRun(runs, run.length - from, run.style);
        from = qMax<qsizetype>(0, from - run.length);
    }
}

// Takes the last `length` characters off the runs.
void chopRuns(Runs &runs, qsizetype length)
{
    while (length > 0) {
        TerminalRun &last = runs.back();
        if (last.length > length) {
            last.length -= length;
            return;
        }
        length -= last.length;
        runs.pop_back();
    }
}

// The runs of the last `length` characters.
Runs lastRuns(const Runs &runs, qsizetype length)
{
    auto first = runs.cend();
    qsizetype covered = 0;
    while (covered < length) {
        --first;
        covered += first->length;
    }
    Runs last(first, runs.cend());
    if (!last.empty())
        last.front().length -= covered - length;
    return last;
}

// Makes a run start at position and returns its index.
qsizetype splitRunsAt(Runs &runs, qsizetype position)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        if (start == position)
            return i;
        const qsizetype end = start + runs[i].length;
        if (position < end) {
            const TerminalRun tail {end - position, runs[i].style};
            runs[i].length = position - start;
            runs.insert(i + 1, tail);
            return i + 1;
        }
        start = end;
    }
    return runs.size();
}

// How many characters from position on are in the style.
qsizetype styledFrom(const Runs &runs, qsizetype position, TerminalStyle style)
{
    qsizetype end = 0;
    for (const TerminalRun &run : runs) {
        end += run.length;
        if (position < end)
            return run.style == style ? end - position : 0;
    }
    return 0;
}

void replaceRuns(Runs &runs, qsizetype from, qsizetype removed, qsizetype inserted, TerminalStyle style)
{
    const qsizetype first = splitRunsAt(runs, from);
    const qsizetype last = splitRunsAt(runs, from + removed);
    runs.erase(runs.begin() + first, runs.begin() + last);
    if (inserted > 0)
        runs.insert(first, TerminalRun {inserted, style});
    const auto mergeWithNext = [&runs](qsizetype i) {
        if (i >= 0 && i + 1 < runs.size() && runs[i].style == runs[i + 1].style) {
            runs[i].length += runs[i + 1].length;
            runs.remove(i + 1);
        }
    };
    mergeWithNext(first);
    mergeWithNext(first - 1);
}

qsizetype codePointLength(QStringView text, qsizetype i)
{
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

bool isMarkAt(QStringView text, qsizetype i)
{
    const QChar c = text[i];
    if (c.unicode() < 0x300)
        return false;
    if (codePointLength(text, i) == 2)
        return QChar::isMark(QChar::surrogateToUcs4(c, text[i + 1]));
    return c.isMark();
}

qsizetype nextCell(QStringView line, qsizetype i)
{
    i += codePointLength(line, i);
    while (i < line.size() && isMarkAt(line, i))
        i += codePointLength(line, i);
    return i;
}

qsizetype previousCell(QStringView line, qsizetype i)
{
    do {
        i -= i >= 2 && line[i - 1].isLowSurrogate() && line[i - 2].isHighSurrogate() ? 2 : 1;
    } while (i > 0 && isMarkAt(line, i));
    return i;
}

// Neither half of a pair nor a combining mark: as many cells as characters.
bool isSimple(QStringView text)
{
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() < 0x300 || (!c.isSurrogate() && !c.isMark()); });
}

// Cells that text takes when written: marks at its start join the cell before.
qsizetype countCells(QStringView text)
{
    qsizetype cells = 0;
    for (qsizetype i = 0; i < text.size(); i += codePointLength(text, i))
        cells += isMarkAt(text, i) ? 0 : 1;
    return cells;
}

// Where a row cut at `at` ends: past the marks and the second half of a pair
// there, so that no cell is cut (a run of marks only so far).
qsizetype cellEnd(QStringView text, qsizetype at)
{
    at = qMin(at, text.size());
    const qsizetype limit = qMin(text.size(), at + 32);
    while (at < limit
           && ((at > 0 && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate()) || isMarkAt(text, at)))
        ++at;
    return at;
}

// Whether a line of the text is longer than a row.
bool hasLongRow(QStringView text, qsizetype width)
{
    for (qsizetype start = 0;;) {
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'), start);
        if ((lineFeed < 0 ? text.size() : lineFeed) - start > width)
            return true;
        if (lineFeed < 0)
            return false;
        start = lineFeed + 1;
    }
}

} // namespace

void Terminal::Output::append(const Output &next)
{
    const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n')) + 1;
    qsizetype cut = lineStart + next.keep;
    if (lineStart == 0) {
        // This output's last line is the one handed out before it, changed.
        if (next.keep < keep) {
            keep = next.keep;
            cut = 0;
        } else {
            cut = next.keep - keep;
        }
    }
    Q_ASSERT(cut <= text.size());
    chopRuns(runs, text.size() - cut);
    text.truncate(cut);
    for (const qsizetype wrap : next.wraps)
        wraps.push_back(cut + wrap);
    text.append(next.text);
    addRuns(runs, next.runs, 0);
}

Terminal::Output Terminal::Output::takeFrom(qsizetype position)
{
    Q_ASSERT(position > 0 && position <= text.size() && text.at(position - 1) == QLatin1Char('\n'));
    Output rest;
    rest.text = text.mid(position);
    addRuns(rest.runs, runs, position);
    chopRuns(runs, text.size() - position);
    text.truncate(position);
    const auto split = std::lower_bound(wraps.begin(), wraps.end(), position);
    for (auto wrap = split; wrap != wraps.end(); ++wrap)
        rest.wraps.push_back(*wrap - position);
    wraps.erase(split, wraps.end());
    return rest;
}

Terminal::Output Terminal::feed(const QString &text)
{
    if (!m_held && m_sequence.state == State::Ground && m_highSurrogate.isNull() && !text.isEmpty()
        && !text.back().isHighSurrogate() && findControl(text, 0, controlsWhenWritingOut) == text.size()
        && !hasLongRow(text, m_rowWidth)) {
        Output out {0, text, {TerminalRun {text.size(), m_pen}}, {}};
        finish(out);
        return out;
    }
    return feed(QStringView(text));
}

Terminal::Output Terminal::feed(QStringView text)
{
    Output out;
    out.text.reserve(text.size());
    m_same = m_line.size();
    m_rowStart = 0;
    if (!m_highSurrogate.isNull() && !text.isEmpty()) {
        // The pair goes through whole, as it would have in one piece.
        const bool pair = text.front().isLowSurrogate();
        const QChar both[2] = {m_highSurrogate, text.front()};
        m_highSurrogate = QChar();
        process(QStringView(both, pair ? 2 : 1), out);
        if (pair)
            text = text.mid(1);
    }
    if (!text.isEmpty() && text.back().isHighSurrogate()) {
        m_highSurrogate = text.back();
        text.chop(1);
    }
    process(text, out);
    finish(out);
    return out;
}

void Terminal::process(QStringView text, Output &out)
{
    qsizetype i = 0;
    while (i < text.size()) {
        if (m_sequence.state != State::Ground) {
            i = parseSequence(text, i, out);
            continue;
        }
        const qsizetype control = findControl(text, i, m_held ? controlsWhenHeld : controlsWhenWritingOut);
        if (control > i)
            write(text.mid(i, control - i), out);
        if (control == text.size())
            return;
        const char16_t c = text[control].unicode();
        i = control + 1;
        switch (c) {
        case u'\n':
            endLine(out);
            break;
        case u'\r':
            if (i == text.size() || text[i] != QLatin1Char('\n'))
                carriageReturn(out);
            break;
        case u'\b':
            moveBack(1, out);
            break;
        case escape:
            m_sequence.state = State::Escape;
            break;
        case 0x07: // BEL
        case 0x0E: // SO
        case 0x0F: // SI
            break;
        default: {
            const QChar picture(c == 0x7F ? char16_t(0x2421) : char16_t(0x2400 + c));
            write(QStringView(&picture, 1), out);
        }
        }
    }
}

// Goes on with the sequence under way from text[from] and returns where the
// text after it starts. A character that cannot be part of the sequence ends
// it and is left to be taken as text.
qsizetype Terminal::parseSequence(QStringView text, qsizetype from, Output &out)
{
    Sequence &s = m_sequence;
    qsizetype i = from;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        switch (s.state) {
        case State::Ground:
            return i;
        case State::Escape:
            if (c == u'[') {
                s.begin();
            } else if (c == u']' || c == u'P' || c == u'X' || c == u'^' || c == u'_') {
                s.state = State::String;
            } else if (c >= 0x20 && c <= 0x2F) {
                s.state = State::EscapeIntermediate;
            } else if (c >= 0x30 && c <= 0x7E) {
                s.state = State::Ground;
            } else if (c != escape) {
                s.state = State::Ground;
                return i;
            }
            ++i;
            break;
        case State::EscapeIntermediate:
            if (c == escape) {
                s.state = State::Escape;
            } else if (c >= 0x30 && c <= 0x7E) {
                s.state = State::Ground;
            } else if (c < 0x20 || c > 0x2F) {
                s.state = State::Ground;
                return i;
            }
            ++i;
            break;
        case State::Csi:
            if ((c >= u'0' && c <= u'9') || c == u';' || c == u':') {
                // Parameters are most of a sequence: they go in one loop.
                for (; i < text.size(); ++i) {
                    const char16_t p = text[i].unicode();
                    if (p >= u'0' && p <= u'9') {
                        s.value = qMin(s.value * 10 + quint32(p - u'0'), maxParameterValue);
                    } else if (p == u';' || p == u':') {
                        pushParameter();
                        s.colonBefore = p == u':';
                    } else {
                        break;
                    }
                }
                s.hasParameterBytes = true;
                continue;
            } else if (c >= 0x3C && c <= 0x3F) {
                if (s.hasParameterBytes)
                    s.ignored = true;
                s.privateMarker = true;
                s.hasParameterBytes = true;
            } else if (c >= 0x20 && c <= 0x2F) {
                s.ignored = true;
            } else if (c >= 0x40 && c <= 0x7E) {
                pushParameter();
                s.state = State::Ground;
                dispatch(c, out);
            } else if (c == escape) {
                s.state = State::Escape;
            } else {
                s.state = State::Ground;
                return i;
            }
            ++i;
            break;
        case State::String:
            while (i < text.size() && text[i] != QChar(0x07) && text[i] != QChar(escape)
                   && text[i] != QLatin1Char('\n'))
                ++i;
            if (i == text.size())
                return i;
            if (text[i] == QLatin1Char('\n')) {
                s.state = State::Ground;
                return i;
            }
            s.state = text[i] == QChar(escape) ? State::StringEscape : State::Ground;
            ++i;
            break;
        case State::StringEscape:
            // ST ends the string; any other escape ends it too and begins a sequence of its own.
            s.state = State::Escape;
            if (c == u'\\') {
                s.state = State::Ground;
                ++i;
            }
            break;
        }
    }
    return i;
}

void Terminal::pushParameter()
{
    Sequence &s = m_sequence;
    if (s.count == maxParameters) {
        s.ignored = true;
        return;
    }
    s.parameters[size_t(s.count)] = s.value;
    if (s.colonBefore)
        s.colons |= 1u << s.count;
    ++s.count;
    s.value = 0;
}

void Terminal::dispatch(char16_t final, Output &out)
{
    const Sequence &s = m_sequence;
    if (s.ignored || s.privateMarker)
        return;
    if (final == u'm') {
        selectGraphicRendition();
        return;
    }
    if (s.colons != 0)
        return;
    const quint32 first = s.parameters[0];
    const qsizetype count = qMax<quint32>(first, 1);
    switch (final) {
    case u'K':
        eraseInLine(first, out);
        break;
    case u'G':
    case u'`':
        moveToColumn(count - 1, out);
        break;
    case u'C':
    case u'a':
        if (!m_held)
            hold(out);
        moveForward(count);
        break;
    case u'D':
        moveBack(count, out);
        break;
    default:
        break;
    }
}

void Terminal::selectGraphicRendition()
{
    const Sequence &s = m_sequence;
    TerminalStyle pen = m_pen;
    for (int i = 0; i < s.count; ++i) {
        // parameters[i + 1, group) are the sub-parameters of parameters[i].
        int group = i + 1;
        while (group < s.count && s.isSubParameter(group))
            ++group;
        const auto parameter = [&s](int at) -> int { return int(s.parameters[size_t(at)]); };
        const int code = parameter(i);
        switch (code) {
        case 0:
            pen = TerminalStyle();
            break;
        case 1:
            pen.flags |= TerminalStyle::Bold;
            break;
        case 2:
            pen.flags |= TerminalStyle::Faint;
            break;
        case 3:
            pen.flags |= TerminalStyle::Italic;
            break;
        case 4:
            // 4:0 is no underline; 4:2, 4:3 and the like are other kinds of it.
            if (group > i + 1 && parameter(i + 1) == 0)
                pen.flags &= quint8(~TerminalStyle::Underline);
            else
                pen.flags |= TerminalStyle::Underline;
            break;
        case 7:
            pen.flags |= TerminalStyle::Inverse;
            break;
        case 22:
            pen.flags &= quint8(~(TerminalStyle::Bold | TerminalStyle::Faint));
            break;
        case 23:
            pen.flags &= quint8(~TerminalStyle::Italic);
            break;
        case 24:
            pen.flags &= quint8(~TerminalStyle::Underline);
            break;
        case 27:
            pen.flags &= quint8(~TerminalStyle::Inverse);
            break;
        case 39:
            pen.foreground = TerminalColour();
            break;
        case 49:
            pen.background = TerminalColour();
            break;
        case 38:
        case 48:
        case 58: { // 58 colours underlines: read, then let go
            std::optional<TerminalColour> colour;
            const auto rgb = [&](int at) -> std::optional<TerminalColour> {
                if (parameter(at) > 255 || parameter(at + 1) > 255 || parameter(at + 2) > 255)
                    return std::nullopt;
                return TerminalColour::rgb(parameter(at), parameter(at + 1), parameter(at + 2));
            };
            if (group > i + 1) {
                // 38:5:n, 38:2:r:g:b or 38:2:colour-space:r:g:b
                const int subParameters = group - i - 1;
                const int mode = parameter(i + 1);
                if (mode == 5 && subParameters >= 2 && parameter(i + 2) <= 255)
                    colour = TerminalColour::palette(parameter(i + 2));
                else if (mode == 2 && subParameters >= 5)
                    colour = rgb(i + 3);
                else if (mode == 2 && subParameters == 4)
                    colour = rgb(i + 2);
            } else if (i + 1 < s.count) {
                // 38;5;n or 38;2;r;g;b
                const int mode = parameter(i + 1);
                if (mode == 5 && i + 2 < s.count) {
                    if (parameter(i + 2) <= 255)
                        colour = TerminalColour::palette(parameter(i + 2));
                    group = i + 3;
                } else if (mode == 2 && i + 4 < s.count) {
                    colour = rgb(i + 2);
                    group = i + 5;
                } else {
                    group = s.count;
                }
            }
            if (colour && code == 38)
                pen.foreground = *colour;
            else if (colour && code == 48)
                pen.background = *colour;
            break;
        }
        default:
            if (code >= 30 && code <= 37)
                pen.foreground = TerminalColour::palette(code - 30);
            else if (code >= 40 && code <= 47)
                pen.background = TerminalColour::palette(code - 40);
            else if (code >= 90 && code <= 97)
                pen.foreground = TerminalColour::palette(code - 90 + 8);
            else if (code >= 100 && code <= 107)
                pen.background = TerminalColour::palette(code - 100 + 8);
            break;
        }
        i = group - 1;
    }
    m_pen = pen;
}

void Terminal::write(QStringView text, Output &out)
{
    while (!text.isEmpty()) {
        if (!m_held) {
            writeOut(text, out);
            return;
        }
        // The held row takes what fits in it; the rest starts a new row.
        const qsizetype fits = cellEnd(text, qMax<qsizetype>(0, m_rowWidth - m_cursor));
        if (fits == 0) {
            endRow(out);
            continue;
        }
        writeHeld(text.left(fits));
        text = text.mid(fits);
    }
}

// Writes text, line feeds and all, straight out, cutting lines into rows.
void Terminal::writeOut(QStringView text, Output &out)
{
    while (!text.isEmpty()) {
        // Each row is searched for its line feed no further than where it
        // would have to be cut: a long line is scanned once.
        qsizetype cut = text.size();
        for (qsizetype rowStart = m_rowStart - out.text.size(); rowStart + m_rowWidth < text.size();) {
            const qsizetype full = qMax<qsizetype>(rowStart + m_rowWidth, 0);
            const qsizetype from = qMax<qsizetype>(rowStart, 0);
            const qsizetype lineFeed = text.mid(from, full + 1 - from).indexOf(QLatin1Char('\n'));
            if (lineFeed >= 0) {
                rowStart = from + lineFeed + 1;
                continue;
            }
            const qsizetype end = cellEnd(text, full);
            if (end < text.size() && text[end] != QLatin1Char('\n')) {
                cut = end;
                break;
            }
            rowStart = end + 1;
        }
        const QStringView part = text.left(cut);
        out.text.append(part.data(), part.size());
        addRun(out.runs, part.size(), m_pen);
        const qsizetype lastLineFeed = part.lastIndexOf(QLatin1Char('\n'));
        if (lastLineFeed >= 0)
            m_rowStart = out.text.size() - part.size() + lastLineFeed + 1;
        text = text.mid(cut);
        if (!text.isEmpty())
            endRow(out);
    }
}

void Terminal::writeHeld(QStringView text)
{
    const qsizetype size = m_line.size();
    if (m_cursor >= size) {
        if (m_cursor > size) {
            m_line.append(QString(m_cursor - size, QLatin1Char(' ')));
            addRun(m_lineRuns, m_cursor - size, TerminalStyle());
        }
        m_line.append(text.data(), text.size());
        addRun(m_lineRuns, text.size(), m_pen);
        m_cursor = m_line.size();
        return;
    }
    const QStringView over = QStringView(m_line).mid(m_cursor, qMin(text.size(), size - m_cursor));
    qsizetype end = m_cursor + over.size();
    if (!isSimple(text) || !isSimple(over) || (end < size && isMarkAt(m_line, end))) {
        end = m_cursor;
        for (qsizetype cells = countCells(text); cells > 0 && end < size; --cells)
            end = nextCell(m_line, end);
    }
    // Writing what is there already changes nothing: a bar redrawn in place
    // goes out again from its first changed character on.
    const qsizetype limit = std::min({over.size(), m_same - m_cursor, styledFrom(m_lineRuns, m_cursor, m_pen)});
    qsizetype unchanged = 0;
    while (unchanged < limit && over[unchanged] == text[unchanged])
        ++unchanged;
    if (unchanged > 0 && text[unchanged - 1].isHighSurrogate())
        --unchanged;
    m_line.replace(m_cursor, end - m_cursor, text.data(), text.size());
    replaceRuns(m_lineRuns, m_cursor, end - m_cursor, text.size(), m_pen);
    if (unchanged < text.size() || end - m_cursor != text.size())
        m_same = qMin(m_same, m_cursor + unchanged);
    m_cursor += text.size();
}

// The line under way was written straight out; from now on it is held here
// and goes out when it ends or the piece does.
void Terminal::hold(Output &out)
{
    const qsizetype start = out.text.lastIndexOf(QLatin1Char('\n')) + 1;
    m_line = out.text.mid(start);
    m_lineRuns = lastRuns(out.runs, m_line.size());
    chopRuns(out.runs, m_line.size());
    out.text.truncate(start);
    m_cursor = m_line.size();
    m_held = true;
}

bool Terminal::lineIsEmpty(const Output &out) const
{
    if (m_held)
        return m_line.isEmpty() && m_cursor == 0;
    return out.text.isEmpty() || out.text.back() == QLatin1Char('\n');
}

void Terminal::carriageReturn(Output &out)
{
    if (lineIsEmpty(out))
        return;
    if (!m_held)
        hold(out);
    m_cursor = 0;
}

void Terminal::moveBack(qsizetype cells, Output &out)
{
    if (lineIsEmpty(out))
        return;
    if (!m_held)
        hold(out);
    for (; cells > 0 && m_cursor > 0; --cells)
        m_cursor = m_cursor > m_line.size() ? m_cursor - 1 : previousCell(m_line, m_cursor);
}

void Terminal::moveForward(qsizetype cells)
{
    for (; cells > 0 && m_cursor < m_line.size(); --cells)
        m_cursor = nextCell(m_line, m_cursor);
    // It stops at the row's last cell, as at a terminal's right margin.
    m_cursor = qMax(m_cursor, std::min({m_cursor + cells, m_line.size() + maxBlankCells, m_rowWidth - 1}));
}

void Terminal::moveToColumn(qsizetype column, Output &out)
{
    if (!m_held)
        hold(out);
    m_cursor = 0;
    moveForward(column);
}

void Terminal::eraseInLine(quint32 mode, Output &out)
{
    if (mode > 2 || (mode == 0 && !m_held) || lineIsEmpty(out))
        return;
    if (!m_held)
        hold(out);
    const qsizetype size = m_line.size();
    if (mode == 0) {
        if (m_cursor < size) {
            m_line.truncate(m_cursor);
            chopRuns(m_lineRuns, size - m_cursor);
            m_same = qMin(m_same, m_cursor);
        }
        return;
    }
    // The cursor stays in its cell, which is one character wide once blank.
    const qsizetype blanksPastEnd = qMax<qsizetype>(0, m_cursor - size);
    const qsizetype cellsBefore = countCells(QStringView(m_line).left(m_cursor)) + blanksPastEnd;
    if (mode == 1) {
        const qsizetype end = m_cursor < size ? nextCell(m_line, m_cursor) : size;
        const qsizetype blanks = countCells(QStringView(m_line).left(end));
        m_line.replace(0, end, QString(blanks, QLatin1Char(' ')));
        replaceRuns(m_lineRuns, 0, end, blanks, TerminalStyle());
    } else {
        m_line.clear();
        m_lineRuns.clear();
    }
    m_same = 0;
    m_cursor = cellsBefore;
}

void Terminal::endLine(Output &out)
{
    emitLine(out);
    lineFeed(out);
}

// Ends the row under way; the line goes on in the next one.
void Terminal::endRow(Output &out)
{
    if (m_held)
        emitLine(out);
    out.wraps.push_back(out.text.size());
    lineFeed(out);
}

void Terminal::lineFeed(Output &out)
{
    out.text.append(QLatin1Char('\n'));
    addRun(out.runs, 1, m_pen);
    m_line.clear();
    m_lineRuns.clear();
    m_cursor = 0;
    m_held = false;
    m_rowStart = out.text.size();
}

// Hands out the held line: the first line of an output continues the last line
// handed out before, and only what changed of that goes out again.
void Terminal::emitLine(Output &out)
{
    qsizetype from = 0;
    if (out.text.isEmpty()) {
        out.keep = m_same;
        from = m_same;
    }
    out.text.append(m_line.constData() + from, m_line.size() - from);
    addRuns(out.runs, m_lineRuns, from);
}

void Terminal::finish(Output &out)
{
    if (m_held) {
        emitLine(out);
        if (m_line.isEmpty() && m_cursor == 0)
            m_held = false;
        return;
    }
    // A line written straight out and not ended is held from now on: what
    // follows may rewrite it.
    const qsizetype start = out.text.lastIndexOf(QLatin1Char('\n')) + 1;
    if (start < out.text.size()) {
        m_line = out.text.mid(start);
        m_lineRuns = lastRuns(out.runs, m_line.size());
        m_cursor = m_line.size();
        m_held = true;
    }
}
