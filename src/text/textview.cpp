#include "textview.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

// A slice of filling ends once it took this long; the window answers between
// slices. An insertion can take several times what the last one did (fresh
// memory, a long line), so the budget keeps well below the longest stall
// a reader should notice.
constexpr qint64 sliceBudgetNs = 10 * 1000 * 1000;
// What one insertion aims to take: each costs a little besides its text, so
// they are as large as the slice allows.
constexpr double segmentTargetNs = 4 * 1000 * 1000;
constexpr qsizetype minSegment = 16 * 1024;
constexpr qsizetype maxSegment = 4 * 1024 * 1024;

// Letting go of a document costs about 50 ns a line on the thread that does it:
// a long text is let go of away from the window.
constexpr int longTextBlocks = 100 * 1000;

// Pieces waiting to go in: enough that the next one is always there, few
// enough that a text never waits in memory twice.
constexpr qsizetype maxPiecesQueued = 2;
constexpr int longTextCharacters = 16 * 1024 * 1024;

// The next stretch of text to put in, ending at a line end: a line put in
// whole is laid out once, one put in bit by bit again for every bit. A line
// longer than a segment goes in whole.
qsizetype segmentLength(const QString &text, qsizetype from, qsizetype segment)
{
    const qsizetype left = text.size() - from;
    if (left <= segment)
        return left;
    const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), from + segment - 1);
    if (lineEnd >= from)
        return lineEnd + 1 - from;
    const qsizetype longLineEnd = text.indexOf(QLatin1Char('\n'), from + segment);
    return longLineEnd < 0 ? left : longLineEnd + 1 - from;
}

// Qt lays out a run of characters without break opportunities in time that
// grows with the square of its length: 150 ms for 50 000 characters, minutes
// for 3 MB. A text with a run of letters and digits longer than this wraps
// anywhere instead of at word boundaries; such runs are machine output (hex
// dumps, tokens), not prose. Long lines with breaks in them, like minified
// JSON, lay out faster at word boundaries.
constexpr qsizetype longLine = 16 * 1024;

// The longest line that putting text[from, from + length) after the end of a
// document whose last line holds lastLine characters leaves.
qsizetype longestLineAfter(qsizetype lastLine, const QString &text, qsizetype from, qsizetype length)
{
    qsizetype longest = 0;
    qsizetype lineStart = from;
    const qsizetype end = from + length;
    for (qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), from); lineEnd >= 0 && lineEnd < end;
         lineEnd = text.indexOf(QLatin1Char('\n'), lineEnd + 1)) {
        longest = qMax(longest, lineEnd - lineStart + (lineStart == from ? lastLine : 0));
        lineStart = lineEnd + 1;
    }
    return qMax(longest, end - lineStart + (lineStart == from ? lastLine : 0));
}

// The longest run of letters and digits that putting text[from, from + length)
// after a document ending in `last` leaves.
qsizetype longestRunAfter(const QString &last, const QString &text, qsizetype from, qsizetype length)
{
    qsizetype run = 0;
    for (qsizetype i = last.size() - 1; i >= 0 && last.at(i).isLetterOrNumber(); --i)
        ++run;
    qsizetype longest = run;
    for (qsizetype i = from; i < from + length; ++i) {
        run = text.at(i).isLetterOrNumber() ? run + 1 : 0;
        longest = qMax(longest, run);
    }
    return longest;
}

// Whether the reader sees the last line, and is therefore following the end.
bool lastLineInView(const QPlainTextEdit *edit)
{
    const QScrollBar *bar = edit->verticalScrollBar();
    if (bar->value() >= bar->maximum())
        return true;
    // Ctrl+End brings the last line just into view, which can leave the bar a
    // line short of its maximum. Further up than a page, it cannot be in view.
    if (bar->value() < bar->maximum() - bar->pageStep())
        return false;
    QTextCursor end(edit->document());
    end.movePosition(QTextCursor::End);
    return edit->viewport()->rect().intersects(edit->cursorRect(end));
}

// Letting go of a long text's document is left to a pool thread.
bool isLongText(const QTextDocument *document)
{
    return document->blockCount() > longTextBlocks || document->characterCount() > longTextCharacters;
}

} // namespace

TextView::TextView(QPlainTextEdit *edit, QObject *parent)
    : QObject(parent)
    , m_edit(edit)
    , m_shownPart(edit)
    , m_segment(64 * 1024)
{
    connect(&m_shownPart, &ShownPart::changed, this, &TextView::shownPartChanged);
    m_slice.setInterval(0);
    connect(&m_slice, &QTimer::timeout, this, &TextView::fillSlice);
    connect(&m_disposal, &QFutureWatcher<void>::finished, this, [this] {
        if (!m_pieces.isEmpty())
            m_slice.start();
    });
    m_viewport = m_edit->viewport();
    m_viewport->installEventFilter(this);
}

