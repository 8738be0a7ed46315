// Dialogs shown from the Window menu after the real start-up land beside the
// main window with the size they have on the screen, inside the desktop, and
// the stack manager above the main window stays clear of its menu bar while
// it grows with every stack; a box asked by a hidden dialog opens over the
// main window.
#include "app/dialogplacement.h"
#include "app/gelkapp.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/main/stackopenform.h"
#include "ui/view/viewform.h"
#include "tests/support/startedapp.h"
#include "tests/support/waituntil.h"

#include <QAction>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class DialogPlacementOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        main = app->mainForm;
        ASSERT_NE(main, nullptr);
        testsupport::closeAllStacks();
        app->hideForms();
        // Where the start-up puts it on the test screen.
        main->move(DialogPlacement::mainWindow(DialogPlacement::desktopSize()));
        waitExposed(main);
    }
    void TearDown() override
    {
        app->hideForms();
        testsupport::closeAllStacks();
    }
    static void waitExposed(QWidget* w) { ASSERT_TRUE(testsupport::waitExposed(w)); }

    // Shows a dialog through its Window-menu entry (which makes it on first
    // use) and waits until the window system shows it.
    template <class Dialog>
    static void trigger(QAction* action, Dialog* const& dialog)
    {
        if (action->isChecked())
            action->trigger(); // hide first: only showing places
        action->trigger();
        QCoreApplication::processEvents();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(testsupport::waitExposed(dialog));
    }

    QRect menuBarOnScreen() const
    {
        QMenuBar* bar = main->MenuBar;
        return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    }

    GelkApplication* app = nullptr;
    MainForm* main = nullptr;
};

} // namespace

TEST_F(DialogPlacementOnScreen, ViewDialogBesideTheMainWindowInsideTheDesktop)
{
    const QSize desktop = DialogPlacement::desktopSize();
    ASSERT_EQ(desktop, QSize(1280, 1024)) << "the display tests run on a 1280 x 1024 screen";
    ASSERT_EQ(main->pos(), QPoint(384, 256));
    testsupport::addUniformStack(32, 32, 8, 1, 100);

    trigger(main->windowViewAction, app->viewForm);
    ViewForm* view = app->viewForm;
    ASSERT_TRUE(view->isVisible());
    const QRect shown = view->frameGeometry();
    // The size it was placed with is the size it shows.
    EXPECT_EQ(view->size(), DialogPlacement::laidOutSize(view));
    EXPECT_TRUE(QRect(QPoint(0, 0), desktop).contains(shown)) << shown.x() << "," << shown.y() << " "
                                                              << shown.width() << "x" << shown.height();
    EXPECT_FALSE(shown.intersects(menuBarOnScreen())) << shown.x() << " " << shown.width();
    // Left of the main window: its right edge at the main window's left.
    EXPECT_LE(shown.right(), main->frameGeometry().left());
}

TEST_F(DialogPlacementOnScreen, ManagerAboveTheMainWindowStaysClearOfItsMenuBarAsItGrows)
{
    trigger(main->windowStack_ManagerAction, app->managerForm);
    ManagerForm* manager = app->managerForm;
    ASSERT_TRUE(manager->isVisible());
    QTableWidget* table = manager->findChild<QTableWidget*>("tblManager");
    ASSERT_NE(table, nullptr);
    bool shortened = false;
    for (int i = 0; i < 3; ++i) {
        testsupport::addUniformStack(32, 32, 8, 1 + i % 2, 100);
        // The dialog grows with its rows and moves up to stay above the
        // main window.
        EXPECT_TRUE(testsupport::waitUntil([&] {
            return manager->rowCount() == i + 1 && manager->frameGeometry().bottom() + 1 == main->frameGeometry().top();
        }));
        const QRect shown = manager->frameGeometry();
        EXPECT_EQ(manager->rowCount(), i + 1);
        EXPECT_TRUE(QRect(QPoint(0, 0), DialogPlacement::desktopSize()).contains(shown));
        // Above the main window, its bottom on the main window's top, the
        // menu bar free: a click on File reaches the menu.
        EXPECT_EQ(shown.bottom() + 1, main->frameGeometry().top()) << "after stack " << i + 1;
        EXPECT_FALSE(shown.intersects(menuBarOnScreen()))
            << "after stack " << i + 1 << ": " << shown.y() << " + " << shown.height();
        // Shorter than its rows, the table scrolls to them.
        const bool scrolls = table->verticalScrollBar()->isVisible();
        shortened = shortened || scrolls;
        EXPECT_EQ(scrolls, table->verticalScrollBar()->maximum() > 0) << "after stack " << i + 1;
    }
    EXPECT_TRUE(shortened) << "the last case has no room above for all rows";
    // With stacks closed it fits above again, without a scroll bar.
    app->closeStack(2);
    app->closeStack(1);
    QCoreApplication::processEvents();
    trigger(main->windowStack_ManagerAction, manager);
    EXPECT_EQ(manager->frameGeometry().bottom() + 1, main->frameGeometry().top());
    EXPECT_FALSE(table->verticalScrollBar()->isVisible());
}

// A box the stack-open dialog raises while it identifies the file File >
// Open chose, before the dialog is shown, opens over the main window, not
// over the hidden dialog at the screen's corner. The box is the real one.
TEST_F(DialogPlacementOnScreen, BoxOfTheHiddenStackOpenDialogOpensOverTheMainWindow)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.xyz");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
    }
    ASSERT_FALSE(app->stackForm->isVisible());
    QString caption;
    QRect box;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (shown == nullptr || !shown->isVisible())
            return;
        look.stop();
        caption = shown->windowTitle();
        box = shown->frameGeometry();
        shown->done(QMessageBox::Ok);
    });
    look.start();
    app->stackForm->setup(junk);
    EXPECT_EQ(caption, "Unknown file type");
    EXPECT_TRUE(main->frameGeometry().contains(box.center()))
        << "box at " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << ", main window at "
        << main->frameGeometry().x() << "," << main->frameGeometry().y();
    EXPECT_FALSE(app->stackForm->isVisible());
}
