/*
 * Builds the inputs for the picture cases: a multi-page PDF report drawn with QPainter, a dense
 * SVG plot written as text, and GIF frames encoded by hand and joined into one animated file. Each
 * picks its numbers from a seeded Noise, so the same page, version or frame always draws the same
 * picture. The version argument shifts the report's seed, its word choice and its wave phase, so
 * two versions differ on every page. gifFrame makes one self-contained frame with its own LZW
 * data, and gifFile puts the header, palette and loop block in front of the first count of them.
 */
#include "picturefiles.h"

#include <QColor>
#include <QFont>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPolygonF>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Numbers that look like measurements, the same for the same seed.
class Noise
{
public:
    // The seed is scrambled by a multiplication so that nearby seeds, such as consecutive pages,
    // start from distant states.
    explicit Noise(quint32 seed)
        : m_state(seed * 2654435761u + 1)
    { }
    double next()
    {
        // A linear congruential step; quint32 arithmetic wraps modulo 2^32.
        m_state = m_state * 1664525u + 1013904223u;
        // The top 24 bits of the state divided by 2^24 fall in [0, 1), so the result falls in
        // [-0.5, 0.5).
        return double(m_state >> 8) / double(1 << 24) - 0.5;
    }

private:
    quint32 m_state;
};

// A page of a report as LaTeX would set it: a heading, paragraphs, a ruled
// table, a plot of two series and a footer, all text and vectors.
void drawReportPage(QPainter &painter, const QRectF &area, int page, int pages, int version)
{
    // 31 times the page plus the version, so the same page of another version gets other numbers.
    Noise noise(quint32(page * 31 + version));
    QFont font = painter.font();
    font.setPointSizeF(16);
    font.setBold(true);
    painter.setFont(font);
    // One line of the heading font sets the spacing for the whole page, even after the font
    // shrinks to 10 points.
    const qreal line = painter.fontMetrics().height();
    painter.drawText(QRectF(area.left(), area.top(), area.width(), 2 * line), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("%1. Results of run %2").arg(page + 1).arg(version));
    font.setPointSizeF(10);
    font.setBold(false);
    painter.setFont(font);
    qreal y = area.top() + 2.5 * line;
    static const QStringList words
        = QStringLiteral("the loss falls steadily while the learning rate decays and the validation "
                         "error follows it closely until the plateau where both settle within noise")
              .split(QLatin1Char(' '));
    // Three paragraphs of 90 words each. Stepping by 7 through the 24 words visits all of them
    // before repeating, and the page, paragraph and version offsets vary the start.
    for (int paragraph = 0; paragraph < 3; ++paragraph) {
        QString text;
        for (int word = 0; word < 90; ++word)
            text += words.at((word * 7 + page + paragraph * 3 + version) % words.size()) + QLatin1Char(' ');
        QRectF room(area.left(), y, area.width(), area.height());
        // boundingRect with the same flags tells how tall the wrapped paragraph is, so y can move
        // below it.
        const QRectF used = painter.boundingRect(room, Qt::TextWordWrap, text);
        painter.drawText(room, Qt::TextWordWrap, text);
        y += used.height() + line * 0.6;
    }

    const qreal row = painter.fontMetrics().height() * 1.4;
    const int columns = 5;
    painter.setPen(QPen(Qt::black, 3));
    painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    // Eight rows: a header row, then seven rows of numbers. Each number is 100 times a value in
    // [0, 1) plus r*c, with three decimals. A rule is drawn above the table, below the header and
    // below the last row.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(area.left() + area.width() * c / columns, y + r * row, area.width() / columns, row);
            painter.drawText(cell, Qt::AlignCenter,
                             r == 0 ? QStringLiteral("column %1").arg(c + 1)
                                    : QString::number(100 * (noise.next() + 0.5) + r * c, 'f', 3));
        }
        if (r == 0 || r == 7)
            painter.drawLine(QPointF(area.left(), y + (r + 1) * row), QPointF(area.right(), y + (r + 1) * row));
    }
    // Skips past the table's eight rows and one more line.
    y += 8 * row + line;

    // The plot keeps 4 lines on the left for the y labels and 3 lines below for the x labels and
    // the footer.
    const QRectF plot(area.left() + 4 * line, y, area.width() - 5 * line, area.bottom() - y - 3 * line);
    painter.setPen(QPen(QColor(220, 220, 220), 2));
    // Nine inner grid lines in each direction; the frame drawn after them makes the outer edges.
    for (int i = 1; i < 10; ++i) {
        const qreal x = plot.left() + plot.width() * i / 10;
        const qreal gridY = plot.top() + plot.height() * i / 10;
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        painter.drawLine(QPointF(plot.left(), gridY), QPointF(plot.right(), gridY));
    }
    painter.setPen(QPen(Qt::black, 3));
    painter.drawRect(plot);
    // Eleven ticks: x labels 0 to 1000 and y labels 0.0 to 1.0, each centred on its tick.
    for (int i = 0; i <= 10; ++i) {
        const qreal x = plot.left() + plot.width() * i / 10;
        painter.drawText(QRectF(x - 3 * line, plot.bottom() + 0.2 * line, 6 * line, line), Qt::AlignCenter,
                         QString::number(i * 100));
        const qreal tickY = plot.bottom() - plot.height() * i / 10;
        painter.drawText(QRectF(plot.left() - 4 * line, tickY - line / 2, 3.6 * line, line),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(i * 0.1, 'f', 1));
    }
    const QColor colours[] = {QColor(31, 119, 180), QColor(214, 39, 40)};
    for (int series = 0; series < 2; ++series) {
        QPolygonF points;
        // 800 points for each series. A decaying exponential whose rate grows with the series and
        // with page % 5 runs from about 0.85 down to 0.15, and noise and a sine wave are added on
        // top.
        for (int i = 0; i < 800; ++i) {
            const qreal t = i / 799.0;
            const qreal value = 0.15 + 0.7 * std::exp(-t * (3 + series + page % 5)) + 0.05 * noise.next()
                + 0.03 * std::sin(t * 60 + version);
            points << QPointF(plot.left() + t * plot.width(), plot.bottom() - value * plot.height());
        }
        painter.setPen(QPen(colours[series], 4));
        painter.drawPolyline(points);
    }
    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left(), area.bottom() - line, area.width(), line), Qt::AlignCenter,
                     QStringLiteral("Page %1 of %2").arg(page + 1).arg(pages));
}

} // namespace

