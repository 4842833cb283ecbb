/*
 * Tests, through a whole window, how a watched log file with carriage returns and escape sequences
 * shows in the editor: the text a terminal would leave, SGR colours in the editor's palette, line
 * wrapping switched by menu and Alt+Z, and very long lines split into rows. Each test writes a
 * file into a fresh temporary directory, opens a Tamberlo window, points it at the file through
 * View, and polls with the QTRY macros until the expected text shows. The markup helpers turn the
 * terminal tests' notation into the expected text and per-character styles, and drawnFormats reads
 * back what the editor actually draws, so the two can be compared index by index. The append cases
 * also check that the document object, a block's user state, the scroll place and the selection
 * all survive an update.
 */
#include "application.h"
#include "load/loadsession.h"
#include "tamberlo.h"
#include "testfiles.h"
#include "text/terminal.h"
#include "text/terminalpalette.h"
#include "text/textedit.h"
#include "text/textreader.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <memory>

namespace {

// The window's editor, found by name as a user's tool would.
struct View
{
    // Finds the editor by its object name and casts it to TextEdit; the cast gives null if that
    // widget is not a TextEdit. The View must be built after the window, since both lookups search
    // the window's children.
    explicit View(Tamberlo &window)
        : window(window)
        , edit(qobject_cast<TextEdit *>(window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"))))
        , loading(window.findChild<LoadSession *>())
    { }

    void watch(const QString &path)
    {
        // The path is set first so that the reload that follows reads the new file at once.
        window.setWatchedPath(path);
        reload();
    }
    // Calls the window's update by name through the meta-object system, so it only needs to be
    // invokable, not public; with the default connection and one thread it runs before this
    // returns.
    void reload() { QMetaObject::invokeMethod(&window, "updateViewWithContents"); }
    [[nodiscard]] QString text() const { return edit->toPlainText(); }
    // What copying the selection puts on the clipboard.
    [[nodiscard]] QString copied() const
    {
        // Clearing first means a copy that puts nothing on the clipboard gives an empty string
        // rather than an earlier test's text.
        QApplication::clipboard()->clear();
        edit->copy();
        return QApplication::clipboard()->text();
    }

    Tamberlo &window;
    TextEdit *edit;
    LoadSession *loading;
};

// A style written as the terminal tests write it: "fg=1 bold", "bg=#0a141e".
TerminalStyle styleOf(const QString &description)
{
    // An empty description, as in "{}", gives the default style, which is how markup resets to
    // plain text.
    TerminalStyle style;
    // Unknown words are ignored, and a later fg= or bg= replaces an earlier one.
    const QStringList words = description.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        const auto colour = [](const QString &value) {
            // A "#" value is parsed by QColor, so "#0a141e" becomes rgb(10, 20, 30); any other
            // value is a palette index, so "208" gives 208 and a non-number gives 0.
            if (value.startsWith(QLatin1Char('#'))) {
                const QColor rgb(value);
                return TerminalColour::rgb(rgb.red(), rgb.green(), rgb.blue());
            }
            return TerminalColour::palette(value.toInt());
        };
        if (word.startsWith(QLatin1String("fg=")))
            style.foreground = colour(word.mid(3));
        else if (word.startsWith(QLatin1String("bg=")))
            style.background = colour(word.mid(3));
        else if (word == QLatin1String("bold"))
            style.flags |= TerminalStyle::Bold;
        else if (word == QLatin1String("italic"))
            style.flags |= TerminalStyle::Italic;
        else if (word == QLatin1String("underline"))
            style.flags |= TerminalStyle::Underline;
        else if (word == QLatin1String("inverse"))
            style.flags |= TerminalStyle::Inverse;
    }
    return style;
}

// text and styles run in step, so the character at index i is drawn with styles[i].
struct StyledText
{
    QString text;
    QVector<TerminalStyle> styles; // one per character
};

// "{fg=1}red{} plain": the text, and the style of each character.
StyledText parseMarkup(const QString &markup)
{
    StyledText styled;
    TerminalStyle style;
    for (qsizetype i = 0; i < markup.size(); ++i) {
        // Each "{...}" replaces the whole current style rather than adding to it, which is why the
        // markup repeats "fg=208" in "{fg=208 bg=17}". Every opening brace needs a closing one
        // after it.
        if (markup.at(i) == QLatin1Char('{')) {
            const qsizetype end = markup.indexOf(QLatin1Char('}'), i);
            style = styleOf(markup.mid(i + 1, end - i - 1));
            i = end;
            continue;
        }
        // Braces produce no characters: "{fg=1}red{} plain" gives the text "red plain", with fg=1
        // on its first 3 characters and the default style on the other 6.
        styled.text += markup.at(i);
        styled.styles.append(style);
    }
    return styled;
}

// The format each character of the document is drawn with: the formats of
// its block's layout, which the editor's layout gives it as it lays it out.
QVector<QTextCharFormat> drawnFormats(const QPlainTextEdit *edit)
{
    QVector<QTextCharFormat> formats;
    QAbstractTextDocumentLayout *layout = edit->document()->documentLayout();
    for (QTextBlock block = edit->document()->firstBlock(); block.isValid(); block = block.next()) {
        (void)layout->blockBoundingRect(block);
        // block.length() includes the block's separator, so each newline gets a slot with a
        // default format and the indexes stay aligned with toPlainText().
        QVector<QTextCharFormat> line(block.length());
        const auto ranges = block.layout()->formats();
        for (const QTextLayout::FormatRange &range : ranges) {
            // If ranges overlap, the later one wins for the shared characters.
            for (int i = range.start; i < range.start + range.length; ++i)
                line[i] = range.format;
        }
        formats += line;
    }
    // The last block's separator slot matches no character of the text: for "ab\ncd" the blocks
    // give 3 + 3 = 6 slots, but the text has only 5 characters.
    formats.removeLast();
    return formats;
}

} // namespace

class TestTerminalView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void carriageReturns_data();
    void carriageReturns();
    void colours_data();
    void colours();
    void stylesShownAreNoChangeToTheText();
    void wrapLinesToggles();
    void aLongLineComesInRowsAndCopiesWhole();

private:
    // Replaced in init before each test; the old directory and its files are removed when the
    // previous object is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString &name) const { return m_dir->filePath(name); }
};

