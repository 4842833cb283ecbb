/*
 * A find bar for the plain text editor: the field and the two toggles feed a TextSearch, whose
 * changed signal updates the count and whose found signal selects the new current match in the
 * editor. A zero-delay timer redraws highlights of the matches in view as extra selections after
 * scrolls, resizes and result changes. Shortcuts on the editor open the bar, step through matches
 * and close it. Event filters on the field, the viewport and the editor catch Enter and Escape,
 * resizes, and the reader's own clicks and keys, after which Next and Previous start from the
 * reader's cursor rather than the last match. Most entry points first call documentReplaced, so
 * that highlights never outlive the document they point into.
 */
#include "findbar.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>

namespace {

// A longer selection, or one over several lines, is not what a reader wants to find.
constexpr int maxTakenSelection = 256;
// While counting, the count shows this often rather than at every step.
constexpr int statusIntervalMs = 100;

// Blends two colours channel by channel, percent of the way from one to the other, with integer
// division: with 255 and 0 at 40, a channel becomes 255 + (0 - 255) * 40 / 100 = 153. The result
// is opaque.
QColor mixed(const QColor &from, const QColor &to, int percent)
{
    const auto mix = [percent](int a, int b) { return a + (b - a) * percent / 100; };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()), mix(from.blue(), to.blue()));
}

// The platform's bindings for a standard key, with the given key put first where the platform
// lacks it, so that Ctrl+F and F3 work on every platform without being bound twice.
QList<QKeySequence> keysFor(QKeySequence::StandardKey key, const QKeySequence &always)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(key);
    if (!keys.contains(always))
        keys.prepend(always);
    return keys;
}

} // namespace

