#pragma once

#include <QWidget>

class QLabel;

// The bar that says how much of the file comes before the part the text view
// shows, for a file too large to show whole; hidden while all of it shows.
class ShownPartNote : public QWidget
{
    Q_OBJECT

public:
    explicit ShownPartNote(QWidget *parent = nullptr);

    // shownFrom 0: all of the file shows.
    void showFigures(qint64 shownFrom, qint64 fileSize);
    // What the bar says, empty while it is hidden.
    [[nodiscard]] QString text() const;

private:
    QLabel *m_icon;
    QLabel *m_text;
};
