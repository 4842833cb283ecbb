/*
 * Tests a decoder that turns raw program output, with carriage returns, backspaces, cursor moves
 * and escape sequences, into outputs that each say how much of the last shown line to keep, what
 * text to add, which added line feeds only end a row, and which style each run of the new text
 * has. Tests also cover the palette that turns those styles into readable colours and text
 * formats. Screen replays outputs as a view would, checks each output's rules and renders the
 * result as markup. checkDecoding requires the same markup however the input is cut into feeds or
 * joined with Output::append.
 */
#include "text/terminal.h"
#include "text/terminalpalette.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTest>
#include <QTextCharFormat>

namespace {

// A line feed that only ends a row, in markup.
constexpr char16_t rowEnd = u'\u21b5';

// What a view that applies every output in turn shows: one style per character.
class Screen
{
public:
    // Cuts the text after the last line feed down to out.keep characters, records the output's row
    // ends at their place in the whole text, then appends the text and one style per character
    // from the runs. A broken rule is stored in m_fault rather than asserted, so markup() reports
    // it. Example: with "log\n50%" shown, keep 3 and text " more", lineStart is 4, the text is cut
    // to "log\n50%" and becomes "log\n50% more".
    void apply(const Terminal::Output &out)
    {
        // lastIndexOf gives -1 when there is no line feed, so lineStart is then 0 and the whole
        // text is the last line.
        const qsizetype lineStart = m_text.lastIndexOf(QLatin1Char('\n')) + 1;
        // An output may only rewrite the last line: keep has to lie between 0 and that line's
        // length.
        if (out.keep < 0 || out.keep > m_text.size() - lineStart)
            m_fault = QStringLiteral("keeps %1 of a last line of %2").arg(out.keep).arg(m_text.size() - lineStart);
        m_text.truncate(lineStart + out.keep);
        // Drops the styles of the cut characters, so there is still exactly one style per
        // character of m_text.
        m_styles.resize(m_text.size());
        for (qsizetype i = 0; i < out.wraps.size(); ++i) {
            const qsizetype wrap = out.wraps.at(i);
            if (wrap < 0 || wrap >= out.text.size() || out.text.at(wrap) != QLatin1Char('\n')
                || (i > 0 && out.wraps.at(i - 1) >= wrap))
                m_fault = QStringLiteral("a row ends at %1, not at a line feed").arg(wrap);
            else
                m_rowEnds.insert(m_text.size() + wrap);
        }
        m_text += out.text;
        qsizetype covered = 0;
        // Runs must be non-empty and no two neighbours may share a style. Together they must cover
        // the new text exactly; for example, "red plain" in two styles needs runs of 3 and 6.
        for (qsizetype i = 0; i < out.runs.size(); ++i) {
            const TerminalRun &run = out.runs.at(i);
            if (run.length <= 0 || (i > 0 && out.runs.at(i - 1).style == run.style))
                m_fault = QStringLiteral("runs are not minimal");
            // Appends run.length copies of the run's style at the end, after the styles that the
            // keep left.
            m_styles.insert(m_styles.size(), run.length, run.style);
            covered += run.length;
        }
        if (covered != out.text.size())
            m_fault = QStringLiteral("runs cover %1 of %2 characters").arg(covered).arg(out.text.size());
    }

    // The text with each run of a style tagged, like {fg=1 bold}red{}plain,
    // and the line feeds that end a row as \u21b5.
    [[nodiscard]] QString markup() const
    {
        // Opens a tag at the first character and wherever the style changes, so even text in the
        // default style starts with "{}".
        QString markup;
        for (qsizetype i = 0; i < m_text.size(); ++i) {
            if (i == 0 || m_styles.at(i) != m_styles.at(i - 1))
                markup += QLatin1Char('{') + describe(m_styles.at(i)) + QLatin1Char('}');
            // A line feed that only ends a row is written as rowEnd, so rows can be told apart
            // from real line ends.
            markup += m_rowEnds.contains(i) ? QChar(rowEnd) : m_text.at(i);
        }
        // On any fault, the fault message is returned instead of the markup, so the comparison
        // shows what went wrong.
        return m_fault.isEmpty() ? markup : m_fault;
    }

    [[nodiscard]] const QString &text() const { return m_text; }

private:
    // Lists the foreground, then the background, then the flags in a fixed order, joined by
    // spaces; the default style gives an empty string. A palette colour shows as its index and an
    // exact one as #rrggbb, so rgb(10, 20, 30) becomes "fg=#0a141e". Colours of any other kind add
    // no word.
    static QString describe(const TerminalStyle &style)
    {
        QStringList words;
        const auto colour = [&words](const char *name, TerminalColour colour) {
            if (colour.kind() == TerminalColour::Kind::Palette)
                words << QLatin1String(name) + QString::number(colour.index());
            else if (colour.kind() == TerminalColour::Kind::Rgb)
                words << QLatin1String(name) + QColor(colour.rgb()).name();
        };
        colour("fg=", style.foreground);
        colour("bg=", style.background);
        // This order is the order the expected strings use, such as "{fg=1 bold underline}".
        const std::pair<TerminalStyle::Flag, const char *> flags[] = {{TerminalStyle::Bold, "bold"},
                                                                      {TerminalStyle::Faint, "faint"},
                                                                      {TerminalStyle::Italic, "italic"},
                                                                      {TerminalStyle::Underline, "underline"},
                                                                      {TerminalStyle::Inverse, "inverse"}};
        for (const auto &[flag, name] : flags) {
            if (style.has(flag))
                words << QLatin1String(name);
        }
        return words.join(QLatin1Char(' '));
    }

