/*
 * Checks the program from outside, by starting its executable as a child process with a chosen
 * environment and judging it by exit status, output and, on a virtual X server, by the X
 * properties of the windows it maps. initTestCase starts Xvfb and opens one Xlib connection, which
 * shownWindows, iconSizes and closeWindow all share. Tests that need a window skip when no Xvfb
 * was found. Each window test starts the program through startOnDisplay and polls shownWindows
 * until one window appears. It then closes that window as a window manager would and expects a
 * normal exit with status 0.
 */
#include "testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <memory>

// Runs the real executable: once as a plain process, and once on a virtual
// X server to look at its real window from outside, as a window manager would.
class TestEntry : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void answersWithoutWindow_data();
    void answersWithoutWindow();
    void manualPageMatchesHelp();
    void realWindow_data();
    void realWindow();
    void windowIcon_data();
    void windowIcon();
    void closingDuringALoad();

private:
    // One mapped child of the root window as shownWindows reads it: its X id, its _NET_WM_NAME
    // decoded as UTF-8, and its size from the window attributes.
    struct TopLevel
    {
        Window id = 0;
        QString title;
        QSize size;
    };
    void startOnDisplay(QProcess &tamberlo, const QStringList &arguments, const QString &workingDirectory,
                        bool displayInEnvironment = true) const;
    [[nodiscard]] QList<TopLevel> shownWindows() const;
    [[nodiscard]] QList<QSize> iconSizes(Window id) const;
    void closeWindow(Window id) const;

    // Holds the files the window tests read, and is the working directory of most started
    // programs, so relative names resolve inside it.
    QTemporaryDir m_dir;
    QTemporaryDir m_runtimeDir; // without one Qt warns on standard error
    QString m_executable;
    QProcess m_xserver;
    // ":N" as Xvfb reported it; stays empty when Xvfb is missing.
    QString m_display;
    // Null when Xvfb was not found; the window tests check it to decide whether to skip.
    Display *m_connection = nullptr;
};

void TestEntry::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_runtimeDir.isValid());
    // The packaging check runs these tests again on the installed program.
    m_executable = qEnvironmentVariable("TAMBERLO_EXECUTABLE", QStringLiteral(TAMBERLO_BUILT_EXECUTABLE));
    // Without Xvfb the test case still runs every test that needs no window.
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return; // realWindow() skips
    // -displayfd picks a free display and writes its number to standard output.
    m_xserver.start(xvfb,
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                     QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1280x1024x24")});
    QVERIFY(m_xserver.waitForStarted());
    // The display number only arrives once Xvfb listens, so the read waits up to 20 seconds for a
    // whole line.
    QTRY_VERIFY_WITH_TIMEOUT(m_xserver.canReadLine(), 20000);
    // Example: the line "99\n" becomes ":99".
    m_display = QLatin1Char(':') + QString::fromLatin1(m_xserver.readLine().trimmed());
    // This one connection serves every helper that reads windows or sends events, and stays open
    // until cleanupTestCase.
    m_connection = XOpenDisplay(m_display.toLatin1().constData());
    QVERIFY(m_connection);
}

void TestEntry::cleanupTestCase()
{
    // Closed first, while the server it talks to is still running.
    if (m_connection)
        XCloseDisplay(m_connection);
    // Only stopped when it was started; with Xvfb missing the process never ran.
    if (m_xserver.state() != QProcess::NotRunning) {
        m_xserver.terminate();
        m_xserver.waitForFinished();
    }
}

