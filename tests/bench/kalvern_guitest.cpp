// Kalvern's window driven through its object names: opening stacks (file,
// folder, drop), the channel question, thresholds and binning, the panels and
// thumbnails, palettes, CSV export against numpy, printing and a screenshot.
#include "bench/channelform.h"
#include "bench/kalvernplot.h"
#include "bench/loadedstack.h"
#include "bench/mainform.h"
#include "tests/support/addressspacelimit.h"
#include "tests/support/allocationfailure.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/patternstack.h"
#include "tests/bench/csvrows.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_curve.h>

#include <iterator>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using kalvern::MainForm;

namespace {

// Stacks written by numpy once for the whole program.
QTemporaryDir* fixtures = nullptr;

QString fx(const QString& name)
{
    return fixtures->filePath(name);
}

bool runPython(const QStringList& args, QString* error)
{
    QProcess p;
    p.start(testpaths::python(),
            QStringList{testpaths::sourceDir() + "/tests/bench/kalvern_fixtures.py"} + args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

class Fixtures : public testing::Environment
{
public:
    void SetUp() override
    {
        fixtures = new QTemporaryDir;
        QString error;
        ok = runPython({"make", fixtures->path()}, &error);
        if (!ok)
            std::fprintf(stderr, "fixture script failed: %s\n", qPrintable(error));
        // No palette files unless a test asks for them.
        MainForm::paletteFolder = fixtures->path();
    }
    void TearDown() override
    {
        delete fixtures;
        fixtures = nullptr;
    }
    static bool ok;
};
bool Fixtures::ok = false;
testing::Environment* const fixturesEnv = testing::AddGlobalTestEnvironment(new Fixtures);

// The window with every question answered by the test.
class TestForm : public MainForm
{
public:
    QString openName, dirName, saveName;
    bool answerYes = true;
    bool confirmPrint = true;
    QString pdfPath;
    QStringList asked;   // caption: text of every question and warning

    QString askOpenFileName() override { return openName; }
    QString askExistingDirectory() override { return dirName; }
    QString askSaveFileName() override
    {
        asked << QStringLiteral("Save Histograms");
        return saveName;
    }
    bool askYesNo(const QString& caption, const QString& text) override
    {
        asked << caption + ": " + text;
        return answerYes;
    }
    void showWarning(const QString& caption, const QString& text) override { asked << caption + ": " + text; }
    bool askPrinterSetup(QPrinter* p) override
    {
        asked << QStringLiteral("Print");
        if (!confirmPrint)
            return false;
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(pdfPath);
        return true;
    }
    int runModal(QDialog* d) override
    {
        asked << d->windowTitle();
        return QDialog::Accepted;
    }

    template <typename T>
    T* get(const char* name)
    {
        T* w = findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QAction* action(const char* name) { return get<QAction>(name); }
};

// Answers the channel question when it comes up: sets the channel and presses
// OK or Cancel. Records the question's text.
struct ChannelAnswer {
    int channel = 1;
    bool ok = true;
    QString question;
    bool asked = false;
    QObject context;   // its end cancels a pending look
    int looks = 0;
    void arm()
    {
        // Looks again every few milliseconds until the dialog is up (at most
        // about two seconds), so that a slow show cannot leave it waiting.
        QTimer::singleShot(looks ? 5 : 0, &context, [this] {
            auto* form = qobject_cast<ChannelForm*>(QApplication::activeModalWidget());
            if (!form) {
                if (++looks < 400)
                    arm();
                return;
            }
            asked = true;
            EXPECT_EQ(form->objectName(), "Channel Form");
            question = form->findChild<QLabel*>("lblQuestion")->text();
            form->findChild<QSpinBox*>("spnChannel")->setValue(channel);
            form->findChild<QPushButton*>(ok ? "buttonOk" : "buttonCancel")->click();
        });
    }
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class KalvernWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!Fixtures::ok)
            GTEST_SKIP() << "the numpy fixture script did not run (needs /usr/bin/python3 with numpy and tifffile)";
        w = std::make_unique<TestForm>();
        w->show();
    }
    // Expected CSV from numpy for the files (name or name#channel) as opened.
    QByteArray expectedCsv(int lo, int hi, int binning, bool standard, const QStringList& files)
    {
        const QString out = scratch.filePath("expected.csv");
        QString error;
        EXPECT_TRUE(runPython(QStringList{"csv", QString::number(lo), QString::number(hi),
                                          QString::number(binning), standard ? "1" : "0", out} +
                                  files,
                              &error))
            << qPrintable(error);
        return readAll(out);
    }
    QByteArray savedCsv(const QString& name)
    {
        w->saveName = scratch.filePath(name);
        w->action("fileSaveAsAction")->trigger();
        return readAll(w->saveFileName);
    }
    std::unique_ptr<TestForm> w;
    QTemporaryDir scratch;
};

QStringList menuTexts(QMenu* m)
{
    QStringList t;
    for (QAction* a : m->actions())
        t << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return t;
}

} // namespace

TEST_F(KalvernWindow, BuildsItsWidgetsMenusAndTexts)
{
    EXPECT_EQ(w->objectName(), "MainForm");
    EXPECT_EQ(w->windowTitle(), "Kalvern .006");
    EXPECT_FALSE(w->windowIcon().isNull());
    EXPECT_TRUE(w->acceptDrops());
    EXPECT_FALSE(w->statusBar()->isVisible());
    EXPECT_TRUE(w->get<KalvernPlot>("pltHisto"));
    EXPECT_EQ(w->get<QLabel>("textLabel1")->text(), "Min Threshold");
    EXPECT_EQ(w->get<QLabel>("textLabel2")->text(), "Max Threshold");
    EXPECT_EQ(w->get<QLabel>("textLabel1_2")->text(), "Binning");
    EXPECT_EQ(w->get<QCheckBox>("chkStandard")->text(), "Standardize Plot");
    EXPECT_FALSE(w->chkStandard->isChecked());
    struct Spin {
        const char* name;
        int lo, hi, value;
    };
    for (const Spin& s : {Spin{"spnMin", 0, 255, 0}, Spin{"spnMax", 1, 255, 255}, Spin{"spnBinning", 1, 32, 1}}) {
        auto* b = w->get<QSpinBox>(s.name);
        EXPECT_EQ(b->minimum(), s.lo) << s.name;
        EXPECT_EQ(b->maximum(), s.hi) << s.name;
        EXPECT_EQ(b->value(), s.value) << s.name;
    }
    EXPECT_EQ(w->get<QGroupBox>("grpCompare")->title(), "Stack 1 statistics");
    EXPECT_EQ(w->get<QGroupBox>("grpBaseline")->title(), "Baseline statistics");
    EXPECT_EQ(w->get<QLabel>("lblCompareMean")->text(), "Mean intensity");
    EXPECT_EQ(w->get<QLabel>("lblBaseMin")->text(), "Minimum:");
    EXPECT_EQ(w->get<QLabel>("lblBaseMax")->text(), "Maximum:");
    EXPECT_EQ(w->get<QLabel>("pixCompare")->size(), QSize(192, 192));
    EXPECT_EQ(w->get<QLabel>("pixBaseline")->size(), QSize(192, 192));
    EXPECT_TRUE(w->get<ChannelForm>("Channel Form"));

    QStringList menus;
    for (QAction* a : w->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"&File", "&Edit", "Palettes", "Baselines", "&Help"}));
    EXPECT_EQ(menuTexts(w->fileMenu), QStringList({"&Open...", "Open Tiff Sequence", "&Save", "Save &As...", "-",
                                                    "&Print...", "-", "E&xit"}));
    EXPECT_EQ(menuTexts(w->baselinesMenu),
              QStringList({"API", "Biorad", "Olympus", "Spinning Disc", "Zeiss Meta", "Zeiss UV"}));
    EXPECT_EQ(menuTexts(w->helpMenu), QStringList({"&Contents...", "&Index...", "-", "&About"}));
    // A folder without "*.map" files: "Linear" alone, checked.
    EXPECT_EQ(menuTexts(w->palettesMenu), QStringList({"Linear"}));
    EXPECT_TRUE(w->palettesMenu->actions().first()->isChecked());
    EXPECT_EQ(w->action("fileOpenAction")->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(w->action("filePrintAction")->shortcut(), QKeySequence("Ctrl+P"));
}

