/*
 * Tests how PictureView plays animated GIFs built by Fixtures::gif. It checks that the fixture
 * decodes as a looping three-frame animation, that frames advance in order and wrap, and that
 * zooming keeps it playing. It checks that Space and the context menu's Pause action pause and
 * resume, and that a GIF without a loop extension stops on its last frame. It also checks that
 * reloading keeps zoom, scroll and pause while another file resets them. Each test builds its own
 * PicturePage, waits for it to be exposed, then hands bytes to showAnimation, whose last argument
 * is true only when the bytes stand for a new version of the file already shown.
 */
#include "application.h"
#include "fixtures.h"
#include "picturepage.h"

#include <QAction>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QContextMenuEvent>
#include <QImageReader>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTest>

namespace {

using Fixtures::gif;
using Fixtures::gifSize;

// Whether the frame of a colour is shown: no background is any of them.
bool showing(const PicturePage &page, QColor color)
{
    // Samples every second pixel of every second row with a per-channel tolerance of 4, and stops
    // at the first match; a solid 16 by 12 frame still covers sampled points even at half zoom.
    const QImage screen = shot(page.area->viewport());
    for (int y = 0; y < screen.height(); y += 2)
        for (int x = 0; x < screen.width(); x += 2)
            if (isClose(screen.pixel(x, y), color, 4))
                return true;
    return false;
}

} // namespace

class TestAnimation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fixtureIsAnAnimatedGif();
    void framesChangeAndSpacePauses();
    void playedOnceWithoutALoop();
    void reloadPlaysTheNewFileFromItsFirstFrame();
};

void TestAnimation::initTestCase()
{
    setUpApplication();
}

void TestAnimation::fixtureIsAnAnimatedGif()
{
    // Three solid frames, 7 centiseconds apart, with a loop extension of 0, meaning for ever.
    QByteArray bytes = gif({Qt::red, Qt::green, Qt::blue}, 7, 0);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "gif");
    QVERIFY(reader.supportsAnimation());
    QCOMPARE(reader.imageCount(), 3);
    // QImageReader reports an animation that loops for ever as -1, so the 0 written by the fixture
    // reads back this way.
    QCOMPARE(reader.loopCount(), -1);
    QCOMPARE(reader.read().pixelColor(3, 3), QColor(Qt::red));
    // The delay comes back in milliseconds: 7 centiseconds give 70.
    QCOMPARE(reader.nextImageDelay(), 70);
    // Pixel (15, 11) is the last one of a 16 by 12 frame, so this shows that the three-bit LZW
    // codes fill the whole second frame.
    QCOMPARE(reader.read().pixelColor(15, 11), QColor(Qt::green));
}