    // Everything shown so far, with line feeds both real and row-ending.
    QString m_text;
    // Runs parallel to m_text: one style per character.
    QVector<TerminalStyle> m_styles;
    QSet<qsizetype> m_rowEnds; // in m_text; only ever at its end, where a later keep may take them back
    // The last broken rule seen, or empty while every output applied was well formed.
    QString m_fault;
};

// The markup Screen gives for a hand-written one, where text before the first
// tag is in the default style.
QString canonical(const QString &markup)
{
    // Puts hand-written markup into the form Screen produces. The last tag read holds until the
    // next character; a tag is written only before the first character or where the tag changes.
    // Repeated tags and tags with no text after them therefore vanish, and text before any tag
    // gets "{}" because tag starts out empty. Example: "a{}b{fg=1}{fg=2}c" becomes "{}ab{fg=2}c".
    QString result;
    QString tag;
    QString previous;
    for (qsizetype i = 0; i < markup.size(); ++i) {
        if (markup.at(i) == QLatin1Char('{')) {
            const qsizetype end = markup.indexOf(QLatin1Char('}'), i);
            tag = markup.mid(i + 1, end - i - 1);
            i = end;
            continue;
        }
        if (result.isEmpty() || tag != previous)
            result += QLatin1Char('{') + tag + QLatin1Char('}');
        previous = tag;
        result += markup.at(i);
    }
    return result;
}

// Feeds each piece, in order, to one fresh terminal of the given row width, and applies every
// output to one Screen.
QString shown(const QStringList &pieces, qsizetype rowWidth = Terminal::defaultRowWidth)
{
    Terminal terminal(rowWidth);
    Screen screen;
    for (const QString &piece : pieces)
        screen.apply(terminal.feed(piece));
    return screen.markup();
}

// Fed whole, in any two pieces, one character at a time, or with the outputs
// put together with Output::append: the same shows.
void checkDecoding(const QString &input, const QString &expected, qsizetype rowWidth = Terminal::defaultRowWidth)
{
    // Compares the markup from one whole feed with the expected markup after putting the latter
    // into canonical form.
    const QString whole = shown({input}, rowWidth);
    QCOMPARE(whole, canonical(expected));
    for (qsizetype split = 0; split <= input.size(); ++split) {
        // The split runs from 0 to the full size, so one side may be empty. The empty piece in the
        // middle checks that an empty feed changes nothing.
        const QString two = shown({input.left(split), QString(), input.mid(split)}, rowWidth);
        QVERIFY2(two == whole, qPrintable(QStringLiteral("split at %1: %2").arg(split).arg(two)));

        Terminal terminal(rowWidth);
        // Joins the outputs of two consecutive feeds with append and applies them as one; the
        // result must match the whole feed.
        Terminal::Output joined = terminal.feed(QStringView(input).left(split));
        joined.append(terminal.feed(QStringView(input).mid(split)));
        Screen screen;
        screen.apply(joined);
        QVERIFY2(screen.markup() == whole,
                 qPrintable(QStringLiteral("appended at %1: %2").arg(split).arg(screen.markup())));
    }
    Terminal terminal(rowWidth);
    Screen screen;
    // Feeds one UTF-16 unit at a time, so every escape sequence and surrogate pair is split at
    // every point.
    for (qsizetype i = 0; i < input.size(); ++i)
        screen.apply(terminal.feed(QStringView(input).mid(i, 1)));
    QCOMPARE(screen.markup(), whole);
}

// Builds a style that differs from the default only in its foreground.
TerminalStyle foreground(TerminalColour colour)
{
    TerminalStyle style;
    style.foreground = colour;
    return style;
}

} // namespace

// The slots cover decoding first (line rewrites, escape sequences, incremental outputs, rows,
// sharing and copies), then the palette and the text formats.
class TestTerminal : public QObject
{
    Q_OBJECT

private slots:
    void carriageReturns_data();
    void carriageReturns();
    void escapeSequences_data();
    void escapeSequences();
    void controlsAnywhereInLongerText();
    void appendsChangeOnlyTheLastLine_data();
    void appendsChangeOnlyTheLastLine();
    void progressBarStaysOneLine();
    void longLinesComeInRows_data();
    void longLinesComeInRows();
    void aLongLineIsHandedOutOnce();
    void cursorMovesStayNearTheLine();
    void plainTextIsShared();
    void copiesCarryOnAndResetForgets();

    void paletteIsReadable_data();
    void paletteIsReadable();
    void coloursAsAsked();
    void formats();
};

