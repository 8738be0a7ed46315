// The stack-open dialog on real widgets: its form and details pane, how it
// identifies files and fills its pages, the memory label, and Open loading
// through the real loading thread.
#include "ui/main/stackopenform.h"
#include "app/floatspinbox.h"
#include "app/prompter.h"
#include "render/view/gelkwidget.h"
#include "tests/support/testpaths.h"
#include "tests/threads/loadfixtures.h"
#include "threads/loadcost.h"
#include "ui/filechooser.h"
#include "ui/main/stackopenextension.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace loadfixtures;

namespace {

// What T 8-bit time points of C channels cost, the view facing the slices
// (as SetUp turns it).
double stackBytes(qint64 x, qint64 y, qint64 z, bool twoD, qint64 T = 1, int C = 1)
{
    loadcost::TimePoint t;
    t.x = x;
    t.y = y;
    t.z = z;
    t.twoD = twoD;
    t.channels = C;
    t.firstSet = 2;
    return loadcost::stackBytes(t, T);
}

class StackOpenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(haveGL()) << "no GL context (run under an X server)";
        ASSERT_TRUE(dir.isValid());
        clearPalettes();
        GelkApplication* app = application();
        app->defaultEncode = 0;
        app->default4DEncode = 0;
        app->paletteGeneration = 1;
        // The load makes first the slices, which the view faces.
        app->currentView->drawnOrientation = 0;
        form.reset(new StackOpenForm());
        form->setFileThread(&thread);
    }
    void TearDown() override
    {
        form.reset();
        clearPalettes();
    }

    QStringList rowNames() const
    {
        QStringList names;
        for (FileChooser* c : form->channelChoosers)
            names << c->fileName();
        return names;
    }

    // Opens and waits for the load to end.
    void openAndWait()
    {
        QTest::mouseClick(form->btnOpen, Qt::LeftButton);
        while (!thread.wait(5))
            QCoreApplication::processEvents();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Clicks Open, which must load one stack without a box or a question;
    // gives that stack (the catcher keeps it), or null.
    VoxelArray* openOneQuietly(LoadCatcher& catcher)
    {
        Prompter::Script script;
        openAndWait();
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
        EXPECT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
        return catcher.arrays.size() == 1 ? catcher.arrays[0] : nullptr;
    }

    QTemporaryDir dir;
    FileThread thread;
    std::unique_ptr<StackOpenForm> form;
};

} // namespace

