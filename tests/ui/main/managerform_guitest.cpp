// The stack manager after the real OpenGL start-up: one row per uploaded
// stack in load order, rows describing their stacks, the current stack
// chosen by row, display states, the player driving the real render
// thread, and the voxel-size correction.
#include "app/gelkapp.h"
#include "app/viewcalls.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"
#include "ui/main/gelkstackitem.h"
#include "ui/main/managerform.h"
#include "ui/main/stackdimensionsform.h"
#include "app/prompter.h"
#include "tests/support/messagecapture.h"
#include "tests/support/startedapp.h"
#include "ui/main/embeddedimages.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <functional>
#include <limits>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class ManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        manager = app->managerForm;
        ASSERT_NE(manager, nullptr);
        closeAll();
    }
    void TearDown() override { closeAll(); }
    void closeAll()
    {
        while (app->arrayCount() > 0)
            app->closeStack(0);
        QCoreApplication::processEvents();
    }

    // Uploads a stack of T time points the way the loading thread does and
    // adds it as the application does.
    VoxelArray* add(int X, int Y, int Z, int C, int T, GLenum target = GL_TEXTURE_2D)
    {
        app->glInfoWidget->makeCurrent();
        auto* array = new VoxelArray(false);
        array->setNumberOfChannels(C);
        array->setNumberOfTimePoints(T);
        for (int t = 0; t < T; ++t) {
            auto* buffer = new unsigned char[size_t(X) * Y * Z * C];
            std::fill(buffer, buffer + size_t(X) * Y * Z * C, static_cast<unsigned char>(40 + t));
            auto* file = new ImageFile(buffer, X, Y, Z, C, 8);
            file->firstLayer = 0;
            file->lastLayer = Z - 1;
            file->layerStep = 1;
            file->attributes().fileZ = Z;
            array->files.emplace_back(file);
        }
        *array->attributes = array->files.front()->attributes();
        for (int t = 0; t < T; ++t)
            EXPECT_TRUE(array->encode(target, -1));
        app->glInfoWidget->doneCurrent();
        app->addArray(array, {QStringList() << QStringLiteral("stack%1.tif").arg(app->arrayCount())});
        QCoreApplication::processEvents();
        return array;
    }
    GelkStackItem* row(int i) { return manager->stackItems.at(size_t(i)); }

    GelkApplication* app = nullptr;
    ManagerForm* manager = nullptr;
};

} // namespace