// Each row pairs an input with the markup it must show. In "shorter frame leaves the rest", the
// return goes to column 0 and "XY" overwrites only "ab", so "cdef" stays. A backspace past the
// start stops at column 0, so "ab\b\b\bc" shows "cb".
void TestTerminal::carriageReturns_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("progress frames") << QStringLiteral("0%  [    ]\r50% [##  ]\r100%") << QStringLiteral("100%[##  ]");
    QTest::newRow("frames then a line end")
        << QStringLiteral("epoch 1 10%\repoch 1 55%\repoch 1 100%\nnext\n") << QStringLiteral("epoch 1 100%\nnext\n");
    QTest::newRow("shorter frame leaves the rest") << QStringLiteral("abcdef\rXY\n") << QStringLiteral("XYcdef\n");
    QTest::newRow("return at the very end") << QStringLiteral("abc\r") << QStringLiteral("abc");
    QTest::newRow("return before the last character") << QStringLiteral("abc\rX") << QStringLiteral("Xbc");
    QTest::newRow("return at a line start") << QStringLiteral("one\n\rtwo\n") << QStringLiteral("one\ntwo\n");
    QTest::newRow("crlf") << QStringLiteral("one\r\ntwo\r\n\r\n") << QStringLiteral("one\ntwo\n\n");
    QTest::newRow("return then crlf") << QStringLiteral("abc\rX\r\n") << QStringLiteral("Xbc\n");
    QTest::newRow("returns between lines") << QStringLiteral("a\nb1\rb2\rb3\nc\n") << QStringLiteral("a\nb3\nc\n");
    QTest::newRow("backspace") << QStringLiteral("abc\b\bXY\n") << QStringLiteral("aXY\n");
    QTest::newRow("backspace past the start") << QStringLiteral("ab\b\b\bc") << QStringLiteral("cb");
    QTest::newRow("backspace at the end") << QStringLiteral("abc\b") << QStringLiteral("abc");
    QTest::newRow("backspace on an empty line") << QStringLiteral("x\n\bab") << QStringLiteral("x\nab");
    // A surrogate pair and a combining mark each count as one character for backspace, overwrite
    // and return.
    QTest::newRow("backspace over a pair") << QStringLiteral("a\U0001F600\bb") << QStringLiteral("ab");
    QTest::newRow("overwriting a pair") << QStringLiteral("\U0001F600x\rab") << QStringLiteral("ab");
    QTest::newRow("a pair overwriting") << QStringLiteral("abc\r\U0001F600") << QStringLiteral("\U0001F600bc");
    QTest::newRow("a mark stays with its letter") << QStringLiteral("e\u0301x\rE") << QStringLiteral("Ex");
    QTest::newRow("a mark after an overwrite") << QStringLiteral("abc\rx\u0301") << QStringLiteral("x\u0301bc");
    QTest::newRow("erase to the end") << QStringLiteral("abcdef\r\033[KXY\n") << QStringLiteral("XY\n");
    QTest::newRow("erase the line, then return") << QStringLiteral("abcdef\033[2K\rXY\n") << QStringLiteral("XY\n");
    // 2K blanks the whole line but leaves the cursor at column 6, so XY lands after six spaces.
    QTest::newRow("erase the line, keep the column")
        << QStringLiteral("abcdef\033[2KXY\n") << QStringLiteral("      XY\n");
    // The cursor starts at 6 after "abcdef", and two backspaces move it to 4. 1K blanks columns 0
    // to 4, then Z is written at 4, giving "    Zf".
    QTest::newRow("erase to the cursor") << QStringLiteral("abcdef\b\b\033[1KZ\n") << QStringLiteral("    Zf\n");
    QTest::newRow("erase at the end of the line") << QStringLiteral("ab\033[K\n") << QStringLiteral("ab\n");
    QTest::newRow("to a column") << QStringLiteral("abcdef\033[3GX\n") << QStringLiteral("abXdef\n");
    QTest::newRow("to the first column") << QStringLiteral("abc\033[GX\n") << QStringLiteral("Xbc\n");
    // 3D moves from 6 to 3, where X overwrites d; the cursor is then at 4, C moves it to 5, and Y
    // overwrites f.
    QTest::newRow("back and forward") << QStringLiteral("abcdef\033[3DX\033[CY\n") << QStringLiteral("abcXeY\n");
    QTest::newRow("forward past the end") << QStringLiteral("ab\033[3CX\n") << QStringLiteral("ab   X\n");
    QTest::newRow("colour in a rewritten line") << QStringLiteral("red\r\033[31mR") << QStringLiteral("{fg=1}R{}ed");
    // The backspace cuts off the unfinished "\033[3" and still acts: the cursor goes from 2 to 1,
    // and Z overwrites b.
    QTest::newRow("a control ends a sequence") << QStringLiteral("ab\033[3\bZ") << QStringLiteral("aZ");
}

void TestTerminal::carriageReturns()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    checkDecoding(input, expected);
}