TEST_F(KalvernWindow, FirstStackIsBaselineLaterOnesFillTheComparePanel)
{
    w->openName = fx("b.pic");
    w->action("fileOpenAction")->trigger();
    ASSERT_EQ(w->stacks.size(), 1u);
    EXPECT_EQ(w->lblBaseMin->text(), "Minimum: 100");
    EXPECT_EQ(w->lblBaseMax->text(), "Maximum: 4000");
    EXPECT_TRUE(w->lblBaseMean->text().startsWith("Mean Intensity: "));
    EXPECT_EQ(w->grpCompare->title(), "Stack 1 statistics");
    EXPECT_EQ(w->lblCompareMean->text(), "Mean intensity");
    // A 12-bit baseline sets the threshold ranges.
    EXPECT_EQ(w->spnMin->maximum(), 4094);
    EXPECT_EQ(w->spnMax->maximum(), 4095);
    EXPECT_EQ(w->spnMax->value(), 4095);
    EXPECT_EQ(w->spnMax->minimum(), 1);

    w->fileOpen(fx("a.pic"));
    EXPECT_EQ(w->grpCompare->title(), "a.pic statistics");
    EXPECT_EQ(w->compareIndex, 1u);
    w->fileOpen(fx("c.pic"));
    EXPECT_EQ(w->grpCompare->title(), "c.pic statistics");
    EXPECT_EQ(w->lblCompareMax->text(), "Maximum: 251");
    // The baseline keeps the ranges it set, whatever the later stacks hold.
    EXPECT_EQ(w->spnMax->maximum(), 4095);
    EXPECT_EQ(w->grpBaseline->title(), "Baseline statistics");

    // Every stack is one curve, the baseline white, the others by hue.
    const auto curves = w->pltHisto->itemList(QwtPlotItem::Rtti_PlotCurve);
    ASSERT_EQ(curves.size(), 3);
    for (size_t k = 0; k < 3; ++k) {
        QwtPlotCurve* c = w->pltHisto->curve(w->stacks[k]->curveKey);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->title().text(), w->stacks[k]->file->name());
        EXPECT_EQ(c->pen().color(), k == 0 ? QColor(Qt::white) : QColor::fromHsv(int(29 * k), 255, 255));
    }

    // Legend clicks: baseline and the compared stack change nothing; another stack is shown.
    auto click = [&](size_t k) {
        QwtPlotItem* item = w->pltHisto->curve(w->stacks[k]->curveKey);
        const QList<QWidget*> labels = w->pltHisto->legendWidget()->legendWidgets(w->pltHisto->itemToInfo(item));
        ASSERT_EQ(labels.size(), 1);
        QWidget* label = labels.first();
        const QPoint at = label->rect().center();
        QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(label, &press);
        QApplication::sendEvent(label, &release);
    };
    click(0);
    EXPECT_EQ(w->compareIndex, 2u);
    click(2);
    EXPECT_EQ(w->compareIndex, 2u);
    click(1);
    EXPECT_EQ(w->compareIndex, 1u);
    EXPECT_EQ(w->grpCompare->title(), "a.pic statistics");
}

TEST_F(KalvernWindow, ThresholdsStayInOrder)
{
    w->fileOpen(fx("a.pic"));   // 8-bit: 0..254 and 1..255
    ASSERT_EQ(w->spnMin->maximum(), 254);
    struct Step {
        const char* box;
        int value;
        int min, max;
    };
    const Step steps[] = {
        {"spnMax", 100, 0, 100},
        {"spnMin", 100, 100, 101},   // raising the minimum onto the maximum moves it up
        {"spnMin", 150, 150, 151},
        {"spnMin", 254, 254, 255},   // top of the range
        {"spnMax", 200, 199, 200},   // lowering the maximum onto the minimum moves it down
        {"spnMax", 1, 0, 1},         // bottom of the range
        {"spnMin", 0, 0, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.box << " = " << s.value);
        w->get<QSpinBox>(s.box)->setValue(s.value);
        EXPECT_EQ(w->spnMin->value(), s.min);
        EXPECT_EQ(w->spnMax->value(), s.max);
        EXPECT_LT(w->spnMin->value(), w->spnMax->value());
        // The plot follows the controls: its x axis spans the thresholds.
        const QwtInterval axis = w->pltHisto->axisInterval(QwtPlot::xBottom);
        EXPECT_EQ(axis.minValue(), s.min);
        EXPECT_EQ(axis.maxValue(), s.max);
    }
}

TEST_F(KalvernWindow, CsvExportMatchesNumpy)
{
    // A 12-bit baseline, then an 8-bit stack and a 16-bit stack with small
    // values: thresholds run far past the ends of the later histograms.
    const QStringList files = {fx("b.pic"), fx("a.pic"), fx("c.pic")};
    for (const QString& f : files)
        w->fileOpen(f);
    ASSERT_EQ(w->stacks.size(), 3u);

    struct Case {
        int lo, hi, binning;
        bool standard;
        int lines;
    };
    const Case cases[] = {
        {0, 4095, 1, false, 4096},
        {0, 4095, 10, false, 410},
        {50, 300, 7, true, 36},
        {200, 3999, 32, true, 119},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " by " << c.binning << (c.standard ? " std" : ""));
        w->spnMax->setValue(c.hi);
        w->spnMin->setValue(c.lo);
        w->spnBinning->setValue(c.binning);
        w->chkStandard->setChecked(c.standard);
        w->saveFileName.clear();
        const QByteArray saved = savedCsv(QStringLiteral("out%1.csv").arg(n++));
        const QByteArray expected = expectedCsv(c.lo, c.hi, c.binning, c.standard, files);
        ASSERT_FALSE(expected.isEmpty());
        EXPECT_EQ(saved.count('\n'), c.lines + 1);
        EXPECT_EQ(saved, expected);
        // The plot shows exactly what was written.
        const QwtPlotCurve* curve = w->pltHisto->curve(w->stacks[1]->curveKey);
        ASSERT_TRUE(curve);
        EXPECT_EQ(int(curve->dataSize()), c.lines);
    }
}

