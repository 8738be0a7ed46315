// The snapshot dialog in the running program: the application started as
// the program starts it, stacks loaded through its loading thread, real
// captures drawn off-screen or grabbed from the view, and the files checked
// by independent tools (tiffinfo, tifffile, identify). Boxes and the
// printer set-up are answered by the prompter.
#include "app/gelkapp.h"
#include "app/floatspinbox.h"
#include "app/prompter.h"
#include "imagefile/imagefile.h"
#include "render/gl/pbuffer.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/lostcausethread.h"
#include "render/volume/texelwalker.h"
#include "render/volume/voxelarray.h"
#include "tests/imagefile/tifftools.h"
#include "threads/filethread.h"
#include "tests/render/glcontext.h"
#include "ui/filechooser.h"
#include "ui/main/embeddedimages.h"
#include "ui/main/stackopenform.h"
#include "ui/movie/snapshotform.h"
#include "ui/movie/snapshotsettings.h"
#include "tests/support/allocationfailure.h"
#include "tests/support/startedapp.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>
#include <GL/gl.h>
#include <GL/glext.h>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// A stack written as a multi-page TIFF: channel 0 bright (220) in the rows
// of the upper half and dimmer (120) in the lower left quarter, channel 1
// (when there) bright (180) in the left half.
QString writeStack(const QString& path, int x, int y, int z, int channels)
{
    ImageFile stack(x, y, z, channels, 8);
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i)
                for (int c = 0; c < channels; ++c)
                    *stack.byteVoxel(i, j, k, c) = quint8(c == 0 ? (j < y / 2 ? 220 : (i < x / 4 ? 120 : 0)) : (i < x / 2 ? 180 : 0));
    return stack.write({path}, MTIFF, 8, true) ? path : QString();
}

double meanBrightness(const QImage& image, const QRect& area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += qRed(p) + qGreen(p) + qBlue(p);
        }
    return sum / (3.0 * area.width() * area.height());
}

class SnapShotFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->snapShotForm, nullptr);
        ASSERT_NE(app->currentView, nullptr);
        ASSERT_TRUE(dir.isValid());
        savedCwd = QDir::currentPath();
        QDir::setCurrent(dir.path());
        app->usePbuffers = 1;
        form = app->snapShotForm;
        app->createSnapShotForm(true);
        ASSERT_TRUE(app->pbuffersUsable());
        ASSERT_TRUE(form->grpDimensions->isEnabled());
        form->snapShotChooser->setFileName(QString());
        form->cboFormat->setCurrentIndex(SnapTiff);
        form->formatChanged(SnapTiff);
        form->cboScenario->setCurrentIndex(SnapSingle);
        form->changeScenario(SnapSingle);
    }
    void TearDown() override
    {
        QDir::setCurrent(savedCwd);
        app->closeAll();
        app->createSnapShotForm(false);
        app->grabbedImage = QImage();
    }

    // Loads the file through the stack-open dialog and the loading thread.
    void load(const QString& path)
    {
        ASSERT_FALSE(path.isEmpty());
        Prompter::Script script;
        app->stackForm->setup(path);
        QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
        testsupport::waitUntil([this] { return !app->fileThread->isRunning() && app->currentIndex() >= 0; });
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        ASSERT_GE(app->currentIndex(), 0) << "the stack did not load";
        form->configureGrid();
    }
    void snap() { QTest::mouseClick(form->btnTakeSnapShot, Qt::LeftButton); }
    void setFormat(int format)
    {
        form->cboFormat->setCurrentIndex(format);
        form->formatChanged(format);
    }
    // A PNG snapshot to the name, the box set to PNG after it (which makes
    // its extension .png); the image read back.
    QImage snapPng(const QString& name)
    {
        form->snapShotChooser->setFileName(name);
        setFormat(SnapPng);
        snap();
        return QImage(dir.filePath(snapshotsettings::fixFileName(name, SnapPng)));
    }

    GelkApplication* app = nullptr;
    SnapShotForm* form = nullptr;
    QTemporaryDir dir;
    QString savedCwd;
};

} // namespace

