// The main window after the real OpenGL start-up: its menus and their
// entries, the status labels, the keys that do nothing, the dialog creators
// and the video-card report. Runs under an X server with real GL.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/rendercaps.h"
#include "tests/support/startedapp.h"
#include "threads/filethread.h"
#include "ui/main/aboutform.h"
#include "ui/main/analyzethisform.h"
#include "ui/main/importstackform.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/main/mergeform.h"
#include "ui/palette/paletteform.h"
#include "ui/view/viewform.h"

#include <QAction>
#include <QLabel>
#include <QRegularExpression>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBrowser>
#include <gtest/gtest.h>

namespace {

// Runs during static initialisation, before main(), because a namespace-scope initialiser is the
// way to register without writing a main(). GoogleTest takes ownership of the object and calls its
// SetUp before the first test, so the tests can use application() at once. Do not delete the
// pointer.
const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// Flattens a menu into strings in display order, with "-" for a separator, so one list comparison
// checks wording, order and grouping together. A submenu contributes only its title, so its
// entries need a call of their own. Mnemonic ampersands stay in the text, as in "E&xit".
QStringList texts(const QMenu* menu)
{
    QStringList list;
    for (QAction* a : menu->actions())
        list << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return list;
}

} // namespace

TEST(MainWindow, FourMenusWithTheirEntries)
{
    MainForm* main = application()->mainForm;
    // The fatal form leaves the test here on null, before the pointer is dereferenced below.
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->objectName(), QStringLiteral("Main"));
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Gelk"));
    EXPECT_TRUE(main->isVisible());
    QStringList bar;
    // The same flattening as texts(), repeated because a QMenuBar is not a QMenu. The closing "-"
    // in the expected list means that the bar's last action is a separator.
    for (QAction* a : main->MenuBar->actions())
        bar << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(bar, (QStringList{"&File", "&Edit", "&Window", "&Help", "-"}));

    EXPECT_EQ(texts(main->fileMenu), (QStringList{"Load", "Save", "Close", "-", "Export", "Print...", "-",
                                                  "Recent Stacks", "Recent Palettes", "-", "E&xit"}));
    EXPECT_EQ(texts(main->loadMenu), (QStringList{"Stack...", "Sequence Tiff...", "Raw Stack...", "-", "Palette...",
                                                  "-", "Segmentation...", "Session...", "Z Correction Curve..."}));
    EXPECT_EQ(texts(main->closeMenu), (QStringList{"All", "Palette", "Stack"}));
    EXPECT_EQ(texts(main->exportMenu), (QStringList{"Export Core...", "Export Z corrected...", "All Changes"}));
    EXPECT_EQ(texts(main->editMenu), (QStringList{"&Undo", "&Redo", "-", "Filter", "Flip", "Background Subtract",
                                                  "Invert Intensities", "-", "&Copy", "Preferences..."}));
    EXPECT_EQ(texts(main->filterMenu), (QStringList{"Max", "Mean", "Median", "Min", "Custom..."}));
    EXPECT_EQ(texts(main->helpMenu), (QStringList{"&Contents...", "-", "Check for Updates...",
                                                  "Video Card Capabilities", "&About"}));
    EXPECT_FALSE(main->editUndoAction->isEnabled());
    EXPECT_FALSE(main->editRedoAction->isEnabled());
    EXPECT_FALSE(main->fileSaveCoreAction->isEnabled());
    EXPECT_FALSE(main->fileSaveZAction->isEnabled());
    EXPECT_EQ(main->editCopyAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    EXPECT_EQ(main->fileExitAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}

TEST(MainWindow, WindowMenuFifteenTogglesInOrder)
{
    MainForm* main = application()->mainForm;
    struct Entry {
        const char* text;
        bool enabled;
    };
    // Render mode 2 here, so the depth correction stays enabled.
    const Entry expected[] = {
        {"Advanced Movie Maker", true}, {"Channel Unmixing", true}, {"Cut Planes", true},
        {"Lighting", true},             {"Mask of Zero", false},    {"Merger", true},
        {"Movie Maker", true},          {"Palette Editor", true},   {"Renderer", true},
        {"Shader Tricks", false},       {"Snapshot", true},         {"Stack Manager", true},
        {"Statistics", true},           {"View", true},             {"Z Intensity Correction", true},
    };
    const QList<QAction*> actions = main->windowMenu->actions();
    // Guards the indexing below: with fewer actions, actions[i] would run past the list. A
    // separator would count as an action too. A new toggle needs a row in its place in the table,
    // and both this number and the loop bound raised.
    ASSERT_EQ(actions.size(), 15);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(actions[i]->text(), QString::fromLatin1(expected[i].text));
        EXPECT_EQ(actions[i]->isEnabled(), expected[i].enabled) << expected[i].text;
        EXPECT_TRUE(actions[i]->isCheckable()) << expected[i].text;
    }
}

