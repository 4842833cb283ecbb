/*
 * Starts the program: builds the application object, sets it up, parses the arguments, and then
 * either prints what parsing produced and exits with its status, or opens one window watching the
 * given path and runs the event loop. offerStartWithoutDisplay() runs before the QApplication
 * exists.
 */
#include "application.h"
#include "commandline.h"
#include "tamberlo.h"

#include <QApplication>

#include <iostream>

int main(int argc, char *argv[])
{
    offerStartWithoutDisplay();
    QApplication app(argc, argv);
    const bool withoutDisplay = startedWithoutDisplay();
    setUpApplication();

    // arguments() decodes file names as the platform does and no longer holds
    // the options the toolkit consumed.
    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    // An exit status from parsing ends the run before the display check, so such an answer is
    // printed even where no window could open.
    if (commandLine.exitStatus) {
        std::cout << commandLine.standardOutput.toLocal8Bit().constData() << std::flush;
        std::cerr << commandLine.standardError.toLocal8Bit().constData() << std::flush;
        return *commandLine.exitStatus;
    }
    if (withoutDisplay) {
        std::cerr << "tamberlo: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)\n";
        return 1;
    }

    Tamberlo window;
    window.setWatchedPath(commandLine.path);
    window.show();
    return app.exec();
}