TEST_F(ManagerTest, RowsFollowTheStacksAndTheChosenRowBecomesCurrent)
{
    EXPECT_EQ(manager->windowTitle(), QStringLiteral("Stack Manager"));
    VoxelArray* a = add(16, 16, 4, 1, 1);
    a->scale[2] = 3.0;
    VoxelArray* b = add(16, 16, 4, 2, 1);
    add(16, 16, 4, 1, 1);
    ASSERT_EQ(manager->rowCount(), 3);
    ASSERT_EQ(manager->stackItems.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(row(i)->array, app->array(i));
        EXPECT_EQ(manager->tblManager->cellWidget(i, 0), row(i));
    }
    EXPECT_EQ(manager->tblManager->currentRow(), 2);
    EXPECT_EQ(app->currentIndex(), 2);
    EXPECT_EQ(row(1)->lblDetails->text(), QStringLiteral("time points: 1 channels: 2"));
    EXPECT_EQ(row(1)->tblChannels->rowCount(), 2);
    EXPECT_EQ(row(1)->tblChannels->item(1, 0)->text(), QStringLiteral("Channel 1"));
    EXPECT_TRUE(row(1)->grpTime->isHidden());
    (void)b;

    QSignalSpy scale(manager, &ManagerForm::scaleChanged);
    manager->tblManager->setCurrentCell(0, 0);
    EXPECT_EQ(app->currentIndex(), 0);
    ASSERT_EQ(scale.count(), 1);
    EXPECT_DOUBLE_EQ(scale.at(0).at(2).toDouble(), 3.0);

    // The application's own choice selects the row.
    app->setCurrentIndex(1);
    EXPECT_EQ(manager->tblManager->currentRow(), 1);

    // The manager's close goes through the application, which removes the row.
    QSignalSpy closed(manager, &ManagerForm::currentStackClosed);
    manager->closeStack();
    EXPECT_EQ(closed.count(), 1);
    ASSERT_EQ(app->arrayCount(), 2);
    ASSERT_EQ(manager->stackItems.size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(row(i)->array, app->array(i));
}

TEST_F(ManagerTest, ChosenRowIsDrawnWhileTheViewTurns)
{
    // The same samples once in 3-D textures and once in 2-D slices, as the
    // stack-open details allow.
    VoxelArray* volume = add(64, 64, 8, 1, 1, GL_TEXTURE_3D);
    VoxelArray* slices = add(64, 64, 8, 1, 1, GL_TEXTURE_2D);
    ASSERT_EQ(volume->textureTarget(), GLenum(GL_TEXTURE_3D));
    ASSERT_EQ(slices->textureTarget(), GLenum(GL_TEXTURE_2D));
    GelkWidget* view = app->currentView;
    ASSERT_NE(view, nullptr);
    auto centre = [](const QImage& image) {
        const QRgb p = image.pixel(image.width() / 2, image.height() / 2);
        return std::max({qRed(p), qGreen(p), qBlue(p)});
    };
    const int inSlices = centre(testsupport::grabView());
    ASSERT_GT(inSlices, 8) << "the 2-D stack is drawn";

    // Rows change while the view spins: the manager makes the chosen stack
    // current without stopping the pass, which draws on meanwhile.
    view->spin[0] = 3;
    view->startRendering();
    for (int i = 0; i < 60; ++i) {
        manager->tblManager->setCurrentCell(i % 2, 0);
        EXPECT_EQ(app->currentIndex(), i % 2);
        QTest::qWait(2);
    }
    view->stopRendering();
    view->changeVoxelRotation(0, 0, 0);

    for (int r : {0, 1, 0}) {
        manager->tblManager->setCurrentCell(r, 0);
        ASSERT_EQ(app->currentIndex(), r);
        const int c = centre(testsupport::grabView());
        EXPECT_NEAR(c, inSlices, 2) << "row " << r << " (" << (r == 0 ? "3-D" : "2-D") << " textures) shows its stack";
    }
}

TEST_F(ManagerTest, RowTexts)
{
    struct Case {
        int fileType, bits, maxValue;
        const char* text;
    };
    const Case cases[] = {{10, 16, 4095, "Zeiss 16bit really 12bit"},
                          {8, 8, -1, "Tiff 8bit"},
                          {9, 8, 255, "VFF 8bit"},
                          {12, 8, -1, "not a clue 8bit"}};
    VoxelArray* a = add(16, 16, 31, 1, 1);
    for (const Case& c : cases) {
        a->attributes->fileType = ImageFileType(c.fileType);
        a->attributes->bitDepth = c.bits;
        a->attributes->maxValue = c.maxValue;
        row(0)->refresh();
        EXPECT_EQ(row(0)->lblFileType->text(), QString::fromLatin1(c.text));
    }
    a->subsample = 2;
    a->files[0]->lastLayer = 30;
    row(0)->refresh();
    EXPECT_TRUE(row(0)->lblStackDims->text().endsWith(QStringLiteral("\nz: 0-15 of 16 subsampled 2x")))
        << row(0)->lblStackDims->text().toStdString();

    a->attributes->dimX = a->attributes->dimY = 0.1;
    a->attributes->dimZ = -1;
    row(0)->updateDimensions();
    EXPECT_EQ(row(0)->lblDim->text(), QString::fromUtf8("x: 0.1000µm y: 0.1000µm"));
    EXPECT_FALSE(row(0)->lblDim->isHidden());
    a->attributes->dimX = 0;
    row(0)->updateDimensions();
    EXPECT_TRUE(row(0)->lblDim->isHidden());

    // A size that is no measurement is left out as unknown, as the stack-open
    // dialog shows it.
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        double x, z;
        const char* text; // null: hidden
    } sizes[] = {
        {0.25, 2.0, "x: 0.2500µm y: 0.1000µm z: 2.0000µm"},
        {0.25, 1e-13, "x: 0.2500µm y: 0.1000µm"},
        {0.25, inf, "x: 0.2500µm y: 0.1000µm"},
        {0.25, nan, "x: 0.2500µm y: 0.1000µm"},
        {1e-13, 2.0, nullptr},
        {inf, 2.0, nullptr},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.text ? s.text : "hidden");
        a->attributes->dimX = s.x;
        a->attributes->dimZ = s.z;
        row(0)->updateDimensions();
        EXPECT_EQ(row(0)->lblDim->isHidden(), s.text == nullptr);
        if (s.text) {
            EXPECT_EQ(row(0)->lblDim->text(), QString::fromUtf8(s.text));
        }
    }
}