// The painter's area is the page inside the 20 mm margins, in device pixels at 300 dpi. Every page
// after the first must begin with newPage().
void writeReport(const QString &path, int pages, int version)
{
    QPdfWriter pdf(path);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setResolution(300);
    pdf.setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    pdf.setTitle(QStringLiteral("Report"));
    QPainter painter(&pdf);
    const QRectF area(0, 0, pdf.width(), pdf.height());
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            pdf.newPage();
        drawReportPage(painter, area, page, pages, version);
    }
}

// A 1200 by 800 plot: an 11 by 11 grid, x labels 0 to 20000, y labels 1.0 down to 0.0, a
// 20000-point polyline and 5000 circles.
QByteArray plotSvg()
{
    // Writes every coordinate with two decimals.
    const auto n = [](double value) { return QByteArray::number(value, 'f', 2); };
    const double left = 80, top = 40, width = 1080, height = 680;
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"800\" "
                     "viewBox=\"0 0 1200 800\">\n<rect width=\"1200\" height=\"800\" fill=\"white\"/>\n";
    for (int i = 0; i <= 10; ++i) {
        const double x = left + width * i / 10;
        const double y = top + height * i / 10;
        svg += "<line x1=\"" + n(x) + "\" y1=\"" + n(top) + "\" x2=\"" + n(x) + "\" y2=\"" + n(top + height)
            + "\" stroke=\"#dddddd\"/>\n<line x1=\"" + n(left) + "\" y1=\"" + n(y) + "\" x2=\"" + n(left + width)
            + "\" y2=\"" + n(y) + "\" stroke=\"#dddddd\"/>\n";
        svg += "<text x=\"" + n(x) + "\" y=\"" + n(top + height + 20) + "\" font-size=\"14\" text-anchor=\"middle\">"
            + QByteArray::number(i * 2000) + "</text>\n";
        svg += "<text x=\"" + n(left - 8) + "\" y=\"" + n(y + 5) + "\" font-size=\"14\" text-anchor=\"end\">"
            + QByteArray::number(1 - i * 0.1, 'f', 1) + "</text>\n";
    }
    svg += "<rect x=\"" + n(left) + "\" y=\"" + n(top) + "\" width=\"" + n(width) + "\" height=\"" + n(height)
        + "\" fill=\"none\" stroke=\"black\"/>\n";
    // A fixed seed gives the same SVG on every call. The value lambda shares one noise stream, so
    // the circles' noise differs from the line's.
    Noise noise(7);
    const auto value = [&](double t) {
        return 0.5 + 0.3 * std::sin(t * 25) * std::exp(-t) + 0.1 * std::sin(t * 400) + 0.05 * noise.next();
    };
    svg += "<polyline fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1\" points=\"";
    for (int i = 0; i < 20000; ++i) {
        const double t = i / 19999.0;
        svg += n(left + t * width) + ',' + n(top + height * (1 - value(t))) + ' ';
    }
    svg += "\"/>\n";
    for (int i = 0; i < 5000; ++i) {
        const double t = (i + 0.5) / 5000;
        // The +0.08 sets each circle 0.08 of the plot's height, about 54 px, below the line.
        svg += "<circle cx=\"" + n(left + t * width) + "\" cy=\"" + n(top + height * (1 - value(t) + 0.08))
            + "\" r=\"3\" fill=\"#d62728\" fill-opacity=\"0.6\" stroke=\"black\" stroke-width=\"0.3\"/>\n";
    }
    return svg + "</svg>\n";
}