// Parameters 30-37 and 40-47 pick palette entries 0-7, and 90-97 and 100-107 pick 8-15, so 92
// gives fg=10 and 101 gives bg=9. 38 and 48 take either 5 and an index or 2 and red, green and
// blue, with semicolons or colons. Out-of-range or cut-short colours are ignored, while the other
// parameters of the list still apply.
void TestTerminal::escapeSequences_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("16 colours") << QStringLiteral("\033[31mred\033[0m plain") << QStringLiteral("{fg=1}red{} plain");
    QTest::newRow("backgrounds") << QStringLiteral("\033[42mgreen\033[49m plain")
                                 << QStringLiteral("{bg=2}green{} plain");
    QTest::newRow("bright colours") << QStringLiteral("\033[92mok\033[101mbad")
                                    << QStringLiteral("{fg=10}ok{fg=10 bg=9}bad");
    QTest::newRow("256 colours") << QStringLiteral("\033[38;5;208ma\033[48;5;17mb\033[38;5;3mc")
                                 << QStringLiteral("{fg=208}a{fg=208 bg=17}b{fg=3 bg=17}c");
    QTest::newRow("24-bit colours") << QStringLiteral("\033[38;2;10;20;30ma\033[48;2;1;2;3mb")
                                    << QStringLiteral("{fg=#0a141e}a{fg=#0a141e bg=#010203}b");
    // In the colon form, an empty slot may stand before red, green and blue, as in
    // "38:2::10:20:30".
    QTest::newRow("colon forms") << QStringLiteral("\033[38:2::10:20:30ma\033[38:2:1:2:3mb\033[38:5:200mc\033[48:5:4md")
                                 << QStringLiteral("{fg=#0a141e}a{fg=#010203}b{fg=200}c{fg=200 bg=4}d");
    QTest::newRow("colon form with a colour space")
        << QStringLiteral("\033[48:2:0:9:8:7mx") << QStringLiteral("{bg=#090807}x");
    QTest::newRow("flags") << QStringLiteral("\033[1;2;3;4;7mx")
                           << QStringLiteral("{bold faint italic underline inverse}x");
    QTest::newRow("flags reset one by one")
        << QStringLiteral("\033[1;2;3;4;7ma\033[22mb\033[23mc\033[24md\033[27me")
        << QStringLiteral("{bold faint italic underline inverse}a{italic underline inverse}b{underline inverse}c"
                          "{inverse}d{}e");
    QTest::newRow("empty resets") << QStringLiteral("\033[1;31ma\033[mb") << QStringLiteral("{fg=1 bold}a{}b");
    QTest::newRow("reset within a list") << QStringLiteral("\033[1;31;0;4mx") << QStringLiteral("{underline}x");
    QTest::newRow("empty parameters are 0") << QStringLiteral("\033[1;;4mx") << QStringLiteral("{underline}x");
    QTest::newRow("default colours") << QStringLiteral("\033[31;42ma\033[39mb\033[49mc")
                                     << QStringLiteral("{fg=1 bg=2}a{bg=2}b{}c");
    QTest::newRow("colour over line ends")
        << QStringLiteral("\033[32mone\ntwo\033[0m\nthree") << QStringLiteral("{fg=2}one\ntwo{}\nthree");
    QTest::newRow("colour over a rewritten line")
        << QStringLiteral("\033[33mab\ncd\rx\n") << QStringLiteral("{fg=3}ab\nxd\n");
    QTest::newRow("256 colours among flags")
        << QStringLiteral("\033[1;38;5;9;4mx") << QStringLiteral("{fg=9 bold underline}x");
    QTest::newRow("24-bit among flags") << QStringLiteral("\033[4;38;2;1;2;3;7mx")
                                        << QStringLiteral("{fg=#010203 underline inverse}x");
    // 58 takes its colour parameters, which change nothing shown; the 4 after "58;2;1;2;3" still
    // sets underline.
    QTest::newRow("underline colours are read and let go")
        << QStringLiteral("\033[58;2;1;2;3;4mx\033[58:5:3my") << QStringLiteral("{underline}xy");
    QTest::newRow("curly underline, then none")
        << QStringLiteral("\033[4:3ma\033[4:0mb") << QStringLiteral("{underline}a{}b");
    // Index 300 is dropped without losing the earlier fg=1 or the bold that follows.
    QTest::newRow("palette index out of range")
        << QStringLiteral("\033[31m\033[38;5;300;1mx") << QStringLiteral("{fg=1 bold}x");
    QTest::newRow("24-bit value out of range") << QStringLiteral("\033[38;2;1;256;3mx") << QStringLiteral("x");
    QTest::newRow("extended colour cut short") << QStringLiteral("\033[38;5mx\033[48;2;1;2mx") << QStringLiteral("xx");
    QTest::newRow("key settings are not colours") << QStringLiteral("\033[>4;2mx\033[?1mx") << QStringLiteral("xx");
    QTest::newRow("title ended by BEL") << QStringLiteral("\033]0;title\aabc") << QStringLiteral("abc");
    QTest::newRow("title ended by ST") << QStringLiteral("\033]2;title\033\\abc") << QStringLiteral("abc");
    QTest::newRow("hyperlink") << QStringLiteral("\033]8;;https://example.org/a?b=c\033\\link\033]8;;\033\\ after")
                               << QStringLiteral("link after");
    QTest::newRow("hyperlink in colour") << QStringLiteral("\033[34m\033]8;id=1;https://x.y\alink\033]8;;\a\033[0m.")
                                         << QStringLiteral("{fg=4}link{}.");
    QTest::newRow("cursor up, hidden, shown") << QStringLiteral("a\033[2A\033[?25lb\033[?25h") << QStringLiteral("ab");
    QTest::newRow("clear screen, home") << QStringLiteral("\033[2J\033[Hx\033[1;1H") << QStringLiteral("x");
    QTest::newRow("erase after a colour")
        << QStringLiteral("\033[01;31m\033[Kmatch\033[m\033[K\n") << QStringLiteral("{fg=1 bold}match{}\n");
    QTest::newRow("device control string") << QStringLiteral("\033Pq#0;2;0;0;0#0~~\033\\x") << QStringLiteral("x");
    QTest::newRow("APC, PM, SOS") << QStringLiteral("\033_Gf=24;AAAA\033\\a\033^pm\033\\b\033Xsos\033\\c")
                                  << QStringLiteral("abc");
    QTest::newRow("two-character escapes")
        << QStringLiteral("\033(Bx\033=y\0337z\0338\033)0\033c") << QStringLiteral("xyz");
    QTest::newRow("BEL, SO, SI") << QStringLiteral("a\ab\016c\017d") << QStringLiteral("abcd");
    // The line feed cuts off the unfinished sequence and is still shown as a line end.
    QTest::newRow("unfinished CSI ends at the line end") << QStringLiteral("\033[31\nabc") << QStringLiteral("\nabc");
    QTest::newRow("unfinished title ends at the line end")
        << QStringLiteral("\033]0;title\nabc") << QStringLiteral("\nabc");
    QTest::newRow("string ended by another escape") << QStringLiteral("\033]0;t\033[31mx") << QStringLiteral("{fg=1}x");
    QTest::newRow("escape before a letter from far") << QStringLiteral("\033\u00e9!") << QStringLiteral("\u00e9!");
    QTest::newRow("escape twice") << QStringLiteral("\033\033[31mx") << QStringLiteral("{fg=1}x");
    // A character from the C1 range, such as U+009B, is shown as text and not read as a sequence
    // start.
    QTest::newRow("C1 is a character") << QStringLiteral("\u009b31mx\u0093") << QStringLiteral("\u009b31mx\u0093");
    // Controls that are not acted on show as their Control Pictures symbol (0x01 as U+2401, DEL as
    // U+2421, NUL as U+2400); tab stays a tab.
    QTest::newRow("controls show as pictures")
        << QStringLiteral("a\001b\177\t\013") + QChar(0) << QStringLiteral("a\u2401b\u2421\t\u240b\u2400");
    // With 40 parameters before 31, the whole list is dropped, so x stays in the default style.
    QTest::newRow("too many parameters") << QStringLiteral("\033[") + QStringLiteral("1;").repeated(40)
            + QStringLiteral("31mx") << QStringLiteral("x");
    // The number that is too large changes nothing, and the 31 after it still applies.
    QTest::newRow("huge parameter") << QStringLiteral("\033[99999999999999999999;31mx") << QStringLiteral("{fg=1}x");
}