TEST_F(ManagerTest, DisplayStatesAndPalettesAreStored)
{
    VoxelArray* a = add(16, 16, 4, 2, 1);
    GelkStackItem* r = row(0);
    auto* states = qobject_cast<QComboBox*>(r->tblChannels->cellWidget(1, 2));
    ASSERT_NE(states, nullptr);
    EXPECT_EQ(states->count(), 4);
    QSignalSpy stateSpy(manager, &ManagerForm::paletteStateChanged);
    states->setCurrentIndex(3);
    r->changePalette(1, 2);
    EXPECT_EQ(a->channels[1].state, 6);
    EXPECT_EQ(stateSpy.count(), 1);
    r->refresh();
    EXPECT_EQ(qobject_cast<QComboBox*>(r->tblChannels->cellWidget(1, 2))->currentText(), QStringLiteral("Toggle"));
    for (int s : {3, 4, 5}) {
        a->channels[1].state = static_cast<signed char>(s);
        r->refresh();
        EXPECT_EQ(qobject_cast<QComboBox*>(r->tblChannels->cellWidget(1, 2))->currentText(), QStringLiteral("Flash"));
    }
    a->channels[1].state = 0;

    QSignalSpy assigned(manager, &ManagerForm::paletteAssignment);
    auto* palettes = qobject_cast<QComboBox*>(r->tblChannels->cellWidget(1, 1));
    ASSERT_NE(palettes, nullptr);
    ASSERT_GE(palettes->count(), 1);
    palettes->setCurrentIndex(palettes->count() - 1);
    r->changePalette(1, 1);
    EXPECT_EQ(a->channels[1].palette, palettes->count() - 1);
    EXPECT_EQ(assigned.count(), 1);
}

TEST_F(ManagerTest, PlayerSetsThePeriodAndEachTickAdvancesTheRow)
{
    VoxelArray* a = add(64, 64, 8, 1, 12);
    GelkStackItem* r = row(0);
    EXPECT_FALSE(r->grpTime->isHidden());
    EXPECT_EQ(r->movieSlider->maximum(), 11);

    r->movieSlider->setValue(5);
    r->changeTimePoint(5);
    EXPECT_EQ(a->currentTimePoint(), 5);
    EXPECT_EQ(r->lblFrame->text(), QStringLiteral("05"));
    QTest::mouseClick(r->btnEnd, Qt::LeftButton);
    EXPECT_EQ(r->lblFrame->text(), QStringLiteral("11"));
    QTest::mouseClick(r->btnStart, Qt::LeftButton);
    EXPECT_EQ(r->lblFrame->text(), QStringLiteral("00"));

    GLThread* thread = app->currentView->renderThread;
    r->spnFrameRate->setValue(4);
    QTest::mouseClick(r->btnPlay, Qt::LeftButton);
    EXPECT_TRUE(thread->playing);
    EXPECT_EQ(thread->timePointsPerSecond, 4);
    EXPECT_EQ(1000 / thread->timePointsPerSecond, 250);

    // Stop the passes, then drive the ticks by hand: one period after the
    // last advance gives one time point, and the row follows the event.
    viewcalls::stopRendering(app->currentView);
    const int before = a->currentTimePoint();
    for (int tick = 1; tick <= 3; ++tick) {
        thread->lastAdvance = int(thread->clock.elapsed()) - 250;
        thread->advanceTimePoint();
        QCoreApplication::sendPostedEvents(manager);
        EXPECT_EQ(a->currentTimePoint(), (before + tick) % 12);
        EXPECT_EQ(r->movieSlider->value(), a->currentTimePoint());
        EXPECT_EQ(r->lblFrame->text(), QString::asprintf("%.2d", a->currentTimePoint()));
    }
    QTest::mouseClick(r->btnStop, Qt::LeftButton);
    EXPECT_FALSE(thread->playing);

    // During a movie the player does nothing but the rate still reaches the thread.
    manager->prepMovie();
    EXPECT_FALSE(r->btnPlay->isEnabled());
    app->makingMovie = true;
    r->play();
    EXPECT_FALSE(thread->playing);
    r->changeFrameRate(10);
    EXPECT_EQ(thread->timePointsPerSecond, 10);
    app->makingMovie = false;
    manager->returnMovie();
    EXPECT_TRUE(r->btnPlay->isEnabled());
}