void TestTerminalView::initTestCase()
{
    setUpApplication();
}

void TestTerminalView::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestTerminalView::carriageReturns_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QByteArray>("appended"); // none: the contents alone
    QTest::addColumn<QString>("shown");

    // Each return goes back to the start of the line and the next frame overwrites it, so only the
    // last frame remains.
    QTest::newRow("progress frames") << QByteArray("epoch 1\n 10% [#   ]\r 50% [##  ]\r100% [####]\ndone\n")
                                     << QByteArray() << QStringLiteral("epoch 1\n100% [####]\ndone\n");
    // "done" overwrites only the first four characters of "downloading 100%", leaving "doneloading
    // 100%".
    QTest::newRow("a shorter frame leaves the rest")
        << QByteArray("downloading 100%\rdone\n") << QByteArray() << QStringLiteral("doneloading 100%\n");
    // CRLF counts as a single line end; the blank line is kept, and no newline is added after
    // "three".
    QTest::newRow("crlf") << QByteArray("one\r\ntwo\r\n\r\nthree") << QByteArray()
                          << QStringLiteral("one\ntwo\n\nthree");
    // ESC[K erases from the cursor to the end of the line, so each earlier frame vanishes
    // completely instead of leaving a tail.
    QTest::newRow("erased and redrawn") << QByteArray("step 1/3\r\033[Kstep 2/3\r\033[Kok\n") << QByteArray()
                                        << QStringLiteral("ok\n");
    // The first piece of a text ends after 64 KiB: here at the return.
    const QByteArray filler = QByteArray("0123456\n").repeated(8191);
    const QString fillerText = QString::fromLatin1(filler);
    QVERIFY(filler.size() + 8 == TextReader::firstPieceBytes);
    // "new" arrives in the second piece and still overwrites "old" in the line the first piece
    // left, giving "new bar".
    QTest::newRow("a return just before the end of a piece") << filler
            + "old bar\rnew\n" << QByteArray() << fillerText + QStringLiteral("new bar\n");
    // Here the return ends the first piece and its newline begins the next, yet the pair must
    // still show as a single line end.
    QTest::newRow("crlf split by the end of a piece") << filler + "old bar\r\nnext\n"
                                                      << QByteArray() << fillerText + QStringLiteral("old bar\nnext\n");

    // 3000 lines make the document tall enough for the scroll range that carriageReturns waits
    // for.
    const QByteArray log = TestFiles::numberedLines("log line", 3000);
    const QString logText = QString::fromLatin1(log);
    // The file ends partway through the bar's line, and the append's two returns go on overwriting
    // that same line.
    QTest::newRow("an append continues a bar")
        << log + " 10% [#   ]" << QByteArray("\r 50% [##  ]\r100% [####]") << logText + QStringLiteral("100% [####]");
    QTest::newRow("an append ends the bar's line")
        << log + " 10%" << QByteArray("\r100%\nnext\n") << logText + QStringLiteral("100%\nnext\n");
    // A return at the very end of the file combines with the newline that the append brings,
    // forming one CRLF line end.
    QTest::newRow("an append completes a crlf")
        << log + "last line\r" << QByteArray("\nmore\n") << logText + QStringLiteral("last line\nmore\n");
    // The erase empties the unfinished last line, so the view shows the log alone.
    QTest::newRow("an append erases the bar") << log + "step 1/3" << QByteArray("\r\033[K") << logText;
}

