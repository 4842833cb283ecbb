// Times the terminal decoder over logs it generates (100 MB each), handed over
// in the reader's pieces of 4 MiB that end at a line end, beside the UTF-8
// decoding of the same bytes that the reader does anyway. Prints MB/s of the
// file's bytes, the median of several rounds of processor time: on a shared
// machine that drifts far less than the time on the clock.
#include "text/terminal.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr qsizetype logBytes = 100 * 1000 * 1000;
constexpr qsizetype pieceBytes = qsizetype(4) << 20;
constexpr int rounds = 5;

// Keeps the work measured from being left out.
qint64 g_checksum = 0;

QByteArray generate(const std::function<void(QByteArray &, int)> &addLine)
{
    QByteArray bytes;
    bytes.reserve(logBytes + 4096);
    for (int i = 0; bytes.size() < logBytes; ++i)
        addLine(bytes, i);
    return bytes;
}

void addFormatted(QByteArray &bytes, const char *format, int i)
{
    char line[512];
    const int length = std::snprintf(line, sizeof line, format, i % 60, i, i % 1000, i % 100, 10000 + i % 5000);
    bytes.append(line, length);
}

QByteArray plainLog()
{
    return generate([](QByteArray &bytes, int i) {
        addFormatted(bytes, "2026-12-13 12:00:%02d INFO step %d loss=0.%03d lr=3.0e-04 grad_norm=1.%02d tokens/s=%d\n",
                     i);
    });
}

QByteArray colouredLog()
{
    return generate([](QByteArray &bytes, int i) {
        addFormatted(bytes,
                     "2026-12-13 12:00:%02d \033[32mINFO\033[0m step %d loss=0.%03d lr=3.0e-04 grad_norm=1.%02d "
                     "tokens/s=%d\n",
                     i);
    });
}

QByteArray manyColoursLog()
{
    return generate([](QByteArray &bytes, int i) {
        addFormatted(
            bytes,
            "\033[2m2026-12-13 12:00:%02d\033[0m \033[1;32mINFO\033[0m \033[36mstep\033[0m=%d "
            "\033[33mloss\033[0m=0.%03d \033[38;5;208mlr\033[0m=3.0e-04 \033[38;2;120;200;80mgrad_norm\033[0m=1.%02d "
            "\033[4mtokens/s\033[24m=%d\n",
            i);
    });
}

// A bar redrawn in place; with epochs it starts a new line every 1000 frames.
QByteArray progressLog(bool epochs)
{
    return generate([epochs](QByteArray &bytes, int i) {
        const int step = i % 1000;
        char bar[41] = {};
        std::fill(bar, bar + 40, ' ');
        std::fill(bar, bar + step * 40 / 1000, '#');
        char line[160];
        const int length
            = std::snprintf(line, sizeof line, "\r%3d%%|\033[32m%s\033[0m| %d/1000 [00:%02d<00:%02d, 43.%dit/s]",
                            step / 10, bar, step, step % 60, 59 - step % 60, step % 10);
        bytes.append(line, length);
        if (epochs && step == 999)
            bytes.append('\n');
    });
}

std::vector<QByteArray> cutIntoPieces(const QByteArray &bytes)
{
    std::vector<QByteArray> pieces;
    for (qsizetype at = 0; at < bytes.size();) {
        qsizetype end = std::min(at + pieceBytes, bytes.size());
        if (end < bytes.size()) {
            const qsizetype lineEnd = bytes.lastIndexOf('\n', end - 1);
            if (lineEnd >= at)
                end = lineEnd + 1;
        }
        pieces.push_back(bytes.mid(at, end - at));
        at = end;
    }
    return pieces;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Lets go of memory that was freed, so that the next round takes new memory
// from the system, as a program does that keeps what it reads.
void releaseFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

template<typename Work, typename Reset> double secondsFor(Work work, Reset reset)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        reset();
        const std::clock_t start = std::clock();
        work();
        times.push_back(double(std::clock() - start) / CLOCKS_PER_SEC);
    }
    reset();
    return median(times);
}

template<typename Work> double secondsFor(Work work)
{
    return secondsFor(work, [] {});
}

