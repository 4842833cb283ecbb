/*
 * Helpers that the benchmark cases share. settle spins a local event loop until a single-shot
 * timer quits it. writeFile replaces a file in one step through QSaveFile. peakMiB reads the
 * resident high-water mark from /proc. runChild starts this same program with other arguments,
 * waits for it, and parses what it prints as space-separated numbers.
 */
#include "measure.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSaveFile>

#include <cstdio>

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Only commit() puts the bytes at the path, so a failed open or a short write leaves any
    // earlier file untouched.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

QList<double> runChild(const QStringList &arguments)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    QList<double> values;
    const QList<QByteArray> fields = child.readAllStandardOutput().trimmed().split(' ');
    for (const QByteArray &field : fields)
        values << field.toDouble();
    if (child.exitCode() != 0 || values.isEmpty()) {
        std::fprintf(stderr, "%s failed\n", qPrintable(arguments.join(QLatin1Char(' '))));
        // Ten zeros, so a caller that indexes into the result still gets numbers.
        return QList<double>(10, 0.0);
    }
    return values;
}