// Carriage returns through the whole program: a line shows as a terminal
// leaves it, and an append that goes on with the last line changes only that
// line, keeping the document, its blocks and the reader's place.
void TestTerminalView::carriageReturns()
{
    QFETCH(QByteArray, contents);
    QFETCH(QByteArray, appended);
    QFETCH(QString, shown);

    const QString file = path(QStringLiteral("progress.log"));
    QVERIFY(TestFiles::write(file, contents));
    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(file);
    // Without an append, only the final text is compared.
    if (appended.isEmpty()) {
        QTRY_COMPARE(view.text(), shown);
        return;
    }

    Terminal terminal;
    // The text before the append is worked out with a separate Terminal fed the same contents, so
    // the test does not depend on a hand-written copy.
    const QString before = terminal.feed(QString::fromLatin1(contents)).text;
    QTRY_COMPARE(view.text(), before);
    QTextDocument *const document = view.edit->document();
    // A marker that survives only if the first block is kept and not rebuilt by the update.
    document->firstBlock().setUserState(7);
    QScrollBar *const bar = view.edit->verticalScrollBar();
    // Waits until layout has produced a scroll range, so a middle place means something.
    QTRY_VERIFY(bar->maximum() > 100);
    const int place = bar->maximum() / 2;
    bar->setValue(place);
    QTextCursor selection(document);
    // The selection covers characters 100 to 112, inside the early log lines that the append
    // leaves alone.
    selection.setPosition(100);
    selection.setPosition(112, QTextCursor::KeepAnchor);
    view.edit->setTextCursor(selection);
    // Setting the text cursor may scroll the view to show the cursor, so the place is set again
    // afterwards.
    bar->setValue(place);

    // The spy is made just before the append, so it counts only the update caused by the reload.
    QSignalSpy begins(view.loading, &LoadSession::textBegins);
    QVERIFY(TestFiles::append(file, appended));
    view.reload();
    QTRY_COMPARE(view.text(), shown);
    QCOMPARE(begins.size(), 1);
    QCOMPARE(begins.first().at(0).toBool(), false); // not a whole reload
    QCOMPARE(view.edit->document(), document);
    QCOMPARE(document->firstBlock().userState(), 7);
    QCOMPARE(bar->value(), place);
    QCOMPARE(view.edit->textCursor().anchor(), 100);
    QCOMPARE(view.edit->textCursor().position(), 112);
}

void TestTerminalView::colours_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("markup"); // as the terminal tests write it
    QTest::addColumn<bool>("dark");

    const struct
    {
        const char *name;
        QByteArray bytes;
        const char *markup;
    } cases[] = {
        {"16 colours", "\033[31mred\033[0m plain \033[1;32mbold green\033[0m\n",
         "{fg=1}red{} plain {fg=2 bold}bold green{}\n"},
        {"256 colours", "\033[38;5;208morange\033[48;5;17m on blue\033[0m\n",
         "{fg=208}orange{fg=208 bg=17} on blue{}\n"},
        {"24-bit colours", "\033[38;2;10;20;30mdark\033[48;2;250;240;200m on cream\033[m.",
         "{fg=#0a141e}dark{fg=#0a141e bg=#faf0c8} on cream{}."},
        {"flags", "\033[3mitalic\033[23m \033[4munder\033[24m \033[7minverse\033[27m",
         "{italic}italic{} {underline}under{} {inverse}inverse"},
        {"sequences that are removed",
         "\033]0;title\007\033[?25l\033[2Jstart\033[1A\033[K end \033]8;;https://x.y\033\\link\033]8;;\033\\\n",
         "start end link\n"},
        {"colour over line ends", "\033[33mone\ntwo\033[0m\nthree\n", "{fg=3}one\ntwo{}\nthree\n"},
    };
    // Every case runs once with each palette as the starting one.
    for (const auto &c : cases) {
        QTest::addRow("%s, light", c.name) << c.bytes << QString::fromUtf8(c.markup) << false;
        QTest::addRow("%s, dark", c.name) << c.bytes << QString::fromUtf8(c.markup) << true;
    }
}

