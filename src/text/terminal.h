#pragma once

#include <QHashFunctions>
#include <QRgb>
#include <QString>
#include <QStringView>
#include <QVector>
#include <QtGlobal>

#include <array>

// A colour as a program writing to a terminal chose it: the terminal's own,
// an entry of its 256-colour palette (the first 16 are the standard and bright
// colours), or an exact one.
class TerminalColour
{
public:
    enum class Kind : quint8 { Default, Palette, Rgb };

    constexpr TerminalColour() = default;
    [[nodiscard]] static constexpr TerminalColour palette(int index)
    {
        return TerminalColour(paletteKind | quint32(index & 0xFF));
    }
    [[nodiscard]] static constexpr TerminalColour rgb(int red, int green, int blue)
    {
        return TerminalColour(rgbKind | quint32(red & 0xFF) << 16 | quint32(green & 0xFF) << 8 | quint32(blue & 0xFF));
    }

    [[nodiscard]] constexpr Kind kind() const
    {
        return (m_bits & rgbKind) ? Kind::Rgb : (m_bits & paletteKind) ? Kind::Palette : Kind::Default;
    }
    [[nodiscard]] constexpr int index() const { return int(m_bits & 0xFF); }              // of a Palette colour
    [[nodiscard]] constexpr QRgb rgb() const { return 0xFF000000 | (m_bits & 0xFFFFFF); } // of an Rgb colour
    [[nodiscard]] constexpr quint32 bits() const { return m_bits; }                       // 26 bits

    friend constexpr bool operator==(TerminalColour a, TerminalColour b) { return a.m_bits == b.m_bits; }
    friend constexpr bool operator!=(TerminalColour a, TerminalColour b) { return a.m_bits != b.m_bits; }

private:
    static constexpr quint32 paletteKind = 1u << 24;
    static constexpr quint32 rgbKind = 1u << 25;

    explicit constexpr TerminalColour(quint32 bits)
        : m_bits(bits)
    { }

    quint32 m_bits = 0;
};

// How a stretch of text is drawn, as the SGR sequences before it asked.
struct TerminalStyle
{
    enum Flag : quint8 { Bold = 1, Faint = 2, Italic = 4, Underline = 8, Inverse = 16 };

    TerminalColour foreground;
    TerminalColour background;
    quint8 flags = 0;

    [[nodiscard]] constexpr bool has(Flag flag) const { return flags & flag; }
    [[nodiscard]] constexpr bool isDefault() const { return key() == 0; }
    // Tells styles apart, and hashes them.
    [[nodiscard]] constexpr quint64 key() const
    {
        return quint64(foreground.bits()) | quint64(background.bits()) << 26 | quint64(flags) << 52;
    }

    friend constexpr bool operator==(const TerminalStyle &a, const TerminalStyle &b) { return a.key() == b.key(); }
    friend constexpr bool operator!=(const TerminalStyle &a, const TerminalStyle &b) { return a.key() != b.key(); }
};

// Qt 5 hashes to uint, Qt 6 to size_t.
using TerminalHash = decltype(qHash(quint64()));
[[nodiscard]] inline TerminalHash qHash(const TerminalStyle &style, TerminalHash seed = 0) noexcept
{
    return qHash(style.key(), seed);
}

// So many characters of text in one style.
struct TerminalRun
{
    qsizetype length = 0;
    TerminalStyle style;
};
Q_DECLARE_TYPEINFO(TerminalRun, Q_MOVABLE_TYPE);

// Turns text written for a terminal (logs of builds, tests, training runs and
// services) into what a terminal would show: plain text without escape
// sequences, and the style of each stretch of it. A carriage return or a
// backspace moves back within the line, and what follows overwrites it cell by
// cell; a line feed ends the line as it stands.
//
// The text comes in pieces, as a file is read and appended to; a sequence or a
// line split between pieces comes out as if it came whole. Between pieces only
// the line not ended yet (with its styles and the cursor in it), the current
// style and an unfinished escape sequence are kept. Each piece's output says
// how much of the last line handed out before stays, so that an append that
// goes on rewriting a progress bar replaces only that line.
//
// Holds no Qt objects that belong to a thread: a reader's worker thread feeds
// it, and the outputs cross to the GUI thread as values. Copying one copies its
// state; a rewritten file starts over with reset().
//
// Controls and sequences:
// - Line feed ends the line; a carriage return right before it does nothing
//   else, so CR LF files show no stray characters. Any unfinished escape
//   sequence or string ends at a line feed, so that a broken one never hides
//   more than the rest of its line.
// - Carriage return and backspace move the cursor (to the line's start, one
//   cell back). So do CSI G and ` (to a column), C and a (forward), D (back).
//   CSI K erases to the end of the line, 1 K to the cursor, 2 K all of it. A
//   move past the end of the line leaves blank cells that become spaces when
//   something is written after them.
// - A cell is one character with the combining marks after it; a wide
//   character takes one cell.
// - SGR (CSI ... m) sets colours and flags; every other CSI sequence, OSC,
//   DCS, SOS, PM and APC strings (ended by BEL or ST) and two-character
//   escapes are dropped, as are BEL, SO and SI (character set shifts).
// - Tab stays a tab. Any other C0 control and DEL show as their Unicode
//   control pictures (U+2400...), so that nothing in the file disappears
//   without a trace.
// - C1 characters (U+0080-U+009F), U+009B included, are characters, not
//   controls: programs write 7-bit escapes, while C1 code points in UTF-8 text
//   come from Windows-1252 text converted as Latin-1, where U+009B was a
//   closing angle quote, and taking it for CSI would swallow what follows.
//
// Rows: a line longer than the row width is cut into rows of that many UTF-16
// characters (a character with its combining marks, or a surrogate pair, is
// never cut), as a terminal wraps a line at its right margin: a carriage
// return goes back to the start of the row it is in, and a line that goes on
// in a later piece goes on in its last row. The line feed that ends a row is
// in the text like any other, and listed in wraps.
class Terminal
{
public:
    // Wide enough that a text shows as it is unless it has lines far longer
    // than anyone reads, narrow enough that the editor lays out and paints a
    // screenful of full rows in tens of milliseconds even without wrapping.
    static constexpr qsizetype defaultRowWidth = 4096;

