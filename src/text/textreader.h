#pragma once

#include "terminal.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class QIODevice;

// Reads the watched file as text, piece by piece, and remembers just enough
// of what it read to prove, on the next read, that the file has only grown:
// then only the new tail is decoded and handed out. The proof is a hash of
// every byte read before, never the size or the time stamp alone.
//
// The text goes through a terminal (see Terminal), which lives on with the
// reader from read to read: what is handed out is the text as a terminal
// shows it, and an append that goes on rewriting a line changes only that one.
class TextReader
{
public:
    // Larger files are refused rather than read: holding one as text costs
    // several times its size.
    static constexpr qint64 maxTextBytes = qint64(256) << 20;
    // The first piece of a text is small, so that its beginning shows at once;
    // later pieces are large enough to keep the view filling without waiting.
    static constexpr qint64 firstPieceBytes = qint64(64) << 10;
    static constexpr qint64 pieceBytes = qint64(4) << 20;

    enum class Change {
        Replaced,   // text is the start of the whole new contents
        Appended,   // text is to be added after what was handed out before
        Unchanged,  // the file still holds exactly what was read last time
        Unreadable, // the file could not be read
        TooLarge,   // the file holds more than maxTextBytes; fileSize says how much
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

    // The whole contents as text, before the terminal: UTF-8 unless a Unicode
    // byte-order mark names another encoding.
    [[nodiscard]] static QString decode(const QByteArray &bytes);

private:
    class Decoder;
    struct Hashes;

    [[nodiscard]] bool proveUnchangedPrefix(QIODevice &file);
    [[nodiscard]] Update readPiece(QIODevice &file, qint64 pieceBytes, Change change);
    void finish();

    [[nodiscard]] Terminal::Output nothingNew() const { return {m_lastLine, {}, {}, {}}; }

    std::unique_ptr<Decoder> m_decoder; // set while a read is under way
    std::unique_ptr<Hashes> m_hashes;   // of every byte read, in blocks
    Terminal m_terminal;                // as all the text read has left it
    // What the terminal made of the text read and not handed out yet: the
    // last line of a piece that more text follows, at most a row.
    Terminal::Output m_unshown;
    qsizetype m_lastLine = 0; // the length of the last line handed out
    QByteArray m_start;       // the file's first bytes: they name its encoding
    QByteArray m_buffer;      // reused for reading
};