namespace {

// GIF's variable-width LZW over 8-bit indices: codes of 9 to 12 bits packed
// from the lowest bit, the table cleared whenever it is full. The table is a
// hash of (prefix, index) marked with a generation, so clearing costs nothing.
QByteArray lzw(const uchar *pixels, qsizetype count)
{
    // 256 and 257 follow the 256 single-index codes, so the first free code is 258.
    constexpr int clearCode = 256;
    constexpr int endCode = 257;
    // 16384 slots hold at most 4096 - 258 entries per generation, so linear probing always finds a
    // free slot.
    constexpr int tableSize = 1 << 14;
    std::vector<quint32> keys(tableSize), marks(tableSize, 0);
    std::vector<quint16> codes(tableSize);
    // marks start at 0 and mark at 1, so no slot matches before the first insertion.
    quint32 mark = 1;
    QByteArray out;
    quint32 bits = 0;
    int pending = 0;
    int width = 9;
    int next = endCode + 1;
    // Each code is ORed in above the pending bits, and whole bytes are taken from the bottom. For
    // example, the first 9-bit clear code leaves 1 bit pending after one byte is written.
    const auto put = [&](int code) {
        bits |= quint32(code) << pending;
        for (pending += width; pending >= 8; pending -= 8, bits >>= 8)
            out += char(bits & 0xff);
    };
    put(clearCode);
    // Reads the first pixel without a check, so count must be at least 1.
    int prefix = pixels[0];
    for (qsizetype i = 1; i < count; ++i) {
        const quint32 key = quint32(prefix) << 8 | pixels[i];
        // A 32-bit product shifted right by 18 keeps 14 bits, one slot index below tableSize.
        quint32 slot = (key * 2654435761u) >> 18;
        while (marks[slot] == mark && keys[slot] != key)
            slot = (slot + 1) & (tableSize - 1);
        // The prefix plus this index is already in the table, so the string grows and nothing is
        // written yet.
        if (marks[slot] == mark) {
            prefix = codes[slot];
            continue;
        }
        // Otherwise the longest known string goes out, and its extension by this index gets the
        // next code.
        put(prefix);
        marks[slot] = mark;
        keys[slot] = key;
        codes[slot] = quint16(next);
        // Once the assigned code reaches 1 << width (for example 512 at width 9), later codes are
        // written one bit wider.
        if (next >= 1 << width)
            ++width;
        // At 4096 the 12-bit codes are used up. A clear code resets the width and the next code,
        // and bumping the mark empties the table without touching it.
        if (++next == 4096) {
            put(clearCode);
            ++mark;
            width = 9;
            next = endCode + 1;
        }
        prefix = pixels[i];
    }
    put(prefix);
    // The decoder adds an entry for the last code too, and may widen with it.
    if (next >= 1 << width)
        ++width;
    put(endCode);
    // Flushes the last partial byte, zero-padded above.
    if (pending > 0)
        out += char(bits & 0xff);
    return out;
}

// Little-endian, as GIF stores its 16-bit fields. For example, 640 becomes 0x80 then 0x02.
void putShort(QByteArray &bytes, int value)
{
    bytes += char(value & 0xff);
    bytes += char(value >> 8 & 0xff);
}

} // namespace

