#include "textview.h"

#include "styledlayout.h"
#include "textedit.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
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
    // The editor's document gets the layout that gives text its styles.
    m_edit->setDocument(newDocument(m_edit->document()));
    m_viewport = m_edit->viewport();
    m_viewport->installEventFilter(this);
}

bool TextView::eventFilter(QObject *watched, QEvent *event)
{
    // The type first: the viewport has events while the editor is destroyed.
    if (event->type() == QEvent::MouseButtonDblClick && watched == m_viewport)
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

void TextView::add(const Terminal::Output &piece, bool last, const TextPlace &place)
{
    if (!m_filling)
        return;
    takePlace(place);
    m_pieces.enqueue(piece);
    m_places.enqueue(place);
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
    if (isLongText(m_edit->document()))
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
    m_offset = m_run = m_runStart = m_wrap = 0;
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
}

void TextView::replaceDocument(QTextDocument *old)
{
    // The editor gets an empty document of the same settings, and the old one
    // is destroyed on a pool thread (see disposeOldDocument()): destroying a
    // long text's blocks here would stall the window for 100 ms and more.
    QTextDocument *fresh = newDocument(old);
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

// An empty document for the editor, of the same settings.
QTextDocument *TextView::newDocument(const QTextDocument *like)
{
    auto *document = new QTextDocument(m_edit);
    auto *layout = new StyledLayout(document);
    layout->setColours(m_edit->palette().text().color(), m_edit->palette().base().color());
    document->setDocumentLayout(layout);
    layout->setPaintDevice(m_edit->viewport());
    document->setDefaultFont(like->defaultFont());
    document->setDefaultTextOption(like->defaultTextOption());
    document->setDocumentMargin(like->documentMargin());
    document->setUndoRedoEnabled(like->isUndoRedoEnabled());
    return document;
}

StyledLayout *TextView::styledLayout() const
{
    return qobject_cast<StyledLayout *>(m_edit->document()->documentLayout());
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
    // The editor hears of the slice once all of it is in.
    StyledLayout *const layout = styledLayout();
    if (layout)
        layout->pause();
    m_shownPart.holdReadersLines(!followsEnd() && !m_places.isEmpty() && m_places.head().beforeEnd);
    while (!m_pieces.isEmpty() && slice.nsecsElapsed() < sliceBudgetNs) {
        const Terminal::Output &piece = m_pieces.head();
        const TextPlace &place = m_places.head();
        m_shownPart.goesIn(place, m_offset == 0, cursor);
        const qsizetype length = segmentLength(piece.text, m_offset, m_segment);
        QElapsedTimer insertion;
        insertion.start();
        if (layout) {
            layout->settle();
            layout->setEditing(true);
        }
        // The layout hears of the insertion once, when all of it is in.
        cursor.beginEditBlock();
        if (m_offset == 0 && !place.beforeEnd)
            keepOfLastLine(cursor, piece.keep);
        insert(cursor, piece, length);
        cursor.endEditBlock();
        if (layout)
            layout->setEditing(false);
        if (m_parkCursor) {
            // The editor's cursor sat at the end of the empty document, where
            // the text went in, and went along with it: it goes back to the
            // start, where the text that follows no longer moves it.
            m_parkCursor = false;
            m_edit->setTextCursor(QTextCursor(m_edit->document()));
        }
        if (length > 0) {
            const qint64 took = qMax<qint64>(insertion.nsecsElapsed(), 1);
            m_segment = qBound(minSegment, qsizetype(double(length) * segmentTargetNs / double(took)), maxSegment);
        }
        m_offset += length;
        if (m_offset == piece.text.size()) {
            m_pieces.dequeue();
            m_places.dequeue();
            m_offset = m_run = m_runStart = m_wrap = 0;
            if (m_pieces.size() < maxPiecesQueued && !m_lastReceived)
                emit roomForMore();
        }
    }
    if (layout)
        layout->resume();
    m_shownPart.releaseReadersLines();
    followOrRestore();
    disposeOldDocument();
    if (m_pieces.isEmpty()) {
        m_slice.stop();
        if (m_lastReceived)
            finish();
    }
}

// A piece begins by taking back what changed of the last line.
void TextView::keepOfLastLine(QTextCursor &end, qsizetype keep)
{
    const QTextBlock last = m_edit->document()->lastBlock();
    const int stays = last.position() + int(qMin<qsizetype>(keep, last.length() - 1));
    if (stays < end.position()) {
        end.setPosition(stays, QTextCursor::KeepAnchor);
        end.removeSelectedText();
        if (auto *styles = dynamic_cast<BlockStyles *>(last.userData()))
            styles->truncate(stays - last.position());
    }
}

// Puts the next length characters of the piece in at the end. The styles of
// its runs go beside the blocks they are in, once per run, never per
// character; text in the default style costs nothing more.
void TextView::insert(QTextCursor &end, const Terminal::Output &piece, qsizetype length)
{
    const qsizetype from = m_offset;
    const qsizetype to = from + length;
    const int start = end.position();
    const QTextBlock first = end.block();
    // Text put in before a line that is in already (of a file shown in part,
    // the part before the end, which shows first) would take over that line's
    // styles and row mark: Qt keeps a block's data with the first part of a
    // block it splits.
    std::unique_ptr<BlockStyles> lineStyles;
    int lineState = -1;
    const bool beforeLine = end.atBlockStart() && !end.atBlockEnd();
    if (beforeLine) {
        if (const auto *styles = dynamic_cast<const BlockStyles *>(first.userData()))
            lineStyles = std::make_unique<BlockStyles>(*styles);
        lineState = first.userState();
        QTextBlock(first).setUserData(nullptr);
        QTextBlock(first).setUserState(-1);
    }
    end.insertText(from == 0 && length == piece.text.size() ? piece.text : piece.text.mid(from, length),
                   QTextCharFormat());
    if (beforeLine) {
        end.block().setUserData(lineStyles.release());
        end.block().setUserState(lineState);
    }
    QTextDocument *document = m_edit->document();
    for (; m_wrap < piece.wraps.size() && piece.wraps.at(m_wrap) < to; ++m_wrap)
        document->findBlock(start + int(piece.wraps.at(m_wrap) - from) + 1).setUserState(TextEdit::continuedLine);

    // The block a position of the piece is in, found line end by line end,
    // and only once a styled run needs it.
    QTextBlock block = first;
    qsizetype blockStart = from - (start - first.position());
    qsizetype lineEnd = -1; // of the block, or `to` where it goes on past the text put in
    const auto moveTo = [&](qsizetype position) {
        for (;;) {
            if (lineEnd < 0) {
                lineEnd = piece.text.indexOf(QLatin1Char('\n'), qMax(blockStart, from));
                if (lineEnd < 0 || lineEnd > to)
                    lineEnd = to;
            }
            if (position <= lineEnd)
                return;
            block = block.next();
            blockStart = lineEnd + 1;
            lineEnd = -1;
        }
    };
    for (qsizetype at = from; at < to;) {
        while (m_runStart + piece.runs.at(m_run).length <= at)
            m_runStart += piece.runs.at(m_run++).length;
        const TerminalRun &run = piece.runs.at(m_run);
        const qsizetype runEnd = qMin(to, m_runStart + run.length);
        for (qsizetype position = at; !run.style.isDefault() && position < runEnd;) {
            moveTo(position);
            const qsizetype stop = qMin(runEnd, lineEnd);
            if (stop > position) {
                auto *styles = dynamic_cast<BlockStyles *>(block.userData());
                if (!styles) {
                    styles = new BlockStyles;
                    block.setUserData(styles);
                }
                styles->add(int(position - blockStart), int(stop - position), run.style);
            }
            position = stop + 1; // past the line end, which takes no style
        }
        at = runEnd;
    }
    // Only the block the text went on in may have been laid out already.
    if (StyledLayout *layout = styledLayout())
        layout->restyle(first);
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
