/*
 * Checks what an install puts in its staging prefix, and the Windows icon in the source tree.
 * installed() joins a relative path to the TAMBERLO_STAGE_DIR macro, and every test reads files
 * through it. The tests check the listed files, the desktop entry's Exec line, the hicolor PNG
 * icon sizes, and the directory of the .ico file. Only files are read, so the guiless test main is
 * used.
 */
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QTest>
#include <QtEndian>

// What `cmake --install` put in its staging prefix, and the Windows icon.
class TestPackaging : public QObject
{
    Q_OBJECT

private slots:
    void installedFiles_data();
    void installedFiles();
    void desktopFileStartsTheInstalledExecutable();
    void hicolorIcons_data();
    void hicolorIcons();
    void windowsIconHoldsEverySize();
};

static QString installed(const QString &relative)
{
    // TAMBERLO_STAGE_DIR is a string macro naming the install root that every relative path is
    // resolved against.
    return QDir(QStringLiteral(TAMBERLO_STAGE_DIR)).filePath(relative);
}

void TestPackaging::installedFiles_data()
{
    QTest::addColumn<QString>("file");
    // The desktop, metainfo and icon file names are built from the TAMBERLO_APP_ID macro.
    const QString id = QStringLiteral(TAMBERLO_APP_ID);
    QTest::newRow("executable") << QStringLiteral("bin/tamberlo");
    QTest::newRow("desktop file") << QStringLiteral("share/applications/%1.desktop").arg(id);
    QTest::newRow("metainfo") << QStringLiteral("share/metainfo/%1.metainfo.xml").arg(id);
    QTest::newRow("manual page") << QStringLiteral("share/man/man1/tamberlo.1.gz");
    QTest::newRow("copyright") << QStringLiteral("share/doc/tamberlo/copyright");
    QTest::newRow("changelog") << QStringLiteral("share/doc/tamberlo/changelog.gz");
    QTest::newRow("scalable icon") << QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(id);
}

void TestPackaging::installedFiles()
{
    QFETCH(QString, file);
    const QFileInfo info(installed(file));
    // A file that is missing or empty fails the row, and its full path is printed.
    QVERIFY2(info.isFile() && info.size() > 0, qPrintable(info.filePath()));
    // Only entries under bin/ must also be executable.
    if (file.startsWith(QLatin1String("bin/")))
        QVERIFY(info.isExecutable());
}

// Menus start Exec= without the install prefix on PATH, so it must name the
// executable where this install put it.
void TestPackaging::desktopFileStartsTheInstalledExecutable()
{
    QFile file(installed(QStringLiteral("share/applications/%1.desktop").arg(QStringLiteral(TAMBERLO_APP_ID))));
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList exec;
    while (!file.atEnd()) {
        // trimmed() removes the newline left by readLine.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        // mid(5) drops "Exec=", and a later Exec= line overrides an earlier one; for example
        // "Exec=/stage/bin/tamberlo %f" gives the list ["/stage/bin/tamberlo", "%f"].
        if (line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5).split(QLatin1Char(' '));
    }
    QCOMPARE(exec, QStringList({installed(QStringLiteral("bin/tamberlo")), QStringLiteral("%f")}));
    // The path in Exec must name a file that exists and can be run.
    QVERIFY(QFileInfo(exec.first()).isExecutable());
}

void TestPackaging::hicolorIcons_data()
{
    QTest::addColumn<int>("size");
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        QTest::addRow("%dx%d", size, size) << size;
}

void TestPackaging::hicolorIcons()
{
    QFETCH(int, size);
    const QImage icon(installed(
        QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(QStringLiteral(TAMBERLO_APP_ID))));
    // A missing file loads as a null QImage, whose size fails this comparison.
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
}

// The .ico directory: a 6-byte header, then 16 bytes an image.
void TestPackaging::windowsIconHoldsEverySize()
{
    QFile file(QStringLiteral(TAMBERLO_SOURCE_DIR "/icons/tamberlo.ico"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    QVERIFY(ico.size() >= 6);
    const auto *data = reinterpret_cast<const uchar *>(ico.constData());
    // In an ICO header the first word is reserved and must be 0, and the second gives the type.
    QCOMPARE(qFromLittleEndian<quint16>(data), quint16(0));
    QCOMPARE(qFromLittleEndian<quint16>(data + 2), quint16(1)); // an icon, not a cursor
    const int count = qFromLittleEndian<quint16>(data + 4);
    // Every 16-byte directory entry must lie inside the file before any entry is read.
    QVERIFY(ico.size() >= 6 + 16 * count);

    QSet<int> sizes;
    for (int i = 0; i < count; ++i) {
        const uchar *entry = data + 6 + 16 * i;
        // In an ICO directory a width or height byte of 0 stands for 256, since one byte cannot
        // hold it.
        const int width = entry[0] == 0 ? 256 : entry[0];
        const int height = entry[1] == 0 ? 256 : entry[1];
        QCOMPARE(width, height);
        QCOMPARE(qFromLittleEndian<quint16>(entry + 6), quint16(32)); // bits a pixel
        const quint32 length = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        // The sum is taken in 64 bits so that a large offset plus a large length cannot wrap
        // around and pass the check.
        QVERIFY(quint64(offset) + length <= quint64(ico.size()));
        sizes.insert(width);
    }
    // The set keeps one copy of each width, so two entries of the same size count once.
    QCOMPARE(sizes, QSet<int>({16, 32, 48, 64, 125}));
}

QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