// Stacks whose names hold a comma, a quote, a line break or letters outside
// Latin-1: the saved file, read back by python's csv module, holds each
// name as one field of its header, as the name is on disk, and each
// curve's counts under its own name.
TEST_F(KalvernWindow, CsvNamesAreOneFieldEachWhateverTheyHold)
{
    const QString names[] = {
        QStringLiteral("plain.pic"),
        QStringLiteral("a,b.pic"),
        QStringLiteral("say \"hi\".pic"),
        QStringLiteral("two\nlines.pic"),
        QString::fromUtf8("\xce\xb1-tubulin.pic"),
        QString::fromUtf8("\xe7\xb4\xb0\xe8\x83\x9e, \"\xce\xb2\".pic"),
    };
    // Each stack its own counts: a.pic, then b.pic, then c.pic again.
    const QString sources[] = {fx("a.pic"), fx("b.pic"), fx("c.pic")};
    QStringList files;
    int k = 0;
    for (const QString& name : names) {
        const QString path = scratch.filePath(name);
        ASSERT_TRUE(QFile::copy(sources[k++ % 3], path)) << qPrintable(name);
        w->fileOpen(path);
        files << path;
    }
    ASSERT_EQ(w->stacks.size(), std::size(names));
    const int hi = w->spnMax->value(); // the first stack's 8 bits
    const QByteArray saved = savedCsv("names.csv");
    ASSERT_FALSE(saved.isEmpty());

    const QJsonArray rows = csvRows(w->saveFileName);
    ASSERT_EQ(rows.size(), hi + 2);
    QStringList header;
    for (const QJsonValue& v : rows[0].toArray())
        header << v.toString();
    EXPECT_EQ(header, QStringList{"Xaxis"} + QStringList(std::begin(names), std::end(names)));
    for (int r = 1; r < rows.size(); ++r)
        ASSERT_EQ(rows[r].toArray().size(), header.size()) << "line " << r;

    // Byte for byte what python's csv module writes for the same names
    // and numpy's counts.
    EXPECT_EQ(saved, expectedCsv(0, hi, 1, false, files));
}

TEST_F(KalvernWindow, CsvOfAChosenChannelAndLargeCounts)
{
    ChannelAnswer answer;
    answer.channel = 2;
    answer.arm();
    w->fileOpen(fx("two.tif"));
    ASSERT_TRUE(answer.asked);
    ASSERT_EQ(w->stacks.size(), 1u);
    w->fileOpen(fx("big.pic"));
    ASSERT_EQ(w->stacks.size(), 2u);
    w->spnMax->setValue(w->spnMax->maximum());
    const QByteArray saved = savedCsv("chan.csv");
    EXPECT_EQ(saved, expectedCsv(0, w->spnMax->value(), 1, false, {fx("two.tif") + "#1", fx("big.pic")}));
    EXPECT_TRUE(saved.contains(",1.0989e+06\n")) << "counts of a million or more in exponent form";
}

TEST_F(KalvernWindow, CsvOfRealMicroscopeStacksMatchesNumpy)
{
    GELK_REQUIRE_SAMPLE("tiff/mri-stack_ij_16bit.tif");
    GELK_REQUIRE_SAMPLE("tiff/lightsheet_ij_16bit.tif");
    GELK_REQUIRE_SAMPLE("tiff/mri-stack_ij_8bit.tif");
    // A 16-bit baseline reaching 25500, a 16-bit stack whose values stay
    // under 256, and an 8-bit stack.
    const QStringList files = {testpaths::sample("tiff/mri-stack_ij_16bit.tif"),
                               testpaths::sample("tiff/lightsheet_ij_16bit.tif"),
                               testpaths::sample("tiff/mri-stack_ij_8bit.tif")};
    for (const QString& f : files)
        w->fileOpen(f);
    ASSERT_EQ(w->stacks.size(), 3u);
    EXPECT_EQ(w->spnMax->maximum(), 32767);
    w->spnMax->setValue(600);
    w->spnBinning->setValue(3);
    EXPECT_EQ(savedCsv("real.csv"), expectedCsv(0, 600, 3, false, files));
    w->chkStandard->setChecked(true);
    w->spnMax->setValue(32767);
    w->spnBinning->setValue(32);
    w->saveFileName.clear();
    EXPECT_EQ(savedCsv("real-std.csv"), expectedCsv(0, 32767, 32, true, files));

    // The light-sheet stack: 16-bit samples under 256 paint the thumbnail by value.
    w->changeCompareTo(w->stacks[1]->curveKey);
    const QImage thumb = w->pixCompare->pixmap(Qt::ReturnByValue).toImage();
    ImageFile* light = w->stacks[1]->file;
    ASSERT_EQ(thumb.size(), QSize(light->attributes().x, light->attributes().y));
    for (int y = 0; y < thumb.height(); y += 31)
        for (int x = 0; x < thumb.width(); x += 29) {
            const int v = *light->shortVoxel(x, y, 0, 0);
            ASSERT_EQ(thumb.pixel(x, y), qRgb(v, v, v)) << x << "," << y;
        }
}

TEST_F(KalvernWindow, SaveAsNamesAndOverwriteQuestions)
{
    // Nothing to save without stacks.
    w->saveName = scratch.filePath("none.csv");
    w->action("fileSaveAction")->trigger();
    EXPECT_TRUE(w->asked.isEmpty());
    EXPECT_FALSE(QFile::exists(w->saveName));

    w->fileOpen(fx("a.pic"));
    struct Case {
        const char* typed;
        const char* written;
    };
    for (const Case& c : {Case{"plain", "plain.csv"}, Case{"upper.CSV", "upper.CSV"}, Case{"dots.v1", "dots.v1.csv"}}) {
        w->saveName = scratch.filePath(c.typed);
        w->action("fileSaveAsAction")->trigger();
        EXPECT_EQ(w->saveFileName, scratch.filePath(c.written));
        EXPECT_TRUE(QFile::exists(scratch.filePath(c.written))) << c.written;
    }

    // An existing file: the question names it without its folder; No keeps it.
    const QString existing = scratch.filePath("keep.csv");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    w->asked.clear();
    w->answerYes = false;
    w->saveName = existing;
    const QString before = w->saveFileName;
    w->action("fileSaveAsAction")->trigger();
    EXPECT_EQ(w->asked, QStringList({"Save Histograms", "File Save: keep.csv already exists.  Overwrite?"}));
    EXPECT_EQ(readAll(existing), "precious");
    EXPECT_EQ(w->saveFileName, before);
    w->answerYes = true;
    w->action("fileSaveAsAction")->trigger();
    EXPECT_TRUE(readAll(existing).startsWith("Xaxis,"));
    EXPECT_EQ(w->saveFileName, existing);

    // Save again: same file, no dialog, no question, new contents.
    w->asked.clear();
    w->spnBinning->setValue(10);
    w->action("fileSaveAction")->trigger();
    EXPECT_TRUE(w->asked.isEmpty());
    EXPECT_EQ(readAll(existing).count('\n'), 27);

    // A file that cannot be opened for writing: nothing written, name kept,
    // and the box says why.
    w->asked.clear();
    const QString unmade = scratch.filePath("no/such/folder/x.csv");
    w->fileSave(unmade);
    EXPECT_EQ(w->saveFileName, existing);
    ASSERT_EQ(w->asked.size(), 1);
    EXPECT_TRUE(w->asked[0].startsWith("File Save Error: The histograms were not saved.\nCannot write " + unmade + ": "))
        << qPrintable(w->asked[0]);
    EXPECT_FALSE(QFile::exists(unmade));
}

