/*
 * Checks, with Qt Test, the main window that Tamberlo builds from its form: the class and parent
 * of each named child, the sizes, texts and size policies at start-up, the grid positions, the
 * read-only text view, the picture label in its scroll area, the window icon taken from the
 * working directory, and retranslation on a language change. Most tests build their own window.
 * What they share is the application that initTestCase sets up once, the clipboard, and the
 * working directory, which the icon test puts back. Data-driven tests pair a _data method that
 * fills QTest columns with a test body that reads those columns through QFETCH.
 */
#include "application.h"
#include "tamberlo.h"
#include "testfiles.h"
#include "ui_tamberlo.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QWindow>

namespace {

// Translates the window's texts by putting them in brackets.
class BracketTranslator : public QTranslator
{
public:
    // A QTranslator with nothing loaded counts as empty, and QCoreApplication refuses to install
    // an empty one and sends no language change. Returning false here lets installTranslator
    // succeed and the window retranslate.
    bool isEmpty() const override { return false; }
    // Only texts of the Tamberlo context change; for example "Watch File" becomes "[Watch File]".
    // An empty result leaves texts of any other context as they are. The disambiguation and plural
    // count are ignored.
    QString translate(const char *context, const char *sourceText, const char * = nullptr, int = -1) const override
    {
        if (qstrcmp(context, "Tamberlo") != 0)
            return {};
        return QLatin1Char('[') + QString::fromUtf8(sourceText) + QLatin1Char(']');
    }
};

} // namespace

// QTest runs these private slots in the order they are declared, with initTestCase first. Each
// _data slot feeds the rows of the slot of the same name without the suffix.
class TestForm : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void applicationIdentity();
    void objectTree_data();
    void objectTree();
    void windowAtStartUp();
    void keepsAnObjectNameItWasGiven();
    void layouts_data();
    void layouts();
    void textViewIsReadOnlyButSelectable();
    void pictureLabelSitsInAScrollArea();
    void windowIconFromWorkingDirectory_data();
    void windowIconFromWorkingDirectory();
    void languageChangeRetranslatesOnlyTheTexts();
};

void TestForm::initTestCase()
{
    // Runs once before any test. applicationIdentity checks the version, desktop file name and
    // window icon that the application has after this call.
    setUpApplication();
}

void TestForm::applicationIdentity()
{
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral(TAMBERLO_VERSION));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(TAMBERLO_APP_ID));
    const QIcon icon = QApplication::windowIcon();
    // QIcon::pixmap never returns more than the size asked for. An exact match shows that the icon
    // renders each of these sizes in full, not scaled down from a smaller image.
    for (const int size : {16, 32, 48, 256})
        QCOMPARE(icon.pixmap(size).size(), QSize(size, size));
}

// Each row gives a child's object name, the class its meta-object reports, and the object name of
// its parent.
void TestForm::objectTree_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");

    QTest::newRow("centralWidget") << "centralWidget"
                                   << "QWidget"
                                   << "Tamberlo";
    QTest::newRow("gridLayout") << "gridLayout"
                                << "QGridLayout"
                                << "centralWidget";
    // A nested layout is parented to the layout that holds it. The button inside it is parented to
    // centralWidget, the widget on which the layouts live.
    QTest::newRow("horizontalLayout_3") << "horizontalLayout_3"
                                        << "QHBoxLayout"
                                        << "gridLayout";
    QTest::newRow("pushButton") << "pushButton"
                                << "QPushButton"
                                << "centralWidget";
    QTest::newRow("tabWidget") << "tabWidget"
                               << "QTabWidget"
                               << "centralWidget";
    QTest::newRow("gridLayout_2") << "gridLayout_2"
                                  << "QGridLayout"
                                  << "textTab";
    // metaObject reports the most derived class, so this row needs a TextEdit subclass. Other
    // tests still find the same object as a QPlainTextEdit.
    QTest::newRow("plainTextEdit") << "plainTextEdit"
                                   << "TextEdit"
                                   << "textTab";
    QTest::newRow("gridLayout_3") << "gridLayout_3"
                                  << "QGridLayout"
                                  << "imageTab";
    QTest::newRow("imageScrollArea") << "imageScrollArea"
                                     << "QScrollArea"
                                     << "imageTab";
    QTest::newRow("menuBar") << "menuBar"
                             << "QMenuBar"
                             << "Tamberlo";
}

void TestForm::objectTree()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);

    Tamberlo window;
    // findChildren searches the whole tree, so a count of one also proves that the name is unique
    // in the window.
    const auto matches = window.findChildren<QObject *>(name);
    QCOMPARE(matches.size(), 1);
    QObject *object = matches.first();
    QCOMPARE(QString::fromLatin1(object->metaObject()->className()), className);
    QCOMPARE(object->parent()->objectName(), parentName);
}

