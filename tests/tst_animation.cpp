#include "application.h"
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

const QSize gifSize(16, 12);

void little(QByteArray &bytes, int value)
{
    bytes += char(value & 0xff);
    bytes += char((value >> 8) & 0xff);
}

// A GIF89a of one solid frame per colour (at most four). The pixels are coded
// as LZW with a clear code before every two of them, so that the codes stay
// three bits wide and need no dictionary. loops: -1 for no loop extension
// (played once), 0 for looping for ever.
QByteArray gif(const QList<QColor> &frames, int delayCentiseconds, int loops)
{
    QByteArray bytes("GIF89a");
    little(bytes, gifSize.width());
    little(bytes, gifSize.height());
    bytes += char(0x81); // a global table of four colours
    bytes += char(0);
    bytes += char(0);
    for (int i = 0; i < 4; ++i) {
        const QColor color = i < frames.size() ? frames[i] : QColor(Qt::black);
        bytes += char(color.red());
        bytes += char(color.green());
        bytes += char(color.blue());
    }
    if (loops >= 0) {
        bytes += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
        little(bytes, loops);
        bytes += char(0);
    }
    for (int index = 0; index < frames.size(); ++index) {
        bytes += QByteArray("\x21\xf9\x04\x00", 4); // no transparency, no disposal
        little(bytes, delayCentiseconds);
        bytes += QByteArray("\x00\x00", 2);
        bytes += char(0x2c);
        little(bytes, 0);
        little(bytes, 0);
        little(bytes, gifSize.width());
        little(bytes, gifSize.height());
        bytes += char(0);
        bytes += char(2); // the smallest code size: codes start three bits wide

        const int clear = 4;
        const int end = 5;
        QList<int> codes;
        for (int pixel = 0; pixel < gifSize.width() * gifSize.height(); pixel += 2)
            codes << clear << index << index;
        codes << end;
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        for (const int code : codes) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data += char(bits & 0xff);
                bits >>= 8;
                count -= 8;
            }
        }
        if (count > 0)
            data += char(bits & 0xff);
        for (int at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            bytes += char(block.size());
            bytes += block;
        }
        bytes += char(0);
    }
    bytes += char(0x3b);
    return bytes;
}

// Whether the frame of a colour is shown: no background is any of them.
bool showing(const PicturePage &page, QColor color)
{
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
    QByteArray bytes = gif({Qt::red, Qt::green, Qt::blue}, 7, 0);
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "gif");
    QVERIFY(reader.supportsAnimation());
    QCOMPARE(reader.imageCount(), 3);
    QCOMPARE(reader.loopCount(), -1);
    QCOMPARE(reader.read().pixelColor(3, 3), QColor(Qt::red));
    QCOMPARE(reader.nextImageDelay(), 70);
    QCOMPARE(reader.read().pixelColor(15, 11), QColor(Qt::green));
}

void TestAnimation::framesChangeAndSpacePauses()
{
    PicturePage page;
    QVERIFY(page.exposed());
    page.view.showAnimation(gif({Qt::red, Qt::green, Qt::blue}, 5, 0), "gif", false);
    QTRY_VERIFY(showing(page, Qt::red));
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
    QPointer<QMenu> menu = page.label->findChild<QMenu *>();
    QVERIFY(menu);
    QAction *pause = nullptr;
    for (QAction *action : menu->actions())
        if (action->text().startsWith(QLatin1String("Pause")))
            pause = action;
    QVERIFY(pause);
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
    page.view.showAnimation(gif({Qt::red, Qt::green, Qt::blue}, 5, -1), "gif", false);
    QTRY_VERIFY(showing(page, Qt::blue));
    QVERIFY(!QTest::qWaitFor([&] { return !showing(page, Qt::blue); }, 500));
}

void TestAnimation::reloadPlaysTheNewFileFromItsFirstFrame()
{
    PicturePage page;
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
    QTRY_VERIFY(showing(page, Qt::red));
    QTRY_VERIFY(showing(page, Qt::blue));
}

QTEST_MAIN(TestAnimation)
#include "tst_animation.moc"
