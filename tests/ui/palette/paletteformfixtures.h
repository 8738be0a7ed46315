#pragma once
// Fixtures of the palette editor tests: stacks read from sample files or
// from files the project's writers made, the application's lists emptied
// after each test, links that record what the editor asked of the view and
// answer its questions, and a catcher for log lines.
#include "app/gelkapp.h"
#include "imagefile/formats/mtiffio.h"
#include "imagefile/imagefile.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/support/testpaths.h"
#include "tests/support/waituntil.h"
#include "ui/palette/paletteform.h"
#include "ui/palette/paletteformlinks.h"
#include "tests/support/messagecapture.h"
#include "tests/support/startedapp.h"

#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace palettetest {

using testsupport::MessageCapture;

// A stack read from a file as the loading thread reads it: the samples,
// the attributes and each channel's statistics.
inline VoxelArray* readStack(const QString& path)
{
    auto* file = new ImageFile(QStringList{path});
    if (!file->readAll()) {
        delete file;
        return nullptr;
    }
    auto* a = new VoxelArray(false);
    *a->attributes = file->attributes();
    a->setNumberOfChannels(file->attributes().channels);
    a->files.emplace_back(file);
    a->copyChannels();
    return a;
}

// A one-channel stack of 16-bit words written as a multi-page TIFF and read back.
inline VoxelArray* writtenStack(const QTemporaryDir& dir, const QString& name, const std::vector<quint16>& words,
                                int x, int y, int z, int bits)
{
    StackAttributes at = stackfixtures::fileStack(x, y, z, 1, bits, MTIFF);
    const QString path = dir.filePath(name);
    std::vector<quint16> copy = words;
    const QStringList complaints =
        MTiffIO::write({path}, at, reinterpret_cast<unsigned char*>(copy.data()), false);
    if (!complaints.isEmpty())
        return nullptr;
    return readStack(path);
}

// A stack made in memory with the histogram given, for cases the files
// cannot hold (counts past 32 bits).
inline VoxelArray* histogramStack(int bits, int maxValue, const QVector<quint64>& histogram, int channels = 1)
{
    auto* a = new VoxelArray(4, 4, 1, false);
    a->attributes->bitDepth = bits;
    a->attributes->maxValue = maxValue;
    a->attributes->channels = channels;
    a->setNumberOfChannels(channels);
    for (Channel& c : a->channels) {
        c.statistics.histogram = histogram;
        int lo = -1, hi = 0;
        for (int v = 0; v < histogram.size(); ++v)
            if (histogram[v]) {
                if (lo < 0)
                    lo = v;
                hi = v;
            }
        c.statistics.min = quint16(std::max(lo, 0));
        c.statistics.max = quint16(hi);
    }
    return a;
}

// Records the editor's calls on the view and answers its questions.
class RecordingLinks : public PaletteFormLinks
{
public:
    int started = 0, stopped = 0, listDirty = 0, rebuilt = 0, programDirty = 0;
    int smartBitDepth = -1, managerShown = 0;
    std::vector<bool> actionStates;
    QStringList helpPages;
    QStringList boxes; // "caption|text"
    std::deque<Answer> answers;
    std::deque<QStringList> openAnswers;
    std::deque<std::pair<QString, QString>> saveAnswers; // name, filter
    QStringList dialogs; // "objectName|caption|folder"

    void startRendering() override { ++started; }
    void stopRendering() override { ++stopped; }
    void setRenderListDirty() override { ++listDirty; }
    void rebuildRenderList(bool) override { ++rebuilt; }
    void setProgramDirty() override { ++programDirty; }
    void setSmartBitDepth(bool on) override { smartBitDepth = on; }
    void setEditorActionOn(bool on) override { actionStates.push_back(on); }
    void showManagerForm() override { ++managerShown; }
    void showHelpPage(const QString& page) override { helpPages << page; }
    void warning(QWidget*, const QString& caption, const QString& text) override { boxes << caption + "|" + text; }
    void information(QWidget*, const QString& caption, const QString& text) override
    {
        boxes << caption + "|" + text;
    }
    Answer askYesNo(QWidget*, const QString& caption, const QString& text) override
    {
        boxes << caption + "|" + text;
        if (answers.empty())
            return No;
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    Answer askYesNoCancel(QWidget* parent, const QString& caption, const QString& text) override
    {
        return askYesNo(parent, caption, text);
    }
    QStringList openFileNames(QWidget*, const QString& objectName, const QString& caption, const QString& folder,
                              const QString&) override
    {
        dialogs << objectName + "|" + caption + "|" + folder;
        if (openAnswers.empty())
            return {};
        const QStringList a = openAnswers.front();
        openAnswers.pop_front();
        return a;
    }
    QString saveFileName(QWidget*, const QString& objectName, const QString& start, const QString&,
                         QString* chosenFilter) override
    {
        dialogs << objectName + "|" + start;
        if (saveAnswers.empty())
            return {};
        const auto a = saveAnswers.front();
        saveAnswers.pop_front();
        if (chosenFilter)
            *chosenFilter = a.second;
        return a.first;
    }
};


// An editor over the application's lists, which it empties again at the end.
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        form.reset(new PaletteForm(nullptr, "Palette Editor"));
        links = new RecordingLinks;
        form->setLinks(links);
    }
    void TearDown() override
    {
        form.reset();
        while (app->arrayCount() > 0)
            app->takeArray(0);
        app->setCurrentIndex(-1);
        app->clearPalettes();
    }
    // Adds a palette to the application's list; answers its index.
    int addPalette(Palette* p) { return app->appendPalette(std::unique_ptr<Palette>(p)); }
    // Adds a stack and makes it current, as a finished load does.
    void addStack(VoxelArray* a)
    {
        ASSERT_NE(a, nullptr);
        app->appendArray(std::unique_ptr<VoxelArray>(a));
        app->setCurrentIndex(app->arrayCount() - 1);
    }
    // Selects a palette the way the application does after adding a stack.
    void showPalette(int index)
    {
        form->initPlot();
        form->populatePaletteBox();
        form->changeSelectedPalette(index);
    }

    GelkApplication* app = nullptr;
    std::unique_ptr<PaletteForm> form;
    RecordingLinks* links = nullptr;
};

// The program's own editor after the program's own start-up, made once per
// test program and shared by the suites that use it; each test ends with no
// stack, no palette and the editor hidden and empty.
class StartedProgram : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testsupport::StartedApp().SetUp(); }
    static void TearDownTestSuite() { testsupport::StartedApp().TearDown(); }
    void TearDown() override
    {
        PaletteForm* editor = application()->paletteForm;
        if (editor)
            editor->hide();
        testsupport::closeAllStacks();
        // No pass draws while the palettes go; their GL forms go with them.
        GelkApplication* app = application();
        if (app->currentView)
            app->currentView->stopRendering();
        if (app->glInfoWidget)
            app->glInfoWidget->makeCurrent();
        app->clearPalettes();
        if (app->glInfoWidget)
            app->glInfoWidget->doneCurrent();
        if (editor) {
            editor->populatePaletteBox();
            editor->changeSelectedPalette(-1);
        }
    }
};

} // namespace palettetest
