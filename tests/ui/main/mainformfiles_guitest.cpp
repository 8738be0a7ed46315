// The main window's files after the real OpenGL start-up: recent lists kept
// in the settings file, read back at the next start, drops of real files,
// and the close question about unsaved palettes.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/scene/segmentationsurface.h"
#include "render/volume/voxelarray.h"
#include "tests/support/dropfiles.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/messagecapture.h"
#include "tests/support/startedapp.h"
#include "tests/support/waituntil.h"
#include "threads/filethread.h"
#include "ui/main/mainform.h"
#include "ui/main/stackopenform.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QMenu>
#include <QMutexLocker>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

Q_DECLARE_METATYPE(std::vector<QStringList>)

namespace {

class StartedApplication : public testsupport::StartedApp
{
public:
    void SetUp() override
    {
        qRegisterMetaType<std::vector<QStringList>>("std::vector<QStringList>");
        StartedApp::SetUp();
    }
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new StartedApplication);

QStringList texts(const QMenu* menu)
{
    QStringList list;
    for (QAction* a : menu->actions())
        list << a->text();
    return list;
}

class FilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
        app = application();
        main = app->mainForm;
        ASSERT_NE(main, nullptr);
        clearRecent();
    }
    void TearDown() override { clearRecent(); }
    void clearRecent()
    {
        main->recentStacksMenu->clear();
        main->recentPalettesMenu->clear();
        main->recentStacks.clear();
    }
    QString conf() const { return dir.filePath(QStringLiteral("config/Gelk2/Gelk2.conf")); }
    QString tiff(const QString& name)
    {
        unsigned char* buffer = new unsigned char[8 * 8 * 2];
        std::fill(buffer, buffer + 128, static_cast<unsigned char>(9));
        ImageFile file(buffer, 8, 8, 2, 1, 8);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(file.write(QStringList() << path, MTIFF, 8, true));
        return path;
    }
    QString plain(const QString& name)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        return f.fileName();
    }
    void drop(const QStringList& paths)
    {
        EXPECT_TRUE(testsupport::dropFiles(main, paths));
    }

    QTemporaryDir dir;
    GelkApplication* app = nullptr;
    MainForm* main = nullptr;
};

} // namespace

TEST_F(FilesTest, RecentListsKeepTenNewestFirstWithoutDuplicates)
{
    for (int i = 0; i < 11; ++i) {
        main->paletteLoaded(QStringLiteral("/p/%1.map").arg(i));
        main->addRecentStack({QStringList{QStringLiteral("/s/%1.tif").arg(i)}}, 1, 1);
    }
    ASSERT_EQ(main->recentPalettesMenu->actions().size(), 10);
    EXPECT_EQ(main->recentPalettesMenu->actions().first()->text(), QStringLiteral("/p/10.map"));
    EXPECT_EQ(main->recentPalettesMenu->actions().last()->text(), QStringLiteral("/p/1.map"));
    ASSERT_EQ(main->recentStacks.size(), 10u);
    EXPECT_EQ(main->recentStacksMenu->actions().size(), 10);
    EXPECT_EQ(main->recentStacksMenu->actions().last()->text(), QStringLiteral("/s/1.tif"));

    main->paletteLoaded(QStringLiteral("/p/5.map"));
    main->addRecentStack({QStringList{QStringLiteral("/s/5.tif")}}, 1, 1);
    EXPECT_EQ(main->recentPalettesMenu->actions().size(), 10);
    EXPECT_EQ(main->recentPalettesMenu->actions().first()->text(), QStringLiteral("/p/5.map"));
    EXPECT_EQ(main->recentStacks.size(), 10u);
    EXPECT_EQ(main->recentStacksMenu->actions().first()->text(), QStringLiteral("/s/5.tif"));
    EXPECT_EQ(main->recentStacks.front().files.front(), QStringList{QStringLiteral("/s/5.tif")});
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(main->recentStacksMenu->actions().at(i)->text(), main->recentStacks[size_t(i)].label());

    // Lists whose labels agree count as one entry.
    main->addRecentStack({QStringList{"/a", "/b"}}, 2, 1);
    main->addRecentStack({QStringList{"/a"}, QStringList{",/b"}}, 1, 2);
    EXPECT_EQ(main->recentStacks.size(), 10u);
    EXPECT_EQ(main->recentStacks.front().timePoints, 2);

    // Only the request is checked here: the palette names are not real
    // files, and the application would answer a load with a warning box.
    QObject::disconnect(main, &MainForm::loadRecentPalette, nullptr, nullptr);
    QSignalSpy palette(main, &MainForm::loadRecentPalette);
    main->recentPalettesMenu->actions().at(1)->trigger();
    ASSERT_EQ(palette.count(), 1);
    EXPECT_EQ(palette.at(0).at(0).toStringList(), QStringList{QStringLiteral("/p/10.map")});
}