TEST_F(StackOpenTest, FormAndPaneAsBuilt)
{
    StackOpenForm& f = *form;
    EXPECT_EQ(f.objectName(), "StackOpenForm");
    EXPECT_EQ(f.windowTitle(), "File Open");
    EXPECT_EQ(f.findChild<QStackedWidget*>("wskOpen")->count(), 3);
    EXPECT_EQ(f.wskOpen->widget(1), f.findChild<QWidget*>("multiChannel"));
    EXPECT_EQ(f.findChild<QPushButton*>("btnDetails")->text(), "Details >>>");
    EXPECT_EQ(f.lblMemory->text(), "Memory required: 0M");
    EXPECT_EQ(f.tblChannels->rowCount(), 2);
    EXPECT_EQ(f.tblChannels->item(1, 0)->text(), "Channel 2");
    EXPECT_FALSE(f.tblChannels->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(f.spnNumChannels->value(), 2);
    EXPECT_EQ(f.fchMultiChannel->property("filter").toString(),
              "All Known formats (*.dv *.lsm *.r3d *.stk *.tif *.vff);;Deltavision (*.dv *.r3d);;Metamorph (*.stk);; "
              "VFF (*.vff);; Zeiss (*.lsm);; All Files (*)");
    EXPECT_EQ(f.channelChoosers[0]->filters(), "All known formats (*.pic *.tif);; Biorad (*.pic);;Perkin Elmer (*.tif);;All File (*.*)");

    StackOpenExtension* e = f.extension();
    EXPECT_EQ(e->objectName(), "StackOpenExtension");
    EXPECT_FALSE(e->isVisible());
    EXPECT_TRUE(e->btn2D->isChecked());
    EXPECT_FALSE(e->chkResliceZ->isEnabled());
    EXPECT_EQ(e->spnXDim->suffix(), QString(QChar(0xB5)) + "m");
    EXPECT_DOUBLE_EQ(e->xDim(), 1.0);
    EXPECT_EQ(e->spnXDim->maximum(), 10000000);
    EXPECT_EQ(e->spnSubsample->text(), "Off");
    e->spnSubsample->setValue(3);
    EXPECT_EQ(e->spnSubsample->text(), "3x");
    EXPECT_FALSE(e->spnTimeStep->isVisibleTo(e));

    // The spin box and the rows follow each other.
    f.spnNumChannels->setValue(4);
    EXPECT_EQ(f.tblChannels->rowCount(), 4);
    EXPECT_EQ(f.channelChoosers.size(), 4u);
    EXPECT_EQ(f.tblChannels->cellWidget(3, 1), f.channelChoosers[3]);
    f.channelChoosers[1]->setFileName("kept");
    f.setNumberOfChannels(2);
    EXPECT_EQ(f.spnNumChannels->value(), 2);
    EXPECT_EQ(rowNames(), (QStringList{"", "kept"}));
}

TEST_F(StackOpenTest, PaneRangesDimensionsAndEncoding)
{
    StackOpenExtension* e = form->extension();
    QSignalSpy memory(e, &StackOpenExtension::calculateMemory);
    e->setRanges(40, 1);
    EXPECT_EQ(e->spnLast->maximum(), 39);
    EXPECT_EQ(e->last(), 39);
    EXPECT_EQ(e->spnStep->minimum(), 1);
    EXPECT_EQ(e->zSlices(), 40);
    EXPECT_FALSE(e->spnTimeStep->isVisibleTo(e));
    EXPECT_GT(memory.count(), 0);
    e->setRanges(5000, 7);
    EXPECT_EQ(e->zSlices(), 5000); // the range collapses onto the slice count
    EXPECT_TRUE(e->spnTimeStep->isVisibleTo(e));
    EXPECT_EQ(e->spnTimeStep->maximum(), 7);

    e->setDim(0, 2.5, -1);
    EXPECT_DOUBLE_EQ(e->xDim(), 1.0);
    EXPECT_DOUBLE_EQ(e->yDim(), 2.5);
    EXPECT_DOUBLE_EQ(e->zDim(), 1.0);
    e->setDim(std::nan(""), 0.3, 0.2);
    EXPECT_DOUBLE_EQ(e->yDim(), 2999 * 0.0001); // floored by the step
    // A size that is no measurement leaves the box unknown, as the stack
    // manager shows it.
    e->clearDim();
    e->setDim(0.25, std::numeric_limits<double>::infinity(), 1e-13);
    EXPECT_DOUBLE_EQ(e->xDim(), 0.25);
    EXPECT_EQ(e->spnYDim->text(), "unknown");
    EXPECT_EQ(e->spnZDim->text(), "unknown");

    if (e->btn3D->isEnabled()) {
        QTest::mouseClick(e->btn3D, Qt::LeftButton);
        EXPECT_TRUE(e->use3Dtex());
        EXPECT_TRUE(e->chkResliceZ->isEnabled());
    }
    e->btn3DParallel->setChecked(true);
    EXPECT_FALSE(e->use3Dtex());
    EXPECT_FALSE(e->btn2D->isChecked());

    // A driver without 3-D textures: 2-D only, and the pane says why.
    ScopedRenderCapabilities none(renderCapabilities());
    const bool had = application()->caps.texture3D;
    application()->caps.texture3D = false;
    StackOpenExtension plain;
    application()->caps.texture3D = had;
    EXPECT_TRUE(plain.btn2D->isChecked());
    EXPECT_FALSE(plain.btn2D->isEnabled());
    EXPECT_FALSE(plain.btn3D->isEnabled());
    EXPECT_TRUE(plain.btn3DParallel->isEnabled());
    EXPECT_EQ(plain.spnZSlices->toolTip(), "Sorry your video card does not support 3D texture maps.");
    EXPECT_TRUE(plain.btn3DParallel->toolTip().isEmpty());
}

TEST_F(StackOpenTest, IdentifiesMultiPageTiffsAndFillsTheRows)
{
    const QString one = writeMTiff(dir, "one.tif", 24, 20, 6);
    form->channelChoosers[1]->setFileName("before");
    form->setup(one);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->wskOpen->currentIndex(), int(StackOpenForm::SingleChannelPage));
    EXPECT_EQ(rowNames(), (QStringList{one, ""})); // a channel of the stack before is no channel of this one
    EXPECT_EQ(form->extension()->last(), 5);
    EXPECT_EQ(form->lblMemory->text().left(17), "Memory required: ");
    EXPECT_NE(form->lblMemory->text(), "Memory required: Not enough info");

    const QString three = dir.filePath("three.tif");
    ASSERT_TRUE(writeStack({three}, MTIFF, 24, 20, 6, 3));
    form->setup(three);
    if (ImageFile(QStringList{three}).attributes().channels > 1) {
        EXPECT_EQ(form->wskOpen->currentIndex(), int(StackOpenForm::MultiChannelPage));
        EXPECT_EQ(form->fchMultiChannel->fileName(), three);
    }

    // Escape hides the dialog.
    QTest::keyClick(form.get(), Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(StackOpenTest, BioradSiblingsFillRowsInNameOrder)
{
    QStringList files;
    for (int i : {3, 1, 2})
        files << writeBiorad(dir, QString("cell c00%1.pic").arg(i), 16, 16, 4, i);
    form->setup(files[0]);
    EXPECT_EQ(form->tblChannels->rowCount(), 3);
    EXPECT_EQ(rowNames(), (QStringList{dir.filePath("cell c001.pic"), dir.filePath("cell c002.pic"),
                                       dir.filePath("cell c003.pic")}));
    for (int i : {4, 5, 6})
        writeBiorad(dir, QString("cell c00%1.pic").arg(i), 16, 16, 4, i);
    form->setup(files[1]);
    EXPECT_EQ(form->tblChannels->rowCount(), 2);
    EXPECT_EQ(rowNames(), (QStringList{files[1], ""}));
    EXPECT_EQ(form->spnNumChannels->value(), 2);
}

TEST_F(StackOpenTest, MemoryLabelFromHeaders)
{
    const QString big = dir.filePath("big.tif");
    ASSERT_TRUE(writeStack({big}, MTIFF, 512, 512, 100));
    form->setup(big);
    // 25 MB of samples, 25 MB of slices and the upload's work buffer, and
    // objects (the 100 slice textures the driver keeps, 2.6 KB each): the
    // rows and columns (64 MB) are left until the view turns to them.
    EXPECT_EQ(form->lblMemory->text(), "Memory required: 75.97MB");
    StackOpenExtension* e = form->extension();
    e->btn3D->setEnabled(true);
    e->btn3D->setChecked(true);
    EXPECT_EQ(form->lblMemory->text(), "Memory required: 89.72MB");
    e->chkConserveMem->setChecked(true);
    EXPECT_EQ(form->lblMemory->text(), "Memory required: 64.72MB");
    // A last slice before the first gives no figure, never a wrapped one.
    e->spnFirst->setValue(80);
    e->spnLast->setValue(10);
    EXPECT_EQ(form->lblMemory->text(), "Memory required: Not enough info");
    form->channelChoosers[0]->setFileName(dir.filePath("nothing.tif"));
    EXPECT_EQ(form->lblMemory->text(), "Memory required: Not enough info");
}

TEST_F(StackOpenTest, LsmSampleShowsTheMultiChannelPage)
{
    GELK_REQUIRE_SAMPLE("lsm/nytra_test.lsm");
    const QString lsm = testpaths::sample("lsm/nytra_test.lsm");
    form->setup(lsm);
    EXPECT_EQ(form->wskOpen->currentIndex(), int(StackOpenForm::MultiChannelPage));
    EXPECT_EQ(form->fchMultiChannel->fileName(), lsm);
    EXPECT_NE(form->lblMemory->text(), "Memory required: Not enough info");
}

TEST_F(StackOpenTest, OpenLoadsTheRowsThroughTheThread)
{
    const QString a = writeBiorad(dir, "a.pic", 32, 24, 10, 1);
    const QString b = writeBiorad(dir, "b.pic", 32, 24, 10, 2);
    form->setup(a);
    EXPECT_EQ(form->tblChannels->rowCount(), 1); // a short base name matches itself only
    form->setNumberOfChannels(3);
    form->channelChoosers[1]->setFileName(b);
    form->toggleExtension();
    EXPECT_TRUE(form->extension()->isVisible());
    EXPECT_EQ(form->btnDetails->text(), "&Details <<<");
    StackOpenExtension* e = form->extension();
    e->spnFirst->setValue(2);
    e->spnLast->setValue(7);
    e->spnStep->setValue(2);
    LoadCatcher catcher;
    openAndWait();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->tblChannels->rowCount(), 2); // the empty last row went
    EXPECT_EQ(form->spnNumChannels->value(), 2);
    ASSERT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
    VoxelArray* v = catcher.arrays[0];
    EXPECT_EQ(v->numberOfChannels(), 2);
    EXPECT_EQ(v->z(), 3); // slices 2, 4, 6
    EXPECT_EQ(v->files[0]->voxelValue(1, 1, 1, 1), (2 + 1 + 2 + 3 * 4) & 0xff);
    EXPECT_EQ(catcher.fileLists[0], (std::vector<QStringList>{{a, b}}));
    EXPECT_EQ(application()->stackPath, QDir::toNativeSeparators(dir.path()));
}

TEST_F(StackOpenTest, OlympusOpenLoadsTheOlympusFile)
{
    GELK_REQUIRE_SAMPLE("oif/Cell 1 mitoEGFP.oif");
    const QString oif = testpaths::sample("oif/Cell 1 mitoEGFP.oif");
    // The thread still holds an earlier request: Open must not load it again.
    const QString earlier = writeMTiff(dir, "earlier.tif", 8, 8, 2);
    thread.setFiles({{earlier}});
    form->setup(oif);
    EXPECT_EQ(form->wskOpen->currentIndex(), int(StackOpenForm::TiffSeriesPage));
    const ImageFile probe(QStringList{oif});
    EXPECT_EQ(form->lblChannels->text(), QString("Channels: %1").arg(probe.attributes().channels));
    EXPECT_EQ(form->lblSlices->text(), QString("Slices: %1").arg(probe.attributes().fileZ));
    LoadCatcher catcher;
    openAndWait();
    ASSERT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
    EXPECT_EQ(catcher.fileLists[0], (std::vector<QStringList>{{oif}}));
    EXPECT_EQ(catcher.arrays[0]->numberOfChannels(), probe.attributes().channels);
}

// A DeltaVision, LSM or Olympus file of several time points opens from the
// dialog with every one of them: the Olympus page's field shows the file's
// time points, the memory figure counts them all (the first with every
// slice set, the others with the slices), and Open loads each from its own
// data.
TEST_F(StackOpenTest, MicroscopeTimeSeriesOpenWithEveryTimePoint)
{
    TIFF_REQUIRE_PYTHON();
    const int T = 3, Z = 4, C = 2;
    // The figure in KB, whichever unit the label has chosen, and its
    // rounding: half a hundredth of that unit.
    struct Figure { double kb, rounding; };
    const auto memory = [this] {
        const QString text = form->lblMemory->text();
        QString figure = text.mid(text.indexOf(':') + 1).trimmed();
        const double unit = figure.endsWith("GB") ? 1024.0 * 1024.0 : figure.endsWith("MB") ? 1024.0 : 1.0;
        figure.chop(2);
        return Figure{figure.toDouble() * unit, 0.005 * unit};
    };
    const struct { const char* name; std::function<QString(int, const QString&)> write; int page; } formats[] = {
        {"DeltaVision", [&](int t, const QString& n) { return writeDeltaVisionSeries(dir, n + ".dv", t, Z, C, 2); },
         StackOpenForm::MultiChannelPage},
        {"Zeiss LSM", [&](int t, const QString& n) { return writeLsmSeries(dir, n + ".lsm", t, Z, C, t); },
         StackOpenForm::MultiChannelPage},
        {"Olympus", [&](int t, const QString& n) { return writeOifSeries(dir, n + ".oif", t, Z, C); },
         StackOpenForm::TiffSeriesPage},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        form->setup(f.write(1, QString(f.name).replace(' ', '_') + "_one"));
        const Figure one = memory();
        const QString path = f.write(T, QString(f.name).replace(' ', '_') + "_series");
        form->setup(path);
        ASSERT_EQ(form->wskOpen->currentIndex(), f.page);
        if (f.page == StackOpenForm::TiffSeriesPage) {
            EXPECT_EQ(form->lblTimePoints->text(), QString("Time Points: %1").arg(T));
        }
        EXPECT_GT(one.kb, 0.0);
        // The time points not shown have only the slices made at the load.
        const double ratio = stackBytes(8, 6, Z, true, T, C) / stackBytes(8, 6, Z, true, 1, C);
        const Figure all = memory();
        EXPECT_NEAR(all.kb, ratio * one.kb, all.rounding + ratio * one.rounding + 0.001)
            << form->lblMemory->text().toStdString();
        LoadCatcher catcher;
        VoxelArray* v = openOneQuietly(catcher);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->numberOfTimePoints(), T);
        for (int t = 0; t < T; ++t)
            expectHyperstackTimePoint(v->files[size_t(t)].get(), t, Z, C);
    }
}