TEST_F(ManagerTest, VoxelSizeCorrectionGivesTheScale)
{
    VoxelArray* a = add(16, 16, 8, 1, 1);
    a->files[0]->layerStep = 2;
    a->attributes->dimX = a->attributes->dimY = 0.25;
    a->attributes->dimZ = 1.0;
    QSignalSpy scale(manager, &ManagerForm::scaleChanged);
    // The dialog runs modally: Ok it as soon as it is up.
    QTimer okLater;
    QObject::connect(&okLater, &QTimer::timeout, [&okLater] {
        if (auto* d = qobject_cast<StackDimensionsForm*>(QApplication::activeModalWidget())) {
            okLater.stop();
            d->accept();
        }
    });
    okLater.start(20);
    manager->changeVoxelDimensions();
    ASSERT_EQ(scale.count(), 1);
    EXPECT_DOUBLE_EQ(a->scale[0], 1.0);
    EXPECT_DOUBLE_EQ(a->scale[1], 1.0);
    // dimZ is the spacing of the slices held, every second one: the step
    // widens it no further.
    EXPECT_DOUBLE_EQ(a->scale[2], 4.0);
    EXPECT_DOUBLE_EQ(scale.at(0).at(2).toDouble(), 4.0);

    double s[3] = {7, 7, 7};
    EXPECT_TRUE(scaleFromVoxelSize(0.1, 0.2, 0.5, s));
    EXPECT_DOUBLE_EQ(s[0], 1.0);
    EXPECT_TRUE(scaleFromVoxelSize(0.5, 0.1, 0.2, s));
    EXPECT_DOUBLE_EQ(s[1], 0.2);
    s[0] = 7;
    EXPECT_FALSE(scaleFromVoxelSize(0.5, 0, 0.2, s));
    EXPECT_DOUBLE_EQ(s[0], 7.0);
}

// A name longer than the row's label is cut between whole characters: a
// character of two UTF-16 units is not halved at the cut.
TEST_F(ManagerTest, RowCutsALongNameBetweenWholeCharacters)
{
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The row names the file without its folder; the label's 30th unit is
    // the first half of a face.
    const QString name = QLatin1Char('a') + face.repeated(20) + QString::number(QCoreApplication::applicationPid()) + ".tif";
    const QString path = QDir::tempPath() + QLatin1Char('/') + name;
    {
        auto* buffer = new unsigned char[8 * 8 * 2];
        std::fill(buffer, buffer + 128, static_cast<unsigned char>(9));
        ImageFile written(buffer, 8, 8, 2, 1, 8);
        ASSERT_TRUE(written.write(QStringList() << path, MTIFF, 8, true));
    }
    struct Removed {
        QString path;
        ~Removed() { QFile::remove(path); }
    } removed{path};
    app->glInfoWidget->makeCurrent();
    auto* array = new VoxelArray(false);
    auto* file = new ImageFile(QStringList{path});
    const bool read = file->readAll();
    array->files.emplace_back(file);
    if (read) {
        *array->attributes = file->attributes();
        EXPECT_TRUE(array->encode(GL_TEXTURE_2D, -1));
    }
    app->glInfoWidget->doneCurrent();
    if (!read) {
        delete array;
        FAIL() << "could not read " << qPrintable(path);
    }
    app->addArray(array, {QStringList{path}});
    QCoreApplication::processEvents();

    const QString label = row(0)->lblFilename->text();
    EXPECT_EQ(label, name.left(29)) << "a 30-unit cut would halve a face";
    EXPECT_FALSE(label.back().isHighSurrogate());
}

