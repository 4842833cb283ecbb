#include "picturereader.h"

#include <QBuffer>
#include <QFileInfo>
#include <QIODevice>
#include <QImageReader>
#include <QSvgRenderer>

#include <utility>

namespace {

// The reader's name for the file's format: the name's suffix where its
// reader takes the contents, otherwise what the contents say. Empty where no
// reader recognises them.
QByteArray formatOf(QIODevice &file, const QString &path)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (!suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix)) {
        QImageReader bySuffix(&file, suffix);
        if (bySuffix.canRead())
            return suffix;
    }
    if (!file.seek(0))
        return {};
    return QImageReader::imageFormat(&file);
}

// A pixmap takes over RGB32 and premultiplied ARGB32 pictures as they are;
// converting here spares the window a pass over every pixel.
QImage readyForPixmap(QImage image)
{
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return image;
}

} // namespace

bool readWhole(QIODevice &file, QByteArray &bytes)
{
    if (!file.seek(0))
        return false;
    bytes.clear();
    const qint64 size = file.size();
    if (size > 0)
        bytes.reserve(qsizetype(size));
    char block[64 * 1024];
    for (;;) {
        const qint64 got = file.read(block, sizeof block);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        bytes.append(block, qsizetype(got));
    }
}

PictureRead readPicture(QIODevice &file, const QString &path)
{
    PictureRead result;
    result.format = formatOf(file, path);
    if (result.format.isEmpty() || !file.seek(0))
        return result;
    result.kind = PictureRead::Kind::Unfinished;

    if (result.format == "svg" || result.format == "svgz") {
        // Drawn anew at every scale, so its bytes are what is shown.
        if (!readWhole(file, result.bytes))
            return result;
        const QSvgRenderer renderer(result.bytes);
        if (renderer.isValid() && !renderer.defaultSize().isEmpty())
            result.kind = PictureRead::Kind::Vector;
        return result;
    }

    bool animated = false;
    {
        QImageReader probe(&file, result.format);
        animated = probe.supportsAnimation() && probe.imageCount() > 1;
    }
    if (animated) {
        // The frames are decoded as they are shown, from the bytes.
        if (!readWhole(file, result.bytes))
            return result;
        QBuffer buffer(&result.bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader first(&buffer, result.format);
        if (first.read().valid(0, 0))
            result.kind = PictureRead::Kind::Animation;
        return result;
    }
    if (!file.seek(0))
        return result;
    QImage image = QImageReader(&file, result.format).read();
    if (image.valid(0, 0)) {
        result.kind = PictureRead::Kind::Still;
        result.image = readyForPixmap(std::move(image));
    }
    return result;
}