void TestTerminal::escapeSequences()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    checkDecoding(input, expected);
}

// Puts each kind of control at every position of a text holding characters from far outside ASCII.
// Positions inside a surrogate pair are skipped.
void TestTerminal::controlsAnywhereInLongerText()
{
    // Plain text is scanned several characters at a time; characters whose
    // bytes look like controls must not count as controls.
    const QString plain
        = QStringLiteral("ab \u00e9\u4e2d \U0001F600 \u1b1b\u0d0a\uff7f\u7f00\u0a0d text 0123456789 end");
    for (qsizetype at = 0; at <= plain.size(); ++at) {
        if (at > 0 && plain.at(at - 1).isHighSurrogate())
            continue;
        const QString before = plain.left(at);
        const QString after = plain.mid(at);
        checkDecoding(before + QChar(1) + after, before + QChar(0x2401) + after);
        checkDecoding(before + QChar(0x7F) + after, before + QChar(0x2421) + after);
        checkDecoding(before + QStringLiteral("\033[31m") + after, before + QStringLiteral("{fg=1}") + after);
        // The return sends later text back over "x": with a non-empty before, it overwrites x;
        // when before is empty, x remains.
        checkDecoding(QStringLiteral("x\r") + before + QLatin1Char('\n') + after,
                      (at == 0 ? QStringLiteral("x") : before) + QLatin1Char('\n') + after);
        // A failed check inside checkDecoding returns only from that helper, so the failure is
        // caught here to stop the loop and name the position.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("with the control at %1").arg(at)));
    }
}

// After before is fed, after must give exactly keep characters of the last line left in place and
// text to replace the rest. In "a bar goes on from what changed", the first 10 characters, "epoch
// 1  1", are unchanged, so keep is 10 and "1% |#  |" is sent. The same characters in a new style,
// as in the bold "10%", are sent again.
void TestTerminal::appendsChangeOnlyTheLastLine_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<qsizetype>("keep");
    QTest::addColumn<QString>("text");

    QTest::newRow("text follows") << QStringLiteral("log\n50%") << QStringLiteral(" more") << qsizetype(3)
                                  << QStringLiteral(" more");
    QTest::newRow("a bar goes on") << QStringLiteral("log\n 0% [    ]") << QStringLiteral("\r50% [##  ]")
                                   << qsizetype(0) << QStringLiteral("50% [##  ]");
    QTest::newRow("a bar goes on from what changed")
        << QStringLiteral("epoch 1  10% |#  |") << QStringLiteral("\repoch 1  11% |#  |") << qsizetype(10)
        << QStringLiteral("1% |#  |");
    QTest::newRow("the same text in another colour")
        << QStringLiteral("epoch 1  10%") << QStringLiteral("\repoch 1  \033[1m10%") << qsizetype(9)
        << QStringLiteral("10%");
    QTest::newRow("a bar goes on in colour")
        << QStringLiteral("log\n\033[32m 0%\033[0m") << QStringLiteral("\r\033[32m50%\033[0m") << qsizetype(0)
        << QStringLiteral("50%");
    QTest::newRow("backspace") << QStringLiteral("abc") << QStringLiteral("\bX") << qsizetype(2) << QStringLiteral("X");
    QTest::newRow("return, then line feed")
        << QStringLiteral("abc\r") << QStringLiteral("\ndef") << qsizetype(3) << QStringLiteral("\ndef");
    QTest::newRow("after a whole line") << QStringLiteral("a\n") << QStringLiteral("b") << qsizetype(0)
                                        << QStringLiteral("b");
    QTest::newRow("back, then further back")
        << QStringLiteral("log\nabcdef") << QStringLiteral("\b\bX\r\033[KZ") << qsizetype(0) << QStringLiteral("Z");
    QTest::newRow("erased") << QStringLiteral("log\nabcdef") << QStringLiteral("\r\033[K") << qsizetype(0) << QString();
    QTest::newRow("only a colour") << QStringLiteral("abc") << QStringLiteral("\033[31m") << qsizetype(3) << QString();
    QTest::newRow("sequence split") << QStringLiteral("abc\033[3") << QStringLiteral("1mx") << qsizetype(3)
                                    << QStringLiteral("x");
    QTest::newRow("string split") << QStringLiteral("abc\033]0;ti") << QStringLiteral("tle\ax") << qsizetype(3)
                                  << QStringLiteral("x");
    // A lone high surrogate at the end of a feed is held back, so the first feed shows "ab", and
    // the second keeps those 2 and sends the whole pair.
    QTest::newRow("pair split") << QStringLiteral("ab") + QChar(0xD83D) << QString(QChar(0xDE00)) << qsizetype(2)
                                << QStringLiteral("\U0001F600");
    // Full rows of the long line are settled, so only the part of the last row is kept, which is
    // 100000 mod the row width.
    QTest::newRow("a long line is not sent again")
        << QString(100000, QLatin1Char('x')) << QStringLiteral("y") << qsizetype(100000 % Terminal::defaultRowWidth)
        << QStringLiteral("y");
    QTest::newRow("rewritten, then new lines")
        << QStringLiteral("a\r") << QStringLiteral("b\nc\rd") << qsizetype(0) << QStringLiteral("b\nd");
}