// A row shows its channel table whole: every column at its full width, no
// scroll bar, the state choice readable; a fresh row starts with its field
// names; the player carries its tool tips, rate range and pictures.
TEST_F(ManagerTest, RowShowsItsChannelTableWholeWithThePlayersTexts)
{
    GelkStackItem fresh;
    EXPECT_EQ(fresh.lblFilename->text(), QStringLiteral("Filename"));
    EXPECT_EQ(fresh.lblStackDims->text(), QStringLiteral("x: y: z: "));
    EXPECT_EQ(fresh.lblDim->text(), QString::fromUtf8("x: µm y: µm z: µm"));
    EXPECT_EQ(fresh.lblDetails->text(), QStringLiteral("stacks: channels:"));
    EXPECT_EQ(fresh.lblFrameRate->text(), QStringLiteral("FrameRate"));
    EXPECT_EQ(fresh.tblChannels->horizontalHeaderItem(0)->text(), QStringLiteral("Flash"));
    EXPECT_EQ(fresh.tblChannels->rowCount(), 1);
    EXPECT_EQ(fresh.tblChannels->columnCount(), 3);

    add(16, 16, 4, 3, 5);
    manager->show();
    QCoreApplication::processEvents();
    GelkStackItem* r = row(0);
    QTableWidget* table = r->tblChannels;
    EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(table->verticalScrollBar()->isVisible());
    int columns = 0;
    for (int c = 0; c < 3; ++c)
        columns += table->columnWidth(c);
    EXPECT_GE(table->viewport()->width(), columns);
    int lines = 0;
    for (int i = 0; i < 3; ++i)
        lines += table->rowHeight(i);
    EXPECT_GE(table->viewport()->height(), lines);
    // Column 2 is fitted, then widened by 15: the choice shows its widest text.
    auto* states = qobject_cast<QComboBox*>(table->cellWidget(0, 2));
    ASSERT_NE(states, nullptr);
    EXPECT_GE(states->width(), states->sizeHint().width());
    EXPECT_EQ(table->columnWidth(2), states->sizeHint().width() + 15);
    // The row fits in its table row of the manager.
    EXPECT_GE(manager->tblManager->rowHeight(0), r->height());
    EXPECT_GE(manager->tblManager->columnWidth(0), r->width());

    EXPECT_EQ(r->spnFrameRate->minimum(), 1);
    EXPECT_EQ(r->spnFrameRate->maximum(), 30);
    EXPECT_EQ(r->btnStop->toolTip(), QStringLiteral("Stop moving through the time points."));
    EXPECT_EQ(r->btnPlay->toolTip(), QStringLiteral("Play the time points."));
    EXPECT_EQ(r->btnStart->toolTip(), QStringLiteral("Rewind to first time point."));
    EXPECT_EQ(r->btnEnd->toolTip(), QStringLiteral("Move to last time point."));
    const QPixmap pictures[] = {r->image0, r->image1, r->image2, r->image3};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pictures[i].size(), QSize(16, 16)) << i;
        EXPECT_EQ(pictures[i].toImage(), playerImage(i).convertToFormat(pictures[i].toImage().format())) << i;
    }
    manager->hide();
}

// A row that cannot be made: the user is told, and every later stack still
// gets its own row, the table standing for the stack list one to one.
TEST_F(ManagerTest, ARowThatCannotBeMadeKeepsTheRowsInStepWithTheStacks)
{
    auto ordinary = manager->makeStackItem;
    int calls = 0;
    manager->makeStackItem = [&]() -> GelkStackItem* {
        if (++calls == 2)
            throw std::bad_alloc();
        return ordinary();
    };
    Prompter::Script script;
    testsupport::MessageCapture messages;
    add(16, 16, 4, 1, 1);
    add(16, 16, 4, 2, 1);
    add(16, 16, 4, 3, 1);
    manager->makeStackItem = ordinary;

    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, QStringLiteral("Problem adding stack"));
    EXPECT_EQ(script.asked()[0].text, QStringLiteral("Could not add stack to table"));
    EXPECT_TRUE(messages.contains(QStringLiteral("Could not allocate GelkStackItem")));

    ASSERT_EQ(manager->rowCount(), 3);
    ASSERT_EQ(manager->stackItems.size(), 3u);
    EXPECT_EQ(row(0)->array, app->array(0));
    EXPECT_EQ(row(1), nullptr);
    EXPECT_EQ(manager->tblManager->cellWidget(1, 0), nullptr);
    ASSERT_NE(row(2), nullptr);
    EXPECT_EQ(row(2)->array, app->array(2));
    EXPECT_EQ(row(2)->tblChannels->rowCount(), 3);
    EXPECT_EQ(manager->tblManager->currentRow(), 2);

    // The slots that reach the rows pass over the empty one.
    app->setCurrentIndex(1);
    manager->timePointChanged();
    manager->paletteListChanged();
    manager->paletteAssigned();
    app->closeStack(1);
    ASSERT_EQ(manager->stackItems.size(), 2u);
    EXPECT_EQ(row(1)->array, app->array(1));

}