TEST_F(FilesTest, SettingsWrittenAtCloseAreReadBackAndLoad)
{
    const QString stack = tiff(QStringLiteral("first.tif"));
    main->addRecentStack({QStringList{"/old/a.pic"}, QStringList{"/old/b.pic"}, QStringList{"/old/c.pic"},
                          QStringList{"/old/d.pic"}, QStringList{"/old/e.pic"}},
                         1, 5);
    ASSERT_TRUE(main->writeSettings());
    clearRecent();
    main->addRecentStack({QStringList{"/old/a.pic"}, QStringList{"/old/b.pic"}, QStringList{"/old/c.pic"}}, 1, 3);
    main->addRecentStack({QStringList{stack}}, 1, 1);
    main->paletteLoaded(QStringLiteral("/p/grey.map"));
    app->stackPath = QStringLiteral("/stacks");
    ASSERT_TRUE(main->writeSettings());

    QSettings written(conf(), QSettings::IniFormat);
    written.beginGroup(QStringLiteral("RecentStacks"));
    EXPECT_EQ(written.value(QStringLiteral("0name0")).toStringList(), QStringList{stack});
    EXPECT_EQ(written.value(QStringLiteral("0channels")).toInt(), 1);
    EXPECT_EQ(written.value(QStringLiteral("0timepoints")).toInt(), 1);
    EXPECT_TRUE(written.contains(QStringLiteral("1name2")));
    EXPECT_FALSE(written.contains(QStringLiteral("1name3")));
    EXPECT_FALSE(written.contains(QStringLiteral("1name4")));
    written.endGroup();
    EXPECT_EQ(written.value(QStringLiteral("Paths/StackPath")).toString(), QStringLiteral("/stacks"));
    EXPECT_EQ(written.value(QStringLiteral("RecentPalettes/0")).toString(), QStringLiteral("/p/grey.map"));

    // The next start reads them back in the same order.
    clearRecent();
    app->readSettings();
    EXPECT_EQ(texts(main->recentStacksMenu), (QStringList{stack, "/old/a.pic/old/b.pic/old/c.pic"}));
    EXPECT_EQ(texts(main->recentPalettesMenu), QStringList{"/p/grey.map"});

    // Choosing the entry hands its lists to the stack-open dialog.
    QSignalSpy load(main, &MainForm::loadRecentStack);
    main->recentStacksMenu->actions().first()->trigger();
    ASSERT_EQ(load.count(), 1);
    const auto files = load.at(0).at(0).value<std::vector<QStringList>>();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], QStringList{stack});
    EXPECT_EQ(load.at(0).at(1).toInt(), 1);
    EXPECT_EQ(load.at(0).at(2).toInt(), 1);
}