TEST(MainWindow, StatusLabels)
{
    MainForm* main = application()->mainForm;
    application()->closeAll(); // stacks other tests left would show their textures
    struct Label {
        const char* name;
        const char* text;
        bool enabled;
    };
    // The text of the memory row is not compared, since that label takes the pattern branch below;
    // its name and enabled flag still are.
    const Label labels[] = {{"alpha", "alpha", true}, {"Zcorr", "Z corr", false}, {"tex", "none", true},
                            {"memory", "Memory: ", true}};
    for (const Label& l : labels) {
        // Looks the label up by object name among all descendants of the status bar, so renaming
        // the object breaks the test even if the member keeps its name.
        QLabel* label = main->statusBar()->findChild<QLabel*>(QString::fromLatin1(l.name));
        ASSERT_NE(label, nullptr) << l.name;
        // The memory figure is set once during the window's set-up.
        if (label == main->memoryLabel)
            EXPECT_TRUE(QRegularExpression("^Memory: [0-9]+MB$").match(label->text()).hasMatch())
                << label->text().toStdString();
        else
            EXPECT_EQ(label->text(), QString::fromLatin1(l.text));
        EXPECT_EQ(label->isEnabled(), l.enabled) << l.name;
    }
    EXPECT_GE(main->textureLabel->minimumWidth(), 35);
    EXPECT_GE(main->memoryLabel->minimumWidth(), 90);
}

// Keys of actions in no menu are held by the window and do nothing: no
// question, no dialog, the window stays.
TEST(MainWindow, DeadShortcutsDoNothing)
{
    MainForm* main = application()->mainForm;
    // Made before the keys are sent, so that a question they raised would show up in asked().
    Prompter::Script script;
    const QWidgetList before = QApplication::topLevelWidgets();
    // Counts visible windows rather than comparing the lists, so a window that exists but stays
    // hidden makes no difference. Each bool adds 0 or 1.
    int visibleBefore = 0;
    for (QWidget* w : before)
        visibleBefore += w->isVisible();
    main->activateWindow();
    for (const char* key : {"Ctrl+O", "Ctrl+P", "Ctrl+X", "Ctrl+V", "Ctrl+F"})
        QTest::keySequence(main, QKeySequence(QString::fromLatin1(key)));
    // Delivers events still in the queue, so a window opened by a queued call would be there for
    // the second count.
    QCoreApplication::processEvents();
    EXPECT_TRUE(script.asked().isEmpty());
    int visibleAfter = 0;
    // The list is fetched afresh: the earlier one would miss a new window and could hold pointers
    // to deleted ones.
    for (QWidget* w : QApplication::topLevelWidgets())
        visibleAfter += w->isVisible();
    EXPECT_EQ(visibleAfter, visibleBefore);
    EXPECT_TRUE(main->isVisible());
    // A shortcut works only if its action has been added to some widget. Without this check the
    // test would also pass if the window held none of these actions.
    for (QAction* a : {main->fileOpenAction, main->filePrintAction, main->editCutAction, main->editPasteAction,
                       main->editFindAction})
        EXPECT_TRUE(main->actions().contains(a)) << qPrintable(a->objectName());
}