// A write the system refuses half-way (a full disk, a size limit), early or
// at the very last byte: the old file stays whole, nothing else is left,
// the name is not remembered and the box gives the system's reason.
TEST_F(KalvernWindow, RefusedCsvWriteKeepsTheOldFileAndSaysWhy)
{
    w->fileOpen(fx("a.pic"));
    w->fileOpen(fx("b.pic"));
    const QString name = scratch.filePath("hist.csv");
    w->fileSave(name);
    const QByteArray whole = readAll(name);
    ASSERT_GT(whole.size(), 1000);
    const QString remembered = scratch.filePath("earlier.csv");
    w->fileSave(remembered);
    ASSERT_EQ(w->saveFileName, remembered);
    QFile::remove(remembered);
    for (const bool oldFile : {true, false}) {
        for (const qint64 room : {qint64(600), qint64(whole.size() - 1)}) {
            SCOPED_TRACE(QString("room %1, old file %2").arg(room).arg(oldFile).toStdString());
            QFile::remove(name);
            if (oldFile) {
                QFile f(name);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("precious");
            }
            w->asked.clear();
            {
                const testsupport::FileSizeLimit limit{rlim_t(room)};
                w->fileSave(name);
            }
            EXPECT_EQ(w->asked, QStringList{"File Save Error: The histograms were not saved.\nCannot write " + name
                                            + ": File too large"});
            EXPECT_EQ(w->saveFileName, remembered);
            const QStringList left = QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden);
            if (oldFile) {
                EXPECT_EQ(readAll(name), "precious");
                EXPECT_EQ(left, QStringList{"hist.csv"});
            } else {
                EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join(", "));
            }
        }
    }
}

TEST_F(KalvernWindow, ChannelQuestionOnlyForMultiChannelFiles)
{
    ChannelAnswer cancel;
    cancel.ok = false;
    cancel.arm();
    w->fileOpen(fx("two.tif"));
    ASSERT_TRUE(cancel.asked);
    EXPECT_EQ(cancel.question, "File two.tif has 2 channels.\nWhich one would you like to use?");
    EXPECT_TRUE(w->stacks.empty());

    ChannelAnswer second;
    second.channel = 2;
    second.arm();
    w->fileOpen(fx("two.tif"));
    ASSERT_EQ(w->stacks.size(), 1u);
    EXPECT_EQ(w->stacks[0]->channel, 1);
    EXPECT_EQ(w->channelForm->spnChannel->maximum(), 2);
    // Channel 1 of the fixture is channel 0 doubled.
    EXPECT_EQ(w->stacks[0]->statistics().max, w->stacks[0]->file->statistics(0).max * 2);

    ChannelAnswer none;
    none.arm();
    w->fileOpen(fx("a.pic"));
    QApplication::processEvents();
    EXPECT_FALSE(none.asked);
    EXPECT_EQ(w->stacks.size(), 2u);
}

TEST_F(KalvernWindow, FolderOpensItsFirstGroupOnChannelZero)
{
    w->dirName = fx("series");
    w->action("fileOpenTiffSequenceAction")->trigger();
    ASSERT_EQ(w->stacks.size(), 1u);
    EXPECT_EQ(w->stacks[0]->file->name(), "cell_a_01.tif ... cell_a_03.tif");
    EXPECT_EQ(w->stacks[0]->file->filePaths(),
              QStringList({fx("series/cell_a_01.tif"), fx("series/cell_a_02.tif"), fx("series/cell_a_03.tif")}));
    EXPECT_EQ(w->stacks[0]->channel, 0);
    EXPECT_EQ(w->stacks[0]->file->attributes().z, 1);

    // Several channels in a folder's files: channel 0, no question.
    ChannelAnswer none;
    none.arm();
    w->folderOpen(fx("series2"));
    QApplication::processEvents();
    EXPECT_FALSE(none.asked);
    ASSERT_EQ(w->stacks.size(), 2u);
    EXPECT_EQ(w->stacks[1]->file->attributes().channels, 2);
    EXPECT_EQ(w->stacks[1]->channel, 0);

    QTemporaryDir empty;
    w->folderOpen(empty.path());
    w->folderOpen(QString());
    EXPECT_EQ(w->stacks.size(), 2u);
}

TEST_F(KalvernWindow, DropOpensTheFirstLineWholePath)
{
    // A name with a space (percent-encoded in the URI list) and CRLF line ends.
    const QString odd = scratch.filePath("my stack%.pic");
    ASSERT_TRUE(QFile::copy(fx("a.pic"), odd));
    auto drop = [&](QMimeData* m) {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, m, Qt::LeftButton, Qt::NoModifier);
        w->dragEnterEvent(&enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent e(QPointF(5, 5), Qt::CopyAction, m, Qt::LeftButton, Qt::NoModifier);
        w->dropEvent(&e);
    };
    QMimeData text;
    text.setText(QUrl::fromLocalFile(odd).toString(QUrl::FullyEncoded) + "\r\n" +
                 QUrl::fromLocalFile(fx("b.pic")).toString() + "\r\n" + QUrl::fromLocalFile(fx("c.pic")).toString() +
                 "\r\n");
    drop(&text);
    ASSERT_EQ(w->stacks.size(), 1u);
    EXPECT_EQ(w->stacks[0]->file->filePaths(), QStringList(odd));

    QMimeData urls;
    urls.setUrls({QUrl::fromLocalFile(fx("series")), QUrl::fromLocalFile(fx("a.pic"))});
    drop(&urls);
    ASSERT_EQ(w->stacks.size(), 2u);
    EXPECT_TRUE(w->stacks[1]->file->name().endsWith("cell_a_03.tif"));

    QMimeData nothing;
    nothing.setText("\n\n");
    drop(&nothing);
    QMimeData missing;
    missing.setText(QUrl::fromLocalFile(fx("gone.pic")).toString());
    drop(&missing);
    EXPECT_EQ(w->stacks.size(), 2u);
}

TEST_F(KalvernWindow, UnopenableNamesChangeNothing)
{
    const QString text = scratch.filePath("notes.pic");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a stack at all\n");
    }
    // A Bio-Rad header that promises more samples than the file holds.
    const QString cut = scratch.filePath("cut.pic");
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(readAll(fx("b.pic")).left(2000));
    }
    for (const QString& name : {QString(), fx("gone.pic"), fixtures->path(), text, cut}) {
        w->fileOpen(name);
        EXPECT_TRUE(w->stacks.empty()) << qPrintable(name);
    }
    EXPECT_EQ(w->grpCompare->title(), "Stack 1 statistics");
    EXPECT_EQ(w->lblBaseMean->text(), "Mean intensity");
}

