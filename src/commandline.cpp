/*
 * Reads the program's own options into a CommandLine: a parse error, a help or version request, or
 * more than one path sets an exit status and the text to print; otherwise the result carries at
 * most one path to watch. Nothing is printed or exited here, since main() acts on the result.
 */
#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Keeps one file under watch and always shows its current contents: as a picture when it can "
                       "be decoded as one, otherwise as read-only text. Qt's own options, such as -style NAME, "
                       "are accepted too."));
    // Our own help and version options rather than Qt's: they read the same
    // with Qt 5 and Qt 6, and leave the printing and the exit to main().
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The file to watch. Put -- before a name that starts with -."),
                                 QStringLiteral("[FILE]"));

    CommandLine result;
    // parse() rather than process(): an unknown option becomes status 2 with the parser's message,
    // and this is checked before help, so "-h --bogus" still fails.
    if (!parser.parse(arguments)) {
        result.exitStatus = 2;
        result.standardError = QStringLiteral("tamberlo: %1\n").arg(parser.errorText());
        return result;
    }
    // Help is looked at before version, so "-h -v" prints only the help.
    if (parser.isSet(help)) {
        result.exitStatus = 0;
        result.standardOutput = parser.helpText();
        return result;
    }
    if (parser.isSet(version)) {
        result.exitStatus = 0;
        result.standardOutput = QStringLiteral("tamberlo %1\n").arg(QCoreApplication::applicationVersion());
        return result;
    }
    const QStringList paths = parser.positionalArguments();
    // Two or more paths end with status 1; with none, path stays empty.
    if (paths.size() > 1) {
        result.exitStatus = 1;
        result.standardOutput = QStringLiteral("At most one path to watch per app instance!\n");
        return result;
    }
    if (!paths.isEmpty())
        result.path = paths.first();
    return result;
}
