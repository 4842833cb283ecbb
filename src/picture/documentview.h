#pragma once

#include "contentview.h"
#include "load/documentreader.h"
#include "pagerenders.h"

#include <QPointer>
#include <QTimer>

#include <vector>

class QLabel;
class QPropertyAnimation;
class QScrollArea;

// A document's pages one under the other, as a document viewer's continuous
// mode shows them. At 100 % a point is 1/72 inch at the screen's logical
// resolution. Pages are rendered from their vectors at the scale they are
// shown, on one worker, only those in view and next to it; which page is in
// view shows for a moment in a corner while scrolling.
class DocumentView : public ContentView
{
    Q_OBJECT

public:
    // Between pages and around them, in logical pixels.
    static constexpr int gap = 8;

    // previous: the same file's view before this version, whose renders stand
    // in until this one's are there.
    DocumentView(QScrollArea *area, QLabel *label, Document document, DocumentView *previous,
                 QObject *parent = nullptr);
    ~DocumentView() override;

    [[nodiscard]] QSizeF naturalSize() const override;
    [[nodiscard]] QSize shownSize(qreal factor) const override;
    [[nodiscard]] qreal fitFactor(QSize available, int scrollBar) const override;
    [[nodiscard]] QString fitName() const override { return QStringLiteral("Fit to Width"); }
    [[nodiscard]] bool startsFitted() const override { return true; }
    [[nodiscard]] Qt::Alignment alignment(Qt::Alignment label) const override;
    [[nodiscard]] Place placeAt(QPointF point, qreal factor) const override;
    [[nodiscard]] QPointF pointOf(const Place &place, qreal factor) const override;
    [[nodiscard]] QString description() const override;
    [[nodiscard]] bool isSharp() const override { return m_renders.isSharp(); }
    void setShown(const Shown &shown) override;
    void paint(QPainter &painter, const QRectF &content, const QRectF &exposed) override;

private:
    // Device pixels at 100 % per point.
    [[nodiscard]] QSizeF pointScale() const;
    [[nodiscard]] int gapPixels() const;
    [[nodiscard]] QSize pageSize(int index, qreal factor) const;
    // Where each page starts, and where the content ends, in device pixels.
    [[nodiscard]] std::vector<int> tops(qreal factor) const;
    [[nodiscard]] QRect pageRect(const std::vector<int> &tops, int index, qreal factor) const;
    [[nodiscard]] int pageAt(const std::vector<int> &tops, int y) const;
    void showIndicator();

    QScrollArea *m_area;
    QLabel *m_label;
    Document m_document;
    QSizeF m_widest; // in points
    PageRenders m_renders;
    std::vector<int> m_tops; // as shown now
    int m_pageInView = 0;
    QPoint m_visibleAt {-1, -1};
    QPointer<QLabel> m_indicator;
    QTimer m_indicatorTimer;
    QPointer<QPropertyAnimation> m_fade;
};