void TestForm::windowAtStartUp()
{
    Tamberlo window;
    QCOMPARE(window.objectName(), QStringLiteral("Tamberlo"));
    QCOMPARE(window.size(), QSize(498, 370));
    QCOMPARE(window.windowTitle(), QStringLiteral("Tamberlo"));
    QVERIFY(!window.autoFillBackground());

    auto *menuBar = window.findChild<QMenuBar *>(QStringLiteral("menuBar"));
    // menuBar() creates a menu bar when there is none. Comparing it with the named child proves
    // that the window uses the form's bar.
    QCOMPARE(window.menuBar(), menuBar);
    QVERIFY(menuBar->actions().isEmpty());

    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->widget(0)->objectName(), QStringLiteral("textTab"));
    QCOMPARE(tabs->widget(1)->objectName(), QStringLiteral("imageTab"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("Text Watcher"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Image Watcher"));
    QVERIFY(tabs->widget(0)->autoFillBackground());
    QCOMPARE(tabs->widget(0)->sizePolicy(), QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding));

    auto *button = window.findChild<QPushButton *>(QStringLiteral("pushButton"));
    QCOMPARE(button->text(), QStringLiteral("Watch File"));

    auto *central = window.findChild<QWidget *>(QStringLiteral("centralWidget"));
    QCOMPARE(window.centralWidget(), central);
    QVERIFY(!central->autoFillBackground());
    // QSizePolicy equality includes the stretch factors, so both the central widget and the text
    // view must carry a stretch of 1 in each direction, not just the Expanding policies.
    QSizePolicy stretched(QSizePolicy::Expanding, QSizePolicy::Expanding);
    stretched.setHorizontalStretch(1);
    stretched.setVerticalStretch(1);
    QCOMPARE(central->sizePolicy(), stretched);

    auto *edit = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
    QVERIFY(edit->toPlainText().isEmpty());
    QCOMPARE(edit->sizePolicy(), stretched);
    QVERIFY(!edit->autoFillBackground());
    QVERIFY(!edit->backgroundVisible());
    QCOMPARE(edit->tabStopDistance(), 4.0); // pixels, not characters

    auto *label = window.findChild<QLabel *>(QStringLiteral("imageLabel"));
    QVERIFY(label->text().isEmpty());
    QVERIFY(TestFiles::pixmapOf(label).isNull());
}

void TestForm::keepsAnObjectNameItWasGiven()
{
    // The form names only a window that has no name yet.
    QMainWindow named;
    named.setObjectName(QStringLiteral("given"));
    Ui::Tamberlo namedForm;
    // The form is set up on a plain QMainWindow, so only the form's own naming rule decides the
    // name, not anything Tamberlo adds.
    namedForm.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("given"));

    QMainWindow unnamed;
    Ui::Tamberlo unnamedForm;
    unnamedForm.setupUi(&unnamed);
    QCOMPARE(unnamed.objectName(), QStringLiteral("Tamberlo"));
}

// Each row names a grid layout, the widget or layout expected in column 0, and the row it must
// occupy.
void TestForm::layouts_data()
{
    QTest::addColumn<QString>("layoutName");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<int>("row");

    QTest::newRow("tabs above") << "gridLayout"
                                << "tabWidget" << 0;
    QTest::newRow("button row below") << "gridLayout"
                                      << "horizontalLayout_3" << 1;
    QTest::newRow("text view") << "gridLayout_2"
                               << "plainTextEdit" << 0;
    QTest::newRow("picture area") << "gridLayout_3"
                                  << "imageScrollArea" << 0;
}

void TestForm::layouts()
{
    QFETCH(QString, layoutName);
    QFETCH(QString, itemName);
    QFETCH(int, row);

    Tamberlo window;
    auto *grid = window.findChild<QGridLayout *>(layoutName);
    QVERIFY(grid);
    QCOMPARE(grid->spacing(), 6);
    QCOMPARE(grid->contentsMargins(), QMargins(11, 11, 11, 11));
    QLayoutItem *item = grid->itemAtPosition(row, 0);
    QVERIFY(item);
    // A layout item holds either a widget or a nested layout. horizontalLayout_3 is the only row
    // here whose item is a layout.
    QObject *object = item->widget() ? static_cast<QObject *>(item->widget()) : item->layout();
    QCOMPARE(object->objectName(), itemName);
    int r, c, rowSpan, columnSpan;
    // getItemPosition also reports spans, so the item must cover exactly one cell at (row, 0)
    // rather than stretch over its neighbours.
    grid->getItemPosition(grid->indexOf(item), &r, &c, &rowSpan, &columnSpan);
    QCOMPARE(QList<int>({r, c, rowSpan, columnSpan}), QList<int>({row, 0, 1, 1}));
    // An empty alignment lets the item fill its whole cell instead of sitting at its size hint.
    QCOMPARE(item->alignment(), Qt::Alignment());

    // Inside the button row, the button comes first and is followed by a horizontally Expanding
    // spacer, which takes the spare width and keeps the button at the left.
    if (itemName == QLatin1String("horizontalLayout_3")) {
        QLayout *buttonRow = item->layout();
        QCOMPARE(buttonRow->spacing(), 6);
        QCOMPARE(buttonRow->count(), 2);
        QCOMPARE(buttonRow->itemAt(0)->widget()->objectName(), QStringLiteral("pushButton"));
        QSpacerItem *spacer = buttonRow->itemAt(1)->spacerItem();
        QVERIFY(spacer);
        QCOMPARE(spacer->sizeHint(), QSize(40, 20));
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
    }
}