FindBar::FindBar(QPlainTextEdit *edit, QWidget *parent)
    : QWidget(parent)
    , m_edit(edit)
    , m_document(edit->document())
    , m_search(edit)
    , m_field(new QLineEdit(this))
    , m_previous(new QToolButton(this))
    , m_next(new QToolButton(this))
    , m_case(new QToolButton(this))
    , m_regularExpression(new QToolButton(this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("findBar"));
    setAccessibleName(tr("Find in the text"));
    m_field->setObjectName(QStringLiteral("findField"));
    m_field->setPlaceholderText(tr("Find"));
    m_field->setClearButtonEnabled(true);
    m_field->setAccessibleName(tr("Text to find"));
    m_field->setMinimumWidth(fontMetrics().averageCharWidth() * 20);
    // The filter turns Enter, Shift+Enter and Escape in the field into next, previous and close.
    m_field->installEventFilter(this);

    // Names the button for styles and assistive tools, and adds its key to the tool tip where
    // there is one, giving for instance "Next match (F3)".
    const auto setUpButton = [](QToolButton *button, const char *name, const QString &what, const QString &keys) {
        button->setObjectName(QLatin1String(name));
        button->setAccessibleName(what);
        button->setToolTip(keys.isEmpty() ? what : tr("%1 (%2)").arg(what, keys));
        button->setAutoRaise(true);
    };
    const auto key = [](const QKeySequence &sequence) { return sequence.toString(QKeySequence::NativeText); };
    // The desktop theme's icon of that name where the theme has one, else the style's own pixmap.
    const auto icon = [this](const char *name, QStyle::StandardPixmap fallback) {
        return QIcon::fromTheme(QLatin1String(name), style()->standardIcon(fallback));
    };
    setUpButton(m_previous, "findPrevious", tr("Previous match"), key(QKeySequence(Qt::SHIFT | Qt::Key_F3)));
    m_previous->setIcon(icon("go-up", QStyle::SP_ArrowUp));
    setUpButton(m_next, "findNext", tr("Next match"), key(QKeySequence(Qt::Key_F3)));
    m_next->setIcon(icon("go-down", QStyle::SP_ArrowDown));
    // The options are toggles of a few letters, as in editors' find bars: the
    // bar fits the window at its smallest.
    setUpButton(m_case, "findMatchCase", tr("Match case"), QString());
    m_case->setText(QStringLiteral("Aa"));
    m_case->setCheckable(true);
    setUpButton(m_regularExpression, "findRegularExpression", tr("Regular expression"), QString());
    m_regularExpression->setText(QStringLiteral(".*"));
    m_regularExpression->setCheckable(true);
    auto *close = new QToolButton(this);
    setUpButton(close, "findClose", tr("Close the find bar"), key(QKeySequence(Qt::Key_Escape)));
    close->setIcon(icon("window-close", QStyle::SP_TitleBarCloseButton));
    m_status->setObjectName(QStringLiteral("findStatus"));
    // Its text, the count, is its name for assistive tools.
    m_status->setAccessibleDescription(tr("Matches of the text to find"));
    // The count takes the room left and changes without moving the controls.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_field);
    layout->addWidget(m_previous);
    layout->addWidget(m_next);
    layout->addWidget(m_case);
    layout->addWidget(m_regularExpression);
    layout->addWidget(m_status, 1);
    layout->addWidget(close);
    // Hidden until a find key, or F3 with an empty field, opens it.
    hide();

    // Only textEdited restarts the search: the setText in open does not emit it, and open searches
    // by itself when the text changed.
    connect(m_field, &QLineEdit::textEdited, this, &FindBar::search);
    connect(m_case, &QToolButton::toggled, this, &FindBar::search);
    connect(m_regularExpression, &QToolButton::toggled, this, &FindBar::search);
    connect(m_previous, &QToolButton::clicked, this, &FindBar::findPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::findNext);
    connect(close, &QToolButton::clicked, this, &FindBar::dismiss);
    connect(&m_search, &TextSearch::changed, this, &FindBar::searchChanged);
    connect(&m_search, &TextSearch::found, this, &FindBar::showCurrent);

    // The keys work wherever the focus is while the text page is shown, and not
    // on the picture page: they belong to the editor, hidden there.
    const auto bind = [this](const QList<QKeySequence> &keys, void (FindBar::*slot)()) {
        for (const QKeySequence &key : keys) {
            auto *shortcut = new QShortcut(key, m_edit);
            connect(shortcut, &QShortcut::activated, this, slot);
            // Held by QPointer, so the destructor deletes only the shortcuts the editor has not
            // already destroyed along with itself.
            m_shortcuts.emplace_back(shortcut);
        }
    };
    bind(keysFor(QKeySequence::Find, QKeySequence(Qt::CTRL | Qt::Key_F)), &FindBar::open);
    bind(keysFor(QKeySequence::FindNext, QKeySequence(Qt::Key_F3)), &FindBar::findNext);
    bind(keysFor(QKeySequence::FindPrevious, QKeySequence(Qt::SHIFT | Qt::Key_F3)), &FindBar::findPrevious);
    // A widget shortcut of the editor alone, enabled only while the bar is open, so that otherwise
    // Escape reaches the editor as an ordinary key.
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_edit);
    m_escape->setContext(Qt::WidgetShortcut);
    m_escape->setEnabled(false);
    connect(m_escape, &QShortcut::activated, this, &FindBar::dismiss);
    m_shortcuts.emplace_back(m_escape);

    // The highlights follow what is in view.
    m_highlight.setSingleShot(true);
    // A zero interval merges the many scroll and resize signals of one pass of the event loop into
    // a single highlight run.
    m_highlight.setInterval(0);
    connect(&m_highlight, &QTimer::timeout, this, &FindBar::highlight);
    connect(edit->verticalScrollBar(), &QScrollBar::valueChanged, &m_highlight, qOverload<>(&QTimer::start));
    connect(edit->horizontalScrollBar(), &QScrollBar::valueChanged, &m_highlight, qOverload<>(&QTimer::start));
    // Dragging or stepping the scroll bar ends a pending find as readerMoved does, yet leaves
    // m_readerMoved unset, so Next still goes on from the current match.
    connect(edit->verticalScrollBar(), &QScrollBar::actionTriggered, &m_search, &TextSearch::stopFinding);
    m_watchedViewport = edit->viewport();
    m_watchedViewport->installEventFilter(this);
    // Next and Previous go on from the current match, and from where the
    // reader put the cursor once the reader did.
    m_watchedEdit = edit;
    m_watchedEdit->installEventFilter(this);
    // Giving the editor another document changes its text at once, while the old
    // document still exists.
    connect(edit, &QPlainTextEdit::textChanged, this, &FindBar::documentReplaced);

    m_statusDelay.setSingleShot(true);
    m_statusDelay.setInterval(statusIntervalMs);
    connect(&m_statusDelay, &QTimer::timeout, this, &FindBar::updateStatus);
}