TEST_F(FilesTest, NamesLongerThanAPathAreLeftOutOfTheSettings)
{
    // A settings file whose recent stack, recent palette and folders name
    // files of a million characters: the menu that showed such a stack took
    // 17 s to open. Each is left out with a warning; the entries beside them
    // stay.
    const QString longName = QStringLiteral("/") + QString(1 << 20, QLatin1Char('a')) + QStringLiteral(".tif");
    {
        QSettings written(conf(), QSettings::IniFormat);
        written.setValue(QStringLiteral("Paths/StackPath"), longName);
        written.setValue(QStringLiteral("Paths/PalettePath"), longName);
        written.setValue(QStringLiteral("RecentPalettes/0"), longName);
        written.setValue(QStringLiteral("RecentPalettes/1"), QStringLiteral("/p/grey.map"));
        written.setValue(QStringLiteral("RecentStacks/0name0"), QStringList{QStringLiteral("/s/a.tif")});
        written.setValue(QStringLiteral("RecentStacks/0channels"), 2);
        written.setValue(QStringLiteral("RecentStacks/0timepoints"), 1);
        written.setValue(QStringLiteral("RecentStacks/1name0"), QStringList{QStringLiteral("/s/b.tif")});
        written.setValue(QStringLiteral("RecentStacks/1name1"), QStringList{QStringLiteral("/s/c.tif"), longName});
        written.setValue(QStringLiteral("RecentStacks/1channels"), 2);
        written.setValue(QStringLiteral("RecentStacks/1timepoints"), 1);
        // A name of 4096 bytes in UTF-8 is still a path: 1366 characters of
        // three bytes and one of one byte are 4099 bytes, one byte too many.
        written.setValue(QStringLiteral("RecentStacks/2name0"), QStringList{QString(1365, QChar(0x20AC)) + "x"});
        written.setValue(QStringLiteral("RecentStacks/2channels"), 1);
        written.setValue(QStringLiteral("RecentStacks/2timepoints"), 1);
        written.setValue(QStringLiteral("RecentStacks/3name0"), QStringList{QString(1366, QChar(0x20AC)) + "x"});
        written.setValue(QStringLiteral("RecentStacks/3channels"), 1);
        written.setValue(QStringLiteral("RecentStacks/3timepoints"), 1);
    }
    const QString keptStackPath = app->stackPath, keptPalettePath = app->palettePath;
    testsupport::MessageCapture warnings(testsupport::MessageCapture::WarningsOnly);
    app->readSettings();
    const QStringList said = warnings.lines();
    const QString stackPath = app->stackPath, palettePath = app->palettePath;
    app->stackPath = keptStackPath;
    app->palettePath = keptPalettePath;

    EXPECT_EQ(texts(main->recentStacksMenu), (QStringList{"/s/a.tif", QString(1365, QChar(0x20AC)) + "x"}));
    EXPECT_EQ(texts(main->recentPalettesMenu), QStringList{"/p/grey.map"});
    EXPECT_TRUE(stackPath.isEmpty()) << stackPath.size();
    EXPECT_TRUE(palettePath.isEmpty()) << palettePath.size();
    ASSERT_EQ(said.size(), 5) << qPrintable(said.join('\n').left(2000));
    for (const char* key : {"Paths/StackPath", "Paths/PalettePath", "RecentPalettes/0", "RecentStacks/1name1",
                            "RecentStacks/3name0"}) {
        bool named = false;
        for (const QString& line : said)
            named = named || line.contains(QStringLiteral(" under %1, longer than a path can be").arg(key));
        EXPECT_TRUE(named) << key;
    }
    EXPECT_TRUE(said.first().contains(QDir::toNativeSeparators(conf()) + " names a file of 1048581 characters"))
        << qPrintable(said.first());
}