bool TextView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_viewport && event->type() == QEvent::MouseButtonDblClick)
        m_clickedDocument = m_edit->document();
    return QObject::eventFilter(watched, event);
}

void TextView::begin(bool replace, bool samePath)
{
    stop();
    m_place = Place();
    if (samePath) {
        // After a message, the text comes back where the reader was in it.
        m_place = m_showsMessage ? m_placeBeforeMessage : readersPlace();
    }
    m_showsMessage = false;
    m_placeBeforeMessage = Place();
    m_replacing = replace;
    m_firstPiece = true;
    m_endValue = -1;
    if (replace) {
        // A scroll bar that went away with the old text and came back with the
        // new one would lay out the new text twice, the second time at once.
        QScrollBar *const vertical = m_edit->verticalScrollBar();
        m_holdsScrollBar = vertical->isVisible() && m_edit->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
        if (m_holdsScrollBar)
            m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_shownPart.clear();
        clearText();
        m_parkCursor = true;
    }
    m_filling = true;
    m_lastReceived = false;
}

TextView::~TextView()
{
    disposeOldDocument();
}

bool TextView::hasRoomForMore() const
{
    return m_pieces.size() < maxPiecesQueued;
}

void TextView::add(const QString &text, bool last, const TextPlace &place)
{
    if (!m_filling)
        return;
    takePlace(place);
    if (!text.isEmpty()) {
        m_pieces.enqueue(text);
        m_places.enqueue(place);
    }
    m_lastReceived = last;
    // The first slice goes in at once: a short text or tail needs no other.
    if (!m_slice.isActive()) {
        fillSlice();
        if (!m_pieces.isEmpty())
            m_slice.start();
    }
    if (!m_lastReceived && hasRoomForMore())
        emit roomForMore();
}

TextView::Place TextView::readersPlace() const
{
    Place place;
    place.keep = true;
    place.followEnd = lastLineInView(m_edit);
    place.vertical = m_edit->verticalScrollBar()->value();
    place.horizontal = m_edit->horizontalScrollBar()->value();
    place.anchor = m_edit->textCursor().anchor();
    place.position = m_edit->textCursor().position();
    return place;
}

void TextView::showMessage(const QString &message, bool samePath)
{
    stop();
    if (!samePath)
        m_placeBeforeMessage = Place();
    else if (!m_showsMessage)
        m_placeBeforeMessage = readersPlace();
    m_showsMessage = true;
    m_shownPart.clear();
    if (isLongText(m_edit->document()) || m_wrapsAnywhere)
        clearText();
    disposeOldDocument();
    m_edit->setPlainText(message);
}

void TextView::stop()
{
    releaseScrollBar();
    m_slice.stop();
    m_pieces.clear();
    m_places.clear();
    m_offset = 0;
    m_filling = false;
    m_lastReceived = true;
    m_parkCursor = false;
    disposeOldDocument();
}

void TextView::clearText()
{
    QTextDocument *old = m_edit->document();
    if (isLongText(old))
        replaceDocument(old);
    else
        m_edit->clear();
    if (m_wrapsAnywhere) {
        // Cheap now that the document is empty.
        m_edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_wrapsAnywhere = false;
    }
}

void TextView::replaceDocument(QTextDocument *old)
{
    // The editor gets an empty document of the same settings, and the old one
    // is destroyed on a pool thread (see disposeOldDocument()): destroying a
    // long text's blocks here would stall the window for 100 ms and more.
    auto *fresh = new QTextDocument(m_edit);
    fresh->setDocumentLayout(new QPlainTextDocumentLayout(fresh));
    fresh->documentLayout()->setPaintDevice(m_edit->viewport());
    fresh->setDefaultFont(old->defaultFont());
    fresh->setDefaultTextOption(old->defaultTextOption());
    fresh->setDocumentMargin(old->documentMargin());
    fresh->setUndoRedoEnabled(false);
    old->setParent(nullptr);
    // Highlights are cursors into the old document.
    m_edit->setExtraSelections({});
    m_edit->setDocument(fresh);
    emit documentReplaced();
    if (old == m_clickedDocument) {
        // The editor keeps the cursors of a double or triple click in the
        // document they were made in, out of reach, until a later click: a
        // pool thread destroying it could race with them. Only this thread may.
        delete old;
        return;
    }
    // Nothing of the window refers to it any more.
    old->moveToThread(nullptr);
    disposeOldDocument();
    m_oldDocument = old;
}

void TextView::disposeOldDocument()
{
    if (!m_oldDocument)
        return;
    QTextDocument *old = std::exchange(m_oldDocument, nullptr);
    m_disposal.setFuture(QtConcurrent::run([old] { delete old; }));
}