FindBar::~FindBar()
{
    // Highlights are dropped while the editor can still be reached.
    clearHighlights();
    for (const QPointer<QShortcut> &shortcut : m_shortcuts)
        delete shortcut.data();
}

void FindBar::open()
{
    if (!m_edit)
        return;
    const QTextCursor cursor = m_edit->textCursor();
    const QString before = m_field->text();
    // Measured before it is copied: the selection may be the whole text.
    if (cursor.hasSelection() && cursor.selectionEnd() - cursor.selectionStart() <= maxTakenSelection
        && !currentIsSelected()) {
        // A selection that is the bar's own match is not copied back, so a pattern is not replaced
        // by the text it matched; a selection across lines holds a separator and is not taken
        // either.
        const QString selected = cursor.selectedText();
        if (!selected.contains(QChar::ParagraphSeparator) && !selected.contains(QChar::LineSeparator))
            m_field->setText(m_regularExpression->isChecked() ? QRegularExpression::escape(selected) : selected);
    }
    const bool wasHidden = isHidden();
    show();
    m_escape->setEnabled(true);
    m_field->setFocus(Qt::ShortcutFocusReason);
    // The whole field is selected, so that typing replaces the old text.
    m_field->selectAll();
    // A repeated open with the same text only focuses the field; it searches anew only when the
    // bar was hidden or the field's text changed.
    if (wasHidden || m_field->text() != before)
        search();
}

