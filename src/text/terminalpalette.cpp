/*
 * Turns a terminal style into colours and a character format for the window's palette. colour()
 * looks up the 256-colour palette: the first 16 entries from one of two tables chosen by how dark
 * the base is, the rest computed as a colour cube and a grey ramp. colours() resolves the
 * foreground and background, applies Inverse, and moves palette colours towards black or white
 * until they reach minimumContrast. It then applies Faint. format() wraps that result, with
 * weight, slant and underline, in a QTextCharFormat; contrast() and luminance() follow the WCAG
 * formulas.
 */
#include "terminalpalette.h"

#include <QFont>

#include <cmath>
#include <utility>

namespace {

// Dark enough on a light base: yellow is a dark gold, white a light grey
// (readable as a background; as text it is darkened like any other).
constexpr QRgb forLightBase[16] = {
    0x000000, 0xc01c28, 0x1d7a2c, 0x8a6500, 0x1a55c0, 0x9a2fa8, 0x00798a, 0xc8c8c8,
    0x5e5e5e, 0xd02a2a, 0x2a8236, 0x8f7000, 0x2c66d6, 0xa838b8, 0x00818f, 0xe8e8e8,
};
constexpr QRgb forDarkBase[16] = {
    0x000000, 0xef5a52, 0x57ab5a, 0xd6b33a, 0x5a9cf0, 0xc678dd, 0x39c5cf, 0xd0d0d0,
    0x8a8a8a, 0xff7b72, 0x7ee787, 0xf2d85a, 0x79b8ff, 0xe49cf5, 0x6ee0ea, 0xffffff,
};

// How much of the background a faint colour takes on.
constexpr double faintness = 0.4;

double luminance(const QColor &colour)
{
    // Undoes the sRGB curve for each channel: a channel of 0.5 becomes about 0.214.
    const auto linear
        = [](double value) { return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor mix(const QColor &from, const QColor &to, double amount)
{
    // Each channel is rounded separately: 200 moving towards 0 by 0.4 gives 200 - 80 = 120.
    const auto channel = [amount](int a, int b) { return int(std::lround(a + (b - a) * amount)); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()));
}

// Moves the colour towards black or white, whichever stands out more from the
// background, until it is readable there. Against any background one of them
// is: the worst case, a middle grey, still stands 4.58 : 1 from black.
QColor readable(const QColor &colour, const QColor &background)
{
    // A colour that is already readable is returned as it is.
    if (TerminalPalette::contrast(colour, background) >= TerminalPalette::minimumContrast)
        return colour;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    const QColor &target
        = TerminalPalette::contrast(black, background) >= TerminalPalette::contrast(white, background) ? black : white;
    // The colour is tried in 5% steps. The last step, 100%, would be the target itself, which is
    // returned once the loop ends.
    constexpr int steps = 20;
    for (int step = 1; step < steps; ++step) {
        const QColor mixed = mix(colour, target, double(step) / steps);
        if (TerminalPalette::contrast(mixed, background) >= TerminalPalette::minimumContrast)
            return mixed;
    }
    return target;
}

} // namespace

namespace TerminalPalette {

double contrast(const QColor &a, const QColor &b)
{
    const double first = luminance(a);
    const double second = luminance(b);
    // White against black gives (1 + 0.05) / (0 + 0.05) = 21, and equal colours give 1. The order
    // of the arguments does not matter.
    return (qMax(first, second) + 0.05) / (qMin(first, second) + 0.05);
}

QColor colour(int index, bool darkBase)
{
    // A negative index is treated as 0. An index above 255 falls through to the grey ramp, which
    // clamps it to 255.
    if (index < 16)
        return QColor::fromRgb((darkBase ? forDarkBase : forLightBase)[index < 0 ? 0 : index]);
    if (index < 232) {
        // The levels are 0, 95, 135, 175, 215 and 255. Index 196 gives cube 180 and so levels (5,
        // 0, 0), which is pure red.
        const auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
        const int cube = index - 16;
        return QColor(level(cube / 36), level(cube / 6 % 6), level(cube % 6));
    }
    // Index 232 gives grey 8, and index 255 gives grey 238.
    const int grey = 8 + 10 * (qMin(index, 255) - 232);
    return QColor(grey, grey, grey);
}

Colours colours(const TerminalStyle &style, const QColor &text, const QColor &base)
{
    const bool darkBase = luminance(base) < luminance(text);
    const auto resolve = [darkBase](TerminalColour colour, const QColor &otherwise) {
        switch (colour.kind()) {
        case TerminalColour::Kind::Palette:
            return TerminalPalette::colour(colour.index(), darkBase);
        case TerminalColour::Kind::Rgb:
            return QColor::fromRgb(colour.rgb());
        case TerminalColour::Kind::Default:
            break;
        }
        return otherwise;
    };
    TerminalColour foreground = style.foreground;
    TerminalColour background = style.background;
    // A default background resolves to an invalid colour, which lets the base show through.
    Colours colours {resolve(foreground, text), resolve(background, QColor())};
    if (style.has(TerminalStyle::Inverse)) {
        std::swap(foreground, background);
        // After the swap, the foreground is the old background, or the base where that was
        // default. A default foreground has already become text, so the new background is always
        // valid.
        colours = {colours.background.isValid() ? colours.background : base, colours.foreground};
    }
    const QColor &behind = colours.background.isValid() ? colours.background : base;
    // Text on its own base is the palette's chosen pair and is left alone, as are 24-bit
    // foregrounds.
    const bool palettesOwnPair
        = foreground.kind() == TerminalColour::Kind::Default && background.kind() == TerminalColour::Kind::Default;
    if (foreground.kind() != TerminalColour::Kind::Rgb && !palettesOwnPair)
        colours.foreground = readable(colours.foreground, behind);
    // Faint is applied after the contrast step and is not checked against minimumContrast again.
    if (style.has(TerminalStyle::Faint))
        colours.foreground = mix(colours.foreground, behind, faintness);
    return colours;
}

QTextCharFormat format(const TerminalStyle &style, const QColor &text, const QColor &base)
{
    QTextCharFormat format;
    if (style.isDefault())
        return format;
    const Colours drawn = colours(style, text, base);
    // A foreground equal to the text colour is left unset, so the editor's own text colour
    // applies.
    if (drawn.foreground != text)
        format.setForeground(drawn.foreground);
    if (drawn.background.isValid())
        format.setBackground(drawn.background);
    if (style.has(TerminalStyle::Bold))
        format.setFontWeight(QFont::Bold);
    if (style.has(TerminalStyle::Italic))
        format.setFontItalic(true);
    if (style.has(TerminalStyle::Underline))
        format.setFontUnderline(true);
    return format;
}

} // namespace TerminalPalette
