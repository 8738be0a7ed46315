// The raw import dialog on real files: the size labels, the refusals of
// Open, and loads through a real loading thread whose stacks are compared
// sample by sample with what was written.
#include "app/prompter.h"
#include "tests/threads/loadfixtures.h"
#include "tests/ui/main/busyload.h"
#include "ui/filechooser.h"
#include "ui/main/importstackform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

using namespace loadfixtures;

namespace {

// Each test gets its own folder, loading thread and dialog, so no request or widget value carries
// over to the next.
class ImportStackFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running.
        ASSERT_TRUE(haveGL()) << "no GL context (run under an X server)";
        ASSERT_TRUE(dir.isValid());
        form.setFileThread(&thread);
    }
    // Runs before the members are destroyed, so the dialog and the thread still exist while the
    // palettes are cleared.
    void TearDown() override { clearPalettes(); }

    // A file of the given bytes.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT and not ASSERT, because gtest's fatal checks return without a value and need a
        // void function. The file closes when f leaves scope, so the caller finds all its bytes on
        // disk.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // bitIndex is the position in the bit depth box, not a number of bits: 0 is 8 bits, 1 is 12
    // bits.
    void setLayout(int x, int y, int z, int channels, int bitIndex, int offset)
    {
        form.spnX->setValue(x);
        form.spnY->setValue(y);
        // Changing Z also moves the slice range, so a test that wants its own first and last slice
        // must set them after this call.
        form.spnZ->setValue(z);
        form.spnCh->setValue(channels);
        form.cboBitDepth->setCurrentIndex(bitIndex);
        form.spnOffset->setValue(offset);
        form.updateEstimatedSize();
    }

    // Presses Open and lets the load (if one starts) run to its end.
    void open()
    {
        QTest::mouseClick(form.btnOpen, Qt::LeftButton);
        // wait() returns true at once when no load was started, so a refused Open falls straight
        // through. During a load the short waits alternate with event handling, so that what the
        // loading thread queues for this thread is dealt with.
        while (!thread.wait(5))
            QCoreApplication::processEvents();
        // Events queued just before the thread ended are still waiting, and handling one may queue
        // another, hence several rounds.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // The file written by numpy from the same formula when numpy is there
    // (the reference the dialog's loads are compared with), else `bytes`.
    QString writeByNumpy(const QString& name, const QString& code, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QProcess python;
        python.start(QStringLiteral(GELK_PYTHON), {"-c", "import sys\nimport numpy as np\npath = sys.argv[1]\n" + code, path});
        // Without Python the wait fails, and without numpy the script ends with an error code;
        // either way the bytes computed here are written instead.
        if (python.waitForFinished(60000) && python.exitCode() == 0) {
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            // Formula and numpy code are written separately, so a slip in either one shows up
            // before the dialog reads the file.
            EXPECT_EQ(f.readAll(), bytes) << "numpy wrote other bytes than the formula gives";
            return path;
        }
        return writeFile(name, bytes);
    }

    bool isRed(QLabel* label) const { return label->palette().color(QPalette::Window) == QColor(225, 0, 0); }

    // Members are destroyed in reverse order: the dialog before the thread it was given, and the
    // thread before the folder its files lie in. Keep this order.
    QTemporaryDir dir;
    FileThread thread;
    ImportStackForm form;
};

} // namespace

TEST_F(ImportStackFormTest, WidgetsAndTexts)
{
    EXPECT_EQ(form.windowTitle(), "Import Stack");
    // No file has been set yet, so this is the label's initial text.
    EXPECT_EQ(form.lblReal->text(), "000000000000000 B");
    EXPECT_EQ(form.spnSubsample->text(), "Off");
    form.spnSubsample->setValue(3);
    EXPECT_EQ(form.spnSubsample->text(), "3x");
    EXPECT_EQ(form.cboBitDepth->count(), 3);
    EXPECT_EQ(form.cboBitDepth->itemText(1), "12");
    EXPECT_TRUE(form.rdo2D->isChecked());
    EXPECT_FALSE(form.chkEndian->isEnabled());
    EXPECT_FALSE(form.chkEndian->toolTip().isEmpty());
    EXPECT_EQ(form.btnOpen->palette().color(QPalette::Button), QColor(228, 228, 228));
    EXPECT_GE(form.width(), 307);
}