// Checks the second output's keep and text, then that applying it shows the same as one feed of
// both strings.
void TestTerminal::appendsChangeOnlyTheLastLine()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(qsizetype, keep);
    QFETCH(QString, text);

    Terminal terminal;
    Screen screen;
    screen.apply(terminal.feed(before));
    const Terminal::Output out = terminal.feed(after);
    QCOMPARE(out.keep, keep);
    QCOMPARE(out.text, text);
    screen.apply(out);
    QCOMPARE(screen.markup(), shown({before + after}));

    // The outputs of the append in two pieces, put together, say the same.
    for (qsizetype split = 0; split <= after.size(); ++split) {
        Terminal again;
        (void)again.feed(before);
        Terminal::Output joined = again.feed(after.left(split));
        joined.append(again.feed(after.mid(split)));
        QCOMPARE(joined.keep, keep);
        QCOMPARE(joined.text, text);
    }
}

// 100000 frames, each starting with a return, are fed in batches every 997 steps plus the last
// one. No output may be wider than a frame or hold a line feed, so redrawn frames never pile up as
// lines. Example: step 99999 gives done = 99999 * 20 / 99999 = 20 and "100%".
void TestTerminal::progressBarStaysOneLine()
{
    // An hour of a bar redrawn in place, handed over as it is written.
    const auto frame = [](int step) {
        const int done = step * 20 / 99999;
        return QStringLiteral("\rtraining %1% |%2%3| %4/99999")
            .arg(step * 100 / 99999, 3)
            .arg(QString(done, QLatin1Char('#')), QString(20 - done, QLatin1Char(' ')))
            .arg(step, 5);
    };
    // The frame's width without its leading return.
    const qsizetype width = frame(0).size() - 1;
    Terminal terminal;
    Screen screen;
    QString all;
    QString piece;
    for (int step = 0; step < 100000; ++step) {
        piece += frame(step);
        if (step % 997 == 0 || step == 99999) {
            const Terminal::Output out = terminal.feed(piece);
            QVERIFY(out.text.size() <= width);
            QVERIFY(!out.text.contains(QLatin1Char('\n')));
            screen.apply(out);
            all += piece;
            piece.clear();
        }
    }
    QCOMPARE(screen.text(), frame(99999).mid(1));

    Terminal whole;
    // Feeding every frame at once must also leave only the last frame.
    QCOMPARE(whole.feed(all).text, frame(99999).mid(1));
}

// Rows are 4 wide. "abcdef\rX" wraps after "abcd"; the return goes to the start of the second row,
// and X overwrites e. After exactly 4 characters, "abcd\rX" has not wrapped yet, so the return
// stays in the first row.
void TestTerminal::longLinesComeInRows_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // \u21b5 ends a row, in rows of 4

    QTest::newRow("cut into rows") << QStringLiteral("abcdefghij") << QStringLiteral("abcd\u21b5efgh\u21b5ij");
    QTest::newRow("lines as wide as a row") << QStringLiteral("abcd\nefgh\n") << QStringLiteral("abcd\nefgh\n");
    QTest::newRow("a row, then a line end") << QStringLiteral("abcdefgh\nij") << QStringLiteral("abcd\u21b5efgh\nij");
    QTest::newRow("a return goes to the row's start") << QStringLiteral("abcdef\rX") << QStringLiteral("abcd\u21b5Xf");
    QTest::newRow("a return at a full row's end") << QStringLiteral("abcd\rX") << QStringLiteral("Xbcd");
    QTest::newRow("backspace stays in the row") << QStringLiteral("abcde\b\bX") << QStringLiteral("abcd\u21b5X");
    QTest::newRow("a rewritten line grows into rows")
        << QStringLiteral("x\rabcdefghij") << QStringLiteral("abcd\u21b5efgh\u21b5ij");
    QTest::newRow("erasing erases the row") << QStringLiteral("abcdef\r\033[K\n") << QStringLiteral("abcd\u21b5\n");
    // The move stops at the last column, 3, so X lands there after one space.
    QTest::newRow("forward stops at the margin") << QStringLiteral("ab\033[9CX") << QStringLiteral("ab X");
    QTest::newRow("a mark stays with its letter")
        << QStringLiteral("abcde\u0301f") << QStringLiteral("abcd\u21b5e\u0301f");
    QTest::newRow("a mark at the margin joins the row")
        << QStringLiteral("abcd\u0301e") << QStringLiteral("abcd\u0301\u21b5e");
    QTest::newRow("a pair is never cut") << QStringLiteral("abc\U0001F600d") << QStringLiteral("abc\U0001F600\u21b5d");
    QTest::newRow("colour goes on in the next row")
        << QStringLiteral("ab\033[31mcdef\033[0mg") << QStringLiteral("ab{fg=1}cd\u21b5ef{}g");
    QTest::newRow("a bar in the last row") << QStringLiteral("abcdef\r12%\r99%\n") << QStringLiteral("abcd\u21b599%\n");
}

// A terminal a few characters wide: rows as a terminal wraps them, the same
// however the text is cut into pieces.
void TestTerminal::longLinesComeInRows()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    checkDecoding(input, expected, 4);
}