TEST(SnapShotFormControls, FreshDialogShowsItsDefaults)
{
    SnapShotForm f(nullptr);
    EXPECT_EQ(f.objectName(), "SnapShotForm");
    EXPECT_EQ(f.windowTitle(), "SnapShot");
    auto items = [](QComboBox* c) {
        QStringList l;
        for (int i = 0; i < c->count(); ++i)
            l << c->itemText(i);
        return l;
    };
    struct ComboCase
    {
        const char* name;
        QStringList items;
        const char* current;
    } combos[] = {{"cboFormat", {"PNG", "Raw", "Tiff", "To Printer"}, "Tiff"},
                  {"cboWidthUnits", {"inches", "pixels"}, "pixels"},
                  {"cboHeightUnits", {"inches", "pixels"}, "pixels"},
                  {"cboResUnit", {"cm", "inches"}, "inches"},
                  {"cboScenario", {"Single Image", "Channel Separate", "Orthographic", "Stereo"}, "Single Image"}};
    for (const ComboCase& c : combos) {
        auto* box = f.findChild<QComboBox*>(c.name);
        ASSERT_NE(box, nullptr) << c.name;
        EXPECT_EQ(items(box), c.items) << c.name;
        EXPECT_EQ(box->currentText(), c.current) << c.name;
    }
    for (const char* name : {"windowWidth", "windowHeight"}) {
        auto* box = f.findChild<FloatSpinBox*>(name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->doubleValue(), 1.0);
        EXPECT_EQ(box->doubleMinValue(), 1.0);
        EXPECT_EQ(box->doubleMaxValue(), 10000.0);
        EXPECT_EQ(box->doubleLineStep(), 1.0);
    }
    struct SpinCase
    {
        const char* name;
        int min, value;
    } spins[] = {{"spnResUnits", 1, 72}, {"spnGridWidth", 1, 1}, {"spnGridHeight", 1, 1}, {"spnEyeAngle", 5, 7}};
    for (const SpinCase& s : spins) {
        auto* box = f.findChild<QSpinBox*>(s.name);
        ASSERT_NE(box, nullptr) << s.name;
        EXPECT_EQ(box->minimum(), s.min) << s.name;
        EXPECT_EQ(box->value(), s.value) << s.name;
    }
    EXPECT_EQ(f.spnResUnits->maximum(), 2400);
    EXPECT_EQ(f.spnEyeAngle->maximum(), 50);
    auto* chooser = f.findChild<FileChooser*>("snapShotChooser");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->mode(), 1);
    EXPECT_EQ(chooser->fileName(), "");
    EXPECT_EQ(chooser->property("filter").toString(), "Tiff (*.tif);; All Files (*)");
    EXPECT_EQ(f.findChild<QGroupBox*>("grpDimensions")->title(), "Output Settings");
    EXPECT_EQ(f.findChild<QCheckBox*>("chkWatermark")->text(), "Show Watermark");
    EXPECT_FALSE(f.chkWatermark->isChecked());
    EXPECT_TRUE(f.findChild<QCheckBox*>("chkTop")->isChecked());
    EXPECT_TRUE(f.findChild<QCheckBox*>("chkRight")->isChecked());
    EXPECT_FALSE(f.findChild<QCheckBox*>("chkLeft")->isChecked());
    EXPECT_FALSE(f.findChild<QCheckBox*>("chkBottom")->isChecked());
    EXPECT_TRUE(f.findChild<QRadioButton*>("rdoRight")->isChecked());
    EXPECT_EQ(f.findChild<QLabel*>("textLabel1_2")->text(), "Dominant Eye");
    EXPECT_EQ(f.findChild<QLabel*>("textLabel2_3")->text(), "Angle");
    EXPECT_EQ(f.findChild<QLabel*>("textLabel1_5")->size(), QSize(30, 30));
    auto* table = f.findChild<QTableWidget*>("tblLayout");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->cellWidget(0, 0), nullptr);
    auto* button = f.findChild<QToolButton*>("btnTakeSnapShot");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), "Take a snapshot of the current image.");
    // The camera of the program's embedded images, pixel for pixel.
    const QImage camera = findEmbeddedImage("camera.png");
    ASSERT_FALSE(camera.isNull());
    EXPECT_EQ(button->icon().pixmap(camera.size()).toImage().convertToFormat(QImage::Format_ARGB32),
              camera.convertToFormat(QImage::Format_ARGB32));
    auto* stack = f.findChild<QStackedWidget*>("stkSnap");
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->isHidden());
    // The scenario pages.
    struct PageCase
    {
        int scenario;
        const char* page;
    } pages[] = {{SnapChannels, "ChannelPage"}, {SnapOrthographic, "OrthographicPage"}, {SnapStereo, "wStereo"}};
    for (const PageCase& p : pages) {
        f.changeScenario(p.scenario);
        EXPECT_FALSE(stack->isHidden());
        EXPECT_EQ(stack->currentWidget()->objectName(), p.page);
    }
    f.changeScenario(SnapSingle);
    EXPECT_TRUE(stack->isHidden());
    // "To Printer" disables the file and size controls, any other format
    // enables them (within the output group).
    f.cboFormat->setCurrentIndex(SnapPrinter);
    f.formatChanged(SnapPrinter);
    EXPECT_FALSE(f.snapShotChooser->isEnabledTo(f.grpDimensions));
    EXPECT_FALSE(f.windowWidth->isEnabledTo(f.grpDimensions));
    EXPECT_FALSE(f.cboResUnit->isEnabledTo(f.grpDimensions));
    EXPECT_TRUE(f.chkWatermark->isEnabledTo(f.grpDimensions));
    EXPECT_TRUE(f.cboFormat->isEnabledTo(f.grpDimensions));
    EXPECT_EQ(f.getWindowWidth(), 2048);
    EXPECT_EQ(f.getWindowHeight(), 2048);
    f.formatChanged(SnapRaw);
    EXPECT_TRUE(f.snapShotChooser->isEnabledTo(f.grpDimensions));
    EXPECT_TRUE(f.lblRes->isEnabledTo(f.grpDimensions));
}

TEST(SnapShotFormControls, WithoutOffscreenFramesTheOutputGroupIsOff)
{
    GelkApplication* app = application();
    const int saved = app->usePbuffers;
    app->usePbuffers = 0;
    SnapShotForm f(nullptr);
    EXPECT_FALSE(f.grpDimensions->isEnabled());
    EXPECT_EQ(f.grpDimensions->toolTip(), "Sorry you're video card does not support Pbuffers.\n  So the image will be "
                                          "whatever is on screen.\n  Do not overlap the main window when saving!");
    app->usePbuffers = 1;
    if (app->pbuffersUsable()) {
        f.show(); // the setting is read after the dialog is made: known at its showing
        EXPECT_TRUE(f.grpDimensions->isEnabled());
        EXPECT_TRUE(f.grpDimensions->toolTip().isEmpty());
        f.hide();
    }
    app->usePbuffers = saved;
}

TEST_F(SnapShotFormTest, WithoutAStackNothingHappens)
{
    Prompter::Script script;
    snap();
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(script.asked().isEmpty());
    EXPECT_EQ(form->snapShotChooser->fileName(), "");
}

TEST_F(SnapShotFormTest, DefaultSnapshotIsATiffAtTheOutputSize)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    QDir(dir.path()).remove("cells.tif");
    const int W = form->getWindowWidth(), H = form->getWindowHeight();
    EXPECT_EQ(W, app->currentView->width());
    EXPECT_EQ(H, app->currentView->height());
    snap();
    const QString file = dir.filePath("gelk0000.tif");
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(form->snapShotChooser->fileName(), "gelk0001.tif");
    EXPECT_EQ(form->pbuffer, nullptr);
    EXPECT_TRUE(app->grabbedImage.isNull());
    tifftools::expectTiffinfoClean(file);
    if (tifftools::havePythonTiff()) {
        const QString out = tifftools::python("a = tifffile.imread(sys.argv[1]); print(a.dtype, a.shape[0], a.shape[1])", {file});
        EXPECT_EQ(out, QString("uint8 %1 %2").arg(H).arg(W));
    }
}

