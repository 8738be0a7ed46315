// The raw import after a refused file, in the running program: a file is
// refused on each road a user opens files by, File > Load > Stack... then
// opens another stack, and File > Load > Raw Stack... opens the import
// dialog, whose Open is pressed with what the Filename field holds. Every
// box names what is missing; none says "Could not find " and stops.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "tests/support/dropfiles.h"
#include "tests/support/startedapp.h"
#include "tests/support/waituntil.h"
#include "tests/threads/loadfixtures.h"
#include "threads/filethread.h"
#include "ui/filechooser.h"
#include "ui/main/importstackform.h"
#include "ui/main/mainform.h"
#include "ui/main/stackopenform.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>

using namespace loadfixtures;

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class ImportStackRoadsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->mainForm, nullptr);
        ASSERT_NE(app->stackForm, nullptr);
        ASSERT_NE(app->fileThread, nullptr);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        if (app->importStackForm)
            app->importStackForm->hide();
        settle();
    }

    // Keeps the GUI thread answering until a load it started has ended and
    // every box it posts has been asked.
    void settle()
    {
        EXPECT_TRUE(testsupport::waitUntil([this] { return !app->fileThread->isRunning(); })) << "the load never ended";
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    // The file cut inside its samples' header: every road refuses it.
    QString refusedFile()
    {
        const QString whole = writeBiorad(dir, "whole.pic", 32, 32, 8);
        const QString cut = dir.filePath("cut.pic");
        QFile in(whole);
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(cut);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(76 + 32 * 32 * 3));
        return cut;
    }

    GelkApplication* app = nullptr;
    QTemporaryDir dir;
};

} // namespace

TEST_F(ImportStackRoadsTest, TheImportBoxNamesWhatIsMissingAfterEveryRefusal)
{
    const QString refused = refusedFile();
    const QString good = writeBiorad(dir, "good.pic", 16, 16, 4);
    MainForm* main = app->mainForm;

    // The roads a file is refused by (File > Load > Stack... is answered
    // with the refused file below).
    const std::vector<std::pair<const char*, std::function<void()>>> roads = {
        {"command line",
         [&] {
             app->setCommandLineArguments({"gelk2", refused});
             app->openCommandLineFiles();
             app->setCommandLineArguments({});
         }},
        {"File > Load > Stack...", [&] { main->stackOpenAction->trigger(); }},
        {"drop", [&] { ASSERT_TRUE(testsupport::dropFiles(main, {refused})); }},
        {"recent list",
         [&] {
             main->addRecentStack({QStringList{refused}}, 1, 1);
             main->recentStacksMenu->actions().front()->trigger();
         }},
    };
    // What the Filename field holds when Open is pressed, and the box.
    const struct
    {
        QString typed;
        QString why;
    } fields[] = {
        {QString(), "No filename specified."},
        {QStringLiteral("   "), "No filename specified."},
        {dir.filePath("gone") + "/", "Could not find " + dir.filePath("gone") + "/"},
        {dir.filePath("gone.raw"), "Could not find gone.raw"},
    };

    for (const auto& road : roads) {
        SCOPED_TRACE(road.first);
        Prompter::Script script;
        if (road.first == std::string("File > Load > Stack..."))
            script.queue(Prompter::Answer::file(refused));
        road.second();
        settle();
        ASSERT_FALSE(script.asked().isEmpty());
        const Prompter::Request refusal = script.asked().back();
        EXPECT_TRUE(refusal.text.startsWith("Could not read cut.pic")) << qPrintable(refusal.text);
        EXPECT_FALSE(app->stackForm->isVisible());

        // File > Load > Stack... opens another stack as before.
        const int stacks = app->arrayCount();
        script.clear();
        script.queue(Prompter::Answer::file(good));
        main->stackOpenAction->trigger();
        ASSERT_TRUE(app->stackForm->isVisible());
        QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
        settle();
        EXPECT_EQ(app->arrayCount(), stacks + 1);
        EXPECT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(", "));

        // File > Load > Raw Stack... takes the refused file by its name.
        script.clear();
        script.queue(Prompter::Answer::file(refused));
        main->importStackAction->trigger();
        ImportStackForm* import = app->importStackForm;
        ASSERT_NE(import, nullptr);
        ASSERT_TRUE(import->isVisible());
        EXPECT_EQ(import->fchRaw->fileName(), refused);
        for (const auto& field : fields) {
            SCOPED_TRACE('"' + field.typed.toStdString() + '"');
            import->fchRaw->setFileName(field.typed);
            script.clear();
            QTest::mouseClick(import->btnOpen, Qt::LeftButton);
            ASSERT_EQ(script.asked().size(), 1);
            EXPECT_EQ(script.asked().front().caption, "File Load Error");
            EXPECT_EQ(script.asked().front().text, field.why);
            EXPECT_TRUE(import->isVisible()); // the user corrects the name
            EXPECT_FALSE(app->fileThread->isRunning());
        }
        import->hide();
        app->closeAll();
        settle();
    }
}