TEST_F(ImportStackFormTest, SizeLabelsFollowFileAndLayout)
{
    const QString file = writeFile("ten.raw", QByteArray(150, '\1'));
    form.setFileName(file);
    EXPECT_EQ(form.lblReal->text(), "150 B");
    form.show();
    // The starting layout is one 8-bit sample, 1 x 1 x 1.
    EXPECT_EQ(form.lblEstimated->text(), "1 B");
    EXPECT_FALSE(isRed(form.lblEstimated));
    setLayout(10, 10, 1, 1, 1, 0);
    // 12-bit samples take two bytes each: 10 x 10 x 2 = 200 bytes, more than the 150 in the file,
    // hence red.
    EXPECT_EQ(form.lblEstimated->text(), "200 B");
    EXPECT_TRUE(isRed(form.lblEstimated));
    setLayout(10, 15, 1, 1, 0, 0);
    EXPECT_EQ(form.lblEstimated->text(), "150 B");
    EXPECT_FALSE(isRed(form.lblEstimated)); // equal sizes fit

    // Typed into the chooser: the file size follows.
    form.fchRaw->lineEdit()->clear();
    // Typed key by key to go through the line edit's own signals; it is cleared first because
    // typing would add to the old path.
    QTest::keyClicks(form.fchRaw->lineEdit(), dir.filePath("gone.raw"));
    EXPECT_EQ(form.lblReal->text(), "unknown");
    // An unknown file size counts as too small: the estimate is still the 150 B that was not red
    // before.
    EXPECT_TRUE(isRed(form.lblEstimated));

    // Showing again resets the layout, keeps file name and bit depth.
    form.cboBitDepth->setCurrentIndex(2);
    form.hide();
    form.show();
    EXPECT_EQ(form.spnX->value(), 1);
    EXPECT_EQ(form.spnY->value(), 1);
    EXPECT_EQ(form.spnZ->value(), 1);
    EXPECT_EQ(form.spnOffset->value(), 0);
    // The layout is back to one sample, but the kept bit depth needs two bytes for it. A reset to
    // 8 bits would give 1 B.
    EXPECT_EQ(form.lblEstimated->text(), "2 B");
    EXPECT_EQ(form.fchRaw->fileName(), dir.filePath("gone.raw"));
}

TEST_F(ImportStackFormTest, RefusalsKeepTheDialogAndSendNothing)
{
    Prompter::Script script;
    // One byte short of the 200 that 10 x 10 x 2 needs at 8 bits.
    const QString file = writeFile("short.raw", QByteArray(199, '\0'));
    form.setFileName(file);
    form.show();
    // Row one has offset 200 past the 199 bytes, and its message comes before the one about
    // dimensions, which don't fit either. Row two needs 200 bytes from offset 0. Row three's
    // offset equals the file size, which is allowed, but 199 + 100 = 299 is too much.
    const struct
    {
        int x, y, z, offset, first, last;
        const char* why;
    } rows[] = {
        {10, 10, 2, 200, 0, 1, "The offset is greater than the size of the file."},
        {10, 10, 2, 0, 0, 1, "Given dimensions are greater than the size of the file."},
        {10, 10, 1, 199, 0, 0, "Given dimensions are greater than the size of the file."},
    };
    for (const auto& r : rows) {
        setLayout(r.x, r.y, r.z, 1, 0, r.offset);
        form.spnFirst->setValue(r.first);
        form.spnLast->setValue(r.last);
        open();
        ASSERT_FALSE(script.asked().isEmpty());
        EXPECT_EQ(script.asked().back().caption, "File Load Error");
        EXPECT_EQ(script.asked().back().text, r.why);
        EXPECT_TRUE(form.isVisible());
    }
    form.setFileName(dir.filePath("sub/gone.raw"));
    open();
    // The message names the file without its folder.
    EXPECT_EQ(script.asked().back().text, "Could not find gone.raw");
    // Three rows and the missing file: each Open showed exactly one message.
    EXPECT_EQ(script.asked().size(), 4);
    EXPECT_FALSE(thread.request().raw); // nothing reached the request
}