TEST_F(StackOpenTest, TiffSeriesPageKeepsEveryTimeStep)
{
    std::vector<QStringList> lists;
    for (int t = 0; t < 4; ++t)
        for (int c = 0; c < 2; ++c)
            lists.push_back(writeTiffSeries(dir, QString("t%1c%2").arg(t).arg(c), 8, 8, 3, t));
    thread.setFiles(lists);
    thread.setFileType(TIFF);
    thread.setChannels(2);
    thread.setTimePoints(4);
    application()->default4DEncode = 1;
    form->extension()->setDim(0.5, 0.5, 2.0); // what an earlier file showed
    form->setupTiff("t*c*_z*.tif", 2, 8, 3, 4);
    EXPECT_EQ(form->lblPattern->text(), "<p align=\"center\">Filename pattern: t*c*_z*.tif</p>");
    // The TIFF readers give no voxel size: none is imposed.
    for (const FloatSpinBox* box : {form->extension()->spnXDim, form->extension()->spnYDim, form->extension()->spnZDim})
        EXPECT_EQ(box->text(), "unknown");
    EXPECT_EQ(form->lblChannels->text(), "Channels: <b>2</b>");
    EXPECT_EQ(form->lblTimePoints->text(), "Time points: <b>4</b>");
    EXPECT_TRUE(form->extension()->btn3D->isChecked()); // the 4-D default wins
    EXPECT_EQ(form->lblMemory->text().left(17), "Memory required: ");
    form->toggleExtension();
    form->extension()->btn2D->setChecked(true);
    form->extension()->spnTimeStep->setValue(2);
    LoadCatcher catcher;
    openAndWait();
    ASSERT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
    EXPECT_EQ(catcher.arrays[0]->numberOfTimePoints(), 2);
    EXPECT_LT(catcher.arrays[0]->attributes->dimX, 0);
    EXPECT_EQ(catcher.fileLists[0], (std::vector<QStringList>{lists[0], lists[1], lists[4], lists[5]}));
    EXPECT_EQ(catcher.events.back().total, 800);
}

