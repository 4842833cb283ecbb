/*
 * Shows an icon beside a wrapped, mouse-selectable line saying how much of the file is left out.
 * showFigures fills the text and shows the note, or clears it and hides the note when shownFrom is
 * zero or less, so text() is empty while the note is hidden.
 */
#include "shownpartnote.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QStyle>

ShownPartNote::ShownPartNote(QWidget *parent)
    : QWidget(parent)
    , m_icon(new QLabel(this))
    , m_text(new QLabel(this))
{
    setObjectName(QStringLiteral("shownPartNote"));
    setAccessibleName(tr("Part of the file shown"));
    m_text->setObjectName(QStringLiteral("shownPartText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    m_icon->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-information"),
                                       style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this))
                          .pixmap(size, size));
    // Only the words say something.
    m_icon->setAccessibleName(tr("Note"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_icon);
    layout->addWidget(m_text, 1);
    // Hidden until showFigures gets a shownFrom above zero.
    hide();
}

void ShownPartNote::showFigures(qint64 shownFrom, qint64 fileSize)
{
    if (shownFrom <= 0) {
        m_text->clear();
        hide();
        return;
    }
    const QLocale locale;
    const auto size
        = [&locale](qint64 bytes) { return locale.formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat); };
    // The shown size is fileSize minus shownFrom: a 10 MiB file shown from 8 MiB on reports 2 MiB
    // shown and 8 MiB left out.
    m_text->setText(tr("Showing the last %1 of %2: the %3 before it are left out.")
                        .arg(size(fileSize - shownFrom), size(fileSize), size(shownFrom)));
    setAccessibleDescription(m_text->text());
    show();
}

QString ShownPartNote::text() const
{
    return m_text->text();
}