TEST_F(ImportStackFormTest, SliceRangeFollowsZAndStepStaysUsable)
{
    form.show();
    form.spnZ->setValue(5);
    // Five slices are numbered 0 to 4; the last slice moves along to the new end.
    EXPECT_EQ(form.spnFirst->maximum(), 4);
    EXPECT_EQ(form.spnLast->maximum(), 4);
    EXPECT_EQ(form.spnStep->maximum(), 4);
    EXPECT_EQ(form.spnLast->value(), 4);
    form.spnStep->setValue(3);
    form.spnZ->setValue(1);
    // A single slice keeps a step of 1, so it can be opened.
    EXPECT_EQ(form.spnStep->minimum(), 1);
    // The rule for five slices, Z - 1 = 4, would give a maximum of 0 here, below the smallest
    // step, so it stays at 1 and the step of 3 is pulled down to it.
    EXPECT_EQ(form.spnStep->maximum(), 1);
    EXPECT_EQ(form.spnStep->value(), 1);
    EXPECT_EQ(form.spnLast->value(), 0);
}

TEST_F(ImportStackFormTest, LoadsEightAndTwelveBitStacksSampleForSample)
{
    Prompter::Script script;
    LoadCatcher catcher;
    // 8 bits, one channel, 5 x 4 x 3.
    QByteArray bytes8;
    // The values wrap at 256: sample 36 is 255 and sample 37 is 262 - 256 = 6.
    for (int i = 0; i < 5 * 4 * 3; ++i)
        bytes8.append(char((i * 7 + 3) & 0xff));
    form.setFileName(writeByNumpy("eight.raw", "((np.arange(60) * 7 + 3) & 0xff).astype(np.uint8).tofile(path)", bytes8));
    form.show();
    setLayout(5, 4, 3, 1, 0, 0);
    open();
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
    VoxelArray* a = catcher.arrays[0];
    EXPECT_EQ(a->x(), 5);
    EXPECT_EQ(a->y(), 4);
    EXPECT_EQ(a->z(), 3);
    EXPECT_EQ(a->numberOfChannels(), 1);
    EXPECT_EQ(a->bitDepth(), 8);
    // x runs fastest, then y, then z: the voxel (4, 3, 2) is sample 4 + 15 + 40 = 59, with the
    // value 416 - 256 = 160.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 5; ++i)
                ASSERT_EQ(a->files[0]->voxelValue(i, j, k, 0), ((i + 5 * j + 20 * k) * 7 + 3) & 0xff);

    // 12 bits, two channels, a header of 64 bytes, 6 x 5 x 4, read with
    // slices 1 to 3 and 3-D textures.
    QByteArray bytes12(64, 'h');
    // Each coordinate has its own factor, so swapped axes or channels show up. For (5, 4, 3, 1)
    // the sum 5723 is cut to 12 bits, 1627.
    auto value = [](int i, int j, int k, int c) { return (i * 131 + j * 17 + k * 1000 + c * 2000) & 0xfff; };
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 6; ++i)
                for (int c = 0; c < 2; ++c) {
                    const int v = value(i, j, k, c);
                    // Low byte first, as '<u2' writes it in the numpy version: 1627 is 0x065b and
                    // becomes 5b 06. The channels of a voxel lie side by side.
                    bytes12.append(char(v & 0xff));
                    bytes12.append(char(v >> 8));
                }
    form.setFileName(writeByNumpy("twelve.raw",
                                  "z, y, x, c = np.indices((4, 5, 6, 2))\n"
                                  "with open(path, 'wb') as f:\n"
                                  "    f.write(b'h' * 64)\n"
                                  "    ((x * 131 + y * 17 + z * 1000 + c * 2000) & 0xfff).astype('<u2').tofile(f)\n",
                                  bytes12));
    form.show();
    setLayout(6, 5, 4, 2, 1, 64);
    // Set after the layout, which has just moved the last slice.
    form.spnFirst->setValue(1);
    form.spnLast->setValue(3);
    form.rdo3D->setChecked(true);
    open();
    ASSERT_EQ(catcher.arrays.size(), 2u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
    // The catcher still holds the 8-bit stack at index 0, so the new one is at index 1.
    VoxelArray* b = catcher.arrays[1];
    EXPECT_EQ(b->x(), 6);
    EXPECT_EQ(b->z(), 3);
    EXPECT_EQ(b->numberOfChannels(), 2);
    EXPECT_EQ(b->bitDepth(), 12);
    EXPECT_EQ(b->textureTarget(), GLenum(GL_TEXTURE_3D));
    // Slice 0 of the stack is slice 1 of the file, hence k + 1 in the expected value.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 6; ++i)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(b->files[0]->voxelValue(i, j, k, c), value(i, j, k + 1, c)) << i << j << k << c;
    EXPECT_TRUE(script.asked().isEmpty());
}