TEST_F(StackOpenTest, KnownListLoadsWithoutTheDialog)
{
    const QString three = dir.filePath("three.tif");
    ASSERT_TRUE(writeStack({three}, MTIFF, 16, 16, 4, 3));
    LoadCatcher catcher;
    form->buildFileList_knownList({{three}}, 0, 0);
    EXPECT_FALSE(form->isVisible());
    while (!thread.wait(5))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(catcher.arrays.size(), 1u);
    EXPECT_EQ(catcher.arrays[0]->numberOfChannels(), ImageFile(QStringList{three}).attributes().channels);
}

// Two single-channel multi-page TIFF files in the one-file-per-channel rows
// load as the two channels of one stack; a file of two channels is refused
// by name, as the line under the rows says, and loads nothing.
TEST_F(StackOpenTest, MultiPageRowsAreTheChannelsOfOneStack)
{
    const QString a = writeMTiff(dir, "first.tif", 24, 20, 6, 0);
    const QString b = writeMTiff(dir, "second.tif", 24, 20, 6, 100);
    Prompter::Script script;
    form->setup(a);
    form->setNumberOfChannels(2);
    form->channelChoosers[1]->setFileName(b);
    {
        LoadCatcher catcher;
        openAndWait();
        for (const auto& r : script.asked())
            ADD_FAILURE() << r.caption.toStdString() << ": " << r.text.toStdString();
        ASSERT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
        VoxelArray* v = catcher.arrays[0];
        ASSERT_EQ(v->numberOfChannels(), 2);
        ASSERT_EQ(v->files.size(), 1u);
        EXPECT_EQ(v->files[0]->voxelValue(5, 4, 3, 0), (5 + 8 + 9) & 0xff);
        EXPECT_EQ(v->files[0]->voxelValue(5, 4, 3, 1), (100 + 5 + 8 + 9) & 0xff);
        EXPECT_EQ(catcher.fileLists[0], (std::vector<QStringList>{{a, b}}));
    }

    const QString pair = dir.filePath("pair.tif");
    ASSERT_TRUE(writeStack({pair}, MTIFF, 24, 20, 6, 2));
    form->setup(a);
    form->setNumberOfChannels(2);
    form->channelChoosers[1]->setFileName(pair);
    LoadCatcher catcher;
    openAndWait();
    EXPECT_TRUE(catcher.arrays.empty());
    EXPECT_TRUE(catcher.doneEvents().empty()); // refused before any load
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].text, form->lblFilesTaken->text());
    EXPECT_TRUE(script.asked()[0].text.contains("pair.tif holds 2 channels")) << script.asked()[0].text.toStdString();
}