TEST_F(SnapShotFormTest, OffscreenCaptureHasItsSizeAndTheViewsOrientation)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    // The view's own frame: which half shows the bright rows.
    app->usePbuffers = 0;
    ASSERT_TRUE(app->captureFrame(nullptr, "Could not allocate memory for buffer", testsupport::HangGuardMs));
    const QImage view = app->grabbedImage;
    app->grabbedImage = QImage();
    app->usePbuffers = 1;
    const int vh = view.height();
    const bool viewTopBright = meanBrightness(view, QRect(0, 0, view.width(), vh / 2)) >
                               meanBrightness(view, QRect(0, vh / 2, view.width(), vh - vh / 2));

    form->WindowDimensionsChanged(100, 50);
    const QImage shot = snapPng("small.png");
    ASSERT_EQ(shot.size(), QSize(100, 50));
    const double top = meanBrightness(shot, QRect(0, 0, 100, 25));
    const double bottom = meanBrightness(shot, QRect(0, 25, 100, 25));
    EXPECT_GT(std::abs(top - bottom), 20.0) << top << " " << bottom;
    EXPECT_EQ(top > bottom, viewTopBright);
}

// The bright part of a capture: the rectangle of pixels brighter than `above`.
QRect brightArea(const QImage& image, int above = 60)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > above)
                area |= QRect(x, y, 1, 1);
    return area;
}

// A one-channel 8-bit stack of size x * y * z, every sample `value`, written
// to path as a multi-page TIFF.
bool writeUniformStack(const QString& path, int x, int y, int z, int value)
{
    ImageFile stack(x, y, z, 1, 8);
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i)
                *stack.byteVoxel(i, j, k, 0) = quint8(value);
    return stack.write({path}, MTIFF, 8, true);
}

// A square stack seen straight on is a square in every snapshot, whatever
// the snapshot's shape, centred as the view centres it.
TEST_F(SnapShotFormTest, OutputOfAnotherShapeKeepsTheViewsAspect)
{
    const QString path = dir.filePath("square.tif");
    ASSERT_TRUE(writeUniformStack(path, 64, 64, 8, 255));
    load(path);
    const struct
    {
        int width, height;
    } sizes[] = {{1024, 768}, {300, 400}, {256, 256}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        form->WindowDimensionsChanged(size.width, size.height);
        const QImage shot = snapPng(QString("aspect%1.png").arg(size.width));
        ASSERT_EQ(shot.size(), QSize(size.width, size.height));
        const QRect box = brightArea(shot);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_NEAR(double(box.width()) / box.height(), 1.0, 0.03) << box.width() << " x " << box.height();
        EXPECT_NEAR(box.center().x(), size.width / 2.0, 2.0);
        EXPECT_NEAR(box.center().y(), size.height / 2.0, 2.0);
    }
}

TEST_F(SnapShotFormTest, PngRawAndTheirNames)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    form->WindowDimensionsChanged(640, 480);
    // PNG chosen for a .tif name: written as .png, the next name numbered.
    const QImage png = snapPng("shot.tif");
    EXPECT_EQ(form->snapShotChooser->fileName(), "shot0000.png");
    ASSERT_EQ(png.size(), QSize(640, 480));
    EXPECT_EQ(png.dotsPerMeterX(), 2835);
    if (!QStandardPaths::findExecutable("identify").isEmpty()) {
        const tifftools::Result id = tifftools::run("identify", {dir.filePath("shot.png")});
        EXPECT_EQ(id.exitCode, 0);
        EXPECT_TRUE(id.out.contains("PNG 640x480")) << qPrintable(id.out + id.err);
    }

    setFormat(SnapRaw);
    form->snapShotChooser->setFileName("frame");
    snap();
    const QByteArray raw = tifftools::readBytes(dir.filePath("frame.raw"));
    ASSERT_EQ(raw.size(), 921600);
    const QRgb corner = png.pixel(0, 0);
    EXPECT_EQ(quint8(raw[0]), qRed(corner));
    EXPECT_EQ(quint8(raw[1]), qGreen(corner));
    EXPECT_EQ(quint8(raw[2]), qBlue(corner));
    const int mid = 3 * (240 * 640 + 320);
    EXPECT_EQ(quint8(raw[mid]), qRed(png.pixel(320, 240)));
    EXPECT_EQ(form->snapShotChooser->fileName(), "frame0000.raw");

    // Resolution 100 per centimetre: 254 dots per inch.
    form->cboResUnit->setCurrentIndex(0);
    form->resUnitsChanged(0);
    form->spnResUnits->setValue(100);
    EXPECT_EQ(form->cboWidthUnits->itemText(0), "cm");
    form->WindowDimensionsChanged(64, 32);
    const QImage fine = snapPng("fine.png");
    EXPECT_EQ(fine.dotsPerMeterX(), 10000);
    form->cboResUnit->setCurrentIndex(1);
    form->resUnitsChanged(1);
    form->spnResUnits->setValue(72);
}