void measure(const char *name, const QByteArray &bytes)
{
    const std::vector<QByteArray> pieces = cutIntoPieces(bytes);
    std::vector<QString> texts;
    {
        QStringDecoder decoder(QStringConverter::Utf8);
        for (const QByteArray &piece : pieces)
            texts.push_back(decoder.decode(piece));
    }

    // In memory used again and again: the work itself.
    const double decode = secondsFor([&] {
        QStringDecoder decoder(QStringConverter::Utf8);
        for (const QByteArray &piece : pieces)
            g_checksum += QString(decoder.decode(piece)).size();
    });
    const double shared = secondsFor([&] {
        Terminal terminal;
        for (const QString &text : texts) {
            const Terminal::Output out = terminal.feed(text);
            g_checksum += out.text.size() + out.runs.size();
        }
    });
    const double copied = secondsFor([&] {
        Terminal terminal;
        for (const QString &text : texts) {
            const Terminal::Output out = terminal.feed(QStringView(text));
            g_checksum += out.text.size() + out.runs.size();
        }
    });

    // In new memory, as in the program, where what is handed out is kept:
    // the decoded text, or the terminal's output in its place.
    std::vector<QString> keptTexts;
    std::vector<Terminal::Output> keptOutputs;
    const auto letGo = [&] {
        keptTexts.clear();
        keptOutputs.clear();
        releaseFreedMemory();
    };
    const double decodeNew = secondsFor(
        [&] {
            QStringDecoder decoder(QStringConverter::Utf8);
            for (const QByteArray &piece : pieces)
                keptTexts.push_back(decoder.decode(piece));
        },
        letGo);
    const double bothNew = secondsFor(
        [&] {
            QStringDecoder decoder(QStringConverter::Utf8);
            Terminal terminal;
            for (const QByteArray &piece : pieces)
                keptOutputs.push_back(terminal.feed(QString(decoder.decode(piece))));
        },
        letGo);

    qsizetype runs = 0;
    Terminal terminal;
    for (const QString &text : texts)
        runs += terminal.feed(text).runs.size();

    const double megabytes = double(bytes.size()) / 1e6;
    std::printf("| %-31s | %7.0f | %8.0f | %7.0f | %8.0f | %8.0f | %7.0f | %9lld |\n", name, megabytes / decode,
                megabytes / shared, megabytes / copied, megabytes / decodeNew, megabytes / bothNew,
                (bothNew - decodeNew) * 1e3 * 100 / megabytes, static_cast<long long>(runs));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
#ifdef __GLIBC__
    // Memory freed stays for the next piece rather than going back to the
    // system between pieces at the allocator's whim.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    // A word of a log's name picks the logs measured.
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const auto measureIfPicked = [&only](const char *name, const std::function<QByteArray()> &log) {
        if (QByteArray(name).contains(only))
            measure(name, log());
    };
    std::printf(
        "Logs of 100 MB in pieces of 4 MiB that end at a line end; MB/s of the file's bytes, median of %d rounds of "
        "processor time.\n"
        "decode: UTF-8 to QString (QStringDecoder), as the reader does. terminal: Terminal::feed on the decoded\n"
        "text, sharing plain text; copying: the same from a QStringView. Those reuse their memory. In new\n"
        "memory, as in the program, where what is read is kept: decode, then both in turn; added: what the\n"
        "terminal adds there, in ms per 100 MB.\n\n",
        rounds);
    std::printf("| %-31s | %7s | %8s | %7s | %8s | %8s | %7s | %9s |\n", "log", "decode", "terminal", "copying",
                "decode,", "both,", "added", "runs");
    std::printf("| %-31s | %7s | %8s | %7s | %8s | %8s | %7s | %9s |\n", "", "", "", "", "new mem", "new mem", "ms",
                "");
    std::printf("|---------------------------------|---------|----------|---------|----------|----------|---------|"
                "-----------|\n");
    measureIfPicked("plain", plainLog);
    measureIfPicked("a colour on every line", colouredLog);
    measureIfPicked("eight styles on every line", manyColoursLog);
    measureIfPicked("progress bar, a line per epoch", [] { return progressLog(true); });
    measureIfPicked("progress bar, one line for all", [] { return progressLog(false); });
    std::printf("\n(checksum %lld)\n", static_cast<long long>(g_checksum));
    return 0;
}
