#include "textedit.h"

#include "styledlayout.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

#include <memory>

namespace {

// Continued rows stand out from the base by a touch of the selection colour.
QColor continuedRowColour(const QPalette &palette)
{
    constexpr double tint = 0.15;
    const QColor base = palette.base().color().toRgb();
    const QColor highlight = palette.highlight().color().toRgb();
    const auto mix = [](double a, double b) { return a + (b - a) * tint; };
    return QColor::fromRgbF(float(mix(base.redF(), highlight.redF())), float(mix(base.greenF(), highlight.greenF())),
                            float(mix(base.blueF(), highlight.blueF())));
}

} // namespace

TextEdit::TextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
    , m_wrapLines(new QAction(tr("Wrap Lines"), this))
{
    m_wrapLines->setObjectName(QStringLiteral("wrapLinesAction"));
    m_wrapLines->setCheckable(true);
    m_wrapLines->setChecked(wrapsLines());
    m_wrapLines->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Z));
    // Wherever the keyboard is in the window, while the text is shown.
    m_wrapLines->setShortcutContext(Qt::WindowShortcut);
    addAction(m_wrapLines);
    connect(m_wrapLines, &QAction::toggled, this, &TextEdit::setWrapsLines);
    // Wrapped lines never need scrolling sideways (see setWrapsLines()).
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// Lines stay as wide as the editor and only the wrapping of words changes:
// changing the editor's line wrap mode would give every block of the
// document a layout of its own at once (half a second and 450 MB for a
// million lines), where this only forgets the lines laid out. The widest
// line seen while not wrapping stays the document's width, so the sideways
// scroll bar only shows while not wrapping.
void TextEdit::setWrapsLines(bool wraps)
{
    m_wrapLines->setChecked(wraps);
    if (wrapsLines() == wraps)
        return;
    QScrollBar *const bar = verticalScrollBar();
    const bool atEnd = bar->maximum() > 0 && bar->value() == bar->maximum();
    const QTextBlock top = firstVisibleBlock();
    setHorizontalScrollBarPolicy(wraps ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (wraps)
        horizontalScrollBar()->setValue(0);
    setWordWrapMode(wraps ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    // The reader stays where the text was, or at its end.
    bar->setValue(atEnd ? bar->maximum() : top.firstLineNumber());
}

void TextEdit::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // The text's colours follow the palette.
    if (event->type() == QEvent::PaletteChange) {
        if (auto *layout = qobject_cast<StyledLayout *>(document()->documentLayout()))
            layout->setColours(palette().text().color(), palette().base().color());
    }
}

QMimeData *TextEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    QString text;
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const int from = qMax(start - block.position(), 0);
        const int to = qMin(end - block.position(), block.length() - 1);
        const QString blockText = block.text();
        text.append(blockText.constData() + from, to - from);
        const QTextBlock next = block.next();
        if (end - block.position() >= block.length() && next.isValid() && next.userState() != continuedLine)
            text += QLatin1Char('\n');
    }
    auto *mime = new QMimeData;
    mime->setText(text);
    return mime;
}

void TextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(m_wrapLines);
    menu->exec(event->globalPos());
}

void TextEdit::paintEvent(QPaintEvent *event)
{
    {
        QPainter painter(viewport());
        const QColor tint = continuedRowColour(palette());
        const QRect area = event->rect();
        QPointF offset = contentOffset();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF rect = blockBoundingRect(block).translated(offset);
            if (rect.top() > area.bottom())
                break;
            if (block.userState() == continuedLine && rect.bottom() >= area.top())
                painter.fillRect(QRectF(0, rect.top(), viewport()->width(), rect.height()), tint);
            offset.ry() += rect.height();
        }
    }
    QPlainTextEdit::paintEvent(event);
}