// A settings file whose recent stack names a file without a name (an empty
// or blank name among its lists): the menu showed an empty item, and
// choosing it gave a "Cannot find " box that named nothing. Such an entry is
// left out with a warning naming the key; the entries beside it stay.
TEST_F(FilesTest, ARecentStackNamingAFileWithoutANameIsLeftOut)
{
    const struct
    {
        std::vector<QStringList> files;
        const char* leftOutAt; // the key of the warning, or null when kept
    } entries[] = {
        {{QStringList{QString()}}, "RecentStacks/0name0"},
        {{QStringList{QStringLiteral("/s/a.tif")}}, nullptr},
        {{QStringList{QStringLiteral("/s/b.pic"), QStringLiteral("/s/c.pic")}, QStringList{QStringLiteral("/s/d.pic"), QStringLiteral("  ")}},
         "RecentStacks/2name1"},
        {{QStringList{QStringLiteral("/s/e.pic"), QString()}}, "RecentStacks/3name0"},
    };
    {
        QSettings written(conf(), QSettings::IniFormat);
        written.beginGroup(QStringLiteral("RecentStacks"));
        for (int n = 0; n < int(std::size(entries)); ++n) {
            const QString entry = QString::number(n);
            for (size_t k = 0; k < entries[n].files.size(); ++k)
                written.setValue(entry + QStringLiteral("name") + QString::number(k), entries[n].files[k]);
            written.setValue(entry + QStringLiteral("channels"), int(entries[n].files.front().size()));
            written.setValue(entry + QStringLiteral("timepoints"), int(entries[n].files.size()));
        }
    }
    testsupport::MessageCapture warnings(testsupport::MessageCapture::WarningsOnly);
    app->readSettings();
    const QStringList said = warnings.lines();

    EXPECT_EQ(texts(main->recentStacksMenu), QStringList{"/s/a.tif"});
    ASSERT_EQ(said.size(), 3) << qPrintable(said.join('\n'));
    for (const auto& e : entries) {
        if (e.leftOutAt == nullptr)
            continue;
        bool named = false;
        for (const QString& line : said)
            named = named || line.contains(QStringLiteral(" names a file without a name under %1, ").arg(e.leftOutAt));
        EXPECT_TRUE(named) << e.leftOutAt << ": " << qPrintable(said.join('\n'));
    }
}