// The file written is the one the user named: an extension of another
// format (in any letter case) sets the box, one no snapshot is written as is
// asked about first, other names get the box's extension; a change of the box shows the name it
// writes at once.
TEST_F(SnapShotFormTest, TheFileWrittenIsTheOneNamed)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    QDir(dir.path()).remove("cells.tif");
    form->WindowDimensionsChanged(48, 32);
    const QByteArray png("\x89PNG"), tiff("II*"), none;
    const struct
    {
        int box;
        const char* name;
        int answer; // to the "Unknown file type" question; -1: none asked
        const char* written;
        int boxAfter;
        QByteArray magic;
    } cases[] = {
        {SnapTiff, "x.png", -1, "x.png", SnapPng, png},
        {SnapPng, "y.tif", -1, "y.tif", SnapTiff, tiff},
        {SnapTiff, "r.raw", -1, "r.raw", SnapRaw, none},
        {SnapPng, "w", -1, "w.png", SnapPng, png},
        {SnapTiff, "x.PNG", -1, "x.PNG", SnapPng, png},
        {SnapPng, "y.TIF", -1, "y.TIF", SnapTiff, tiff},
        {SnapPng, "y.tiff", -1, "y.tiff", SnapTiff, tiff},
        {SnapRaw, "y.TIFF", -1, "y.TIFF", SnapTiff, tiff},
        {SnapTiff, "t.tiff", -1, "t.tiff", SnapTiff, tiff},
        {SnapPng, "", -1, "gelk0000.png", SnapPng, png},
        {SnapRaw, "z.jpg", 1, "", SnapRaw, none},
        {SnapTiff, "z.jpg", 0, "z.tif", SnapTiff, tiff},
        {SnapRaw, "z.jpeg", 1, "", SnapRaw, none},
        {SnapPng, "z.JPEG", 0, "z.png", SnapPng, png},
    };
    for (const auto& c : cases) {
        setFormat(c.box);
        form->snapShotChooser->setFileName(c.name);
        Prompter::Script script;
        if (c.answer >= 0)
            script.queue(Prompter::Answer::choose(c.answer));
        snap();
        EXPECT_EQ(script.captions(), c.answer >= 0 ? QStringList{"Unknown file type"} : QStringList()) << c.name;
        EXPECT_EQ(form->cboFormat->currentIndex(), c.boxAfter) << c.name;
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        if (*c.written == 0) {
            EXPECT_TRUE(files.isEmpty()) << c.name << ": " << qPrintable(files.join(", "));
            EXPECT_EQ(form->snapShotChooser->fileName(), c.name);
            continue;
        }
        EXPECT_EQ(files, QStringList{c.written}) << c.name;
        EXPECT_TRUE(tifftools::readBytes(dir.filePath(c.written)).startsWith(c.magic)) << c.name;
        if (c.magic == tiff && !QStandardPaths::findExecutable("tiffinfo").isEmpty()) {
            const tifftools::Result info = tifftools::run("tiffinfo", {dir.filePath(c.written)});
            EXPECT_EQ(info.exitCode, 0) << c.name;
            EXPECT_TRUE(info.out.contains("Image Width: 48 Image Length: 32")) << qPrintable(info.out + info.err);
        }
        QDir(dir.path()).remove(c.written);
    }
    // A change of the box renames at once what a snapshot would write.
    form->snapShotChooser->setFileName("v.tif");
    setFormat(SnapPng);
    EXPECT_EQ(form->snapShotChooser->fileName(), "v.png");
    form->snapShotChooser->setFileName("u.tiff");
    setFormat(SnapTiff);
    EXPECT_EQ(form->snapShotChooser->fileName(), "u.tiff");
    setFormat(SnapRaw);
    EXPECT_EQ(form->snapShotChooser->fileName(), "u.raw");
    form->snapShotChooser->setFileName("v.png");
    setFormat(SnapPrinter);
    EXPECT_EQ(form->snapShotChooser->fileName(), "v.png");
}

// A view whose slices cannot be made (no memory for the columns of a
// turned view) is no snapshot: nothing is written, the box says why and the
// name stays; with the memory back the snapshot shows the stack.
TEST_F(SnapShotFormTest, AFrameThatCannotBeDrawnIsNotWritten)
{
    const qint64 deferBytes = VoxelArray::deferBytes();
    VoxelArray::setDeferBytes(0); // the columns are made when first drawn
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    VoxelArray::setDeferBytes(deferBytes);
    QDir(dir.path()).remove("cells.tif");
    ASSERT_FALSE(app->currentArray()->sliceSetMade(0, 1));
    app->currentView->changeVoxelRotation(0, 120, 0);
    form->WindowDimensionsChanged(64, 48);
    setFormat(SnapPng);
    for (int scenario : {SnapSingle, SnapStereo}) {
        form->cboScenario->setCurrentIndex(scenario);
        form->snapShotChooser->setFileName("side.png");
        Prompter::Script script;
        setEncodeBufferLimit(16);
        snap();
        setEncodeBufferLimit(0);
        QStringList why;
        for (const Prompter::Request& r : script.asked())
            if (r.caption == "Cannot write to file")
                why << r.text;
        ASSERT_EQ(why.size(), 1) << scenario << ": " << qPrintable(script.captions().join(", "));
        EXPECT_TRUE(why[0].contains("The columns of ")) << qPrintable(why[0]);
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty()) << scenario;
        EXPECT_EQ(form->snapShotChooser->fileName(), "side.png");
        EXPECT_TRUE(app->grabbedImage.isNull());
    }
    form->cboScenario->setCurrentIndex(SnapSingle);
    Prompter::Script script;
    snap();
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    const QImage side(dir.filePath("side.png"));
    ASSERT_FALSE(side.isNull());
    EXPECT_GT(testsupport::drawnWidth(side), 0) << "the snapshot shows the stack";
}