TEST_F(KalvernWindow, UnreadableStackIsReportedAndDropped)
{
    // Recognised as a TIFF stack, but a page's samples lie past the end of the file.
    w->fileOpen(fx("badstrip.tif"));
    EXPECT_TRUE(w->stacks.empty());
    ASSERT_EQ(w->asked.size(), 1);
    EXPECT_TRUE(w->asked.first().startsWith("File Load Error: Could not read badstrip.tif.")) << qPrintable(w->asked.first());
    EXPECT_EQ(w->lblBaseMean->text(), "Mean intensity");
}

TEST_F(KalvernWindow, FilesThatCannotBeReadAreNamedInABox)
{
    // A missing file, a text file, and a TIFF whose samples are compressed:
    // each leaves the window as it was and says why, naming the file.
    QTemporaryDir scratch;
    const QString text = scratch.filePath("notes.pic");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a stack at all\n");
    }
    const QString lzw = scratch.filePath("packed.tif");
    {
        QByteArray b("II*\0\x08\0\0\0", 8);
        const quint16 entries[][2] = {{256, 4}, {257, 4}, {258, 8}, {259, 5}, {262, 1}, {273, 100}, {279, 16}};
        b += char(7);
        b += char(0);
        for (const auto& e : entries) {
            const char entry[12] = {char(e[0] & 0xff), char(e[0] >> 8), 3, 0, 1, 0, 0, 0,
                                    char(e[1] & 0xff), char(e[1] >> 8), 0, 0};
            b += QByteArray(entry, 12);
        }
        b += QByteArray(4, '\0');
        b += QByteArray(116 - b.size(), '\x11');
        QFile f(lzw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
    }
    const struct { QString path; const char* name; const char* reason; } cases[] = {
        {fx("gone.pic"), "gone.pic", "does not exist"},
        {text, "notes.pic", "not a stack"},
        {lzw, "packed.tif", "LZW"},
    };
    w->fileOpen(fx("a.pic"));
    ASSERT_EQ(w->stacks.size(), 1u);
    const QString mean = w->lblBaseMean->text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->asked.clear();
        w->fileOpen(c.path);
        EXPECT_EQ(w->stacks.size(), 1u);
        EXPECT_EQ(w->lblBaseMean->text(), mean);
        ASSERT_EQ(w->asked.size(), 1);
        EXPECT_TRUE(w->asked.first().startsWith(QString("File Load Error: Could not read %1.").arg(c.name)))
            << qPrintable(w->asked.first());
        EXPECT_TRUE(w->asked.first().contains(c.reason)) << qPrintable(w->asked.first());
    }
}

namespace {

// Writes a stack in ImageJ's form of one directory whose description
// counts `slices` 1 x 1 8-bit slices: the directory, then the slices'
// samples, of which the first 4096 are k % 251 and the others holes of
// the file. False when it cannot be written.
bool writeManySlices(const QString& path, qint64 slices)
{
    const QByteArray desc = QByteArray("ImageJ=1.11a\nimages=") + QByteArray::number(slices) + "\nslices="
                            + QByteArray::number(slices) + "\n" + '\0';
    const quint32 descAt = 8 + 2 + 12 * 10 + 4, start = descAt + quint32(desc.size());
    const quint32 fields[][4] = {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                 {262, 3, 1, 1}, {270, 2, quint32(desc.size()), descAt}, {273, 4, 1, start},
                                 {277, 3, 1, 1}, {278, 3, 1, 1}, {279, 4, 1, 1}};
    QByteArray b("II*\0\x08\0\0\0\x0a\0", 10);
    for (const auto& f : fields)
        for (const quint32 v : {f[0] | f[1] << 16, f[2], f[3]})
            for (int i = 0; i < 4; ++i)
                b += char(v >> (8 * i) & 0xff);
    b += QByteArray(4, '\0') + desc;
    for (int k = 0; k < 4096; ++k)
        b += char(k % 251);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size() && f.resize(start + slices);
}

} // namespace

// A small file that describes more slices than there is memory for is
// refused before anything is taken for them, one whose memory runs out
// while it is read is refused too, each in a box that names the file,
// and the window goes on; with the memory there, such a stack is shown.
TEST_F(KalvernWindow, AStackOfMoreSlicesThanThereIsMemoryForIsRefusedNamingTheFile)
{
    const QString billion = scratch.filePath("billion.tif"), many = scratch.filePath("many.tif");
    ASSERT_TRUE(writeManySlices(billion, 1000000000));
    ASSERT_TRUE(writeManySlices(many, 10000000));
    const struct { const char* name; QString path; int room; const char* reason; } cases[] = {
        {"a billion slices, 256 MiB of address space left", billion, 0,
         "Not enough memory to open billion.tif: its 1000000000 slices need about "},
        {"ten million slices, no allocation above 1 MiB", many, 1,
         "Could not allocate 10000000 bytes to read many.tif"},
    };
    w->fileOpen(fx("a.pic"));
    ASSERT_EQ(w->stacks.size(), 1u);
    const QString mean = w->lblBaseMean->text();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->asked.clear();
        {
            std::unique_ptr<testsupport::NoRoomForThreads> noAddressSpace;
            std::unique_ptr<testsupport::LargeAllocationsFail> noAllocation;
            if (c.room == 0) {
                noAddressSpace = std::make_unique<testsupport::NoRoomForThreads>(rlim_t(256) << 20);
                ASSERT_TRUE(noAddressSpace->set());
            } else {
                noAllocation = std::make_unique<testsupport::LargeAllocationsFail>(size_t(1) << 20);
            }
            w->fileOpen(c.path);
        }
        EXPECT_EQ(w->stacks.size(), 1u);
        EXPECT_EQ(w->lblBaseMean->text(), mean);
        ASSERT_EQ(w->asked.size(), 1);
        const QString box = w->asked.first();
        EXPECT_TRUE(box.startsWith(QString("File Load Error: Could not read %1.\n").arg(QFileInfo(c.path).fileName())))
            << qPrintable(box);
        EXPECT_TRUE(box.contains(c.reason)) << qPrintable(box);
    }
    w->asked.clear();
    w->fileOpen(many);
    EXPECT_TRUE(w->asked.isEmpty()) << qPrintable(w->asked.join("; "));
    ASSERT_EQ(w->stacks.size(), 2u);
    EXPECT_EQ(w->lblCompareMax->text(), "Maximum: 250");
}

TEST_F(KalvernWindow, AllZeroBaselineKeepsUsableThresholds)
{
    // A real bit depth of 0 would give the spin boxes empty ranges (0..-1).
    w->fileOpen(fx("zeros.pic"));
    ASSERT_EQ(w->stacks.size(), 1u);
    EXPECT_EQ(w->spnMin->maximum(), 0);
    EXPECT_EQ(w->spnMax->maximum(), 1);
    EXPECT_EQ(w->spnMax->value(), 1);
    w->chkStandard->setChecked(true);
    EXPECT_EQ(savedCsv("zeros.csv"), QByteArray("Xaxis,zeros.pic\n0,1\n1,0\n"));
}

