#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSize>

// Files that plotting scripts and report generators write, made in the tests:
// vector PDF documents and animated GIFs.
namespace Fixtures {

// Each page a colour of its own, so that the page shown can be told.
inline QColor pageColor(int index)
{
    return QColor::fromHsv((index * 47) % 360, 60, 250);
}

// A multi-page vector PDF of Letter pages (612 x 792 points): each page
// filled with its colour under fine lines and its number.
inline QByteArray pdf(int pages, QPageSize size = QPageSize(QPageSize::Letter))
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(size);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        const QRectF page(QPointF(0, 0), size.size(QPageSize::Point));
        painter.fillRect(page, pageColor(i));
        painter.setPen(QPen(Qt::black, 0.5));
        for (qreal x = 20; x < page.width(); x += 13)
            painter.drawLine(QPointF(x, 0), QPointF(x + 200, page.height()));
        QFont font = painter.font();
        font.setPointSize(60);
        painter.setFont(font);
        painter.drawText(page, Qt::AlignCenter, QString::number(i + 1));
    }
    painter.end();
    return bytes;
}

inline const QSize gifSize(16, 12);

inline void little(QByteArray &bytes, int value)
{
    bytes += char(value & 0xff);
    bytes += char((value >> 8) & 0xff);
}

// A GIF89a of one solid frame per colour (at most four). The pixels are coded
// as LZW with a clear code before every two of them, so that the codes stay
// three bits wide and need no dictionary. loops: -1 for no loop extension
// (played once), 0 for looping for ever.
inline QByteArray gif(const QList<QColor> &frames, int delayCentiseconds, int loops)
{
    QByteArray bytes("GIF89a");
    little(bytes, gifSize.width());
    little(bytes, gifSize.height());
    bytes += char(0x81); // a global table of four colours
    bytes += char(0);
    bytes += char(0);
    for (int i = 0; i < 4; ++i) {
        const QColor color = i < frames.size() ? frames[i] : QColor(Qt::black);
        bytes += char(color.red());
        bytes += char(color.green());
        bytes += char(color.blue());
    }
    if (loops >= 0) {
        bytes += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
        little(bytes, loops);
        bytes += char(0);
    }
    for (int index = 0; index < frames.size(); ++index) {
        bytes += QByteArray("\x21\xf9\x04\x00", 4); // no transparency, no disposal
        little(bytes, delayCentiseconds);
        bytes += QByteArray("\x00\x00", 2);
        bytes += char(0x2c);
        little(bytes, 0);
        little(bytes, 0);
        little(bytes, gifSize.width());
        little(bytes, gifSize.height());
        bytes += char(0);
        bytes += char(2); // the smallest code size: codes start three bits wide

        const int clear = 4;
        const int end = 5;
        QList<int> codes;
        for (int pixel = 0; pixel < gifSize.width() * gifSize.height(); pixel += 2)
            codes << clear << index << index;
        codes << end;
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        for (const int code : codes) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data += char(bits & 0xff);
                bits >>= 8;
                count -= 8;
            }
        }
        if (count > 0)
            data += char(bits & 0xff);
        for (int at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            bytes += char(block.size());
            bytes += block;
        }
        bytes += char(0);
    }
    bytes += char(0x3b);
    return bytes;
}

} // namespace Fixtures