void TestEntry::answersWithoutWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Without a display at all: none named in the environment, nor a platform.
    QTest::addColumn<bool>("withoutDisplay");
    QTest::addColumn<int>("status");
    // Patterns that the whole of each output must match.
    QTest::addColumn<QString>("standardOutput");
    QTest::addColumn<QString>("standardError");

    // Escaped, so the exact line, "!" included, is matched literally.
    const QString refusal = QRegularExpression::escape(QStringLiteral("At most one path to watch per app instance!\n"));
    // With dot matching newlines, the text between the first line and the option lines is free,
    // and anything may follow the -v line; \S* accepts any directory before the executable name.
    const QString usage
        = QStringLiteral("Usage: \\S*tamberlo \\[options\\] \\[FILE\\]\n.*\n  -h, --help .*\n  -v, --version .*");
    // Built from the version the build defines, so the expected line follows whatever version is
    // configured.
    const QString version = QRegularExpression::escape(QStringLiteral("tamberlo " TAMBERLO_VERSION "\n"));
    const QString a = QStringLiteral("a.txt");
    const QString b = QStringLiteral("b.txt");
    struct Answer
    {
        const char *name;
        QStringList arguments;
        int status;
        QString standardOutput, standardError;
    };
    // Status 1 refuses several paths, 0 answers help or version, 2 rejects an unknown option; help
    // wins over the path count, -b after -- is a path, and --odd-name.txt without -- is taken as
    // an option.
    const Answer answers[] = {
        {"two paths", {a, b}, 1, refusal, {}},
        {"three paths", {a, b, QStringLiteral("c")}, 1, refusal, {}},
        {"two empty paths", {QString(), QString()}, 1, refusal, {}},
        {"a toolkit option and two paths", {QStringLiteral("-style"), QStringLiteral("Fusion"), a, b}, 1, refusal, {}},
        {"two paths after --", {QStringLiteral("--"), a, QStringLiteral("-b")}, 1, refusal, {}},
        {"--help", {QStringLiteral("--help")}, 0, usage, {}},
        {"-h", {QStringLiteral("-h")}, 0, usage, {}},
        {"help among paths", {a, b, QStringLiteral("--help")}, 0, usage, {}},
        {"--version", {QStringLiteral("--version")}, 0, version, {}},
        {"-v", {QStringLiteral("-v")}, 0, version, {}},
        {"an unknown option",
         {QStringLiteral("--frobnicate")},
         2,
         {},
         QStringLiteral("tamberlo: [^\n]*'frobnicate'[^\n]*\n")},
        {"an unknown short option before a path",
         {QStringLiteral("-x"), a},
         2,
         {},
         QStringLiteral("tamberlo: [^\n]*'x'[^\n]*\n")},
        {"an option-like name without --",
         {QStringLiteral("--odd-name.txt")},
         2,
         {},
         QStringLiteral("tamberlo: [^\n]*'odd-name.txt'[^\n]*\n")},
    };
    // Every answer is added twice, e.g. "two paths" and "two paths, without a display"; only the
    // second strips the display from the environment in answersWithoutWindow.
    for (const bool withoutDisplay : {false, true}) {
        for (const Answer &answer : answers)
            QTest::addRow("%s%s", answer.name, withoutDisplay ? ", without a display" : "")
                << answer.arguments << withoutDisplay << answer.status << answer.standardOutput << answer.standardError;
    }

    // A window is refused in one line where it could not be seen.
    const QString noDisplay = QRegularExpression::escape(
        QStringLiteral("tamberlo: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)\n"));
    // These three rows exist only without a display: with one, the program would open a window and
    // keep running.
    QTest::newRow("no path, without a display") << QStringList() << true << 1 << QString() << noDisplay;
    QTest::newRow("one path, without a display") << QStringList {a} << true << 1 << QString() << noDisplay;
    QTest::newRow("a toolkit option and one path, without a display")
        << QStringList {QStringLiteral("-style"), QStringLiteral("Fusion"), a} << true << 1 << QString() << noDisplay;
}

// Help, version and refusals end by themselves, with or without a display:
// the program never entered the event loop, so showed nothing.
void TestEntry::answersWithoutWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withoutDisplay);
    QFETCH(int, status);
    QFETCH(QString, standardOutput);
    QFETCH(QString, standardError);

    QProcess tamberlo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (withoutDisplay) {
        // As over SSH or in a container: Qt's own warning about the missing
        // runtime directory must not show either.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            environment.remove(QString::fromLatin1(name));
    } else {
        // The offscreen platform lets Qt start with no display; a program that wrongly entered its
        // event loop would not finish and the 30-second wait would fail.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A runtime directory of its own keeps Qt's warning off standard error, which must match
        // its pattern exactly.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    }
    tamberlo.setProcessEnvironment(environment);
    tamberlo.start(m_executable, arguments);
    QVERIFY(tamberlo.waitForFinished(30000));
    // A crash shows as a CrashExit, before the status is even compared.
    QCOMPARE(tamberlo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tamberlo.exitCode(), status);
    const QString output = QString::fromLocal8Bit(tamberlo.readAllStandardOutput());
    const QString errors = QString::fromLocal8Bit(tamberlo.readAllStandardError());
    // The pattern is anchored, so it must cover the whole output, and an empty pattern demands
    // empty output; dot matches newlines so one pattern can span several lines.
    const auto matches = [](const QString &pattern, const QString &text) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                  QRegularExpression::DotMatchesEverythingOption)
            .match(text)
            .hasMatch();
    };
    // On a mismatch the real output is printed as the failure message.
    QVERIFY2(matches(standardOutput, output), qPrintable(output));
    QVERIFY2(matches(standardError, errors), qPrintable(errors));
}