void TextView::fillSlice()
{
    // Giving hundreds of megabytes back to the system holds the process's
    // memory map: the editor would wait for new memory as long. The text
    // fills in once the old one is gone, its first screenful before.
    if (m_disposal.isRunning() && !m_edit->document()->isEmpty()) {
        m_slice.stop();
        return;
    }
    QElapsedTimer slice;
    slice.start();
    QTextCursor cursor(m_edit->document());
    cursor.movePosition(QTextCursor::End);
    m_shownPart.holdReadersLines(!followsEnd() && !m_places.isEmpty() && m_places.head().beforeEnd);
    while (!m_pieces.isEmpty() && slice.nsecsElapsed() < sliceBudgetNs) {
        const QString &piece = m_pieces.head();
        m_shownPart.goesIn(m_places.head(), m_offset == 0, cursor);
        const qsizetype length = segmentLength(piece, m_offset, m_segment);
        // Only a long line can hold a long run: the lines are measured first.
        if (!m_wrapsAnywhere && longestLineAfter(cursor.positionInBlock(), piece, m_offset, length) > longLine
            && longestRunAfter(cursor.block().text().left(cursor.positionInBlock()), piece, m_offset, length)
                > longLine) {
            m_edit->setWordWrapMode(QTextOption::WrapAnywhere);
            m_wrapsAnywhere = true;
        }
        QElapsedTimer insertion;
        insertion.start();
        cursor.insertText(m_offset == 0 && length == piece.size() ? piece : piece.mid(m_offset, length));
        if (m_parkCursor) {
            // The editor's cursor sat at the end of the empty document, where
            // the text went in, and went along with it: it goes back to the
            // start, where the text that follows no longer moves it.
            m_parkCursor = false;
            m_edit->setTextCursor(QTextCursor(m_edit->document()));
        }
        const qint64 took = qMax<qint64>(insertion.nsecsElapsed(), 1);
        m_segment = qBound(minSegment, qsizetype(double(length) * segmentTargetNs / double(took)), maxSegment);
        m_offset += length;
        if (m_offset == piece.size()) {
            m_pieces.dequeue();
            m_places.dequeue();
            m_offset = 0;
            if (m_pieces.size() < maxPiecesQueued && !m_lastReceived)
                emit roomForMore();
        }
    }
    m_shownPart.releaseReadersLines();
    followOrRestore();
    disposeOldDocument();
    if (m_pieces.isEmpty()) {
        m_slice.stop();
        if (m_lastReceived)
            finish();
    }
}

bool TextView::followsEnd()
{
    // A reader who scrolled away meanwhile is no longer following.
    if (m_place.followEnd && m_endValue >= 0 && m_edit->verticalScrollBar()->value() != m_endValue) {
        m_place.followEnd = false;
        m_place.readerMoved = true;
    }
    return m_place.followEnd;
}

void TextView::followOrRestore()
{
    QScrollBar *const vertical = m_edit->verticalScrollBar();
    if (m_place.followEnd) {
        if (!followsEnd())
            return;
        vertical->setValue(vertical->maximum());
        m_endValue = vertical->value();
    } else if (m_replacing && m_place.keep && !m_place.verticalRestored && vertical->maximum() >= m_place.vertical) {
        // As soon as the text reaches the reader's place, the view goes back there.
        vertical->setValue(m_place.vertical);
        m_place.verticalRestored = true;
    }
}

void TextView::releaseScrollBar()
{
    if (!m_holdsScrollBar)
        return;
    m_holdsScrollBar = false;
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TextView::finish()
{
    m_filling = false;
    releaseScrollBar();
    QScrollBar *const vertical = m_edit->verticalScrollBar();
    const int verticalNow = vertical->value();
    if (m_replacing && m_place.keep) {
        // Setting the cursor scrolls it into view, which lays out its whole line:
        // only worth it where the reader moved it. The scroll bars come last.
        if (m_place.anchor != 0 || m_place.position != 0) {
            const int last = m_edit->document()->characterCount() - 1;
            QTextCursor cursor(m_edit->document());
            cursor.setPosition(qMin(m_place.anchor, last));
            cursor.setPosition(qMin(m_place.position, last), QTextCursor::KeepAnchor);
            m_edit->setTextCursor(cursor);
        }
        m_edit->horizontalScrollBar()->setValue(m_place.horizontal);
        vertical->setValue(m_place.readerMoved ? verticalNow : m_place.vertical);
    }
    if (m_place.followEnd) {
        if (m_replacing && m_shownPart.shownFrom() > 0) {
            // The keys move on from the end, which a file shown in part shows.
            QTextCursor end(m_edit->document());
            end.movePosition(QTextCursor::End);
            m_edit->setTextCursor(end);
        }
        vertical->setValue(vertical->maximum());
    }
    emit filled();
}

void TextView::takePlace(const TextPlace &place)
{
    if (m_firstPiece && m_replacing && place.shownFrom > 0) {
        // A file shown in part shows its end, and follows it.
        m_place = Place();
        m_place.followEnd = true;
    }
    m_firstPiece = false;
    m_shownPart.arrives(place, m_place.followEnd);
}