// A frame that finds no memory to be read back into is no snapshot: the box
// gives the cause with the frame's size, nothing is written and the name
// stays; with the memory back the same snapshot is written.
TEST_F(SnapShotFormTest, AFrameWithoutMemorySaysWhy)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    QDir(dir.path()).remove("cells.tif");
    form->WindowDimensionsChanged(1000, 800);
    setFormat(SnapPng);
    form->snapShotChooser->setFileName("big.png");
    {
        Prompter::Script script;
        // The read-back block of 1000 x 800 pixels is 3.1 MB.
        testsupport::LargeAllocationsFail fail(3u << 20);
        snap();
        ASSERT_GT(fail.refused(), 0) << "no allocation of the frame was refused";
        QStringList why;
        for (const Prompter::Request& r : script.asked())
            if (r.caption == "Cannot write to file")
                why << r.text;
        ASSERT_EQ(why.size(), 1) << qPrintable(script.captions().join(", "));
        EXPECT_TRUE(why[0].contains("Could not allocate memory for buffer")) << qPrintable(why[0]);
        EXPECT_TRUE(why[0].contains("1000 x 800 pixels")) << qPrintable(why[0]);
        EXPECT_FALSE(why[0].contains("No image was captured")) << qPrintable(why[0]);
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(form->snapShotChooser->fileName(), "big.png");
    Prompter::Script script;
    snap();
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    EXPECT_EQ(QImage(dir.filePath("big.png")).size(), QSize(1000, 800));
}

TEST_F(SnapShotFormTest, ExistingFilesAreAskedAboutAndKeptUntilReplaced)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    form->WindowDimensionsChanged(64, 64);
    const QString file = dir.filePath("old.tif");
    ASSERT_TRUE(tifftools::writeBytes(file, "old"));
    // "No", then Escape: nothing written, the name stays.
    for (int answer : {1, -1}) {
        Prompter::Script script;
        if (answer >= 0)
            script.queue(Prompter::Answer::choose(answer));
        form->snapShotChooser->setFileName("old.tif");
        snap();
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, "File Exists");
        EXPECT_EQ(script.asked()[0].text, "The file old.tif already exists. Overwrite?");
        EXPECT_EQ(script.asked()[0].buttons, (QStringList{"Yes", "No"}));
        EXPECT_EQ(tifftools::readBytes(file), QByteArray("old"));
        EXPECT_EQ(form->snapShotChooser->fileName(), "old.tif");
    }
    // "Yes": replaced by the snapshot.
    Prompter::Script script;
    script.queue(Prompter::Answer::choose(0));
    snap();
    EXPECT_EQ(tifftools::readBytes(file).left(2), QByteArray("II"));
    EXPECT_EQ(form->snapShotChooser->fileName(), "old0000.tif");

    // Chosen through "...": asked about once, when the snapshot is taken.
    {
        Prompter::Script chosen;
        ASSERT_TRUE(tifftools::writeBytes(file, "old"));
        chosen.queue(Prompter::Answer::file(file));
        chosen.queue(Prompter::Answer::choose(0));
        QTest::mouseClick(form->snapShotChooser->button(), Qt::LeftButton);
        snap();
        ASSERT_EQ(chosen.asked().size(), 2);
        EXPECT_EQ(chosen.asked()[0].kind, Prompter::SaveFile);
        EXPECT_FALSE(chosen.asked()[0].confirmsOverwrite) << "the save dialog asks about overwriting too";
        EXPECT_EQ(chosen.asked()[1].caption, "File Exists");
        EXPECT_EQ(tifftools::readBytes(file).left(2), QByteArray("II"));
    }
}

TEST_F(SnapShotFormTest, PrinterIsNotAskedAboutFilesAndNumbersTheName)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    ASSERT_TRUE(tifftools::writeBytes(dir.filePath("gelk0003"), "keep"));
    setFormat(SnapPrinter);
    form->snapShotChooser->setFileName("gelk0003.tif");
    Prompter::Script script;
    const QString pdf = dir.filePath("printed.pdf");
    script.queue(Prompter::Answer::file(pdf));
    snap();
    ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_EQ(script.asked()[0].kind, Prompter::PrinterSetup);
    EXPECT_EQ(tifftools::readBytes(dir.filePath("gelk0003")), QByteArray("keep"));
    EXPECT_EQ(form->snapShotChooser->fileName(), "gelk0004");
    EXPECT_EQ(tifftools::readBytes(pdf).left(5), QByteArray("%PDF-"));
    // Cancelled: nothing printed, the name stays.
    script.clear();
    snap();
    EXPECT_EQ(form->snapShotChooser->fileName(), "gelk0004");
    EXPECT_TRUE(app->grabbedImage.isNull());
}

TEST_F(SnapShotFormTest, UnwritableFolderIsReportedAndKeepsTheName)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    form->WindowDimensionsChanged(32, 32);
    // A file stands where the folder should be: no user can write there.
    ASSERT_TRUE(tifftools::writeBytes(dir.filePath("locked"), "a file"));
    Prompter::Script script;
    form->snapShotChooser->setFileName("locked/shot.tif");
    snap();
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "Cannot write to file");
    EXPECT_TRUE(script.asked()[0].text.contains("locked/shot.tif")) << qPrintable(script.asked()[0].text);
    EXPECT_EQ(form->snapShotChooser->fileName(), "locked/shot.tif");
    EXPECT_TRUE(app->grabbedImage.isNull());
}

TEST_F(SnapShotFormTest, BufferStateFollowsTheRenderPath)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    GelkWidget* view = app->currentView;
    view->stopRendering();
    const RenderMode mode = view->renderMode;
    struct Case
    {
        RenderMode mode;
        bool program;
    } cases[] = {{RenderArbFragment, true}, {RenderPalettedTextures, false}};
    for (const Case& c : cases) {
        view->renderMode = c.mode; // the paletted path forced: this driver has none
        gltest::MessageCatcher catcher;
        std::unique_ptr<PBuffer> buffer(app->makePbuffer(40, 30));
        ASSERT_NE(buffer, nullptr);
        EXPECT_TRUE(catcher.contains("Buffer setup"));
        EXPECT_TRUE(catcher.contains(QString("pbuffer %1d texmaps").arg(view->textureTarget == GL_TEXTURE_3D ? 3 : 2)));
        EXPECT_EQ(buffer->fragmentProgramId != 0, c.program) << c.mode;
        buffer->Activate(nullptr);
        while (glGetError() != GL_NO_ERROR) {
        }
        EXPECT_EQ(bool(glIsEnabled(GL_FRAGMENT_PROGRAM_ARB)), c.program);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        EXPECT_TRUE(glIsEnabled(GL_ALPHA_TEST));
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
        if (c.program) {
            GLint read = 0, draw = 0;
            glGetIntegerv(GL_READ_BUFFER, &read);
            glGetIntegerv(GL_DRAW_BUFFER, &draw);
            EXPECT_EQ(GLenum(read), PBuffer::colorAttachment());
            EXPECT_EQ(GLenum(draw), PBuffer::colorAttachment());
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        buffer->Deactivate();
    }
    view->renderMode = mode;
}