TEST(MainWindow, StartUpMadeTheDialogsHiddenAndTheThreadsIdle)
{
    GelkApplication* app = application();
    // The element type is spelled out because the forms are pointers to different classes, from
    // which no common type can be deduced.
    for (QWidget* form : std::initializer_list<QWidget*>{app->aboutForm, app->analyzeThisForm, app->managerForm,
                                                         app->viewForm, app->paletteForm}) {
        ASSERT_NE(form, nullptr);
        EXPECT_FALSE(form->isVisible()) << qPrintable(form->objectName());
    }
    EXPECT_EQ(app->managerForm->objectName(), QStringLiteral("Manager"));
    // These forms do not exist after start-up, so a test that creates one in the same process
    // would upset these checks if it ran earlier.
    EXPECT_EQ(app->lightingForm, nullptr);
    EXPECT_EQ(app->maskEditorForm, nullptr);
    EXPECT_EQ(app->shaderEditorForm, nullptr);
    ASSERT_NE(app->fileThread, nullptr);
    EXPECT_FALSE(app->fileThread->isRunning());
    ASSERT_NE(app->currentView, nullptr);
    // Both pointers refer to one view object, so a change through either shows in the other.
    EXPECT_EQ(app->regularView, app->currentView);
    EXPECT_EQ(app->stereoView, nullptr); // no stereo visuals here
}

// Made and wired once, placed and shown at every call.
TEST(MainWindow, CreatorCalledTwiceWiresOnceAndPlacesTwice)
{
    GelkApplication* app = application();
    ManagerForm* before = app->managerForm;
    app->createManagerForm(true);
    ManagerForm* manager = app->managerForm;
    EXPECT_EQ(manager, before);
    ASSERT_TRUE(manager->isVisible());
    EXPECT_TRUE(app->mainForm->windowStack_ManagerAction->isChecked());
    const QPoint placed = manager->pos();
    // Moves the window away first; otherwise the position check would pass even if the second call
    // placed nothing.
    manager->move(5, 5);
    app->createManagerForm(true);
    EXPECT_EQ(app->managerForm, manager);
    EXPECT_EQ(manager->pos(), placed); // placed again beside the main window

    int relayed = 0;
    const auto c = QObject::connect(app, &GelkApplication::scaleChanged, [&] { ++relayed; });
    emit manager->scaleChanged(1, 2, 3);
    // Qt calls a slot once per connection, so wiring at both creator calls would give 2 here.
    EXPECT_EQ(relayed, 1); // the manager's relay exists once
    // The lambda holds a reference to the local counter while the application outlives this test,
    // so the connection must go before the counter does.
    QObject::disconnect(c);

    // setChecked() emits toggled only on a change, so this relies on the action being checked, as
    // tested above. It also leaves the manager hidden, which the start-up test expects if it runs
    // later.
    app->mainForm->windowStack_ManagerAction->setChecked(false); // the Window menu hides it
    EXPECT_FALSE(manager->isVisible());
}

TEST(MainWindow, RawImportCancelledLeavesTheDialogAlone)
{
    GelkApplication* app = application();
    // No answer is scripted, and the test relies on that counting as a cancel.
    Prompter::Script script;
    app->createImportStackForm(true);
    // Fatal because asked()[0] is read next and needs an entry.
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, QStringLiteral("Choose a file to open"));
    EXPECT_EQ(script.asked()[0].filter, QStringLiteral("Raw (*.*)"));
    EXPECT_FALSE(app->importStackForm->isVisible());
}

TEST(MainWindow, VideoCardReportFollowsTheFlags)
{
    GelkApplication* app = application();
    // The capabilities are shared by the whole application, so they are copied here and put back
    // once the report is built.
    const RenderCapabilities saved = app->caps;
    // Starts from default flags and sets two, so the expected text does not depend on the card of
    // the machine running the test.
    app->caps = RenderCapabilities();
    app->caps.fragmentProgram = true;
    app->caps.atiFragmentShader = true;
    // A separate form on the stack, not the application's own. It must compose its text in the
    // constructor, because the real flags are back before the text is read.
    AnalyzeThisForm report(nullptr, nullptr, false, Qt::WindowFlags());
    app->caps = saved;
    EXPECT_EQ(report.objectName(), QStringLiteral("AnalyzeThisForm"));
    EXPECT_EQ(report.windowTitle(), QStringLiteral("Analyze Video Card Capabilities"));
    const QStringList lines = report.txtInfo->toPlainText().split('\n');
    // value() gives an empty string for an index out of range, so a report that is too short fails
    // the comparison instead of reading past the list.
    EXPECT_EQ(lines.value(0), QStringLiteral("Your video card supports real time palette editing."));
    EXPECT_EQ(lines.value(3), QStringLiteral("Your video card does not support 3D texture maps."));
    EXPECT_EQ(lines.value(4), QStringLiteral("12 and 16bit images are supported on this video card."));
}