// Recent stacks of many files, each name within a path's bound: an entry
// of 100 lists of 20 names of 4,000 characters (8 MB) took the menu seconds
// to open, and a minute on a busy machine. What an entry, and all entries
// together, name is bounded where the settings are read, with a warning
// naming the file and the key; the menu shows a long entry by its first
// file and how many more it opens, and choosing it opens them all.
TEST_F(FilesTest, RecentStacksOfManyFilesAreBounded)
{
    const auto names = [](int entry, int lists, int count, int characters) {
        std::vector<QStringList> files(static_cast<size_t>(lists));
        for (int l = 0; l < lists; ++l)
            for (int n = 0; n < count; ++n) {
                const QString tail = QStringLiteral("/e%1_l%2_n%3.tif").arg(entry).arg(l).arg(n);
                files[size_t(l)] << QStringLiteral("/d/") + QString(characters - 3 - tail.size(), QLatin1Char('a')) + tail;
            }
        return files;
    };
    struct
    {
        std::vector<QStringList> files;
        bool kept;
    } entries[] = {
        {{QStringList{QStringLiteral("/s/new.tif")}}, true},
        {names(1, 100, 20, 4000), false},      // more than one entry may name
        {names(2, 3, 400, 200), true},         // a time series of slices
        {names(3, 3, 400, 200), true},         // the same text in the menu, other files
        {names(4, 1, 1000, 4000), true},       // four entries of 4 million characters
        {names(5, 1, 1000, 4000), true},
        {names(6, 1, 1000, 4000), true},
        {names(7, 1, 1000, 4000), true},
        {names(8, 1, 1000, 4000), false},      // beyond what all of them may name
    };
    entries[3].files[0][0] = entries[2].files[0][0];
    {
        QSettings written(conf(), QSettings::IniFormat);
        written.beginGroup(QStringLiteral("RecentStacks"));
        for (int n = 0; n < int(std::size(entries)); ++n) {
            const QString entry = QString::number(n);
            for (size_t k = 0; k < entries[n].files.size(); ++k)
                written.setValue(entry + QStringLiteral("name") + QString::number(k), entries[n].files[k]);
            written.setValue(entry + QStringLiteral("channels"), 1);
            written.setValue(entry + QStringLiteral("timepoints"), int(entries[n].files.size()));
        }
    }
    testsupport::MessageCapture warnings(testsupport::MessageCapture::WarningsOnly);
    app->readSettings();
    const QStringList said = warnings.lines();

    QStringList expected;
    std::vector<int> kept;
    for (int n = 0; n < int(std::size(entries)); ++n)
        if (entries[n].kept) {
            kept.push_back(n);
            int count = 0;
            for (const QStringList& list : entries[n].files)
                count += list.size();
            expected << (count == 1 ? entries[n].files[0][0]
                                    : entries[n].files[0][0] + QStringLiteral(" + %1 files").arg(count - 1));
        }
    const QStringList shown = texts(main->recentStacksMenu);
    EXPECT_EQ(shown, expected);
    for (const QString& text : shown)
        EXPECT_LE(text.size(), RecentStackEntry::MaxLabelLength + 16);

    ASSERT_EQ(said.size(), 2) << qPrintable(said.join('\n').left(2000));
    const QString file = QDir::toNativeSeparators(conf());
    EXPECT_TRUE(said[0].startsWith("The settings file " + file + " names files of at least ")) << qPrintable(said[0]);
    EXPECT_TRUE(said[0].contains(" under RecentStacks/1name52, more than a recent stack may name (4194304 characters)"))
        << qPrintable(said[0]);
    EXPECT_TRUE(said[1].contains(" under RecentStacks/8name0, more than the recent stacks before it leave room for"))
        << qPrintable(said[1]);

    // Each entry opens all its files; the two of one text are two entries.
    QObject::disconnect(main, &MainForm::loadRecentStack, nullptr, nullptr);
    QSignalSpy load(main, &MainForm::loadRecentStack);
    for (int i : {1, 2}) {
        main->recentStacksMenu->actions().at(i)->trigger();
        ASSERT_EQ(load.count(), i);
        const auto files = load.at(i - 1).at(0).value<std::vector<QStringList>>();
        EXPECT_TRUE(files == entries[kept[size_t(i)]].files) << i;
        EXPECT_EQ(load.at(i - 1).at(2).toInt(), 3);
    }
    // Loaded again, an entry moves to the top and is not listed twice.
    main->addRecentStack(entries[3].files, 1, 3);
    EXPECT_EQ(main->recentStacksMenu->actions().size(), shown.size());
    EXPECT_TRUE(main->recentStacks.front().files == entries[3].files);
    EXPECT_TRUE(main->recentStacks.at(2).files == entries[2].files);
    if (app->stackForm)
        QObject::connect(main, &MainForm::loadRecentStack, app->stackForm, &StackOpenForm::buildFileList_knownList);
}

TEST_F(FilesTest, DropsOpenPalettesAndStacks)
{
    // The stack-open dialog would load the stack: only the request is looked at.
    QObject::disconnect(main, &MainForm::loadRecentStack, nullptr, nullptr);
    Prompter::Script script; // the palette editor's questions, if it asks any
    QSignalSpy palettes(main, &MainForm::loadRecentPalette);
    QSignalSpy stacks(main, &MainForm::loadRecentStack);
    const QString t = tiff(QStringLiteral("drop.tif"));
    drop({plain(QStringLiteral("one.map")), t, plain(QStringLiteral("two.col"))});
    EXPECT_EQ(palettes.count(), 2);
    ASSERT_EQ(stacks.count(), 1);
    EXPECT_EQ(stacks.at(0).at(2).toInt(), 1);

    drop({dir.filePath(QStringLiteral("gone.tif")), plain(QStringLiteral("notes.txt"))});
    EXPECT_EQ(stacks.count(), 1);
    EXPECT_EQ(palettes.count(), 2);
    if (app->stackForm)
        QObject::connect(main, &MainForm::loadRecentStack, app->stackForm, &StackOpenForm::buildFileList_knownList);
}