TEST_F(SnapShotFormTest, LengthUnitsRoundDown)
{
    form->WindowDimensionsChanged(512, 300);
    form->cboWidthUnits->setCurrentIndex(0);
    form->widthUnitsChanged(0);
    EXPECT_NEAR(form->windowWidth->doubleValue(), 7.11, 1e-9);
    EXPECT_EQ(form->getWindowWidth(), 511);
    form->cboWidthUnits->setCurrentIndex(1);
    form->widthUnitsChanged(1);
    EXPECT_EQ(form->windowWidth->doubleValue(), 512.0);
    EXPECT_EQ(form->getWindowWidth(), 512);
    EXPECT_EQ(form->windowWidth->doubleLineStep(), 1.0);
}

TEST_F(SnapShotFormTest, SizeTheDriverRefusesFallsBackToTheView)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    // 10000 inches at 2400 per inch.
    form->spnResUnits->setValue(2400);
    for (QComboBox* c : {form->cboWidthUnits, form->cboHeightUnits})
        c->setCurrentIndex(0);
    form->widthUnitsChanged(0);
    form->heightUnitsChanged(0);
    form->windowWidth->setDoubleValue(10000);
    form->windowHeight->setDoubleValue(10000);
    EXPECT_EQ(form->getWindowWidth(), 24000000);
    gltest::MessageCatcher catcher;
    const QImage shot = snapPng("huge.png");
    EXPECT_TRUE(catcher.contains("Massively screwed"));
    EXPECT_EQ(shot.size(), app->currentView->size());
    for (QComboBox* c : {form->cboWidthUnits, form->cboHeightUnits})
        c->setCurrentIndex(1);
    form->widthUnitsChanged(1);
    form->heightUnitsChanged(1);
    form->spnResUnits->setValue(72);
}

TEST_F(SnapShotFormTest, SmallOutputsDrawTheWatermarkWithoutFontWarnings)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    form->chkWatermark->setChecked(true);
    form->WindowDimensionsChanged(300, 200);
    gltest::MessageCatcher catcher;
    const QImage shot = snapPng("marked.png");
    EXPECT_EQ(shot.size(), QSize(300, 200));
    for (const QString& line : catcher.lines())
        EXPECT_FALSE(line.contains("QFont::setPointSize")) << qPrintable(line);
    EXPECT_EQ(double(app->currentView->renderThread->fontScale), 1.0);
    form->chkWatermark->setChecked(false);
}

// The watermark and the time label stand at the bottom of every frame,
// whatever its size: the watermark centred with its baseline 5 pixels up
// (more for a large font),
// the time label at the right with its baseline 10 pixels up and whole.
// A black stack on a black background: only the text is lit.
TEST_F(SnapShotFormTest, WatermarkAndTimeLabelSitInEveryFrameSize)
{
    const QString path = dir.filePath("dark.tif");
    ASSERT_TRUE(writeUniformStack(path, 32, 32, 4, 0));
    load(path);
    const QString savedText = app->watermarkText;
    app->watermarkText = QStringLiteral("GELK TEST");
    GLThread* thread = app->currentView->renderThread;
    const QSize view = app->currentView->size();
    const QSize sizes[] = {{1024, 768}, {320, 240}, {640, 480}, view, {300, 600}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const int W = size.width(), H = size.height();
        form->WindowDimensionsChanged(W, H);

        form->chkWatermark->setChecked(true);
        const QImage marked = snapPng(QString("mark%1x%2.png").arg(W).arg(H));
        form->chkWatermark->setChecked(false);
        ASSERT_EQ(marked.size(), size);
        const QRect mark = brightArea(marked, 100);
        ASSERT_FALSE(mark.isEmpty()) << "no watermark";
        // Capitals sit on the baseline, H - 5, or higher by as much as a
        // large font reaches further below its line.
        EXPECT_GE(mark.bottom(), H - 12) << mark.bottom();
        EXPECT_LE(mark.bottom(), H - 5) << mark.bottom();
        // It starts where the seven-pixels-a-character rule centres it.
        const int left = W / 2 - (7 * 9) / 2;
        EXPECT_NEAR(mark.left(), left, 4);
        EXPECT_GT(mark.width(), 40);

        thread->showTimeLabel = true;
        const QImage timed = snapPng(QString("time%1x%2.png").arg(W).arg(H));
        thread->showTimeLabel = false;
        ASSERT_EQ(timed.size(), size);
        const QRect label = brightArea(timed, 100);
        ASSERT_FALSE(label.isEmpty()) << "no time label";
        EXPECT_GE(label.bottom(), H - 13) << label.bottom();
        EXPECT_LE(label.bottom(), H - 10) << label.bottom();
        // "00:00:00" whole: it ends inside the frame, near its right edge.
        EXPECT_LT(label.right(), W - 1) << "the label runs into the right edge";
        EXPECT_GT(label.right(), W - 30);
        EXPECT_GT(label.width(), 60);
    }
    app->watermarkText = savedText;
}