void FindBar::dismiss()
{
    hide();
    m_escape->setEnabled(false);
    // prepare sets the field's pattern again when F3 reopens the bar.
    m_search.setPattern(QString(), Qt::CaseInsensitive, false);
    clearHighlights();
    if (m_edit)
        m_edit->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext()
{
    if (!prepare())
        return;
    // While the last match is still the reader's place, the search starts one past that match's
    // start, so that overlapping matches such as "aa" in "aaa" at 0 and then 1 can each be
    // reached.
    if (m_search.hasCurrent() && !m_readerMoved) {
        m_search.findNext(m_search.current().position + 1);
        return;
    }
    const QTextCursor cursor = m_edit->textCursor();
    // After the reader moved, the search starts at the cursor; from a selection, one past its
    // start, so that the selected text is not found again in place.
    m_search.findNext(currentIsSelected() || cursor.hasSelection() ? cursor.selectionStart() + 1 : cursor.position());
}

void FindBar::findPrevious()
{
    if (!prepare())
        return;
    // Backwards from the current match, or else from the start of the reader's selection, which is
    // the cursor itself when nothing is selected.
    m_search.findPrevious(m_search.hasCurrent() && !m_readerMoved ? m_search.current().position
                                                                  : m_edit->textCursor().selectionStart());
}

void FindBar::documentReplaced()
{
    // textChanged also fires on every ordinary append; comparing with the remembered document
    // keeps those calls cheap, which lets every entry point call this first.
    if (!m_edit || m_edit->document() == m_document)
        return;
    m_document = m_edit->document();
    // The highlights hold cursors into the old document, which may be
    // destroyed on another thread next: they go first.
    clearHighlights();
    m_search.documentReplaced();
    // Highlights for the new text are drawn on the next pass of the event loop.
    m_highlight.start();
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            // Consumed, so that the line edit does not also act on the key.
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
    } else if (watched == m_watchedViewport) {
        if (event->type() == QEvent::Resize)
            m_highlight.start();
        else if (event->type() == QEvent::MouseButtonPress)
            readerMoved();
    } else if (watched == m_watchedEdit && event->type() == QEvent::KeyPress) {
        readerMoved();
    }
    // Every other event passes on unchanged.
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    // Escape while one of the bar's buttons has focus, which the field's filter does not see.
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Shows the bar for F3 and the buttons when it was closed; false when there
// is nothing to search for.
bool FindBar::prepare()
{
    if (!m_edit)
        return false;
    documentReplaced();
    // With an empty field, F3 opens the bar for typing instead of searching.
    if (m_field->text().isEmpty()) {
        open();
        return false;
    }
    // F3 on a closed bar reopens it with the field's last text, which dismiss had taken out of the
    // search.
    if (isHidden()) {
        show();
        m_escape->setEnabled(true);
        m_search.setPattern(m_field->text(), m_case->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive,
                            m_regularExpression->isChecked());
    }
    const TextSearch::Status status = m_search.status();
    // No pattern, or an invalid regular expression, leaves nothing to step to.
    return status != TextSearch::Status::Off && status != TextSearch::Status::Invalid;
}

// Searches anew as the reader types, from where the reader is.
void FindBar::search()
{
    if (!m_edit || isHidden())
        return;
    documentReplaced();
    // From the current match while it is still the reader's place, so narrowing "fo" to "foo" can
    // stay where it is; otherwise from the start of the reader's selection.
    const int from
        = m_search.hasCurrent() && !m_readerMoved ? m_search.current().position : m_edit->textCursor().selectionStart();
    m_search.setPattern(m_field->text(), m_case->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive,
                        m_regularExpression->isChecked());
    m_search.findNext(from);
}

void FindBar::showCurrent()
{
    if (!m_edit)
        return;
    const TextSearch::Match match = m_search.current();
    QTextCursor start(m_edit->document());
    start.setPosition(match.position);
    QTextCursor cursor = start;
    cursor.setPosition(match.position + match.length, QTextCursor::KeepAnchor);
    // Measured before setTextCursor, which can scroll the editor to the cursor.
    const bool inView = m_edit->viewport()->rect().contains(m_edit->cursorRect(start));
    // The match the editor's selection came from, kept so that currentIsSelected still recognises
    // it after the search's current match changes.
    m_shown = match;
    m_readerMoved = false;
    m_edit->setTextCursor(cursor);
    // A match found far away is shown with the lines around it.
    if (!inView)
        m_edit->centerCursor();
    // Redraws the highlights so that the new current match takes the strong colours.
    m_highlight.start();
}

// The reader took over: the cursor is the reader's, and a match found late
// must not pull the view away.
void FindBar::readerMoved()
{
    m_readerMoved = true;
    m_search.stopFinding();
}

// Whether the editor's selection is the match the bar went to last, rather
// than one the reader made.
bool FindBar::currentIsSelected() const
{
    if (!m_edit)
        return false;
    const QTextCursor cursor = m_edit->textCursor();
    const auto isSelected = [&cursor](const TextSearch::Match &match) {
        return cursor.selectionStart() == match.position && cursor.selectionEnd() == match.position + match.length;
    };
    // A negative m_shown.position stands for no match shown yet.
    return (m_search.hasCurrent() && isSelected(m_search.current())) || (m_shown.position >= 0 && isSelected(m_shown));
}

void FindBar::searchChanged()
{
    m_highlight.start();
    // Final states show at once; while counting, a change shows at once only when the timer is
    // idle, and the timer's timeout shows the latest count, so changes at 0, 30 and 60 ms show at
    // 0 and again at 100 ms.
    if (m_search.status() != TextSearch::Status::Counting) {
        m_statusDelay.stop();
        updateStatus();
    } else if (!m_statusDelay.isActive()) {
        updateStatus();
        m_statusDelay.start();
    }
}

void FindBar::updateStatus()
{
    const int count = m_search.count();
    // One-based for display; the cases below take a number of 0 or less as no current match.
    const int number = m_search.currentNumber() + 1;
    QString text;
    QString tip;
    switch (m_search.status()) {
    case TextSearch::Status::Off:
        break;
    case TextSearch::Status::Invalid:
        text = tr("Invalid regular expression");
        tip = m_search.errorString();
        break;
    case TextSearch::Status::Counting:
        // %L1 groups digits in the locale's way, such as 12,345 in English.
        text = count > 0 ? tr("Counting… %L1").arg(count) : tr("Counting…");
        break;
    case TextSearch::Status::TooMany:
        // The search stopped counting at maxMatches.
        text = number > 0 ? tr("%L1 of more than %L2").arg(number).arg(TextSearch::maxMatches)
                          : tr("More than %L1 matches").arg(TextSearch::maxMatches);
        break;
    case TextSearch::Status::Done:
        if (count == 0)
            text = tr("No matches");
        else if (number > 0)
            text = tr("%L1 of %L2").arg(number).arg(count);
        else
            text = count == 1 ? tr("1 match") : tr("%L1 matches").arg(count);
        break;
    }
    m_status->setText(text);
    // Where the bar is narrow, the whole of it shows on hovering.
    m_status->setToolTip(tip.isEmpty() ? text : tip);
}

// Highlights the matches in the lines in view, searched afresh: they show at
// once, before counting reached them.
void FindBar::highlight()
{
    if (!m_edit)
        return;
    documentReplaced();
    const TextSearch::Status status = m_search.status();
    if (isHidden() || status == TextSearch::Status::Off || status == TextSearch::Status::Invalid) {
        clearHighlights();
        return;
    }
    QTextDocument *document = m_edit->document();
    const QRect view = m_edit->viewport()->rect();
    const int first = m_edit->cursorForPosition(view.topLeft()).position();
    // The positions under the viewport's corners bound the text in view.
    const int last = m_edit->cursorForPosition(view.bottomRight()).position();
    std::vector<TextSearch::Match> found;
    for (QTextBlock block = document->findBlock(first); block.isValid() && block.position() <= last;
         block = block.next())
        m_search.searchLine(block.text(), block.position(), found);
    found.erase(std::remove_if(found.begin(), found.end(),
                               [first, last](const TextSearch::Match &match) {
                                   // An empty match shows no highlight.
                                   return match.length == 0 || match.position + match.length < first
                                       || match.position > last;
                               }),
                found.end());
    // A negative position equals no real match.
    const TextSearch::Match current = m_search.hasCurrent() ? m_search.current() : TextSearch::Match {-1, 0};
    const bool hasCurrent = std::find(found.begin(), found.end(), current) != found.end();
    // With the same matches and the same current match nothing is set, since setExtraSelections
    // repaints the viewport and this runs on every scroll.
    if (found == m_highlighted && hasCurrent == m_highlightedCurrent && (!hasCurrent || current == m_highlightedAt))
        return;

    const QPalette palette = m_edit->palette();
    QTextCharFormat matchFormat;
    // Other matches take a background 40 % of the way from the base colour to the selection
    // colour; the current one takes the selection colours themselves.
    matchFormat.setBackground(mixed(palette.color(QPalette::Base), palette.color(QPalette::Highlight), 40));
    QTextCharFormat currentFormat;
    currentFormat.setBackground(palette.color(QPalette::Highlight));
    currentFormat.setForeground(palette.color(QPalette::HighlightedText));
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(int(found.size()));
    for (const TextSearch::Match &match : found) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document);
        selection.cursor.setPosition(match.position);
        selection.cursor.setPosition(match.position + match.length, QTextCursor::KeepAnchor);
        selection.format = match == current ? currentFormat : matchFormat;
        selections.append(selection);
    }
    m_edit->setExtraSelections(selections);
    // The swap reuses the vector's storage for the next comparison.
    m_highlighted.swap(found);
    m_highlightedCurrent = hasCurrent;
    m_highlightedAt = current;
    m_hasHighlights = true;
}

void FindBar::clearHighlights()
{
    m_highlighted.clear();
    m_highlightedCurrent = false;
    // The editor is touched only when highlights were set, sparing a repaint on every call, and
    // only while the editor still exists.
    if (m_edit && m_hasHighlights)
        m_edit->setExtraSelections({});
    m_hasHighlights = false;
}