TEST_F(FilesTest, CloseAsksAboutUnsavedPalettesAndCancelWritesNothing)
{
    app->closeAll(); // palettes other tests left would be asked about first
    app->appendPalette(std::make_unique<Palette>(QStringLiteral("grey"), 8));
    main->paletteLoaded(QStringLiteral("/p/kept.map"));
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::choose(2)); // Cancel
        QCloseEvent e;
        QCoreApplication::sendEvent(main, &e);
        EXPECT_FALSE(e.isAccepted());
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked().at(0).caption, QStringLiteral("Unsaved Palettes"));
        EXPECT_EQ(script.asked().at(0).text, QStringLiteral("Do you want to save the changes to grey?"));
        EXPECT_EQ(script.asked().at(0).buttons, (QStringList{"Yes", "No", "Cancel"}));
    }
    EXPECT_FALSE(QFile::exists(conf()));
    EXPECT_TRUE(main->isVisible());

    // A settings file that cannot be written (its folder's name is taken by
    // a file) is reported.
    QDir().mkpath(dir.filePath(QStringLiteral("config")));
    QFile blocker(dir.filePath(QStringLiteral("config/Gelk2")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        Prompter::Script script;
        EXPECT_FALSE(main->writeSettings());
    }
    blocker.remove();
    app->clearPalettes();
}

// A stack named on the command line relative to the folder the program
// started in is listed by its absolute path, so that it opens from anywhere.
TEST_F(FilesTest, CommandLineStacksAreListedByAbsolutePath)
{
    Prompter::Script quiet; // what a load an earlier test started may say
    // That load ends first.
    ASSERT_TRUE(testsupport::waitUntil([this] { return !app->fileThread || !app->fileThread->isRunning(); }));
    QCoreApplication::processEvents();
    app->closeAll();
    const QString stack = tiff(QStringLiteral("relative.tif"));
    const QString started = QDir::currentPath();
    QDir::setCurrent(dir.path());
    app->setCommandLineArguments({QStringLiteral("gelk2"), QStringLiteral("relative.tif")});
    app->openCommandLineFiles();
    QDir::setCurrent(started);
    // The loading thread reads it from the folder the program is in now.
    ASSERT_TRUE(testsupport::waitUntil([this] { return !app->fileThread->isRunning(); }));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    app->setCommandLineArguments({});
    ASSERT_EQ(app->arrayCount(), 1);
    ASSERT_FALSE(main->recentStacks.empty());
    EXPECT_EQ(main->recentStacks.front().files, (std::vector<QStringList>{{QDir::toNativeSeparators(stack)}}));
    EXPECT_EQ(texts(main->recentStacksMenu).value(0), QDir::toNativeSeparators(stack));
    app->closeAll();
}

// "Yes" to the close question, and the palette's file cannot be written (a
// full disk): the box says why and the program stays, edits and all, as
// after Cancel. Chosen in the save dialog, or over the palette's own file.
TEST_F(FilesTest, ClosingStaysWhenAPaletteSaveFails)
{
    app->closeAll();
    const QString own = dir.filePath(QStringLiteral("own.map"));
    QFile old(own);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    const struct {
        const char* name;
        QString directory; // empty: no file yet, the save dialog names one
        QString written;
    } cases[] = {
        {"untitled0", QString(), dir.filePath(QStringLiteral("pal.col"))},
        {"own.map", dir.path(), own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->appendPalette(std::make_unique<Palette>(QString::fromLatin1(c.name), 8));
        Palette* palette = app->palette(app->paletteCount() - 1);
        palette->setDirectory(c.directory);
        palette->modified = true;
        Prompter::Script script;
        script.queue(Prompter::Answer::choose(0)); // Yes
        if (c.directory.isEmpty())
            script.queue(Prompter::Answer::file(c.written));
        QCloseEvent e;
        {
            const testsupport::FileSizeLimit full{2};
            QCoreApplication::sendEvent(main, &e);
        }
        EXPECT_FALSE(e.isAccepted());
        EXPECT_TRUE(script.captions().contains(QStringLiteral("Save error"))) << qPrintable(script.captions().join(", "));
        EXPECT_FALSE(palette->isSaved());
        EXPECT_TRUE(main->isVisible());
        EXPECT_FALSE(QFile::exists(conf()));
        app->clearPalettes();
    }
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pal.col"))));
    QFile kept(own);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));
}