// Channel files that cannot be one stack are refused for one reason, the
// one the line under the rows gives, whether Open is pressed or the pair
// comes back from the recent stacks: it names the file that does not fit
// and the one it is held against, and says neither cannot be read.
TEST_F(StackOpenTest, ChannelFilesThatCannotBeOneStackGiveTheLinesReason)
{
    const QString red = dir.filePath("red8.tif");
    ASSERT_TRUE(writeStack({red}, MTIFF, 24, 20, 6, 1, 8, 0));
    const struct
    {
        const char* name;
        int x, z, bits;
        const char* why;
    } cases[] = {
        {"fewer.tif", 24, 5, 8, "fewer.tif has 24 x 20 x 5 voxels of 8 bits but red8.tif has 24 x 20 x 6 voxels of 8 "
                                "bits: the files cannot be the channels of one stack"},
        {"wider.tif", 30, 6, 8, "wider.tif has 30 x 20 x 6 voxels of 8 bits but red8.tif has 24 x 20 x 6 voxels of 8 "
                                "bits: the files cannot be the channels of one stack"},
        {"green16.tif", 24, 6, 16, "green16.tif has 24 x 20 x 6 voxels of 16 bits but red8.tif has 24 x 20 x 6 voxels "
                                   "of 8 bits: the files cannot be the channels of one stack"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString other = dir.filePath(k.name);
        ASSERT_TRUE(writeStack({other}, MTIFF, k.x, 20, k.z, 1, k.bits, 50));
        form->setup(red);
        form->setNumberOfChannels(2);
        form->channelChoosers[1]->setFileName(other);
        EXPECT_EQ(form->lblFilesTaken->text(), k.why);
        {
            Prompter::Script script;
            LoadCatcher catcher;
            openAndWait();
            EXPECT_TRUE(catcher.arrays.empty());
            ASSERT_EQ(script.asked().size(), 1);
            EXPECT_EQ(script.asked()[0].caption, "File Load Error");
            EXPECT_EQ(script.asked()[0].text, k.why);
        }
        form->hide();
        Prompter::Script script;
        LoadCatcher catcher;
        form->buildFileList_knownList({{red, other}}, 2, 1);
        while (!thread.wait(5))
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_TRUE(catcher.arrays.empty());
        ASSERT_FALSE(catcher.doneEvents().empty());
        EXPECT_EQ(catcher.doneEvents().back().text, k.why);
    }
}

// A stack whose file gives no voxel size does not take the previous
// stack's: the boxes go back to unknown and nothing is imposed, unless the
// user types a size.
TEST_F(StackOpenTest, VoxelSizesAreThoseOfTheChosenFile)
{
    GELK_REQUIRE_SAMPLE("dv/toxo.dv");
    const QString dv = testpaths::sample("dv/toxo.dv");
    const QString plain = writeMTiff(dir, "plain.tif", 16, 12, 4);
    ASSERT_LT(ImageFile(QStringList{plain}).attributes().dimX, 0);
    Prompter::Script script;
    form->toggleExtension();
    StackOpenExtension* e = form->extension();

    form->setup(dv);
    EXPECT_NEAR(e->xDim(), 0.1326, 1e-4);
    EXPECT_NEAR(e->zDim(), 0.3, 1e-4);
    {
        LoadCatcher catcher;
        openAndWait();
        ASSERT_EQ(catcher.arrays.size(), 1u);
        EXPECT_NEAR(catcher.arrays[0]->attributes->dimX, 0.1326, 1e-4);
    }

    form->setup(plain);
    EXPECT_EQ(e->xDim(), 0.0);
    EXPECT_EQ(e->zDim(), 0.0);
    EXPECT_EQ(e->spnXDim->text(), "unknown");
    {
        LoadCatcher catcher;
        openAndWait();
        ASSERT_EQ(catcher.arrays.size(), 1u);
        EXPECT_LT(catcher.arrays[0]->attributes->dimX, 0);
        EXPECT_LT(catcher.arrays[0]->attributes->dimZ, 0);
    }

    // Typed sizes are imposed.
    form->setup(plain);
    e->spnXDim->setDoubleValue(0.5);
    e->spnYDim->setDoubleValue(0.5);
    e->spnZDim->setDoubleValue(2);
    LoadCatcher catcher;
    openAndWait();
    ASSERT_EQ(catcher.arrays.size(), 1u);
    EXPECT_DOUBLE_EQ(catcher.arrays[0]->attributes->dimX, 0.5);
    EXPECT_DOUBLE_EQ(catcher.arrays[0]->attributes->dimZ, 2.0);
    EXPECT_TRUE(script.asked().isEmpty());
}

// The line under the rows says how the rows' files make one stack, and the
// load does what it says: single-page TIFF files are the slices of one
// channel, multi-page files the channels.
TEST_F(StackOpenTest, TheRowsSayWhetherTheirFilesAreChannelsOrSlices)
{
    const QStringList planes = writeTiffSeries(dir, "plane", 16, 12, 3, 40);
    const QString a = writeMTiff(dir, "a.tif", 16, 12, 3, 0);
    const QString b = writeMTiff(dir, "b.tif", 16, 12, 3, 100);
    form->setup(a);
    ASSERT_EQ(form->wskOpen->currentIndex(), int(StackOpenForm::SingleChannelPage));
    form->setNumberOfChannels(1);
    EXPECT_TRUE(form->lblFilesTaken->isHidden()); // one file says nothing

    form->setNumberOfChannels(2);
    form->channelChoosers[1]->setFileName(b);
    EXPECT_EQ(form->lblFilesTaken->text(), "2 multi-page TIFF files read as the channels of one stack");
    EXPECT_FALSE(form->lblFilesTaken->isHidden());

    form->setNumberOfChannels(3);
    for (int i = 0; i < 3; ++i)
        form->channelChoosers[size_t(i)]->setFileName(planes[i]);
    EXPECT_EQ(form->lblFilesTaken->text(), "3 single-page TIFF files read as the slices of one stack");
    LoadCatcher catcher;
    VoxelArray* v = openOneQuietly(catcher);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->numberOfChannels(), 1);
    EXPECT_EQ(v->z(), 3);
}