// SGR sequences show as what they mean, in the editor's palette and readable
// there, also once the palette changes; every other sequence is gone from the
// text, and copying gives the text without them.
void TestTerminalView::colours()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, markup);
    QFETCH(bool, dark);

    const QString file = path(QStringLiteral("colours.log"));
    QVERIFY(TestFiles::write(file, bytes));
    Tamberlo window;
    View view(window);
    const QPalette light = view.edit->palette();
    QPalette darkPalette = light;
    // The dark palette differs from the light one only in Base and Text, the two colours that
    // TerminalPalette::format is given.
    darkPalette.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    darkPalette.setColor(QPalette::Text, QColor(0xd4, 0xd4, 0xd4));
    view.edit->setPalette(dark ? darkPalette : light);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(file);
    const StyledText expected = parseMarkup(markup);
    QTRY_COMPARE(view.text(), expected.text);

    // First checks the palette the file was loaded under, then switches to the other one, so
    // formats must follow a palette change without any reload.
    for (const QPalette &palette : {dark ? darkPalette : light, dark ? light : darkPalette}) {
        view.edit->setPalette(palette);
        const QColor text = palette.text().color();
        const QColor base = palette.base().color();
        const QVector<QTextCharFormat> formats = drawnFormats(view.edit);
        // drawnFormats gives one format per character, newlines included, so its size equals the
        // expected text's size.
        QCOMPARE(formats.size(), expected.text.size());
        for (qsizetype at = 0; at < formats.size(); ++at) {
            // Newline slots carry the default format and are skipped.
            if (expected.text.at(at) == QLatin1Char('\n'))
                continue;
            const TerminalStyle &style = expected.styles.at(at);
            const QTextCharFormat &format = formats.at(at);
            QVERIFY2(format == TerminalPalette::format(style, text, base),
                     qPrintable(QStringLiteral("at %1 (%2)").arg(at).arg(expected.text.at(at))));
            // Colours of the palette are readable on what is behind them.
            if (style.foreground.kind() != TerminalColour::Kind::Rgb
                && style.background.kind() != TerminalColour::Kind::Rgb) {
                // A format without a brush is drawn with the palette's text or base colour, so
                // those are what is compared.
                const QColor foreground
                    = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : text;
                const QColor behind
                    = format.hasProperty(QTextFormat::BackgroundBrush) ? format.background().color() : base;
                // The 1e-9 margin absorbs floating-point rounding in the contrast ratio.
                QVERIFY2(TerminalPalette::contrast(foreground, behind) >= TerminalPalette::minimumContrast - 1e-9,
                         qPrintable(QStringLiteral("at %1").arg(at)));
            }
        }
    }
    QVERIFY(!view.text().contains(QChar(0x1b)));
    view.edit->selectAll();
    QCOMPARE(view.copied(), expected.text);
}

// Giving the lines in view their formats is no change to the text: an append
// afterwards is announced as just that, so that a search of the text does not
// look at the lines in view again.
void TestTerminalView::stylesShownAreNoChangeToTheText()
{
    QByteArray log;
    for (int line = 0; line < 3000; ++line)
        log += "step " + QByteArray::number(line) + " \033[32mok\033[0m \033[1mdone\033[0m\n";
    const QString file = path(QStringLiteral("coloured.log"));
    QVERIFY(TestFiles::write(file, log));
    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(file);
    // 3000 newline-ended lines give 3001 blocks, the last one empty.
    QTRY_COMPARE(view.edit->document()->blockCount(), 3001);
    QScrollBar *const bar = view.edit->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 1000);
    // Scrolling to two places makes the lines in view get their formats more than once.
    for (const int place : {bar->maximum() / 3, bar->maximum() / 2})
        bar->setValue(place);
    // A synchronous repaint, so the lines now in view receive their formats before they are
    // checked.
    view.edit->viewport()->repaint();
    const QTextBlock shown = view.edit->cursorForPosition(QPoint(0, 0)).block();
    QVERIFY(!shown.layout()->formats().isEmpty());

    // characterCount() includes the final separator, so subtracting one gives the position just
    // after the last character.
    const int end = view.edit->document()->characterCount() - 1;
    QSignalSpy changes(view.edit->document(), &QTextDocument::contentsChange);
    QVERIFY(TestFiles::append(file, "step 3000 \033[32mok\033[0m\n"));
    view.reload();
    QTRY_COMPARE(view.edit->document()->blockCount(), 3002);
    QVERIFY(!changes.isEmpty());
    for (const QList<QVariant> &change : changes)
        QVERIFY2(change.at(0).toInt() >= end, qPrintable(QString::number(change.at(0).toInt())));
    // The lines in view still keep their formats after the append.
    QVERIFY(!view.edit->cursorForPosition(QPoint(0, 0)).block().layout()->formats().isEmpty());
}