TEST_F(KalvernWindow, ThumbnailsFollowThePalette)
{
    // Palette files beside the program: one good, one short.
    QTemporaryDir folder;
    {
        QFile good(folder.filePath("Fire.map"));
        ASSERT_TRUE(good.open(QIODevice::WriteOnly));
        for (int i = 0; i < 256; ++i)
            good.write(QByteArray::number(i) + " 0 " + QByteArray::number(255 - i) + " 255\n");
        good.close();
        ASSERT_TRUE(good.copy(folder.filePath("b.two.map")));
        QFile bad(folder.filePath("broken.map"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write("1 2 3 4\n");
    }
    MainForm::paletteFolder = folder.path();
    TestForm pw;
    MainForm::paletteFolder = fixtures->path();
    // Sorted ignoring case, named up to the first dot; the short file is left out.
    EXPECT_EQ(menuTexts(pw.palettesMenu), QStringList({"Linear", "b", "Fire"}));
    ASSERT_EQ(pw.palettes.size(), 3u);

    // Before any stack: only the check mark moves.
    pw.palettesMenu->actions()[2]->trigger();
    EXPECT_EQ(pw.paletteIndex, 2);
    EXPECT_FALSE(pw.palettesMenu->actions()[0]->isChecked());
    EXPECT_FALSE(pw.palettesMenu->actions()[1]->isChecked());
    EXPECT_TRUE(pw.palettesMenu->actions()[2]->isChecked());
    pw.palettesMenu->actions()[0]->trigger();
    EXPECT_EQ(pw.paletteIndex, 0);

    // c.pic: 16-bit samples whose values stay under 256 index the palette directly.
    pw.fileOpen(fx("c.pic"));
    ASSERT_EQ(pw.stacks.size(), 1u);
    QImage grey = pw.pixBaseline->pixmap(Qt::ReturnByValue).toImage();
    ImageFile* c = pw.stacks[0]->file;
    ASSERT_EQ(grey.size(), QSize(24, 20));
    for (int y = 0; y < 20; y += 7)
        for (int x = 0; x < 24; x += 5) {
            const int v = *c->shortVoxel(x, y, 0, 0);
            EXPECT_EQ(grey.pixel(x, y), qRgb(v, v, v)) << x << "," << y;
        }

    // A palette change repaints the baseline, resets the thresholds, and leaves the curves.
    pw.spnMin->setValue(10);
    const QwtPlotCurve* before = pw.pltHisto->curve(pw.stacks[0]->curveKey);
    const size_t points = before->dataSize();
    pw.palettesMenu->actions()[2]->trigger();
    EXPECT_EQ(pw.spnMin->value(), 0);
    EXPECT_EQ(pw.pltHisto->curve(pw.stacks[0]->curveKey)->dataSize(), points);
    EXPECT_EQ(pw.grpCompare->title(), "Stack 1 statistics");
    const QImage fire = pw.pixBaseline->pixmap(Qt::ReturnByValue).toImage();
    const int v = *c->shortVoxel(3, 4, 0, 0);
    EXPECT_EQ(fire.pixel(3, 4), qRgb(v, 0, 255 - v));

    // A stack of one single wide value is painted with entry 0 throughout.
    pw.fileOpen(fx("flat.pic"));
    const QImage flat = pw.pixCompare->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(flat.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(flat.pixel(15, 15), qRgb(0, 0, 255));
}

TEST_F(KalvernWindow, PrintsThePlotToPdf)
{
    w->fileOpen(fx("b.pic"));
    w->fileOpen(fx("a.pic"));
    w->pdfPath = scratch.filePath("plot.pdf");
    w->confirmPrint = false;
    w->action("filePrintAction")->trigger();
    EXPECT_FALSE(QFile::exists(w->pdfPath));
    w->confirmPrint = true;
    w->action("filePrintAction")->trigger();
    const QByteArray pdf = readAll(w->pdfPath);
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    EXPECT_GT(pdf.size(), 2000);
}

TEST_F(KalvernWindow, ScreenshotShowsTheCurves)
{
    w->fileOpen(fx("b.pic"));
    w->fileOpen(fx("a.pic"));
    w->spnMax->setValue(300);
    QApplication::processEvents();
    const QImage shot = w->grab().toImage();
    const QString png = scratch.filePath("kalvern.png");
    ASSERT_TRUE(shot.save(png));
    EXPECT_GT(QFileInfo(png).size(), 1000);

    // Inside the plot canvas: white pixels of the baseline and pixels in the
    // second curve's colour on the black background.
    const QImage canvas = w->pltHisto->canvas()->grab().toImage();
    const QRgb second = QColor::fromHsv(29, 255, 255).rgb();
    int white = 0, coloured = 0, black = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x) {
            const QRgb p = canvas.pixel(x, y) | 0xFF000000u;
            if (p == qRgb(255, 255, 255))
                ++white;
            else if (p == second)
                ++coloured;
            else if (p == qRgb(0, 0, 0))
                ++black;
        }
    EXPECT_GT(white, 50);
    EXPECT_GT(coloured, 50);
    EXPECT_GT(black, canvas.width() * canvas.height() / 2);
}

TEST_F(KalvernWindow, HelpBoxesAndClose)
{
    w->action("helpContentsAction")->trigger();
    w->action("helpIndexAction")->trigger();
    w->action("helpAboutAction")->trigger();
    EXPECT_EQ(w->asked, QStringList({"Help!", "Help!", "About Kalvern"}));

    w->fileOpen(fx("a.pic"));
    w->fileOpen(fx("b.pic"));
    ASSERT_EQ(w->stacks.size(), 2u);
    w->close();
    EXPECT_TRUE(w->stacks.empty());
    EXPECT_FALSE(w->isVisible());
}

// Kalvern's own boxes name files as they are on disk: "<b>", "<br>" and "<p>"
// in a name are no markup, in the load error, the overwrite question and the
// channel question.
TEST_F(KalvernWindow, NamesAreShownAsTheyAreOnDisk)
{
    // The window as the program shows it, but for the file question.
    class BoxForm : public MainForm
    {
    public:
        QString saveName;
        QString askSaveFileName() override { return saveName; }
        int runModal(QDialog* d) override
        {
            if (auto* box = qobject_cast<QMessageBox*>(d))
                boxes.push_back({box->textFormat(), box->text()});
            return QMessageBox::No;
        }
        std::vector<std::pair<Qt::TextFormat, QString>> boxes;
    } form;
    form.show();
    form.fileOpen(fx("a.pic"));
    ASSERT_EQ(form.stacks.size(), 1u);
    for (const QString name : {QStringLiteral("a <b>bold name"), QStringLiteral("two<br>lines"),
                               QStringLiteral("<p>a paragraph")}) {
        SCOPED_TRACE(name.toStdString());
        form.boxes.clear();
        const QString junk = scratch.filePath(name + ".pic");
        const QString csv = scratch.filePath(name + ".csv");
        for (const QString& path : {junk, csv}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("not a stack at all\n");
        }
        form.fileOpen(junk);
        form.saveName = csv;
        form.findChild<QAction*>("fileSaveAsAction")->trigger();
        ASSERT_EQ(form.boxes.size(), 2u);
        for (const auto& box : form.boxes) {
            EXPECT_EQ(box.first, Qt::PlainText) << qPrintable(box.second);
            EXPECT_TRUE(box.second.contains(name)) << qPrintable(box.second);
        }
        const QString two = scratch.filePath(name + ".tif");
        ASSERT_TRUE(QFile::copy(fx("two.tif"), two));
        ChannelAnswer cancel;
        cancel.ok = false;
        cancel.arm();
        form.fileOpen(two);
        ASSERT_TRUE(cancel.asked);
        EXPECT_TRUE(cancel.question.contains(name)) << qPrintable(cancel.question);
        EXPECT_EQ(form.channelForm->findChild<QLabel*>("lblQuestion")->textFormat(), Qt::PlainText);
    }
}

// The histogram's legend names each stack's file as it is on disk, and so
// does the printed plot, which draws the curves' legend data: "<b>", "<br>",
// "<i>" and "&amp;" in a name are no markup.
TEST_F(KalvernWindow, LegendNamesAreShownAsTheyAreOnDisk)
{
    const QStringList names = {QStringLiteral("a <b>bold name.pic"), QStringLiteral("two<br>lines.pic"),
                               QStringLiteral("Tom &amp; <i>Jerry.pic"), QStringLiteral("<p>a paragraph.pic")};
    for (const QString& name : names) {
        ASSERT_TRUE(QFile::copy(fx("a.pic"), scratch.filePath(name))) << qPrintable(name);
        w->fileOpen(scratch.filePath(name));
    }
    ASSERT_EQ(w->stacks.size(), size_t(names.size()));
    for (size_t k = 0; k < w->stacks.size(); ++k) {
        const QString& name = names[int(k)];
        SCOPED_TRACE(name.toStdString());
        QwtPlotCurve* c = w->pltHisto->curve(w->stacks[k]->curveKey);
        ASSERT_TRUE(c);
        const QList<QWidget*> labels = w->pltHisto->legendWidget()->legendWidgets(w->pltHisto->itemToInfo(c));
        ASSERT_EQ(labels.size(), 1);
        auto* label = qobject_cast<QwtLegendLabel*>(labels.first());
        ASSERT_TRUE(label);
        // Laid out as the name's plain characters: markup would take the
        // tags out, set "&amp;" as "&" and break the line at "<br>".
        const QSizeF plain = QwtText(name, QwtText::PlainText).textSize(label->font());
        EXPECT_EQ(label->text().text(), name);
        EXPECT_EQ(label->text().textSize(label->font()), plain);
        // What the printer draws beside the curve.
        const QList<QwtLegendData> printed = c->legendData();
        ASSERT_EQ(printed.size(), 1);
        const QwtText title = printed.first().title();
        EXPECT_EQ(title.text(), name);
        EXPECT_EQ(title.textSize(label->font()), plain);
    }
}

namespace {

// What a member of a folder of single-page TIFF files is.
enum class Member { Good, Missing, Folder, Unreadable, Fifo, DanglingLink };

const char* memberName(Member kind)
{
    static const char* const names[] = {"good", "missing", "folder", "unreadable", "FIFO", "dangling link"};
    return names[int(kind)];
}

// Files of mode 000 cannot be read by whoever runs the tests while it
// lives: run as root, the process takes another user's ids (the saved id
// keeps root, which the destructor takes back).
class NotRoot
{
public:
    NotRoot()
    {
        if (::geteuid() == 0)
            switched = ::setresgid(65534, 65534, 0) == 0 && ::setresuid(65534, 65534, 0) == 0;
    }
    ~NotRoot()
    {
        if (switched) {
            EXPECT_EQ(::setresuid(0, 0, 0), 0);
            EXPECT_EQ(::setresgid(0, 0, 0), 0);
        }
    }
    NotRoot(const NotRoot&) = delete;
    NotRoot& operator=(const NotRoot&) = delete;

private:
    bool switched = false;
};

// Member `name` of the folder: a 16 x 12 single-page TIFF whose sample
// (x, y) is seed + x + 2y, or what `kind` says in its place.
void writeMember(const QTemporaryDir& dir, const QString& name, Member kind, int seed)
{
    const QString path = dir.filePath(name);
    switch (kind) {
    case Member::Missing:
        return;
    case Member::Folder:
        EXPECT_TRUE(QDir(dir.path()).mkdir(name));
        return;
    case Member::DanglingLink:
        EXPECT_TRUE(QFile::link(dir.filePath("nothing/" + name), path));
        return;
    case Member::Fifo:
        EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        return;
    case Member::Good:
    case Member::Unreadable:
        EXPECT_TRUE(testsupport::writeStack({path}, TIFF, 16, 12, 1, 1, 8, seed));
        if (kind == Member::Unreadable)
            EXPECT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
        return;
    }
}

} // namespace

// A folder's TIFF files make one stack of their files in the order of their
// numbers (t2 before t10). A member that is missing from the numbers, a
// folder, unreadable, a FIFO or a link to nothing is named in a box and
// opens no stack: no other file takes its place among the slices, and no
// FIFO is opened (the open would wait for a writer).
TEST_F(KalvernWindow, FolderMembersThatCannotBeReadAreNamedNotSkipped)
{
    for (const bool padded : {true, false}) {
        QStringList names;
        for (int t = 1; t <= 12; ++t)
            names << (padded ? QString::asprintf("m_t%02d.tif", t) : QString::asprintf("m_t%d.tif", t));
        const int last = names.size() - 1;
        std::vector<std::pair<Member, int>> cases{{Member::Good, -1}};
        for (const Member kind : {Member::Folder, Member::Unreadable, Member::Fifo, Member::DanglingLink})
            for (const int at : {0, last / 2, last})
                cases.emplace_back(kind, at);
        cases.emplace_back(Member::Missing, last / 2); // at either end it leaves no gap
        for (const auto& c : cases) {
            const Member kind = c.first;
            const int at = c.second;
            SCOPED_TRACE(QString("%1, %2 member %3").arg(padded ? "padded" : "unpadded", memberName(kind)).arg(at)
                             .toStdString());
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            // Others may enter it: the file of mode 000 is read as another user.
            QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                                  | QFileDevice::ExeOther | QFileDevice::ReadGroup
                                                  | QFileDevice::ExeGroup);
            QStringList paths;
            // The middle member's samples are the largest: the projection
            // shows whether it was read.
            std::vector<int> seeds;
            for (int i = 0; i < names.size(); ++i) {
                seeds.push_back(i == last / 2 ? 120 : 10 + 3 * i);
                writeMember(dir, names[i], i == at ? kind : Member::Good, seeds.back());
                paths << QDir(dir.path()).filePath(names[i]);
            }
            w->asked.clear();
            {
                std::unique_ptr<NotRoot> notRoot(kind == Member::Unreadable ? new NotRoot : nullptr);
                w->folderOpen(dir.path());
            }
            if (at < 0) {
                EXPECT_TRUE(w->asked.isEmpty()) << qPrintable(w->asked.join('\n'));
                EXPECT_EQ(w->stacks.size(), 1u);
                if (w->stacks.size() == 1) {
                    ImageFile* f = w->stacks[0]->file;
                    EXPECT_EQ(f->filePaths(), paths);
                    // The projection: the largest of the slices at each place.
                    EXPECT_EQ(f->attributes().z, 1);
                    for (const QPoint p : {QPoint(0, 0), QPoint(5, 4), QPoint(15, 11)})
                        EXPECT_EQ(f->voxelValue(p.x(), p.y(), 0, 0), 120 + p.x() + 2 * p.y());
                }
            } else {
                EXPECT_TRUE(w->stacks.empty()) << qPrintable(w->stacks.empty() ? QString() : w->stacks[0]->file->name());
                const QString said = w->asked.join('\n');
                EXPECT_EQ(w->asked.size(), 1) << qPrintable(said);
                EXPECT_TRUE(said.startsWith("File Load Error: ")) << qPrintable(said);
                EXPECT_TRUE(said.contains(names[at])) << "the member is not named: " << qPrintable(said);
            }
            w.reset(new TestForm);
            w->show();
        }
    }
}

// A folder's stack leaves out the TIFF files beside its set (another
// family, a copy) and its set's files past the run of its group: once the
// stack is shown, one box names each of them, as Gelk2's load names the
// files it leaves out, and no name that is not in the folder (a member
// missing from the numbers).
TEST_F(KalvernWindow, FolderNamesTheFilesItLeavesOut)
{
    struct Row
    {
        const char* what;
        QStringList names;   // written, each its own samples
        QStringList stack;   // the stack's files, in order
        QStringList leftOut; // named in the box, in name order; none: no box
    };
    const Row rows[] = {
        {"a copy and another family",
         {"cell_t1.tif", "cell_t2.tif", "cell_t3.tif", "cell_t10.tif", "cell_t2 copy.tif", "dish_1.tif"},
         {"cell_t1.tif", "cell_t2.tif", "cell_t3.tif", "cell_t10.tif"},
         {"cell_t2 copy.tif", "dish_1.tif"}},
        {"a group cut short, a number missing past it",
         {"p_1_z.tif", "p_2_z.tif", "p_4_z.tif", "p_5_z.tif"},
         {"p_1_z.tif"},
         {"p_2_z.tif", "p_4_z.tif", "p_5_z.tif"}},
        {"the set alone", {"m_t1.tif", "m_t2.tif", "m_t10.tif"}, {"m_t1.tif", "m_t2.tif", "m_t10.tif"}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        for (int i = 0; i < r.names.size(); ++i)
            writeMember(dir, r.names[i], Member::Good, 10 + 20 * i);
        w->asked.clear();
        w->folderOpen(dir.path());
        ASSERT_EQ(w->stacks.size(), 1u) << qPrintable(w->asked.join('\n'));
        QStringList paths;
        for (const QString& name : r.stack)
            paths << QDir(dir.path()).filePath(name);
        EXPECT_EQ(w->stacks[0]->file->filePaths(), paths);
        // The projection is of the stack's own files: the largest seed.
        const int largest = 10 + 20 * int(r.names.indexOf(r.stack.last()));
        EXPECT_EQ(w->stacks[0]->file->voxelValue(5, 4, 0, 0), largest + 5 + 8);
        if (r.leftOut.isEmpty()) {
            EXPECT_TRUE(w->asked.isEmpty()) << qPrintable(w->asked.join('\n'));
        } else {
            ASSERT_EQ(w->asked.size(), 1) << qPrintable(w->asked.join('\n'));
            EXPECT_EQ(w->asked[0], QString("Files left out: left out %1 files beside the set: %2")
                                       .arg(r.leftOut.size())
                                       .arg(r.leftOut.join(", ")));
            for (const QString& name : r.leftOut)
                EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << qPrintable(name);
        }
        w.reset(new TestForm);
        w->show();
    }
}

// Kalvern's folder as a set of numbered names: every file of a family in
// the order of its names, whatever numbers vary (a clock time, a date), no
// slice made up where the interval changes, one file per number; the
// numbers that vary are said.
TEST_F(KalvernWindow, FolderTakesEveryFileOfItsFamilyOncePerNumber)
{
    QStringList clock, dated;
    for (int i = 0; i < 8; ++i) // every 20 s from 10:32:15
        clock << QString::asprintf("img_10-%02d-%02d.tif", 32 + (15 + 20 * i) / 60, (15 + 20 * i) % 60);
    for (int i = 0; i < 5; ++i) { // every 20 s from 10:58:40
        const int s = 10 * 3600 + 58 * 60 + 40 + 20 * i;
        dated << QString::asprintf("2024-05-01_%02d.%02d.%02d.tif", s / 3600, s / 60 % 60, s % 60);
    }
    QStringList intervals, padded, twice;
    for (const int s : {0, 30, 60, 90, 120, 135, 150})
        intervals << QString::asprintf("img_%ds.tif", s);
    for (int t = 1; t <= 4; ++t) {
        padded << QString::asprintf("tl_t%02d.tif", t);
        twice << QString::asprintf("tl_t%d.tif", t) << padded.back();
    }
    const struct
    {
        const char* what;
        QStringList names;
        QStringList slices; // in order
        QString said;       // in the box, if any
    } rows[] = {
        {"a clock time", clock, clock,
         QString::fromUtf8("Open Tiff Sequence: The names vary in two numbers (32\u201334, 15\u201355): 8 files loaded "
                           "as slices in the order of their names.")},
        {"a date and a time", dated, dated, "Open Tiff Sequence: The names vary in three numbers"},
        {"30 s, then 15 s", intervals, intervals, QString()},
        {"a padded re-export", twice, padded, QString()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        QHash<QString, int> seedOf;
        for (int i = 0; i < r.names.size(); ++i) {
            seedOf.insert(r.names[i], 10 + 3 * i);
            writeMember(dir, r.names[i], Member::Good, seedOf.value(r.names[i]));
        }
        w->asked.clear();
        w->folderOpen(dir.path());
        const QString said = w->asked.join('\n');
        EXPECT_EQ(w->stacks.size(), 1u) << qPrintable(said);
        QStringList paths;
        for (const QString& n : r.slices)
            paths << QDir(dir.path()).filePath(n);
        if (w->stacks.size() == 1)
            EXPECT_EQ(w->stacks[0]->file->filePaths(), paths);
        if (r.said.isEmpty())
            EXPECT_FALSE(said.contains("Open Tiff Sequence")) << qPrintable(said);
        else
            EXPECT_TRUE(said.startsWith(r.said)) << qPrintable(said);
        w.reset(new TestForm);
        w->show();
    }
}
