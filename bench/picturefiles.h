// The files the picture cases show, made by the benchmark itself.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <cstddef>
#include <vector>

constexpr QSize gifSize(4000, 3000);
// Every frame's delay, in hundredths of a second.
constexpr int gifDelayCs = 10;

// A PDF report of A4 pages, each with text, a ruled table and a plot, as
// LaTeX sets one; another version has other words and numbers.
void writeReport(const QString &path, int pages, int version);
// An SVG plot as a script writes it: 1200 x 800 user units, a grid, a line
// of 20,000 points and 5,000 markers.
[[nodiscard]] QByteArray plotSvg();
// One frame of an animation of gifSize, every one different, as a GIF
// holds it; gifFile puts the first count of them into a file that loops.
[[nodiscard]] QByteArray gifFrame(int frame);
[[nodiscard]] QByteArray gifFile(const std::vector<QByteArray> &frames, size_t count);