    struct Output
    {
        // How many characters of the last line handed out before stay; the
        // rest of that line gives way to the start of text. It is that line's
        // whole length when text simply follows it, 0 when it ended. A line
        // here is a row.
        qsizetype keep = 0;
        QString text;
        // Consecutive runs that cover text exactly; neighbours differ in style.
        QVector<TerminalRun> runs;
        // Where text holds a line feed that only ends a row: the line goes on
        // in the next row. In ascending order.
        QVector<qsizetype> wraps;

        // Adds the output that followed this one, as one output of both.
        void append(const Output &next);
        // Splits off the text from position on, which must follow a line
        // end: what is split off follows what is left, keeping nothing.
        [[nodiscard]] Output takeFrom(qsizetype position);
    };

    explicit Terminal(qsizetype rowWidth = defaultRowWidth)
        : m_rowWidth(qMax<qsizetype>(rowWidth, 1))
    { }

    // What the text, following all text fed before, changes.
    [[nodiscard]] Output feed(QStringView text);
    // The same; plain text (no controls but tab and line feed, no line longer
    // than a row) is shared, not copied.
    [[nodiscard]] Output feed(const QString &text);

    void reset() { *this = Terminal(m_rowWidth); }

private:
    enum class State : quint8 { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };

    static constexpr int maxParameters = 32;

    // An escape sequence under way.
    struct Sequence
    {
        State state = State::Ground;
        bool privateMarker = false; // like ? in CSI ? 25 l
        bool ignored = false;       // intermediates, misplaced markers, too many parameters
        bool colonBefore = false;   // the parameter under way is a sub-parameter
        bool hasParameterBytes = false;
        int count = 0;
        quint32 colons = 0; // bit i: parameter i came after a colon
        quint32 value = 0;
        std::array<quint32, maxParameters> parameters {};

        [[nodiscard]] bool isSubParameter(int i) const { return colons >> i & 1; }
        void begin()
        {
            state = State::Csi;
            privateMarker = ignored = colonBefore = hasParameterBytes = false;
            count = 0;
            colons = value = 0;
        }
    };

    void process(QStringView text, Output &out);
    [[nodiscard]] qsizetype parseSequence(QStringView text, qsizetype from, Output &out);
    void pushParameter();
    void dispatch(char16_t final, Output &out);
    void selectGraphicRendition();

    void write(QStringView text, Output &out);
    void writeOut(QStringView text, Output &out);
    void writeHeld(QStringView text);
    void hold(Output &out);
    [[nodiscard]] bool lineIsEmpty(const Output &out) const;
    void carriageReturn(Output &out);
    void moveBack(qsizetype cells, Output &out);
    void moveForward(qsizetype cells);
    void moveToColumn(qsizetype column, Output &out);
    void eraseInLine(quint32 mode, Output &out);
    void endLine(Output &out);
    void endRow(Output &out);
    void lineFeed(Output &out);
    void emitLine(Output &out);
    void finish(Output &out);

    qsizetype m_rowWidth;
    TerminalStyle m_pen;
    Sequence m_sequence;
    QChar m_highSurrogate; // the last of a piece, waiting for its other half

    // The line not ended yet, when it is held here rather than written
    // straight out: once it was handed out or is being overwritten.
    bool m_held = false;
    QString m_line;
    QVector<TerminalRun> m_lineRuns;
    qsizetype m_cursor = 0;   // in m_line; past its end by the blank cells written over next
    qsizetype m_same = 0;     // the start of the held line is still as handed out, this far
    qsizetype m_rowStart = 0; // in the output, of the row written straight out
};