// Every road that takes a stack out of the application takes its row out
// with it. A row left behind shows a stack its taker has deleted, reads it
// when the palettes change (as the next stack added makes them), and holds
// the place of the next stack's row.
TEST_F(ManagerTest, NoRowOutlivesItsStack)
{
    struct Road
    {
        const char* name;
        std::function<void()> take;
    };
    const Road roads[] = {
        {"closing the current stack", [this] { app->closeStack(); }},
        {"closing another stack", [this] { app->closeStack(0); }},
        {"closing all", [this] { app->closeAll(); }},
        {"taking a stack out of the list",
         [this] {
             app->currentView->stopRendering();
             app->glInfoWidget->makeCurrent(); // its textures are deleted with it
             app->takeArray(1).reset();
             app->glInfoWidget->doneCurrent();
             app->setCurrentIndex(app->arrayCount() - 1);
         }},
    };
    const auto rowsShowTheStacks = [this] {
        EXPECT_EQ(manager->rowCount(), app->arrayCount());
        if (manager->stackItems.size() != size_t(app->arrayCount()))
            return ::testing::AssertionFailure() << manager->stackItems.size() << " rows for " << app->arrayCount()
                                                 << " stacks";
        for (int i = 0; i < app->arrayCount(); ++i)
            if (row(i) == nullptr || row(i)->array != app->array(i))
                return ::testing::AssertionFailure() << "row " << i << " does not show stack " << i;
        return ::testing::AssertionSuccess();
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        closeAll();
        for (int i = 0; i < 3; ++i)
            add(8, 8, 2, 2, 1);
        road.take();
        ASSERT_TRUE(rowsShowTheStacks());
        add(8, 8, 2, 3, 1);
        ASSERT_TRUE(rowsShowTheStacks());
        EXPECT_EQ(row(app->arrayCount() - 1)->tblChannels->rowCount(), 3);
    }
}

// The manager's own close says what it does in three lines.
TEST_F(ManagerTest, ClosingFromTheManagerLogsTheStackCounts)
{
    add(16, 16, 4, 1, 1);
    add(16, 16, 4, 1, 1);
    manager->tblManager->setCurrentCell(0, 0);
    testsupport::MessageCapture messages;
    manager->closeStack();
    EXPECT_TRUE(messages.contains(QStringLiteral("current 0 stacks 2")));
    EXPECT_TRUE(messages.contains(QStringLiteral("after delete current 0 stacks 1")));
    EXPECT_TRUE(messages.contains(QStringLiteral("final current 0 stacks 1")));
}

// The palette a stack gets when there is none yet has its table uploaded,
// so the stack is drawn in it, not black.
TEST(DefaultPalette, TheOneMadeForAStackIsUploaded)
{
    GelkApplication* app = application();
    testsupport::closeAllStacks();
    app->clearPalettes();
    app->glInfoWidget->makeCurrent();
    VoxelArray* array = testsupport::encodeUniformStack(8, 8, 4, 1, 200);
    glFinish();
    app->glInfoWidget->doneCurrent();

    app->addArray(array, {QStringList() << QStringLiteral("default.tif")});
    ASSERT_EQ(app->paletteCount(), 1);
    EXPECT_NE(app->palette(0)->glObject, 0u);
    testsupport::closeAllStacks();
}
