#pragma once

#include "contentview.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QTimer>

#include <memory>

class FrameDecoder;

// One frame as the worker hands it over: already scaled to the size it is
// shown at where that is smaller than the picture.
struct Frame
{
    QImage image;
    QSize natural;
    int delay = 0; // milliseconds until the next frame
};

// An animated picture played with the file's own frame delays and loop count.
// Frames are decoded one ahead on a worker, so that neither a large frame nor
// a long animation holds up the window or fills the memory.
class AnimationView : public ContentView
{
    Q_OBJECT

public:
    // previous: the same file's view before this version, whose frame stands
    // in until this version's first frame is there.
    AnimationView(QByteArray bytes, QByteArray format, AnimationView *previous, QObject *parent = nullptr);
    ~AnimationView() override;

    [[nodiscard]] QSizeF naturalSize() const override { return m_size; }
    [[nodiscard]] QString description() const override;
    void paint(QPainter &painter, const QRectF &content, const QRectF &exposed) override;
    void addMenuEntries(QMenu *menu) override;
    [[nodiscard]] bool takesKey(int key) const override { return key == Qt::Key_Space; }
    void key(int key) override;

    [[nodiscard]] bool isPaused() const { return m_paused; }
    void setPaused(bool paused);

private:
    void decodeNext();
    void decoded();
    void frameDue();
    void showFrame(Frame frame);

    std::shared_ptr<FrameDecoder> m_decoder;
    QFutureWatcher<Frame> m_decoding;
    Frame m_current;
    Frame m_next;
    bool m_hasNext = false;
    bool m_first = true; // no frame of this version is shown yet
    bool m_due = false;  // the next frame is late: shown as soon as it is there
    bool m_paused = false;
    QSize m_size;
    QTimer m_timer;
};
