// Reading the preferences, folders and recent-file lists at start-up.
#include "app/gelkapp.h"
#include "app/settingsstore.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "ui/main/mainform.h"

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <vector>

namespace {
const GLenum kFuncAdd = 0x8006;
const GLenum kMax = 0x8008;
}

// Works through one settings group after another. Members, the view and the brick limits are set
// directly; the two recent lists are replayed through mainForm and go nowhere while it is null.
void GelkApplication::readSettings()
{
    SettingsStore store;
    store.beginGroup(QStringLiteral("/Paths"));
    stackPath = store.pathValue(QStringLiteral("/StackPath"));
    watermarkText = store.textValue(QStringLiteral("/WatermarkText"));
    paletteGeneration =
        store.textValue(QStringLiteral("/DefaultPaletteGeneration"), QStringLiteral("Red/Green/Blue")) ==
                QLatin1String("Grayscale")
            ? 0
            : 1;

    const QString blending = store.textValue(QStringLiteral("/DefaultBlending"), QStringLiteral("Alpha"));
    // Stays the equation for Alpha and for a text that is neither choice; such a text also leaves
    // defaultBlending at the value it had.
    GLenum equation = kFuncAdd;
    if (blending == QLatin1String("Alpha")) {
        defaultBlending = 0;
    } else if (blending == QLatin1String("Max Intensity")) {
        defaultBlending = 1;
        equation = kMax;
    }
    if (currentView) {
        // The next frame of the render thread applies it.
        currentView->blendEquation = equation;
        if (currentView->renderThread)
            currentView->renderThread->blendChanged = true;
    }

    // Gives 1 only for a key that is present and holds something other than 2D Texmaps. The
    // contains test is needed because a missing key could also differ from that text, and it has
    // to give 0.
    const auto encode = [&store](const char* key) {
        const QString k = QString::fromLatin1(key);
        return store.contains(k) && store.textValue(k) != QLatin1String("2D Texmaps") ? 1 : 0;
    };
    defaultEncode = encode("/DefaultEncode");
    default4DEncode = encode("/Default4DEncode");
    flashRate = store.intValue(QStringLiteral("/FlashRate"), 300);
    usePbuffers = store.textValue(QStringLiteral("/usePBuffers"), QStringLiteral("Yes")) == QLatin1String("Yes") ? 1 : 0;
    // A stored 0 or -5 becomes the default, 1024 or 512, and not 1; a limit of 1 or more is passed
    // on as it stands.
    const int limit2D = store.intValue(QStringLiteral("/2DTexDimLimit"), 1024);
    const int limit3D = store.intValue(QStringLiteral("/3DTexDimLimit"), 512);
    // A limit below one texel would make no bricks at all.
    setBrickLimits(caps, limit2D < 1 ? 1024 : limit2D, limit3D < 1 ? 512 : limit3D);
    palettePath = store.pathValue(QStringLiteral("/PalettePath"));

    if (store.contains(QStringLiteral("/FavoritePalettesPath"))) {
        const QString folder = store.pathValue(QStringLiteral("/FavoritePalettesPath"));
        // An empty folder name must not reach QDir, which takes it for the current directory and
        // would list whatever maps lie there.
        const QStringList entries =
            folder.isEmpty() ? QStringList()
                             : QDir(folder).entryList(QStringList() << QStringLiteral("*.map"),
                                                      QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        // Runs backwards over the sorted names: with a.map, b.map and c.map, c.map is appended
        // first and a.map last. A file that fails is skipped and the rest still load.
        for (int i = entries.size() - 1; i >= 0; --i) {
            const QString path = QDir(folder).filePath(entries.at(i));
            const QFileInfo info(path);
            if (!info.exists() || !info.isReadable())
                continue;
            PaletteFile file(path);
            if (!file.load())
                continue;
            std::unique_ptr<Palette> palette(file.makePalette());
            if (!palette)
                continue;
            // Has to come before the append, which moves the palette away and leaves this pointer
            // null.
            palette->setDirectory(folder);
            appendPalette(std::move(palette));
            qDebug("loaded: %s", qPrintable(entries.at(i)));
        }
    }
    store.endGroup();

    store.beginGroup(QStringLiteral("RecentPalettes"));
    for (int i = 9; i >= 0; --i) {
        const QString key = QString::number(i);
        if (!store.contains(key) || mainForm == nullptr)
            continue;
        const QString file = store.pathValue(key);
        if (!file.isEmpty())
            mainForm->paletteLoaded(file);
    }
    store.endGroup();

    store.beginGroup(QStringLiteral("RecentStacks"));
    // Read newest first, so that the bound on what all entries name keeps
    // the newest; listed oldest first, each new one going on top.
    struct Read
    {
        // Filled by position in the push_back below: channels and timePoints are both int, so
        // swapping them here would swap their values without an error.
        std::vector<QStringList> files;
        int channels, timePoints;
    };
    std::vector<Read> read;
    // Text of the entries kept so far. A refused entry adds nothing: if entry 2 is refused, entry
    // 3 is measured against entries 0 and 1 alone and may still fit.
    qint64 allText = 0;
    for (int n = 0; n <= 9; ++n) {
        const QString entry = QString::number(n);
        const int channels = store.intValue(entry + QStringLiteral("channels"), 0);
        // The timepoints key decides whether the entry exists; for entry 3 it is 3timepoints,
        // beside 3channels, 3name0, 3name1 and so on.
        if (!store.contains(entry + QStringLiteral("timepoints")))
            continue;
        const int timePoints = store.intValue(entry + QStringLiteral("timepoints"), 0);
        std::vector<QStringList> files;
        qint64 text = 0;
        bool kept = true;
        // One list of files per k, 100 at most. The first missing number ends the entry, so with
        // name0 and name2 but no name1 only name0 is read.
        for (int k = 0; k < 100 && kept; ++k) {
            const QString key = entry + QStringLiteral("name") + QString::number(k);
            if (!store.contains(key))
                break;
            files.push_back(store.listValue(key));
            // An entry naming a file no path can be is left out whole, and
            // so is one naming more than an entry or all of them may.
            text += RecentStackEntry::namesText(files.back());
            if (text > RecentStackEntry::MaxNamesText) {
                store.leaveOut(key, QStringLiteral("files of at least %1 characters").arg(text),
                               QStringLiteral("more than a recent stack may name (%1 characters)")
                                   .arg(RecentStackEntry::MaxNamesText));
                kept = false;
            } else if (allText + text > RecentStackEntry::MaxAllNamesText) {
                store.leaveOut(key, QStringLiteral("files of at least %1 characters").arg(text),
                               QStringLiteral("more than the recent stacks before it leave room for (%1 characters "
                                              "in all)")
                                   .arg(RecentStackEntry::MaxAllNamesText));
                kept = false;
            }
            for (const QString& file : files.back())
                kept = kept && store.fitsAPath(key, file);
            // A stack is opened from the files it names: a name left empty
            // (a settings file written by hand, or damaged) names nothing to
            // open, and choosing it could only say "Cannot find " and no name.
            for (const QString& file : files.back())
                if (kept && file.trimmed().isEmpty()) {
                    store.leaveOut(key, QStringLiteral("a file without a name"),
                                   QStringLiteral("where a recent stack names its files"));
                    kept = false;
                }
        }
        if (kept) {
            allText += text;
            read.push_back({std::move(files), channels, timePoints});
        }
    }
    // Of kept entries 0, 1 and 2, entry 2 is added first and entry 0 last, which puts it on top.
    // The file lists are given up with std::move, so read must not be used after this loop.
    for (auto r = read.rbegin(); r != read.rend(); ++r)
        if (mainForm)
            mainForm->addRecentStack(std::move(r->files), r->channels, r->timePoints);
    store.endGroup();
}