// The manual page documents the options --help lists, no more, no fewer, for
// the version that is built.
void TestEntry::manualPageMatchesHelp()
{
    // The path of the roff source comes from the build.
    QFile page(QStringLiteral(TAMBERLO_MANUAL_PAGE));
    QVERIFY(page.open(QIODevice::ReadOnly | QIODevice::Text));
    const QString manual = QString::fromUtf8(page.readAll());

    QProcess tamberlo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Lets --help run where no display is set.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tamberlo.setProcessEnvironment(environment);
    tamberlo.start(m_executable, {QStringLiteral("--help")});
    QVERIFY(tamberlo.waitForFinished(30000));
    const QString help = QString::fromLocal8Bit(tamberlo.readAllStandardOutput());

    // "  -h, --help  Show ..." in the help, .BR \-h ", " \-\-help in roff.
    const auto options = [](const QString &text, const QString &pattern) {
        // Each match becomes "short long", e.g. "h help", so help and manual compare as two lists
        // in the same order.
        QStringList found;
        auto it = QRegularExpression(pattern, QRegularExpression::MultilineOption).globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            found.append(match.captured(1) + QLatin1Char(' ') + match.captured(2));
        }
        return found;
    };
    // Only lines with two leading spaces and both a short and a long form are collected.
    const QStringList inHelp = options(help, QStringLiteral("^  -(\\w), --([\\w-]+) "));
    // An empty list would let the comparison pass against a manual that lists nothing.
    QVERIFY(!inHelp.isEmpty());
    // In roff each option stands alone on a line as .BR \-h ", " \-\-help; order counts, since the
    // lists are compared whole.
    QCOMPARE(options(manual, QStringLiteral("^\\.BR \\\\-(\\w) \", \" \\\\-\\\\-([\\w-]+)$")), inHelp);
    // The manual must name the built version, quoted after the program name.
    QVERIFY(manual.contains(QStringLiteral("\"tamberlo " TAMBERLO_VERSION "\"")));
}

void TestEntry::realWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("displayInEnvironment"); // otherwise no display nor platform is named there
    QTest::addColumn<QString>("title");

    // Absolute paths in m_dir; realWindow writes the files before starting the program.
    const QString report = m_dir.filePath(QStringLiteral("report.txt"));
    // Non-ASCII letters check that the path reaches _NET_WM_NAME intact as UTF-8.
    const QString cyrillic = m_dir.filePath(QStringLiteral("Отчёт-ü.txt"));
    // With no path, or an empty one, the title is the bare program name.
    QTest::newRow("no path") << QStringList() << true << QStringLiteral("Tamberlo");
    QTest::newRow("an empty path") << QStringList {QString()} << true << QStringLiteral("Tamberlo");
    QTest::newRow("one path") << QStringList {report} << true << QStringLiteral("Tamberlo watching ") + report;
    QTest::newRow("a toolkit option and one path")
        << QStringList {QStringLiteral("-style"), QStringLiteral("fusion"), report} << true
        << QStringLiteral("Tamberlo watching ") + report;
    QTest::newRow("a non-ascii path") << QStringList {cyrillic} << true
                                      << QStringLiteral("Tamberlo watching ") + cyrillic;
    // -- ends option parsing, so the name is kept as given; it is relative and written in m_dir,
    // the working directory.
    QTest::newRow("a name that starts with - after --")
        << QStringList {QStringLiteral("--"), QStringLiteral("-odd-name.txt")} << true
        << QStringLiteral("Tamberlo watching -odd-name.txt");
    // The display comes only from the -display option, which is not taken for a path; the
    // environment names none.
    QTest::newRow("the display named by -display only") << QStringList {QStringLiteral("-display"), m_display, report}
                                                        << false << QStringLiteral("Tamberlo watching ") + report;
}

