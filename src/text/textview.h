#pragma once

#include "shownpart.h"
#include "terminal.h"
#include "textplace.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTimer>

class QPlainTextEdit;
class QTextCursor;
class QTextDocument;
class StyledLayout;

// Shows the watched text in the form's editor. Text arrives in pieces and goes
// into the editor in slices short enough for the window to keep answering, so
// that a large text shows its beginning at once and fills in. The reader's
// place is kept across reloads of the same file, and a reader at the end
// follows the end as the file grows. The text comes as a terminal shows it:
// each piece may first take back the end of the last line, the styles of its
// runs go beside the blocks for the editor's layout (see StyledLayout), and
// the rows that continue a long line are marked as such (see TextEdit).
class TextView : public QObject
{
    Q_OBJECT

public:
    explicit TextView(QPlainTextEdit *edit, QObject *parent = nullptr);
    ~TextView() override;

    // Begins showing a new version of the text: the whole text anew
    // (replace), or only what was appended to the text shown. samePath: it is
    // the file shown before, so the reader's place is kept.
    void begin(bool replace, bool samePath);
    // More of the text begun; last: nothing more follows. place: where it lies
    // in the file, for a file shown in part.
    void add(const Terminal::Output &piece, bool last, const TextPlace &place = TextPlace());
    // Replaces whatever is shown with a one-line message. samePath: it stands
    // for the file shown before, whose text may come back.
    void showMessage(const QString &message, bool samePath);
    // Drops the text that is not in the editor yet.
    void stop();

    [[nodiscard]] bool isFilling() const { return m_filling; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // All the text begun is in the editor now.
    void filled();
    // The next piece may come.
    void roomForMore();
    // The editor has a new document object; the old one is about to go.
    void documentReplaced();
    // The part of the file shown begins at shownFrom, 0 for all of it (or
    // none), and the file read ends at fileSize.
    void shownPartChanged(qint64 shownFrom, qint64 fileSize);

private:
    struct Place
    {
        bool keep = false;      // the reader's place is restored
        bool followEnd = false; // the reader was at the end
        int vertical = 0;
        int horizontal = 0;
        int anchor = 0;
        int position = 0;
        bool verticalRestored = false;
        bool readerMoved = false; // the reader scrolled while the text filled in
    };

    [[nodiscard]] bool hasRoomForMore() const;
    [[nodiscard]] Place readersPlace() const;
    void clearText();
    void replaceDocument(QTextDocument *old);
    void disposeOldDocument();
    void releaseScrollBar();
    void takePlace(const TextPlace &place);
    [[nodiscard]] bool followsEnd();
    void fillSlice();
    [[nodiscard]] QTextDocument *newDocument(const QTextDocument *like);
    [[nodiscard]] StyledLayout *styledLayout() const;
    void keepOfLastLine(QTextCursor &end, qsizetype keep);
    void insert(QTextCursor &end, const Terminal::Output &piece, qsizetype length);
    void followOrRestore();
    void finish();

    QPlainTextEdit *m_edit;
    QQueue<Terminal::Output> m_pieces;
    QQueue<TextPlace> m_places; // of the pieces
    ShownPart m_shownPart;
    bool m_firstPiece = false; // the next piece is the first of the text begun
    qsizetype m_offset = 0;    // how much of the first piece is in the editor
    qsizetype m_run = 0;       // the first piece's run at the offset
    qsizetype m_runStart = 0;  // where that run starts in the piece
    qsizetype m_wrap = 0;      // the first piece's first row end not in the editor yet
    qsizetype m_segment = 0;   // characters put in at once, sized to the time they take
    bool m_filling = false;
    bool m_lastReceived = true;
    bool m_replacing = false;
    bool m_parkCursor = false;     // the editor's cursor goes back to the start after the first insertion
    bool m_holdsScrollBar = false; // the vertical scroll bar is kept while a text replaces another
    Place m_place;
    bool m_showsMessage = false;
    Place m_placeBeforeMessage; // where the reader was in the text a message stands in for
    int m_endValue = -1;        // where following the end last put the scroll bar
    QTimer m_slice;
    QTextDocument *m_oldDocument = nullptr;    // replaced, and to be destroyed once the new text began
    QPointer<QTextDocument> m_clickedDocument; // the last one the reader double-clicked in
    // Only compared with: the viewport's last events come while the editor is destroyed.
    QObject *m_viewport = nullptr;
    QFutureWatcher<void> m_disposal;
};