// A long watermark with the time label shown, drawn into snapshots of
// several shapes: the watermark stays inside the frame and clear of the
// label. The watermark's pixels are those lit with both drawn and dark
// with the label alone.
TEST_F(SnapShotFormTest, LongWatermarkStaysInsideTheFrameAndClearOfTheTimeLabel)
{
    const QString path = dir.filePath("dark.tif");
    ASSERT_TRUE(writeUniformStack(path, 32, 32, 4, 0));
    load(path);
    const QString savedText = app->watermarkText;
    app->watermarkText = QStringLiteral("WWW MMM Watermark Lab 2026");
    GLThread* thread = app->currentView->renderThread;
    thread->showTimeLabel = true;
    const QSize sizes[] = {{1024, 768}, {320, 240}, {640, 480}, {300, 600}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const int W = size.width(), H = size.height();
        form->WindowDimensionsChanged(W, H);
        const QImage label = snapPng(QString("label%1x%2.png").arg(W).arg(H));
        form->chkWatermark->setChecked(true);
        const QImage both = snapPng(QString("both%1x%2.png").arg(W).arg(H));
        form->chkWatermark->setChecked(false);
        ASSERT_EQ(label.size(), size);
        ASSERT_EQ(both.size(), size);
        const QRect labelArea = brightArea(label, 100);
        ASSERT_FALSE(labelArea.isEmpty()) << "no time label";
        QRect mark;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (qGray(both.pixel(x, y)) > 100 && qGray(label.pixel(x, y)) <= 100)
                    mark |= QRect(x, y, 1, 1);
        ASSERT_FALSE(mark.isEmpty()) << "no watermark";
        EXPECT_GT(mark.width(), 150);
        EXPECT_GT(mark.left(), 0) << "the watermark runs into the left edge";
        EXPECT_LT(mark.right(), W - 1) << "the watermark runs into the right edge";
        EXPECT_FALSE(mark.intersects(labelArea))
            << "watermark " << mark.left() << ".." << mark.right() << " x " << mark.top() << ".." << mark.bottom()
            << ", time label " << labelArea.left() << ".." << labelArea.right() << " x " << labelArea.top() << ".."
            << labelArea.bottom();
    }
    thread->showTimeLabel = false;
    app->watermarkText = savedText;
}

// A time label typed into the movie maker's Time table that is longer than
// the frame is wide at its size is drawn smaller, whole and inside the frame.
TEST_F(SnapShotFormTest, LongTimeLabelStaysInsideTheFrame)
{
    const QString path = dir.filePath("dark.tif");
    ASSERT_TRUE(writeUniformStack(path, 32, 32, 4, 0));
    load(path);
    VoxelArray* stack = app->currentArray();
    ASSERT_NE(stack, nullptr);
    ASSERT_FALSE(stack->timeLabels.isEmpty());
    const QString savedLabel = stack->timeLabels[0];
    stack->timeLabels[0] = QStringLiteral("Day 3, 14:05:30 after fertilisation, 488 nm and 561 nm, embryo 12 of 40");
    GLThread* thread = app->currentView->renderThread;
    thread->showTimeLabel = true;
    const QSize sizes[] = {{1024, 768}, {300, 600}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        const int W = size.width(), H = size.height();
        form->WindowDimensionsChanged(W, H);
        const QImage shot = snapPng(QString("long%1x%2.png").arg(W).arg(H));
        ASSERT_EQ(shot.size(), size);
        const QRect label = brightArea(shot, 100);
        ASSERT_FALSE(label.isEmpty()) << "no time label";
        EXPECT_GT(label.left(), 0) << "the label runs into the left edge";
        EXPECT_LT(label.right(), W - 1) << "the label runs off the right edge";
        EXPECT_GT(label.width(), W / 2) << "the label is not whole or much too small";
        EXPECT_LE(label.bottom(), H - 1);
    }
    thread->showTimeLabel = false;
    stack->timeLabels[0] = savedLabel;
}

TEST_F(SnapShotFormTest, ViewGrabHasATimeLimit)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    app->usePbuffers = 0;
    // An image left behind by someone: the capture gives up after the limit.
    app->grabbedImage = QImage(4, 4, QImage::Format_RGB32);
    gltest::MessageCatcher catcher;
    EXPECT_FALSE(app->captureFrame(nullptr, "Could not allocate memory for buffer", 300));
    EXPECT_TRUE(catcher.contains("did not deliver a frame"));
    // Nobody took it: it is dropped, so that it blocks no later grab.
    EXPECT_TRUE(app->grabbedImage.isNull());
    // A view on the unsupported path delivers its message frame.
    {
        RenderCapabilities none = renderCapabilities();
        none.floatBuffer = none.palettedTexture = none.fragmentProgram = false;
        ScopedRenderCapabilities caps(none);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* lost = new GelkWidget(&window, "lost", app->glInfoWidget);
        layout->addWidget(lost);
        window.resize(128, 128);
        window.show();
        ASSERT_TRUE(testsupport::waitExposed(&window));
        ASSERT_NE(dynamic_cast<LostCauseThread*>(lost->renderThread), nullptr);
        GelkWidget* view = app->currentView;
        app->currentView = lost;
        app->grabbedImage = QImage();
        EXPECT_TRUE(app->captureFrame(nullptr, "Could not allocate memory for buffer", testsupport::HangGuardMs));
        EXPECT_EQ(app->grabbedImage.size(), lost->size());
        EXPECT_TRUE(lost->renderThread->grabDone());
        app->grabbedImage = QImage();
        app->currentView = view;
        lost->stopRendering();
    }
    // A snapshot without off-screen frames is the view's frame.
    app->grabbedImage = QImage();
    form->WindowDimensionsChanged(100, 50);
    const QImage shot = snapPng("view.png");
    EXPECT_EQ(shot.size(), app->currentView->size());
}