// "Wrap Lines" in the editor's context menu and Alt+Z switch wrapping off and
// on; off, a long line scrolls sideways. The choice stays with the window.
void TestTerminalView::wrapLinesToggles()
{
    const QString file = path(QStringLiteral("wide.log"));
    // The long line is 21 × 30 = 630 characters, wider than the window, so turning wrapping off
    // needs a sideways scroll bar.
    QVERIFY(TestFiles::write(file, "short\n" + QByteArray("a long line of words ").repeated(30) + '\n'));
    Tamberlo window;
    View view(window);
    window.show();
    // The window must be active for the Alt+Z key clicks to reach the editor's shortcut.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    view.watch(file);
    QTRY_VERIFY(view.text().startsWith(QLatin1String("short\n")));
    auto *wrap = view.edit->findChild<QAction *>(QStringLiteral("wrapLinesAction"));
    QVERIFY(wrap);
    QScrollBar *const sideways = view.edit->horizontalScrollBar();
    QVERIFY(wrap->isCheckable() && wrap->isChecked());
    QVERIFY(view.edit->wrapsLines());
    QCOMPARE(view.edit->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    QVERIFY(!sideways->isVisible());

    QTest::keyClick(view.edit, Qt::Key_Z, Qt::AltModifier);
    QVERIFY(!view.edit->wrapsLines());
    QCOMPARE(view.edit->wordWrapMode(), QTextOption::NoWrap);
    QVERIFY(!wrap->isChecked());
    QCOMPARE(view.edit->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QTRY_VERIFY(sideways->isVisible());
    QVERIFY(sideways->maximum() > 0);

    // Other files, even in a new document of the editor's (the one after a
    // long text), are not wrapped either.
    const QString other = path(QStringLiteral("other.log"));
    // 150000 lines give 150001 blocks; loading them can take a while, hence the 30-second limit.
    QVERIFY(TestFiles::write(other, TestFiles::numberedLines("word", 150000)));
    view.watch(other);
    QTRY_COMPARE_WITH_TIMEOUT(view.edit->document()->blockCount(), 150001, 30000);
    QTextDocument *const longText = view.edit->document();
    view.watch(file);
    QTRY_VERIFY(view.text().startsWith(QLatin1String("short\n")));
    // The long text left the editor with a new document, so the wrap mode must carry over to that
    // document too.
    QVERIFY(view.edit->document() != longText);
    QCOMPARE(view.edit->wordWrapMode(), QTextOption::NoWrap);
    QTRY_VERIFY(sideways->isVisible());

    // The menu holds the editor's own entries and the checkable one, which
    // switches wrapping back on.
    QStringList entries;
    // The context menu runs its own event loop until it closes, so this timer, firing inside that
    // loop, reads the entries, triggers wrap and closes the menu so that sendEvent can return.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            if (!action->isSeparator())
                entries << (action == wrap ? QStringLiteral("wrap") : action->objectName());
        }
        if (actions.contains(wrap))
            wrap->trigger();
        menu->close();
    });
    poll.start();
    const QPoint inside = view.edit->viewport()->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, view.edit->viewport()->mapToGlobal(inside));
    QCoreApplication::sendEvent(view.edit->viewport(), &event);
    QTRY_VERIFY(!entries.isEmpty());
    QVERIFY2(entries.contains(QStringLiteral("edit-copy")) && entries.contains(QStringLiteral("select-all")),
             qPrintable(entries.join(QLatin1Char(' '))));
    // The wrap entry must come after the editor's own entries.
    QCOMPARE(entries.last(), QStringLiteral("wrap"));
    QVERIFY(view.edit->wrapsLines());
    QVERIFY(wrap->isChecked());
    QTRY_VERIFY(!sideways->isVisible());
    // Wrapping back on returns the sideways scroll to its start.
    QCOMPARE(sideways->value(), 0);

    // Alt+Z still toggles after the menu has been used, and the state it sets agrees with the
    // menu's.
    QTest::keyClick(view.edit, Qt::Key_Z, Qt::AltModifier);
    QVERIFY(!view.edit->wrapsLines());
}