// However long a line grows from piece to piece, each character goes out
// once, and no output holds more of the line than its new rows.
void TestTerminal::aLongLineIsHandedOutOnce()
{
    // Each piece is a record repeated 40 times. keep must equal the line's length before the piece
    // mod the row width, that is, only the unfinished last row is kept.
    Terminal terminal;
    Screen screen;
    qsizetype handedOut = 0;
    QString line;
    for (int piece = 0; piece < 300; ++piece) {
        const QString more = QStringLiteral("{\"id\":%1,\"tags\":[\"a\",\"b\"]},").arg(piece).repeated(40);
        line += more;
        const Terminal::Output out = terminal.feed(more);
        QCOMPARE(out.keep, (line.size() - more.size()) % Terminal::defaultRowWidth);
        // Each wrap is an added line feed, so text minus wraps counts the line's own characters
        // handed out.
        handedOut += out.text.size() - out.wraps.size();
        screen.apply(out);
    }
    QCOMPARE(handedOut, line.size());
    QString rows = line;
    // Puts a row end after every defaultRowWidth characters; the step is one more because each
    // insert lengthens the string.
    for (qsizetype at = Terminal::defaultRowWidth; at < rows.size(); at += Terminal::defaultRowWidth + 1)
        rows.insert(at, QChar(rowEnd));
    QCOMPARE(screen.markup(), QStringLiteral("{}") + rows);
}

// Column moves of a huge count via C, G and ` must give a short line: a, some padding spaces and
// X.
void TestTerminal::cursorMovesStayNearTheLine()
{
    const QStringList inputs
        = {QStringLiteral("a\033[99999999CX"), QStringLiteral("a\033[99999999GX"), QStringLiteral("a\033[99999999`X")};
    for (const QString &input : inputs) {
        Terminal terminal;
        const Terminal::Output out = terminal.feed(input);
        QVERIFY2(out.text.size() < 4096, qPrintable(input));
        QVERIFY(out.text.startsWith(QLatin1String("a   ")));
        QVERIFY(out.text.endsWith(QLatin1String("   X")));
    }
}

// Text with no controls to act on, even with tabs and line feeds, comes back as the same QString
// data (the same constData) with one run.
void TestTerminal::plainTextIsShared()
{
    const QString plain = QStringLiteral("2026-12-13 12:00:01 INFO step 1\tloss=0.5\n").repeated(100);
    Terminal terminal;
    Terminal::Output out = terminal.feed(plain);
    QCOMPARE(out.text.constData(), plain.constData());
    QCOMPARE(out.runs.size(), 1);
    QCOMPARE(out.runs.front().length, plain.size());
    QVERIFY(out.runs.front().style.isDefault());

    // The colour set before carries over a plain piece.
    QCOMPARE(terminal.feed(QStringLiteral("\033[32m")).text, QString());
    out = terminal.feed(plain);
    QCOMPARE(out.text.constData(), plain.constData());
    QCOMPARE(out.runs.size(), 1);
    QVERIFY(out.runs.front().style == foreground(TerminalColour::palette(2)));
}

// The first feed leaves "\033[3" unfinished, fg=1 set and the cursor at column 2. A copy must
// carry all of that: "2mX" finishes "\033[32m", so fg=2 replaces fg=1, and X overwrites c, giving
// keep 2. reset forgets the line, the style and any sequence underway.
void TestTerminal::copiesCarryOnAndResetForgets()
{
    Terminal terminal;
    (void)terminal.feed(QStringLiteral("log\n\033[31mabc\b\033[3"));
    Terminal copy = terminal;
    const Terminal::Output first = terminal.feed(QStringLiteral("2mX"));
    const Terminal::Output second = copy.feed(QStringLiteral("2mX"));
    QCOMPARE(first.keep, 2);
    QCOMPARE(first.text, QStringLiteral("X"));
    QCOMPARE(second.keep, first.keep);
    QCOMPARE(second.text, first.text);
    QCOMPARE(second.runs.size(), 1);
    QVERIFY(second.runs.front().style == first.runs.front().style);
    QVERIFY(first.runs.front().style == foreground(TerminalColour::palette(2)));

    terminal.reset();
    const Terminal::Output fresh = terminal.feed(QStringLiteral("new"));
    QCOMPARE(fresh.keep, 0);
    QCOMPARE(fresh.text, QStringLiteral("new"));
    QVERIFY(fresh.runs.front().style.isDefault());
}

// Text and base colours for light, mid and dark themes.
void TestTerminal::paletteIsReadable_data()
{
    QTest::addColumn<QColor>("text");
    QTest::addColumn<QColor>("base");
    QTest::newRow("white") << QColor(Qt::black) << QColor(Qt::white);
    QTest::newRow("light") << QColor(0x20, 0x20, 0x20) << QColor(0xf0, 0xf0, 0xf0);
    QTest::newRow("cream") << QColor(0x65, 0x7b, 0x83) << QColor(0xfd, 0xf6, 0xe3);
    QTest::newRow("mid grey") << QColor(Qt::black) << QColor(0x9a, 0x9a, 0x9a);
    QTest::newRow("dark grey") << QColor(0xd4, 0xd4, 0xd4) << QColor(0x1e, 0x1e, 0x1e);
    QTest::newRow("black") << QColor(Qt::white) << QColor(Qt::black);
    QTest::newRow("dark blue") << QColor(0x93, 0xa1, 0xa1) << QColor(0x00, 0x2b, 0x36);
}

