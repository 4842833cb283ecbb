#pragma once

#include "terminal.h"

#include <QColor>
#include <QTextCharFormat>

// What a terminal style looks like in a window's palette. The 16 standard and
// bright colours come in two sets, one for a light base and one for a dark
// one; with the 6x6x6 cube and the grey ramp of the 256-colour palette they
// are drawn no fainter than minimumContrast against what is behind them,
// moved towards black or white where they would be (yellow on white turns
// brown). Colours a program gave as 24-bit values are drawn as given.
namespace TerminalPalette {

// The WCAG ratio asked of normal text.
constexpr double minimumContrast = 4.5;

struct Colours
{
    QColor foreground;
    QColor background; // invalid where the base shows through
};

// An entry of the 256-colour palette as it stands, before any adjustment.
[[nodiscard]] QColor colour(int index, bool darkBase);

// The colours of a style, given the palette's text and base colours: those
// stand for the default foreground and background, and the base is dark when
// it is darker than the text. Inverse swaps foreground and background.
[[nodiscard]] Colours colours(const TerminalStyle &style, const QColor &text, const QColor &base);

// The style as a character format: empty for the default style, otherwise
// with the colours above and the style's weight, slant and underline.
[[nodiscard]] QTextCharFormat format(const TerminalStyle &style, const QColor &text, const QColor &base);

// How far apart two colours stand to the eye (WCAG): from 1 to 21.
[[nodiscard]] double contrast(const QColor &a, const QColor &b);

} // namespace TerminalPalette