// A line of 2 MB shows as rows no longer than Qt lays out at once, each but
// the first marked as going on with the line; copying gives the line whole.
// An append to the line goes on in its last row.
void TestTerminalView::aLongLineComesInRowsAndCopiesWhole()
{
    QByteArray line;
    // Records of roughly 45 bytes are appended until the line reaches at least 2,000,000 bytes,
    // all without a newline.
    for (int i = 0; line.size() < 2 * 1000 * 1000; ++i)
        line += "{\"id\":" + QByteArray::number(i) + ",\"tags\":[\"a\",\"b\"],\"value\":0.5},";
    // 700 copies of a 14-byte record: 9800 bytes that continue the same line.
    const QByteArray more = QByteArray("{\"tail\":true},").repeated(700);
    const QString file = path(QStringLiteral("line.json"));
    // No newline is written after the line, so the appends go on with it.
    QVERIFY(TestFiles::write(file, "first line\n" + line));
    Tamberlo window;
    View view(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    view.watch(file);

    // The text shown whole, with the long line in the rows given.
    const auto checkRows = [&](const QByteArray &whole, qsizetype rows) {
        QTextDocument *document = view.edit->document();
        // characterCount() counts one separator per block. The file's own newlines account for
        // every separator except one per row, so the expected count is the file's size plus the
        // number of rows.
        QTRY_COMPARE_WITH_TIMEOUT(document->characterCount(), whole.size() + rows, 30000);
        QTextBlock block = document->firstBlock();
        QCOMPARE(block.text(), QStringLiteral("first line"));
        QVERIFY(block.userState() != TextEdit::continuedLine);
        qsizetype seen = 0;
        for (block = block.next(); block.isValid(); block = block.next()) {
            // The "last" block, added by the final append, is a real line and not a row of the
            // long line.
            if (block.text() == QLatin1String("last")) {
                QVERIFY(block.userState() != TextEdit::continuedLine);
                continue;
            }
            // length() minus the separator is the row's text, which must fit the row width.
            QVERIFY(block.length() - 1 <= Terminal::defaultRowWidth);
            // Only the rows after the first carry continuedLine.
            QCOMPARE(block.userState() == TextEdit::continuedLine, seen > 0);
            ++seen;
        }
        QCOMPARE(seen, rows);
        view.edit->selectAll();
        QCOMPARE(view.copied(), QString::fromLatin1(whole));
    };
    const auto rowsOf
        = [](qsizetype length) { return (length + Terminal::defaultRowWidth - 1) / Terminal::defaultRowWidth; };
    checkRows("first line\n" + line, rowsOf(line.size()));
    // A failed check inside the lambda returns only from the lambda, so the test stops here
    // because the later steps assume the rows exist.
    if (QTest::currentTestFailed())
        return;

    // A selection over the end of a row copies without a break there.
    QTextCursor over(view.edit->document()->firstBlock().next());
    over.movePosition(QTextCursor::EndOfBlock);
    // Starts 5 characters before the end of the first row and extends the selection 11 positions;
    // crossing the block boundary uses one position, so 10 characters of the line are selected.
    over.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 5);
    over.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 11);
    view.edit->setTextCursor(over);
    QCOMPARE(view.copied(), QString::fromLatin1(line.mid(Terminal::defaultRowWidth - 5, 10)));

    QTextDocument *const document = view.edit->document();
    // A marker that survives only if the appends keep the same document and its first block.
    document->firstBlock().setUserState(7);
    QVERIFY(TestFiles::append(file, more));
    view.reload();
    // The appended bytes continue the long line in its last row, so the rows are counted over the
    // combined length.
    checkRows("first line\n" + line + more, rowsOf(line.size() + more.size()));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(view.edit->document(), document);
    QCOMPARE(document->firstBlock().userState(), 7);

    // The newline ends the long line, so the row count is unchanged and "last" becomes a block of
    // its own.
    QVERIFY(TestFiles::append(file, "\nlast"));
    view.reload();
    checkRows("first line\n" + line + more + "\nlast", rowsOf(line.size() + more.size()));
}

// Creates the application and runs the private slots, with initTestCase once beforehand and init
// before each test.
QTEST_MAIN(TestTerminalView)
#include "tst_terminalview.moc"
