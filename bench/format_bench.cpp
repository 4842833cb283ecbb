// Measures ways of getting a coloured log's styles into the editor's document:
// each run inserted with its format, plain text and then setCharFormat on the
// styled ranges, or plain text with the formats kept aside per block and given
// to a block's layout only when it is laid out. Each way fills a shown editor
// with the terminal's output for a 100 MB log with a colour on every line, in
// segments that end at a line end, and then shows the start and the end of it.
// Each runs in a process of its own, for its memory.
#include "text/terminal.h"
#include "text/terminalpalette.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The log grows line by line until it reaches this size, so the last line can overshoot it; that
// is why 512 more bytes are reserved.
constexpr qsizetype logBytes = 100 * 1000 * 1000;
// The log goes to the terminal in pieces of 4 Mi characters, cut without regard to line ends. The
// 100 MB log makes 24 outputs.
constexpr qsizetype pieceChars = qsizetype(4) << 20;
constexpr qsizetype segmentChars = 256 * 1024;

// main passes these values to the child process as integers, so their order is part of the command
// line.
enum class Way { Plain, EachRun, SetCharFormat, AtLayout };

QString colouredLog(bool coloured)
{
    QByteArray bytes;
    bytes.reserve(logBytes + 512);
    char line[512];
    for (int i = 0; bytes.size() < logBytes; ++i) {
        const int length = std::snprintf(
            line, sizeof line,
            coloured ? "2026-12-13 12:00:%02d \033[32mINFO\033[0m step %d loss=0.%03d lr=3.0e-04 grad_norm=1.%02d "
                       "tokens/s=%d\n"
                     : "2026-12-13 12:00:%02d INFO step %d loss=0.%03d lr=3.0e-04 grad_norm=1.%02d tokens/s=%d\n",
            i % 60, i, i % 1000, i % 100, 10000 + i % 5000);
        bytes.append(line, length);
    }
    // The log is ASCII, so each byte becomes one character.
    return QString::fromLatin1(bytes);
}

// Returns 0 if /proc/self/status cannot be read or has no such field. Values there are in kB.
double residentMiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

// Caches one QTextCharFormat per style key, built against the editor's text and base colours, so
// each distinct style is converted only once.
class Formats
{
public:
    explicit Formats(const QPalette &palette)
        : m_text(palette.text().color())
        , m_base(palette.base().color())
    { }
    const QTextCharFormat &of(const TerminalStyle &style)
    {
        auto found = m_formats.find(style.key());
        if (found == m_formats.end())
            found = m_formats.insert(style.key(), TerminalPalette::format(style, m_text, m_base));
        return *found;
    }

private:
    QColor m_text;
    QColor m_base;
    QHash<quint64, QTextCharFormat> m_formats;
};

// The styles of every block, kept aside, given to a block's layout just before
// it is laid out.
class FormatsAtLayout : public QPlainTextDocumentLayout
{
public:
    FormatsAtLayout(QTextDocument *document, Formats &formats)
        : QPlainTextDocumentLayout(document)
        , m_formats(formats)
    { }

    struct Run
    {
        qsizetype start;
        qsizetype length;
        TerminalStyle style;
    };
    // One list of runs per document block, indexed by block number. Each run's start is counted
    // from its block's start, and runs of default style are left out.
    std::vector<std::vector<Run>> blocks;

    QRectF blockBoundingRect(const QTextBlock &block) const override
    {
        QTextLayout *layout = block.layout();
        // A layout with no lines has not been laid out yet, so the formats go in before the base
        // call sizes the block. Blocks past the recorded ones are left alone.
        if (layout->lineCount() == 0 && size_t(block.blockNumber()) < blocks.size()) {
            QList<QTextLayout::FormatRange> ranges;
            for (const Run &run : blocks[size_t(block.blockNumber())])
                ranges.append({int(run.start), int(run.length), m_formats.of(run.style)});
            if (!ranges.isEmpty())
                layout->setFormats(ranges);
        }
        return QPlainTextDocumentLayout::blockBoundingRect(block);
    }

private:
    Formats &m_formats;
};

// The segment ends just after the last newline within segmentChars of from. For example, with from
// 0 and the last newline at 262000, it ends at 262001. It is cut at exactly segmentChars only when
// that window has no newline.
qsizetype segmentEnd(const QString &text, qsizetype from)
{
    if (text.size() - from <= segmentChars)
        return text.size();
    const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), from + segmentChars - 1);
    return lineEnd >= from ? lineEnd + 1 : qMin(text.size(), from + segmentChars);
}