// Single-channel time-lapse files in the rows: the line under them says
// the stack gets their time points, and Open loads every time point of both
// channels, kept or conserved (read again, in reverse order, from each
// file's own frame). Files of different time-point counts say why under the
// rows before Open, which refuses them for that reason.
TEST_F(StackOpenTest, TimeLapseFilesInTheRowsAreTheChannelsOfEveryTimePoint)
{
    TIFF_REQUIRE_PYTHON();
    const ChannelTimeLapses files(dir);
    for (const bool conserve : {false, true}) {
        SCOPED_TRACE(conserve ? "conserve memory" : "pane hidden");
        form->setup(files.green);
        ASSERT_EQ(form->wskOpen->currentIndex(), int(StackOpenForm::SingleChannelPage));
        ASSERT_EQ(form->channelChoosers.size(), 2u);
        form->channelChoosers[1]->setFileName(files.red);
        EXPECT_EQ(form->lblFilesTaken->text(),
                  "2 multi-page TIFF files read as the channels of one stack of 4 time points");
        if (conserve) {
            form->toggleExtension();
            form->extension()->chkConserveMem->setChecked(true);
        }
        LoadCatcher catcher;
        files.expectLoaded(openOneQuietly(catcher), conserve);
    }

    const QString shorter = writeHyperstack(dir, "short.tif", files.T - 1, files.Z, 1, 64);
    form->setup(files.green);
    form->channelChoosers[1]->setFileName(shorter);
    const QString why = "short.tif holds 3 time points but green.tif holds 4: the files cannot be the channels of one "
                        "stack";
    EXPECT_EQ(form->lblFilesTaken->text(), why);
    Prompter::Script script;
    LoadCatcher catcher;
    openAndWait();
    EXPECT_TRUE(catcher.arrays.empty());
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].text, why);
}