void TestEntry::realWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, displayInEnvironment);
    QFETCH(QString, title);
    if (!m_connection)
        QSKIP("needs Xvfb");
    // Relative paths are taken in the working directory, m_dir.
    for (const QString &argument : arguments) {
        // Only arguments ending in .txt are written, leaving options and empty paths alone;
        // absolute paths pass through filePath unchanged.
        if (argument.endsWith(QLatin1String(".txt")))
            QVERIFY(TestFiles::write(QDir(m_dir.path()).filePath(argument), "contents\n"));
    }

    QProcess tamberlo;
    startOnDisplay(tamberlo, arguments, m_dir.path(), displayInEnvironment);
    QVERIFY(tamberlo.waitForStarted());

    QList<TopLevel> windows;
    // Polls for up to 20 seconds until exactly one mapped window has the expected title; the
    // assignment keeps the last list for the checks below.
    QTRY_VERIFY_WITH_TIMEOUT((windows = shownWindows()).size() == 1 && windows.first().title == title, 20000);
    QCOMPARE(windows.first().size, QSize(498, 370));

    // Closing through X rather than killing the process tests the program's own close path, which
    // must end with status 0.
    closeWindow(windows.first().id);
    QVERIFY(tamberlo.waitForFinished(20000));
    QCOMPARE(tamberlo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tamberlo.exitCode(), 0);
    // Standard error is forwarded by startOnDisplay, while standard output must stay empty.
    QCOMPARE(tamberlo.readAllStandardOutput(), QByteArray());
}

void TestEntry::windowIcon_data()
{
    QTest::addColumn<bool>("iconFileHere");
    QTest::addColumn<QList<QSize>>("sizes");
    // Seven square sizes, from 16 to 256, when the program starts without the icon file in its
    // working directory.
    QList<QSize> applicationSizes;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        applicationSizes.append(QSize(size, size));
    QTest::newRow("started where the icon file is missing") << false << applicationSizes;
    // A single 128 by 128 picture when the file sits in the working directory.
    QTest::newRow("started beside the icon file") << true << QList<QSize> {QSize(128, 128)};
}

// What a window manager or task bar finds to show, not only what Qt holds.
void TestEntry::windowIcon()
{
    QFETCH(bool, iconFileHere);
    QFETCH(QList<QSize>, sizes);
    if (!m_connection)
        QSKIP("needs Xvfb");
    // A fresh directory for each row, so an icon copied for one row cannot be seen by the other.
    QTemporaryDir workingDirectory;
    QVERIFY(workingDirectory.isValid());
    if (iconFileHere)
        QVERIFY(QFile::copy(QStringLiteral(TAMBERLO_SOURCE_DIR "/icons/us-dollar-photo-12.png"),
                            workingDirectory.filePath(QStringLiteral("us-dollar-photo-12.png"))));

    QProcess tamberlo;
    startOnDisplay(tamberlo, {}, workingDirectory.path());
    QVERIFY(tamberlo.waitForStarted());
    QList<TopLevel> windows;
    QTRY_VERIFY_WITH_TIMEOUT((windows = shownWindows()).size() == 1, 20000);
    // Compared in order, as iconSizes lists the pictures in the order of _NET_WM_ICON.
    QCOMPARE(iconSizes(windows.first().id), sizes);

    closeWindow(windows.first().id);
    QVERIFY(tamberlo.waitForFinished(20000));
    QCOMPARE(tamberlo.exitCode(), 0);
}

// The window closes at once, with status 0, while a long text still loads.
void TestEntry::closingDuringALoad()
{
    if (!m_connection)
        QSKIP("needs Xvfb");
    const QString log = m_dir.filePath(QStringLiteral("long.log"));
    {
        // 1,500,000 lines of roughly 36 bytes make a file of about 50 megabytes, long enough that
        // the load is still running when the window closes.
        QByteArray text;
        for (int line = 0; line < 1500000; ++line)
            text += "a line of a long log, number " + QByteArray::number(line) + '\n';
        QVERIFY(TestFiles::write(log, text));
    }
    QProcess tamberlo;
    startOnDisplay(tamberlo, {log}, m_dir.path());
    QVERIFY(tamberlo.waitForStarted());
    QList<TopLevel> windows;
    QTRY_VERIFY_WITH_TIMEOUT((windows = shownWindows()).size() == 1, 20000);
    // The load holds the file open until its last piece is read.
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(tamberlo.processId()));
    const auto reading = [&] {
        const QFileInfoList entries = descriptors.entryInfoList(QDir::Files | QDir::System);
        return std::any_of(entries.cbegin(), entries.cend(),
                           [&](const QFileInfo &entry) { return entry.symLinkTarget() == log; });
    };
    // Closing only once the file is open puts the close inside the load.
    QTRY_VERIFY_WITH_TIMEOUT(reading(), 20000);

    // The program must end within 20 seconds with status 0, neither crashing nor waiting for the
    // rest of the file.
    closeWindow(windows.first().id);
    QVERIFY(tamberlo.waitForFinished(20000));
    QCOMPARE(tamberlo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tamberlo.exitCode(), 0);
}