int measure(Way way, bool coloured)
{
    std::vector<Terminal::Output> outputs;
    {
        // The log and the terminal live only in this scope, so only the outputs remain when memory
        // is measured.
        const QString log = colouredLog(coloured);
        Terminal terminal;
        for (qsizetype at = 0; at < log.size(); at += pieceChars)
            outputs.push_back(terminal.feed(QStringView(log).mid(at, pieceChars)));
    }
    QPlainTextEdit edit;
    edit.setReadOnly(true);
    edit.setUndoRedoEnabled(false);
    edit.resize(1000, 700);
    edit.show();
    // Lets the show and first layout take effect before anything is timed.
    QApplication::processEvents();
    Formats formats(edit.palette());
    FormatsAtLayout *atLayout = nullptr;
    if (way == Way::AtLayout) {
        // The document is a child of the editor, so it is deleted with it. It copies the editor's
        // default font so that its text metrics match the other ways.
        auto *document = new QTextDocument(&edit);
        atLayout = new FormatsAtLayout(document, formats);
        document->setDocumentLayout(atLayout);
        document->setDefaultFont(edit.document()->defaultFont());
        document->setUndoRedoEnabled(false);
        edit.setDocument(document);
    }
    // Taken after all setup, so the difference counts only what the fill adds.
    const double residentBefore = residentMiB("VmRSS:");

    QElapsedTimer clock;
    clock.start();
    double longestMs = 0;
    QTextCursor cursor(edit.document());
    // Used only by SetCharFormat to select each run after its text is in.
    QTextCursor range(edit.document());
    qsizetype blockStart = 0; // in the whole text, of the block under way (AtLayout)
    // Where the current output starts in the whole text. It is added to offsets within the output
    // to place runs in their blocks.
    qsizetype textStart = 0;
    for (const Terminal::Output &out : outputs) {
        // Runs covering the output, walked alongside the segments.
        qsizetype run = 0;
        // Carried from segment to segment because segments only move forward, and reset for each
        // output because each has its own runs. The loops assume the runs cover the text end to
        // end.
        qsizetype runStart = 0;
        for (qsizetype from = 0; from < out.text.size();) {
            const qsizetype end = segmentEnd(out.text, from);
            QElapsedTimer insertion;
            insertion.start();
            // The styles of the blocks to come are there before they can be laid out.
            if (way == Way::AtLayout) {
                // Each step stops at the earliest of the segment's end, the run's end or just past
                // the next newline. For example, with at 10, the run ending at 25 and a newline at
                // 40, stop is 25.
                for (qsizetype at = from; at < end;) {
                    while (runStart + out.runs[run].length <= at)
                        runStart += out.runs[run++].length;
                    const qsizetype lineEnd = out.text.indexOf(QLatin1Char('\n'), at);
                    const qsizetype stop
                        = std::min({end, runStart + out.runs[run].length, lineEnd < 0 ? end : lineEnd + 1});
                    // The first block's list is made on the first step.
                    if (atLayout->blocks.empty())
                        atLayout->blocks.emplace_back();
                    if (!out.runs[run].style.isDefault())
                        atLayout->blocks.back().push_back(
                            {textStart + at - blockStart, stop - at, out.runs[run].style});
                    // True only when the newline set the stop; a missing newline gives lineEnd + 1
                    // == 0, which no stop can equal.
                    if (stop == lineEnd + 1) {
                        atLayout->blocks.emplace_back();
                        blockStart = textStart + stop;
                    }
                    at = stop;
                }
            }
            // Groups the segment's insertions into one edit, so the document handles them as one
            // change.
            cursor.beginEditBlock();
            switch (way) {
            case Way::Plain:
            case Way::AtLayout:
                cursor.insertText(out.text.mid(from, end - from));
                break;
            case Way::EachRun:
                for (qsizetype at = from; at < end;) {
                    while (runStart + out.runs[run].length <= at)
                        runStart += out.runs[run++].length;
                    // A run that crosses the segment's end is cut there; the rest goes into the
                    // next segment with the same run.
                    const qsizetype length = qMin(end, runStart + out.runs[run].length) - at;
                    cursor.insertText(out.text.mid(at, length), formats.of(out.runs[run].style));
                    at += length;
                }
                break;
            case Way::SetCharFormat: {
                // The document position of the segment's first character; position + at - from
                // maps an output offset into the document.
                const qsizetype position = cursor.position();
                // An empty format, so the text does not take the format left at the cursor.
                cursor.insertText(out.text.mid(from, end - from), QTextCharFormat());
                for (qsizetype at = from; at < end;) {
                    while (runStart + out.runs[run].length <= at)
                        runStart += out.runs[run++].length;
                    const qsizetype length = qMin(end, runStart + out.runs[run].length) - at;
                    if (!out.runs[run].style.isDefault()) {
                        range.setPosition(int(position + at - from));
                        range.setPosition(int(position + at - from + length), QTextCursor::KeepAnchor);
                        range.setCharFormat(formats.of(out.runs[run].style));
                    }
                    at += length;
                }
                break;
            }
            }
            cursor.endEditBlock();
            // The longest single segment stands for the worst stall a user would see. For AtLayout
            // it includes the bookkeeping above.
            longestMs = qMax(longestMs, double(insertion.nsecsElapsed()) / 1e6);
            from = end;
        }
        textStart += out.text.size();
    }
    const double fillMs = double(clock.nsecsElapsed()) / 1e6;
    const double residentAfter = residentMiB("VmRSS:");

    clock.restart();
    // repaint() paints at once, so the clock measures that paint.
    edit.viewport()->repaint();
    const double topMs = double(clock.nsecsElapsed()) / 1e6;
    edit.verticalScrollBar()->setValue(edit.verticalScrollBar()->maximum());
    clock.restart();
    edit.viewport()->repaint();
    const double endMs = double(clock.nsecsElapsed()) / 1e6;
    // The text ends with a newline, which leaves an empty last block, so the last line is the
    // block before it.
    const QTextBlock last = edit.document()->lastBlock().previous();
    int fragments = 0;
    for (auto fragment = last.begin(); fragment != last.end(); ++fragment)
        ++fragments;
    // Plain always passes. AtLayout needs formats on the last line exactly when the log is
    // coloured, and that line was laid out by the end paint. The other ways expect three fragments
    // for a coloured line (before, INFO styled, after) and one for a plain line.
    const bool styled = way == Way::Plain
        || (way == Way::AtLayout ? last.layout()->formats().isEmpty() != coloured : fragments == (coloured ? 3 : 1));
    // Six space-separated numbers, which the parent reads back in this order.
    std::printf("%.1f %.1f %.1f %.1f %.1f %d\n", fillMs, longestMs, residentAfter - residentBefore, topMs, endMs,
                styled ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // offscreen by default, so the benchmark runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // A child started below with --way <number> <plain|coloured> measures one case and exits.
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--way"))
        return measure(Way(arguments.at(2).toInt()), arguments.at(3) == QLatin1String("coloured"));

    std::printf("| %-38s | %-8s | %8s | %10s | %9s | %7s | %7s |\n", "way", "log", "fill ms", "longest ms", "MiB added",
                "top ms", "end ms");
    std::printf("|----------------------------------------|----------|----------|------------|-----------|---------|"
                "---------|\n");
    const struct
    {
        Way way;
        const char *name;
    } ways[] = {
        {Way::Plain, "plain text, no formats"},
        {Way::EachRun, "each run inserted with its format"},
        {Way::SetCharFormat, "plain text, then setCharFormat on runs"},
        {Way::AtLayout, "formats per block, set at layout"},
    };
    for (const auto &way : ways) {
        for (const char *log : {"plain", "coloured"}) {
            // The plain way sets no formats, so it is run only on the plain log.
            if (way.way == Way::Plain && QByteArray(log) == "coloured")
                continue;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // Each case runs in a fresh process, so resident memory and caches do not carry from
            // one case into another.
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--way"), QString::number(int(way.way)), QString::fromLatin1(log)});
            child.waitForFinished(-1);
            const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
            // Fewer than six numbers means the child failed before printing.
            if (values.size() < 6) {
                std::printf("| %-38s | %-8s | failed |\n", way.name, log);
                continue;
            }
            std::printf("| %-38s | %-8s | %8.0f | %10.1f | %9.0f | %7.1f | %7.1f |%s\n", way.name, log,
                        values[0].toDouble(), values[1].toDouble(), values[2].toDouble(), values[3].toDouble(),
                        values[4].toDouble(), values[5] == "1" ? "" : " (styles missing)");
            std::fflush(stdout);
        }
    }
    std::printf("\nfill: all of the 100 MB log put into a shown editor in segments of 256 K characters ending at a "
                "line end;\nlongest: the longest segment; MiB added: resident memory after the fill less before; "
                "top, end:\nthe first paint at the top, then at the end.\n");
    return 0;
}