// Each of the 256 palette entries must reach minimumContrast both as a foreground on the base and
// as a background under its chosen foreground; 1e-9 allows for rounding. A palette foreground
// brings no background. As a background, the entry is colour(index, text lighter than base).
void TestTerminal::paletteIsReadable()
{
    QFETCH(QColor, text);
    QFETCH(QColor, base);
    constexpr double enough = TerminalPalette::minimumContrast - 1e-9;
    for (int index = 0; index < 256; ++index) {
        const TerminalColour colour = TerminalColour::palette(index);
        const TerminalPalette::Colours onBase = TerminalPalette::colours(foreground(colour), text, base);
        QVERIFY2(TerminalPalette::contrast(onBase.foreground, base) >= enough, qPrintable(QString::number(index)));
        QVERIFY(!onBase.background.isValid());

        TerminalStyle behind;
        behind.background = colour;
        const TerminalPalette::Colours onColour = TerminalPalette::colours(behind, text, base);
        QCOMPARE(onColour.background, TerminalPalette::colour(index, text.lightnessF() > base.lightnessF()));
        QVERIFY2(TerminalPalette::contrast(onColour.foreground, onColour.background) >= enough,
                 qPrintable(QString::number(index)));
    }
}

// Palette yellows on white must come out darker than three quarters of pure yellow's lightness
// while red and green stay at least blue. Entry 226 with true as the second argument is pure
// yellow.
void TestTerminal::coloursAsAsked()
{
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const QColor yellow(Qt::yellow);
    for (const int index : {3, 11, 226}) {
        const QColor onWhite
            = TerminalPalette::colours(foreground(TerminalColour::palette(index)), black, white).foreground;
        QVERIFY2(onWhite.lightness() < yellow.lightness() * 3 / 4, qPrintable(onWhite.name()));
        QVERIFY(onWhite.red() >= onWhite.blue() && onWhite.green() >= onWhite.blue()); // still a yellow
    }
    QCOMPARE(TerminalPalette::colour(226, true), yellow);

    // Exact colours are drawn as given, even where they are hard to read.
    TerminalStyle exact = foreground(TerminalColour::rgb(250, 250, 240));
    exact.background = TerminalColour::rgb(1, 2, 3);
    QCOMPARE(TerminalPalette::colours(exact, black, white).foreground, QColor(250, 250, 240));
    QCOMPARE(TerminalPalette::colours(exact, black, white).background, QColor(1, 2, 3));

    // Inverse swaps the drawn colours: with no colours set, the base becomes the foreground and
    // the text becomes the background. A palette foreground moves behind the text as colour(1,
    // false), and exact colours swap as given.
    TerminalStyle inverse;
    inverse.flags = TerminalStyle::Inverse;
    QCOMPARE(TerminalPalette::colours(inverse, black, white).foreground, white);
    QCOMPARE(TerminalPalette::colours(inverse, black, white).background, black);
    inverse.foreground = TerminalColour::palette(1);
    QCOMPARE(TerminalPalette::colours(inverse, black, white).foreground, white);
    QCOMPARE(TerminalPalette::colours(inverse, black, white).background, TerminalPalette::colour(1, false));
    exact.flags = TerminalStyle::Inverse;
    QCOMPARE(TerminalPalette::colours(exact, black, white).foreground, QColor(1, 2, 3));
    QCOMPARE(TerminalPalette::colours(exact, black, white).background, QColor(250, 250, 240));

    // Faint text on white is lighter than black but still above a contrast of 2.
    TerminalStyle faint;
    faint.flags = TerminalStyle::Faint;
    const QColor grey = TerminalPalette::colours(faint, black, white).foreground;
    QVERIFY(TerminalPalette::contrast(grey, white) < TerminalPalette::contrast(black, white));
    QVERIFY(TerminalPalette::contrast(grey, white) > 2);
}

// The default style gives a format with no properties. Other styles carry the same colours as
// colours() and their weight, italic and underline.
void TestTerminal::formats()
{
    const QColor text(0xd4, 0xd4, 0xd4);
    const QColor base(0x1e, 0x1e, 0x1e);
    QVERIFY(TerminalPalette::format(TerminalStyle(), text, base).properties().isEmpty());

    TerminalStyle style = foreground(TerminalColour::palette(2));
    style.background = TerminalColour::palette(4);
    style.flags = TerminalStyle::Bold | TerminalStyle::Italic | TerminalStyle::Underline;
    const QTextCharFormat format = TerminalPalette::format(style, text, base);
    const TerminalPalette::Colours colours = TerminalPalette::colours(style, text, base);
    QCOMPARE(format.foreground().color(), colours.foreground);
    QCOMPARE(format.background().color(), colours.background);
    QCOMPARE(format.fontWeight(), int(QFont::Bold));
    QVERIFY(format.fontItalic());
    QVERIFY(format.fontUnderline());

    // Each style becomes a format once.
    QHash<TerminalStyle, QTextCharFormat> formats;
    formats.insert(style, format);
    formats.insert(TerminalStyle(), QTextCharFormat());
    QCOMPARE(formats.size(), 2);
    QCOMPARE(formats.value(style), format);

    // Bold with default colours sets no brushes, so the view's own colours stay in use; the braces
    // are the foreground, the background and the flags.
    const QTextCharFormat plainBold = TerminalPalette::format(TerminalStyle {{}, {}, TerminalStyle::Bold}, text, base);
    QVERIFY(!plainBold.hasProperty(QTextFormat::ForegroundBrush));
    QVERIFY(!plainBold.hasProperty(QTextFormat::BackgroundBrush));
    QCOMPARE(plainBold.fontWeight(), int(QFont::Bold));
}

// Runs the tests without a GUI application, since only text and colour values are checked.
QTEST_GUILESS_MAIN(TestTerminal)
#include "tst_terminal.moc"