// Single-page TIFF files in the rows with the details pane shown: the
// pane's range covers every file, the memory figure counts them as slices
// of one channel, and Open loads every plane (the range was the first
// file's one slice, so only its plane was loaded).
TEST_F(StackOpenTest, SinglePageRowsAreTheSlicesThePaneAndTheLoadCount)
{
    const QStringList planes = writeTiffSeries(dir, "plane", 16, 12, 3, 40);
    const QString a = writeMTiff(dir, "a.tif", 16, 12, 3, 0);
    form->setup(a);
    form->setNumberOfChannels(3);
    form->toggleExtension();
    StackOpenExtension* e = form->extension();
    e->btn3D->setChecked(true);
    for (int i = 0; i < 3; ++i)
        form->channelChoosers[size_t(i)]->setFileName(planes[i]);
    ASSERT_EQ(form->lblFilesTaken->text(), "3 single-page TIFF files read as the slices of one stack");
    EXPECT_EQ(e->spnFirst->value(), 0);
    EXPECT_EQ(e->spnLast->value(), 2);
    // One channel of 16 x 12 x 3 bytes kept, a 16 x 16 x 4 texture, and
    // what a time point holds beside them.
    EXPECT_EQ(form->lblMemory->text(),
              QString::asprintf("Memory required: %.2fKB", stackBytes(16, 12, 3, false) / 1024.0));
    LoadCatcher catcher;
    VoxelArray* v = openOneQuietly(catcher);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->numberOfChannels(), 1);
    ASSERT_EQ(v->z(), 3);
    for (int z = 0; z < 3; ++z) {
        ImageFile plane(QStringList{planes[z]});
        ASSERT_TRUE(plane.readAll());
        EXPECT_EQ(std::memcmp(v->files.front()->stack() + z * 16 * 12, plane.stack(), 16 * 12), 0) << "slice " << z;
    }
}

