#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

class QIODevice;

// What the toolkit's image readers make of a file, read on the loader's thread.
struct PictureRead
{
    enum class Kind {
        None,       // no image reader recognises the file
        Still,      // image holds the picture, ready for a pixmap to take over
        Vector,     // bytes hold a valid SVG or SVGZ file, drawn at every scale
        Animation,  // bytes hold a file of several frames in format
        Unfinished, // a reader recognises the file but cannot decode it (yet)
    };

    Kind kind = Kind::None;
    QImage image;
    QByteArray bytes;
    QByteArray format;
};

// Reads the whole of an open file from its start; false when a read failed.
[[nodiscard]] bool readWhole(QIODevice &file, QByteArray &bytes);

// Reads an open file as a picture, as reading it by its name would choose a
// reader: one for the name's suffix first, when the contents agree, otherwise
// whichever reader recognises the contents. Reading gives up, with Unfinished,
// when the file's reads fail.
[[nodiscard]] PictureRead readPicture(QIODevice &file, const QString &path);