void TestForm::textViewIsReadOnlyButSelectable()
{
    Tamberlo window;
    // Key events reach the edit only once the window is exposed and the edit can hold focus.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *edit = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
    QVERIFY(edit->isReadOnly());
    QCOMPARE(edit->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    edit->setPlainText(QStringLiteral("shown"));
    edit->setFocus();
    // Neither typing nor Ctrl+V with "pasted" on the clipboard may change the text, so it stays
    // "shown".
    QTest::keyClicks(edit, QStringLiteral("typed"));
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(edit->toPlainText(), QStringLiteral("shown"));

    // Keyboard selection is allowed, so Ctrl+A selects all five characters and Ctrl+C puts them on
    // the clipboard in place of "pasted".
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(edit->textCursor().selectedText(), QStringLiteral("shown"));
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("shown"));
}

void TestForm::pictureLabelSitsInAScrollArea()
{
    Tamberlo window;
    auto *area = window.findChild<QScrollArea *>(QStringLiteral("imageScrollArea"));
    auto *label = window.findChild<QLabel *>(QStringLiteral("imageLabel"));
    QCOMPARE(area->widget(), label);
    // With widgetResizable set, the scroll area resizes the label to fill its viewport.
    QVERIFY(area->widgetResizable());
    QCOMPARE(area->frameShape(), QFrame::NoFrame);
    // The label itself is as the form always had it.
    QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QVERIFY(!label->hasScaledContents());
    QVERIFY(!label->wordWrap());
}

void TestForm::windowIconFromWorkingDirectory_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("icon file present") << true;
    QTest::newRow("icon file absent") << false;
}

// The window reads the icon file from the working directory while it is being built. So the
// directory is changed only around the constructor, and it is restored before the temporary
// directory is removed and before later tests run.
void TestForm::windowIconFromWorkingDirectory()
{
    QFETCH(bool, present);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (present)
        QVERIFY(QFile::copy(QStringLiteral(TAMBERLO_SOURCE_DIR "/icons/us-dollar-photo-12.png"),
                            dir.filePath(QStringLiteral("us-dollar-photo-12.png"))));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    Tamberlo window;
    QVERIFY(QDir::setCurrent(previous));

    // Without the file the window shows the application's own icon.
    const qint64 applicationIcon = QApplication::windowIcon().cacheKey();
    QVERIFY(!QApplication::windowIcon().isNull());
    // Equal cache keys mean the same icon data. With the file present, the window must carry an
    // icon of its own. Without it, the window must carry the application's icon.
    QCOMPARE(window.windowIcon().cacheKey() == applicationIcon, !present);
    QVERIFY(!window.windowIcon().availableSizes().isEmpty());
    // winId creates the native window, so windowHandle is not null and the icon passed on to it
    // can be compared.
    window.winId();
    QCOMPARE(window.windowHandle()->icon().cacheKey() == applicationIcon, !present);
    if (present)
        QCOMPARE(window.windowIcon().pixmap(128).size(), QSize(128, 128));
}

// The size, current tab and text are changed first, so the test can show that retranslation
// replaces only the form's texts and keeps these.
void TestForm::languageChangeRetranslatesOnlyTheTexts()
{
    Tamberlo window;
    auto *tabs = window.findChild<QTabWidget *>(QStringLiteral("tabWidget"));
    auto *edit = window.findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit"));
    window.resize(600, 400);
    tabs->setCurrentIndex(1);
    edit->setPlainText(QStringLiteral("contents"));

    BracketTranslator translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    // The language change can reach the window after installTranslator returns, so the title is
    // polled until it shows the brackets.
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("[Tamberlo]"));
    QCOMPARE(window.findChild<QPushButton *>(QStringLiteral("pushButton"))->text(), QStringLiteral("[Watch File]"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("[Text Watcher]"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("[Image Watcher]"));
    // The picture label has no translatable text and must stay empty rather than become "[]".
    QVERIFY(window.findChild<QLabel *>(QStringLiteral("imageLabel"))->text().isEmpty());

    QCOMPARE(window.size(), QSize(600, 400));
    QCOMPARE(tabs->currentIndex(), 1);
    QCOMPARE(edit->toPlainText(), QStringLiteral("contents"));
    // Removing the translator sends another language change, and the plain title returns. The
    // translator must be removed before it goes out of scope at the end of this function.
    QVERIFY(QCoreApplication::removeTranslator(&translator));
    QTRY_COMPARE(window.windowTitle(), QStringLiteral("Tamberlo"));
}

// QTEST_MAIN builds the QApplication and runs the slots. The moc include is needed because
// TestForm declares Q_OBJECT inside this source file.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