TEST_F(FilesTest, MissingFileFilters)
{
    QDomDocument doc;
    struct Case {
        QString missing;
        QString filter;
        QString caption;
    };
    // A name longer than a title can show keeps its start and its end.
    const QString longName = QString(4000, 'n') + ".tif";
    const QString ellipsis(QChar(0x2026));
    const Case cases[] = {{"/x/stack.PIC", "Biorad (*.pic)", "Missing File stack.PIC"},
                          {"/x/a.b.tiff", "Missing file (*.tiff)", "Missing File a.b.tiff"},
                          {"/x/p.map", "Palette (*.map)", "Missing File p.map"},
                          {"/x/" + longName, "Tiff (*.tif)",
                           "Missing File " + QString(49, 'n') + ellipsis + QString(46, 'n') + ".tif"}};
    for (const Case& c : cases) {
        QDomText node = doc.createTextNode(c.missing);
        Prompter::Script script;
        script.queue(Prompter::Answer::file(QStringLiteral("/found/it")));
        EXPECT_TRUE(main->findMissingFile(&node));
        EXPECT_EQ(node.data(), QStringLiteral("/found/it"));
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked().at(0).filter, c.filter);
        EXPECT_EQ(script.asked().at(0).caption, c.caption);
    }
    QDomText node = doc.createTextNode(QStringLiteral("/x/kept.lsm"));
    Prompter::Script script; // cancelled: nothing changes
    EXPECT_FALSE(main->findMissingFile(&node));
    EXPECT_EQ(node.data(), QStringLiteral("/x/kept.lsm"));
}

TEST_F(FilesTest, SegmentationLoadsIntoTheSurfaceListOrSaysWhyNot)
{
    const QString cube = dir.filePath(QStringLiteral("cube.stl"));
    {
        QFile f(cube);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("solid cube\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
                "   vertex 0 1 0\n  endloop\n endfacet\nendsolid cube\n");
    }
    const QString damaged = plain(QStringLiteral("damaged.stl"));
    const size_t before = app->surfaces.size();
    // Boxes of a load still running from an earlier test may come up while
    // the events are handled; only this command's box counts.
    const auto errors = [](const Prompter::Script& s) { return int(s.captions().count(QStringLiteral("Load Error"))); };

    auto stack = std::make_unique<VoxelArray>(8, 8, 4, false);
    for (int a = 0; a < 3; ++a)
        stack->paddedSize[a] = a == 2 ? 4 : 8;
    app->appendArray(std::move(stack));
    const int index = app->arrayCount() - 1;
    const int previous = app->currentIndex();
    app->setCurrentIndex(index);
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(damaged));
        main->loadSegmentation();
        EXPECT_EQ(errors(script), 1);
        EXPECT_EQ(app->surfaces.size(), before);

        script.clear();
        script.queue(Prompter::Answer::file(dir.filePath(QStringLiteral("absent.stl"))));
        main->loadSegmentation(); // a name that is no file: nothing, not even a box
        EXPECT_EQ(errors(script), 0);
        EXPECT_EQ(script.asked().at(0).caption, QStringLiteral("Load Segmentation"));
        EXPECT_EQ(script.asked().at(0).filter, QStringLiteral("Stereolitho (*.stl *.stla *.stlb);; All Files (*)"));

        script.clear();
        script.queue(Prompter::Answer::file(cube));
        main->loadSegmentation();
        EXPECT_EQ(errors(script), 0);
    }
    ASSERT_EQ(app->surfaces.size(), before + 1);
    EXPECT_EQ(app->surfaces.back()->triangles.size(), 1u);
    EXPECT_NE(app->surfaces.back()->getList(), 0u);
    SegmentationSurface* loaded = app->surfaces.back();
    {
        QMutexLocker lock(&app->renderMutex);
        app->surfaces.pop_back();
    }
    app->glInfoWidget->makeCurrent(); // its lists were made there
    delete loaded;
    app->glInfoWidget->doneCurrent();
    app->takeArray(index);
    app->setCurrentIndex(previous);
}
