#include "application.h"

#include <QApplication>
#include <QByteArray>
#include <QIcon>
#include <QString>
#include <QtGlobal>

#include <thread>
#include <vector>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QImageReader>
#endif

namespace {

const char *const fallbackPlatform = "offscreen";

// What Qt logs while it starts with the fallback offered: it is passed on only
// when Qt found a display after all.
struct HeldMessage
{
    QtMsgType type;
    QByteArray file, function, category;
    int line;
    QString text;
};
bool fallbackOffered = false;
QtMessageHandler passOn = nullptr; // set before Qt starts any thread
std::thread::id startingThread;
std::vector<HeldMessage> held; // touched by the starting thread only

const char *orNull(const QByteArray &bytes)
{
    return bytes.isNull() ? nullptr : bytes.constData();
}

void passOnHeld()
{
    for (const HeldMessage &message : held)
        passOn(
            message.type,
            QMessageLogContext(orNull(message.file), message.line, orNull(message.function), orNull(message.category)),
            message.text);
    held.clear();
}

void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (std::this_thread::get_id() != startingThread) {
        passOn(type, context, text);
        return;
    }
    if (type == QtFatalMsg) { // Qt ends the process after it
        passOnHeld();
        passOn(type, context, text);
        return;
    }
    held.push_back({type, QByteArray(context.file), QByteArray(context.function), QByteArray(context.category),
                    context.line, text});
}

} // namespace

void offerStartWithoutDisplay()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    // Where Qt would look for an X11 or Wayland display, and none is named.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    // Qt tries these in turn. X11 comes first: -display may still name a
    // display. A platform named by -platform still overrides the list.
    qputenv("QT_QPA_PLATFORM", QByteArray("xcb;") + fallbackPlatform);
    fallbackOffered = true;
    startingThread = std::this_thread::get_id();
    passOn = qInstallMessageHandler(hold);
#endif
}

bool startedWithoutDisplay()
{
    if (!fallbackOffered)
        return false;
    fallbackOffered = false;
    qInstallMessageHandler(passOn);
    qunsetenv("QT_QPA_PLATFORM");
    const bool withoutDisplay = QGuiApplication::platformName() == QLatin1String(fallbackPlatform);
    if (withoutDisplay)
        held.clear();
    else
        passOnHeld();
    return withoutDisplay;
}

static void initResources()
{
    // The resources are linked from a static library; name them so the
    // linker keeps them.
    Q_INIT_RESOURCE(tamberlo);
}

void setUpApplication()
{
    initResources();
    QCoreApplication::setApplicationVersion(QStringLiteral(TAMBERLO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TAMBERLO_APP_ID));

    // Every window without an icon of its own shows Tamberlo's, wherever the
    // program was started from.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 refuses to decode pictures over 128 MB, so a valid 9000 x 9000 PNG
    // would be shown as text. 1024 MB still takes 16384 x 16384 at 32 bits a
    // pixel. QT_IMAGEIO_MAXALLOC, when set, still takes precedence.
    QImageReader::setAllocationLimit(1024);
#endif
}
