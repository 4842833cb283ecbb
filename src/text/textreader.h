#pragma once

#include "terminal.h"
#include "textplace.h"
#include "texttail.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class QIODevice;

// Reads the watched file as text, piece by piece, and remembers just enough
// of what it read to prove, on the next read, that the file has only grown:
// then only the new tail is decoded and handed out. The proof is a hash of
// every byte shown, and of the file's first bytes, never the size or the time
// stamp alone.
//
// The text goes through a terminal (see Terminal), which lives on with the
// reader from read to read: what is handed out is the text as a terminal
// shows it, and an append that goes on rewriting a line changes only that one.
//
// Of a file larger than maxTextBytes only the last part is read, from the
// first line that begins in its last maxTextBytes: its end first, so that it
// shows at once, then the rest of the part before it. As the file grows, the
// part shown moves on with it, and only that part is proven.
class TextReader
{
public:
    // Holding a text costs several times its size: a larger one shows its last
    // part of about this size. The editor keeps text in a buffer that grows in
    // powers of two, 2 bytes a character, and copies all it holds, leaving out
    // the lines dropped from the front, whenever the buffer is nine tenths full.
    // A log of mostly ASCII this size needs a little over 128 MiB of it, so it
    // is copied after some 40 MiB of appends; at 64 MiB, just under, it would
    // be copied after nearly every append. Only UTF-8 can be read from a line
    // in the middle; larger files in other encodings are refused.
    static constexpr qint64 maxTextBytes = qint64(72) << 20;
    // The first piece of a text is small, so that its beginning shows at once;
    // later pieces are large enough to keep the view filling without waiting.
    static constexpr qint64 firstPieceBytes = qint64(64) << 10;
    static constexpr qint64 pieceBytes = qint64(4) << 20;

    enum class Change {
        Replaced,   // text is the start of the whole new contents
        Appended,   // text is to be added after what was handed out before
        Unchanged,  // the file still holds exactly what was read last time
        Unreadable, // the file could not be read
        TooLarge,   // a file not in UTF-8 holds more than maxTextBytes; fileSize says how much
    };

    struct Update
    {
        Change change = Change::Unreadable;
        // What the text shown becomes: with Replaced, the start of the whole
        // text; with Appended, what changes at the end of the text handed out
        // before (its keep says how much of its last line stays).
        Terminal::Output piece;
        qint64 fileSize = 0;
        bool more = false; // next() hands out the text that follows
        TextPlace place;   // where the text lies in the file
    };

    TextReader();
    ~TextReader();
    TextReader(const TextReader &) = delete;
    TextReader &operator=(const TextReader &) = delete;

    // Begins reading an open file: what follows the bytes read last time when
    // the file has provably only grown since, otherwise all of it. At most
    // pieceBytes bytes are decoded into one update; while `more` is set, next()
    // hands out the rest. Pieces end at a line end where the text has one, so
    // that a view adding them never lays a line out twice.
    [[nodiscard]] Update begin(QIODevice &file, qint64 pieceBytes);
    // The next piece of the text begun by begin(): Appended, or TooLarge when
    // the file grew past the limit meanwhile.
    [[nodiscard]] Update next(QIODevice &file, qint64 pieceBytes);

    // The view no longer shows what was read last; the next read is a whole one.
    void forget();

    // How large a text shows whole; maxTextBytes unless changed. Tests lower
    // it, rather than write files of hundreds of megabytes.
    void setMaxTextBytes(qint64 bytes);

    // The whole contents as text, before the terminal: UTF-8 unless a Unicode
    // byte-order mark names another encoding.
    [[nodiscard]] static QString decode(const QByteArray &bytes);

private:
    class Decoder;
    struct Hashes;

    struct BeforeEnd;

    [[nodiscard]] bool proveUnchangedPrefix(QIODevice &file);
    [[nodiscard]] qint64 markSpacing() const;
    [[nodiscard]] bool moveOn(qint64 fileSize);
    [[nodiscard]] Update readPiece(QIODevice &file, qint64 pieceBytes, Change change);
    [[nodiscard]] Update beginLastPart(QIODevice &file, qint64 fileSize, qint64 pieceBytes);
    [[nodiscard]] Update readBeforeEnd(QIODevice &file, qint64 pieceBytes);
    void finish();

    [[nodiscard]] Terminal::Output nothingNew() const { return {m_lastLine, {}, {}, {}}; }
    // Hands out the terminal's output for text read in the order of the file:
    // all but its last line, unless more is false.
    [[nodiscard]] Terminal::Output handOut(Terminal::Output shown, bool more);

    std::unique_ptr<Decoder> m_decoder;     // set while a read is under way
    std::unique_ptr<Hashes> m_hashes;       // of every byte read, in blocks
    std::unique_ptr<BeforeEnd> m_beforeEnd; // set while the part before the end shown first is read
    TextTail m_tail;
    qint64 m_maxTextBytes = maxTextBytes;
    Terminal m_terminal; // as all the text read in the order of the file has left it
    // What the terminal made of the text read and not handed out yet: the
    // last line of a piece that more text follows, at most a row.
    Terminal::Output m_unshown;
    qsizetype m_lastLine = 0; // the length of the last line handed out
    QByteArray m_start;       // the file's first bytes: they name its encoding
    QByteArray m_buffer;      // reused for reading
};