// Starts the program on the virtual X server, as a desktop would, or with the
// display named on its command line only.
void TestEntry::startOnDisplay(QProcess &tamberlo, const QStringList &arguments, const QString &workingDirectory,
                               bool displayInEnvironment) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (displayInEnvironment) {
        // xcb is named so that Qt does not pick another platform from the test's own session.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), m_display);
    } else {
        // Then only a -display argument can lead the program to the server; without one it refuses
        // for lack of a display.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
    }
    // A UTF-8 locale for the rows with non-ASCII paths.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir.path());
    tamberlo.setProcessEnvironment(environment);
    tamberlo.setWorkingDirectory(workingDirectory);
    // The program's standard error goes straight to the test's own, so its warnings show in the
    // log; standard output stays for the caller to read.
    tamberlo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Not waited for here; callers check waitForStarted.
    tamberlo.start(m_executable, arguments);
}

// The mapped top-level windows with their UTF-8 titles. Without a window
// manager they are the root window's own children.
QList<TestEntry::TopLevel> TestEntry::shownWindows() const
{
    QList<TopLevel> found;
    // False makes the server create either atom if it does not have it yet.
    const Atom netWmName = XInternAtom(m_connection, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_connection, "UTF8_STRING", False);
    Window root = 0, parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    // On failure the list is empty, and the polling callers simply try again.
    if (!XQueryTree(m_connection, DefaultRootWindow(m_connection), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        // Windows not yet viewable are skipped, so a window counts only once it is shown.
        if (!XGetWindowAttributes(m_connection, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char *data = nullptr;
        // Reads up to 1024 32-bit units, 4096 bytes of title; a window without the property in
        // UTF8_STRING gives no data and is left out.
        if (XGetWindowProperty(m_connection, children[i], netWmName, 0, 1024, False, utf8, &type, &format, &items,
                               &left, &data)
                == Success
            && data) {
            // For 8-bit data, items is the byte count, so the title is decoded at its exact
            // length.
            found.append({children[i], QString::fromUtf8(reinterpret_cast<const char *>(data), int(items)),
                          QSize(attributes.width, attributes.height)});
            XFree(data);
        }
    }
    if (children)
        XFree(children);
    return found;
}

// The sizes of the pictures in a window's _NET_WM_ICON, in their order: each is
// its width and height followed by its pixels.
QList<QSize> TestEntry::iconSizes(Window id) const
{
    QList<QSize> sizes;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char *data = nullptr;
    const Atom netWmIcon = XInternAtom(m_connection, "_NET_WM_ICON", False);
    // LONG_MAX / 4 asks for the whole property, whatever its length in 32-bit units.
    if (XGetWindowProperty(m_connection, id, netWmIcon, 0, LONG_MAX / 4, False, XA_CARDINAL, &type, &format, &items,
                           &left, &data)
            != Success
        || !data)
        return sizes;
    // Xlib hands 32-bit items over as longs.
    const auto *values = reinterpret_cast<const unsigned long *>(data);
    // Each picture is width, height, then width times height pixels; e.g. a 16 by 16 picture at
    // index 0 puts the next at 2 + 256 = 258, and the loop stops once fewer than two values
    // remain.
    for (unsigned long i = 0; i + 2 <= items;) {
        const QSize size(int(values[i]), int(values[i + 1]));
        sizes.append(size);
        // The product is taken in quint64 so that large sizes do not overflow int.
        i += 2 + quint64(size.width()) * quint64(size.height());
    }
    XFree(data);
    return sizes;
}

// What a window manager's close button sends.
void TestEntry::closeWindow(Window id) const
{
    // Zeroed, so the unused fields of the client message are defined.
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(m_connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // WM_PROTOCOLS with WM_DELETE_WINDOW in the first slot asks the client to close the window
    // itself.
    event.xclient.data.l[0] = long(XInternAtom(m_connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // Sent straight to the window with no event mask, so only its owner gets it; XFlush sends it
    // now, before the test waits for the exit.
    XSendEvent(m_connection, id, False, NoEventMask, &event);
    XFlush(m_connection);
}

// The test itself shows no Qt window; it reaches X through Xlib alone.
QTEST_GUILESS_MAIN(TestEntry)
#include "tst_entry.moc"