// A hyperstack opened from the dialog has every time point of its file (the
// memory figure counts them); a time series of such files is refused
// before anything loads, saying why.
TEST_F(StackOpenTest, HyperstackOpensWithItsTimePointsButNotAsOneOfASeries)
{
    TIFF_REQUIRE_PYTHON();
    const QString h = writeHyperstack(dir, "h_01.tif", 2, 10, 1);
    form->setup(h);
    ASSERT_EQ(form->wskOpen->currentIndex(), int(StackOpenForm::SingleChannelPage));
    // Two time points, each 8 x 6 x 10 bytes kept plus padded slice sets
    // (three for the time point shown, the slices for the other) and what a
    // time point holds beside them.
    EXPECT_EQ(form->lblMemory->text(),
              QString::asprintf("Memory required: %.2fKB", stackBytes(8, 6, 10, true, 2) / 1024.0));
    {
        LoadCatcher catcher;
        VoxelArray* v = openOneQuietly(catcher);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->numberOfTimePoints(), 2);
        for (int t = 0; t < 2; ++t)
            expectHyperstackTimePoint(v->files[size_t(t)].get(), t, 10, 1);
    }

    writeHyperstack(dir, "h_02.tif", 2, 10, 1);
    form->setup(h);
    form->setNumberOfChannels(1);
    form->chkTimeSeries->setChecked(true);
    form->channelChoosers[0]->setFileName(dir.filePath("h_0?.tif"));
    Prompter::Script script;
    LoadCatcher catcher;
    QTest::mouseClick(form->btnOpen, Qt::LeftButton);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_EQ(script.asked()[0].caption, QString("File Load Error"));
    EXPECT_EQ(script.asked()[0].text, QString("h_01.tif holds 2 time points, but it is given as one time point of a "
                                              "series of 2 files: open it alone to load its time points.  Aborting!"));
    EXPECT_TRUE(catcher.arrays.empty());
}
