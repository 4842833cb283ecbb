#include "application.h"
#include "commandline.h"
#include "tamberlo.h"

#include <QApplication>

#include <iostream>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpApplication();

    // arguments() decodes file names as the platform does and no longer holds
    // the options the toolkit consumed.
    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    if (commandLine.exitStatus) {
        std::cout << commandLine.standardOutput.toLocal8Bit().constData() << std::flush;
        std::cerr << commandLine.standardError.toLocal8Bit().constData() << std::flush;
        return *commandLine.exitStatus;
    }

    Tamberlo window;
    window.setWatchedPath(commandLine.path);
    window.show();
    return app.exec();
}