TEST_F(ImportStackFormTest, OneSliceOpensAndAnEmptyRangeFailsInTheThread)
{
    Prompter::Script script;
    LoadCatcher catcher;
    form.setFileName(writeFile("one.raw", QByteArray(12, '\x2a')));
    form.show();
    setLayout(4, 3, 1, 1, 0, 0);
    open();
    ASSERT_EQ(catcher.arrays.size(), 1u);
    EXPECT_EQ(catcher.arrays[0]->z(), 1);
    // The far corner of the slice, the twelfth and last byte of the file.
    EXPECT_EQ(catcher.arrays[0]->files[0]->voxelValue(3, 2, 0, 0), 0x2a);

    form.setFileName(writeFile("five.raw", QByteArray(5 * 4, '\1')));
    form.show();
    setLayout(2, 2, 5, 1, 0, 0);
    // First lies after last. The dialog lets this through without a message, and the loading
    // thread reports it as its result.
    form.spnFirst->setValue(3);
    form.spnLast->setValue(1);
    open();
    ASSERT_FALSE(catcher.doneEvents().empty());
    EXPECT_EQ(catcher.doneEvents().back().text, "Error: trying to load 0 slices");
    // Still only the stack from one.raw; the failed load delivered none.
    EXPECT_EQ(catcher.arrays.size(), 1u);
    EXPECT_TRUE(script.asked().isEmpty());
}

TEST_F(ImportStackFormTest, OpenWhileALoadRunsIsRefused)
{
    Prompter::Script script;
    LoadCatcher catcher;
    form.setFileName(writeFile("wait.raw", QByteArray(8, '\0')));
    form.show();
    // 2 x 2 x 2 fits the 8 bytes exactly, so the running load is the only reason left to refuse.
    setLayout(2, 2, 2, 1, 0, 0);
    busyload::runWhileLoading(thread, dir, [&] {
        QTest::mouseClick(form.btnOpen, Qt::LeftButton);
        // A fatal failure here leaves only the lambda, not the test.
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].text,
                  "A stack is still being loaded.  Wait until it is loaded, or cancel it, before opening another.");
        EXPECT_TRUE(form.isVisible());
    });
    // The running load kept its own request: one stack of the session file.
    ASSERT_EQ(catcher.arrays.size(), 1u);
    // The session's stack is 8 wide; 2 would mean that the refused dialog had overwritten the
    // running request.
    EXPECT_EQ(catcher.arrays[0]->x(), 8);
}