// A fresh dialog fits its grid to the channels and "All": n = channels + 1
// entries, both boxes set to s = floor(sqrt(n) + 0.5), the width first (the
// height then grows to the fewest rows that hold n), then the height (the
// width follows the same way).
TEST_F(SnapShotFormTest, GridFitsTheChannelsOfTheStack)
{
    const struct
    {
        int channels, columns, rows;
    } cases[] = {
        {3, 2, 2}, // n 4, s 2: 2 x 2 holds 4
        {4, 3, 2}, // n 5, s 2: width 2 needs 3 rows; height 2 then needs 3 columns
        {5, 3, 2}, // n 6, s 2: as above, 3 x 2 holds 6
        {6, 3, 3}, // n 7, s 3: 3 x 3 holds 7
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels");
        testsupport::addUniformStack(8, 8, 2, c.channels, 100);
        SnapShotForm fresh(nullptr);
        fresh.configureGrid();
        EXPECT_EQ(fresh.spnGridWidth->value(), c.columns);
        EXPECT_EQ(fresh.spnGridHeight->value(), c.rows);
        EXPECT_EQ(fresh.tblLayout->columnCount(), c.columns);
        EXPECT_EQ(fresh.tblLayout->rowCount(), c.rows);
        testsupport::closeAllStacks();
    }
}

TEST_F(SnapShotFormTest, GridOfTwoChannels)
{
    load(writeStack(dir.filePath("two.tif"), 64, 64, 8, 2));
    ASSERT_EQ(app->currentArray()->numberOfChannels(), 2);
    form->cboScenario->setCurrentIndex(SnapChannels);
    form->changeScenario(SnapChannels);
    EXPECT_EQ(form->tblLayout->rowCount(), 2);
    EXPECT_EQ(form->tblLayout->columnCount(), 2);
    auto entry = [&](int r, int c) { return qobject_cast<QComboBox*>(form->tblLayout->cellWidget(r, c))->currentText(); };
    EXPECT_EQ(entry(0, 0), "0");
    EXPECT_EQ(entry(0, 1), "1");
    EXPECT_EQ(entry(1, 0), "All");
    EXPECT_EQ(entry(1, 1), "Off");
    const std::vector<signed char> before = {app->currentArray()->channels[0].state, app->currentArray()->channels[1].state};

    const int W = 80, H = 60;
    form->WindowDimensionsChanged(W, H);
    const QImage grid = snapPng("grid.png");
    ASSERT_EQ(grid.size(), QSize(2 * W, 2 * H));
    const double ch0 = meanBrightness(grid, QRect(0, 0, W, H));
    const double ch1 = meanBrightness(grid, QRect(W, 0, W, H));
    const double all = meanBrightness(grid, QRect(0, H, W, H));
    EXPECT_GT(ch0, 5.0);
    EXPECT_GT(ch1, 5.0);
    EXPECT_GT(all, std::max(ch0, ch1));
    for (int y = H; y < 2 * H; y += 7)
        for (int x = W; x < 2 * W; x += 7)
            ASSERT_EQ(grid.pixel(x, y), qRgb(0, 0, 0));
    EXPECT_EQ(app->currentArray()->channels[0].state, before[0]);
    EXPECT_EQ(app->currentArray()->channels[1].state, before[1]);

    // More columns: 3 x 1; the spin boxes keep the grid big enough.
    form->spnGridWidth->setValue(3);
    EXPECT_EQ(form->spnGridHeight->value(), 1);
    EXPECT_EQ(form->tblLayout->columnCount(), 3);
    form->spnGridHeight->setValue(3);
    EXPECT_EQ(form->spnGridWidth->value(), 1);
}

TEST_F(SnapShotFormTest, OrthographicSetAroundTheStraightView)
{
    load(writeStack(dir.filePath("big.tif"), 512, 512, 64, 1));
    form->cboScenario->setCurrentIndex(SnapOrthographic);
    form->changeScenario(SnapOrthographic);
    app->currentView->changeVoxelRotation(30.7, -12.4, 0);
    form->WindowDimensionsChanged(512, 512);
    const QImage set = snapPng("ortho.png");
    ASSERT_EQ(set.size(), QSize(591, 591));
    // The corner and the 5-pixel gaps stay white.
    const QRgb white = qRgb(255, 255, 255);
    EXPECT_EQ(set.pixel(550, 20), white);
    EXPECT_EQ(set.pixel(514, 300), white);
    EXPECT_EQ(set.pixel(300, 76), white);
    EXPECT_EQ(set.pixel(1, 78), white);
    // The main view straight on at (0, 79): the stack fills it, bright rows
    // (220) in the upper half, 120 in the lower left quarter, 0 elsewhere.
    EXPECT_NEAR(qRed(set.pixel(1, 79)), 220, 12);
    EXPECT_NEAR(qRed(set.pixel(10, 79 + 500)), 120, 12);
    EXPECT_NEAR(qRed(set.pixel(500, 79 + 500)), 0, 12);
    // The slabs hold the stack seen from the top and from the right.
    EXPECT_NE(set.pixel(100, 30), white);
    EXPECT_NE(set.pixel(550, 150), white);
    EXPECT_DOUBLE_EQ(double(app->currentView->rotation[0]), 30.0);
    EXPECT_DOUBLE_EQ(wrapViewAngle(app->currentView->rotation[1]), 348.0);
    app->currentView->changeVoxelRotation(0, 0, 0);
}

TEST_F(SnapShotFormTest, StereoHalvesSwapWithTheDominantEye)
{
    load(writeStack(dir.filePath("cells.tif"), 64, 64, 16, 1));
    form->cboScenario->setCurrentIndex(SnapStereo);
    form->changeScenario(SnapStereo);
    form->WindowDimensionsChanged(96, 64);
    const QImage right = snapPng("right.png");
    form->rdoLeft->setChecked(true);
    const QImage left = snapPng("left.png");
    form->rdoRight->setChecked(true);
    ASSERT_EQ(right.size(), QSize(192, 64));
    ASSERT_EQ(left.size(), QSize(192, 64));
    EXPECT_EQ(right.copy(0, 0, 96, 64), left.copy(96, 0, 96, 64));
    EXPECT_EQ(right.copy(96, 0, 96, 64), left.copy(0, 0, 96, 64));
    EXPECT_NE(right.copy(0, 0, 96, 64), right.copy(96, 0, 96, 64)); // turned apart
    EXPECT_EQ(double(app->currentView->stereoPairAngle), 0.0);
}