void TestAnimation::framesChangeAndSpacePauses()
{
    PicturePage page;
    QVERIFY(page.exposed());
    // Frames of 50 milliseconds that loop for ever; false marks the bytes as a file not shown
    // before.
    page.view.showAnimation(gif({Qt::red, Qt::green, Qt::blue}, 5, 0), "gif", false);
    QTRY_VERIFY(showing(page, Qt::red));
    // At zoom 1 each image pixel takes one device pixel, so at a device pixel ratio of 2 the 16 by
    // 12 frame asks for 8 by 6 logical pixels.
    QCOMPARE(page.label->minimumSize(), gifSize / page.ratio());
    QVERIFY(page.view.description().startsWith(QStringLiteral("an animation of 16 by 12 pixels")));

    // Played in order, and from the first frame again.
    QTRY_VERIFY(showing(page, Qt::green));
    QTRY_VERIFY(showing(page, Qt::blue));
    QTRY_VERIFY(showing(page, Qt::red));

    // Zoomed in while it plays: still playing, at the new size.
    page.key(Qt::Key_Plus, Qt::ControlModifier);
    page.key(Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(page.view.zoom(), 2.0);
    QTRY_VERIFY(showing(page, Qt::green));

    page.key(Qt::Key_Space);
    QVERIFY(page.view.isPaused());
    QVERIFY(page.view.description().endsWith(QStringLiteral(", paused")));
    const QImage paused = shot(page.area->viewport());
    // Ten frames' time passes without another frame.
    QVERIFY(!QTest::qWaitFor([&] { return shot(page.area->viewport()) != paused; }, 500));

    // Resumed from the context menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), page.label->mapToGlobal(QPoint(4, 4)));
    QCoreApplication::sendEvent(page.label, &event);
    // The menu opened by the event is looked for among the label's children; the QPointer turns
    // null if the menu is deleted, which the check below then catches.
    QPointer<QMenu> menu = page.label->findChild<QMenu *>();
    QVERIFY(menu);
    QAction *pause = nullptr;
    for (QAction *action : menu->actions())
        if (action->text().startsWith(QLatin1String("Pause")))
            pause = action;
    QVERIFY(pause);
    // The action's check mark mirrors the pause set by Space above.
    QVERIFY(pause->isChecked());
    pause->trigger();
    menu->close();
    QVERIFY(!page.view.isPaused());
    QTRY_VERIFY(shot(page.area->viewport()) != paused);
}

void TestAnimation::playedOnceWithoutALoop()
{
    PicturePage page;
    QVERIFY(page.exposed());
    // Loops of -1 write no loop extension, so the animation plays once and must then stay on its
    // last frame, blue, for ten frames' time.
    page.view.showAnimation(gif({Qt::red, Qt::green, Qt::blue}, 5, -1), "gif", false);
    QTRY_VERIFY(showing(page, Qt::blue));
    QVERIFY(!QTest::qWaitFor([&] { return !showing(page, Qt::blue); }, 500));
}

void TestAnimation::reloadPlaysTheNewFileFromItsFirstFrame()
{
    PicturePage page;
    // The small window makes the frame overflow once zoomed: at 32 and a ratio of 1 it is 512 by
    // 384 pixels, so both scroll bars get a range.
    page.window.resize(250, 220);
    QVERIFY(page.exposed());
    const QList<QColor> first {Qt::red, Qt::green};
    page.view.showAnimation(gif(first, 5, 0), "gif", false);
    QTRY_VERIFY(showing(page, Qt::green));
    for (int i = 0; i < 12; ++i)
        page.key(Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(page.view.zoom(), 32.0);
    QScrollBar *horizontal = page.area->horizontalScrollBar();
    QScrollBar *vertical = page.area->verticalScrollBar();
    QVERIFY(horizontal->maximum() > 0);
    // Halfway and a third down are neither 0 nor the maximum, so finding them again after the
    // reload cannot come from clamping alone.
    horizontal->setValue(horizontal->maximum() / 2);
    vertical->setValue(vertical->maximum() / 3);
    const int left = horizontal->value();
    const int top = vertical->value();
    page.key(Qt::Key_Space);

    // The new version starts at its first frame, paused as the reader left it.
    page.view.showAnimation(gif({Qt::yellow, Qt::cyan, Qt::magenta}, 5, 0), "gif", true);
    QTRY_VERIFY(showing(page, Qt::yellow));
    QCOMPARE(page.view.zoom(), 32.0);
    QCOMPARE(horizontal->value(), left);
    QCOMPARE(vertical->value(), top);
    QVERIFY(page.view.isPaused());
    page.key(Qt::Key_Space);
    // Cyan is the second frame, so play resumed from the first.
    QTRY_VERIFY(showing(page, Qt::cyan));

    // Another file starts at its natural size; zoomed out, its frames come
    // scaled down by the worker.
    page.view.showAnimation(gif({Qt::blue, Qt::red}, 5, 0), "gif", false);
    QTRY_VERIFY(showing(page, Qt::blue));
    QCOMPARE(page.view.zoom(), 1.0);
    QCOMPARE(horizontal->value(), 0);
    page.key(Qt::Key_Minus, Qt::ControlModifier);
    page.key(Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(page.view.zoom(), 0.5);
    // Both frames still appear in turn at half size.
    QTRY_VERIFY(showing(page, Qt::red));
    QTRY_VERIFY(showing(page, Qt::blue));
}

QTEST_MAIN(TestAnimation)
#include "tst_animation.moc"