// A whole frame of the animation: bands that move to the right from frame to
// frame over a slower pattern, in blocks that LZW compresses about twelvefold.
QByteArray gifFrame(int frame)
{
    // One byte per pixel, an index into the 256-colour global palette.
    std::vector<uchar> pixels(size_t(gifSize.width()) * size_t(gifSize.height()));
    for (int y = 0; y < gifSize.height(); ++y) {
        uchar *line = pixels.data() + size_t(y) * size_t(gifSize.width());
        for (int x = 0; x < gifSize.width(); ++x)
            line[x] = uchar(((x + 40 * frame) / 64 + (y / 48) * 5 + ((x / 250) ^ (y / 190)) * 13) & 0xff);
    }
    QByteArray bytes("\x21\xf9\x04\x04", 4); // a graphic control block: keep the frame, no transparency
    // gifDelayCs, then a transparent index of 0 and the block's terminator.
    putShort(bytes, gifDelayCs);
    bytes += '\0';
    bytes += '\0';
    bytes += '\x2c';
    // The frame sits at 0,0 and covers the whole screen.
    putShort(bytes, 0);
    putShort(bytes, 0);
    putShort(bytes, gifSize.width());
    putShort(bytes, gifSize.height());
    bytes += '\0'; // the global palette, not interlaced
    // The starting code size that lzw's clear code of 256 assumes.
    bytes += '\x08';
    const QByteArray data = lzw(pixels.data(), qsizetype(pixels.size()));
    // The data goes in sub-blocks of at most 255 bytes, each led by its length. For example, 600
    // bytes become 255, 255 and 90, followed by the zero that ends them.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const qsizetype length = std::min<qsizetype>(255, data.size() - at);
        bytes += char(length);
        bytes += data.mid(at, length);
    }
    bytes += '\0';
    return bytes;
}

// Uses only the first count frames; count must not exceed frames.size().
QByteArray gifFile(const std::vector<QByteArray> &frames, size_t count)
{
    QByteArray bytes("GIF89a");
    putShort(bytes, gifSize.width());
    putShort(bytes, gifSize.height());
    bytes += '\xf7'; // a global palette of 256 colours
    bytes += '\0';
    bytes += '\0';
    for (int i = 0; i < 256; ++i) {
        // The hue runs from 0 to 359 across the 256 indices. Saturation and value cycle with i, so
        // neighbouring indices differ.
        const QColor colour = QColor::fromHsv(i * 359 / 255, 160 + i % 96, 255 - i % 64);
        bytes += char(colour.red());
        bytes += char(colour.green());
        bytes += char(colour.blue());
    }
    bytes += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loops for ever
    for (size_t i = 0; i < count; ++i)
        bytes += frames[i];
    // The closing byte of the file.
    return bytes + '\x3b';
}
