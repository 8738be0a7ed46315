// Palette files in the editor: load, save, save as, drops and session palettes.
#include "ui/palette/paletteform.h"

#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"
#include "ui/palette/palettefilerules.h"
#include "ui/palette/paletteformlinks.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>

#include <new>

// The folder the palette dialogs start in: the one used last, else the
// stacks' folder, else the current directory (remembered from then on).
QString PaletteForm::paletteFolder()
{
    // app is dereferenced here without a test, so a caller must have checked it first, as
    // loadPalette() and savePaletteAs() do.
    if (app->palettePath.isEmpty())
        app->palettePath = !app->stackPath.isEmpty() ? app->stackPath : QDir::currentPath();
    return app->palettePath;
}

void PaletteForm::loadPalette()
{
    if (!app)
        return;
    // Called for its side effect: it fills an empty app->palettePath, which is passed as the start
    // folder below.
    paletteFolder();
    const QStringList files = m_links->openFileNames(this, QStringLiteral("Load Palette"),
                                                     tr("Choose your palette"), app->palettePath,
                                                     PaletteFileRules::LoadFilter);
    if (files.isEmpty())
        return;
    loadPalette(files);
}

// Returns true only once the palette is in the application's list. Selecting it and emitting
// paletteListChanged are left to the caller, so a batch of files does both once at its end.
bool PaletteForm::loadOnePaletteFile(const QString& name)
{
    const QFileInfo info(name);
    if (paletteCount() == 0)
        initPlot();
    PaletteFile file(name);
    Palette* p = nullptr;
    try {
        if (!file.load()) {
            m_links->warning(this, tr("File load error"),
                             tr("The file ") + info.fileName() + tr(" does not use a known palett file format."));
            return false;
        }
        // The file is read first, so one that fails to load never needs the context. It is made
        // current before a Palette is built, as before the other constructions in the editor.
        // Running out of memory in either step ends in the same warning.
        makeShareContextCurrent();
        p = file.makePalette();
    } catch (const std::bad_alloc&) {
        m_links->warning(this, tr("File load error"), tr("Could not allocate memory for the palette ") + info.fileName());
        return false;
    }
    if (!p)
        return false;
    // savePalette() takes an empty directory to mean that the palette has no file yet, so a loaded
    // one must be given its folder.
    p->setDirectory(info.absolutePath());
    appendPalette(p);
    qDebug("read palette");
    qDebug("loaded: %s", qPrintable(name));
    emit paletteLoaded(name);
    return true;
}

void PaletteForm::loadPalette(QStringList files)
{
    if (files.isEmpty() || !app)
        return;
    // The remembered folder is kept absolute, so later dialogs start there
    // whatever the current directory has become.
    app->palettePath = QFileInfo(files.first()).absolutePath();
    // Pending events, such as repaints left over from the file dialog, are handled before the
    // loading holds up the event loop.
    QCoreApplication::processEvents();
    // Runs from last to first: choosing A, B, C appends C, B, A, so selectLastPalette() ends up
    // showing A, the first file chosen.
    for (int i = files.size() - 1; i >= 0; --i) {
        files[i] = QDir::toNativeSeparators(QFileInfo(files[i]).absoluteFilePath());
        if (!QFileInfo(files[i]).isFile()) {
            m_links->warning(this, tr("File load error"),
                             tr("The file ") + files[i] + tr(" does not exist."));
            // A missing file costs one warning; the rest of the batch still loads.
            continue;
        }
        loadOnePaletteFile(files[i]);
    }
    selectLastPalette();
    emit paletteListChanged();
}

void PaletteForm::savePalette()
{
    savePalette(hasPalette() ? currentPalette : nullptr);
}

// Writes in place only when the palette has a folder and its file still exists; otherwise the user
// is asked for a name. On a failed write modified stays as it was and paletteSaveFailed is
// emitted.
void PaletteForm::savePalette(Palette* p)
{
    if (!p || paletteCount() == 0)
        return;
    if (p->directory.isEmpty()) {
        // No file of its own yet: never a namesake in the current directory.
        savePaletteAs(p);
        return;
    }
    QString path = p->absFilePath();
    // A name with neither ending gets the default one, so "grey" is looked for as "grey.map".
    if (!path.endsWith(QLatin1String(".map")) && !path.endsWith(QLatin1String(".col")))
        path += QStringLiteral(".map");
    if (!QFileInfo::exists(path)) {
        savePaletteAs(p);
        return;
    }
    PaletteFileRules rules;
    if (!rules.saveReplacing(*p, path)) {
        m_links->warning(this, tr("Save error"), tr("Could not save ") + path + QStringLiteral("\n")
                                                     + rules.errorString());
        emit paletteSaveFailed(p);
        return;
    }
    p->modified = false;
}

void PaletteForm::savePaletteAs()
{
    savePaletteAs(hasPalette() ? currentPalette : nullptr);
}

void PaletteForm::savePaletteAs(Palette* p)
{
    if (!p || paletteCount() == 0 || !app)
        return;
    QString filter;
    QString name = m_links->saveFileName(this, QStringLiteral("Save Palette"),
                                         QDir(paletteFolder()).filePath(p->name()),
                                         PaletteFileRules::SaveFilter, &filter);
    if (name.isEmpty())
        return;
    // The ending is settled before the existence test, so the overwrite question names the very
    // file that will be written. With "grey" typed, "grey" and "grey.map" could be two different
    // files.
    name = PaletteFileRules::withFilterEnding(name, filter);
    if (QFileInfo::exists(name)) {
        if (m_links->askYesNo(this, tr("Overwrite file"), tr("Overwrite ") + name) != PaletteFormLinks::Yes)
            return;
    }
    PaletteFileRules rules;
    if (!rules.saveReplacing(*p, name)) {
        m_links->information(this, tr("Save error"), tr("Could not save ") + name + QStringLiteral("\n")
                                                         + rules.errorString());
        emit paletteSaveFailed(p);
        return;
    }
    p->modified = false;
    qDebug("saving palette%s", qPrintable(name));
    const QFileInfo saved(name);
    // Name and folder change only after a successful write, so a failed save leaves the palette
    // tied to its earlier file.
    p->setName(saved.fileName());
    p->setDirectory(saved.absolutePath());
    // The box is refilled to show the new name. Saving does not change the order of the list, so
    // the same index still means the same palette.
    const int shown = cboPalettes->currentIndex();
    populatePaletteBox();
    cboPalettes->setCurrentIndex(shown);
    app->palettePath = saved.absolutePath();
    emit paletteListChanged();
}

void PaletteForm::dragEnterEvent(QDragEnterEvent* e)
{
    // Plain text is accepted too, because dropEvent() can read paths out of it.
    if (e->mimeData()->hasText() || e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void PaletteForm::dropEvent(QDropEvent* e)
{
    QStringList paths;
    if (e->mimeData()->hasUrls()) {
        // When there are URLs the text is not looked at, and those that aren't local files are
        // left out.
        for (const QUrl& url : e->mimeData()->urls())
            if (url.isLocalFile())
                paths << QDir::toNativeSeparators(url.toLocalFile());
    } else {
        paths = PaletteFileRules::droppedPaths(e->mimeData()->text());
    }
    e->acceptProposedAction();
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            qWarning("%s is a folder, not a palette file", qPrintable(path));
            continue;
        }
        // Each path is a batch of its own, so after dropping A and B the selection ends on B, and
        // the remembered folder is B's.
        loadPalette(QStringList{path});
    }
}

// The element's text is either a file name, when saved is "1", or the palette entries themselves.
// Bad session data is logged and skipped without a message box.
void PaletteForm::loadPalette(QDomElement& e)
{
    int depth = 8;
    const QString depthText = e.attribute(QStringLiteral("depth"), QStringLiteral("8"));
    if (!PaletteFileRules::sessionDepth(depthText, depth)) {
        qWarning("Session palette skipped: depth \"%s\" is not 8 to 16", qPrintable(depthText));
        return;
    }
    const QDomNode child = e.firstChild();
    if (child.isNull() || !child.isText())
        return;
    const QString text = child.toText().data();
    if (e.attribute(QStringLiteral("saved")) == QLatin1String("1")) {
        if (text.trimmed().isEmpty())
            return;
        // Tested here although the list overload tests it again: that one would open a warning
        // box, while a missing session file should only be logged.
        if (!QFileInfo(QFileInfo(text.trimmed()).absoluteFilePath()).isFile()) {
            qWarning("Session palette file %s is missing", qPrintable(text.trimmed()));
            return;
        }
        loadPalette(QStringList{text.trimmed()});
        return;
    }
    const std::vector<PaletteEntry> entries = PaletteFileRules::sessionEntries(text);
    // A palette of depth d has 2 to the power d entries: 256 for 8, 4096 for 12. Any other count
    // drops the whole palette.
    const size_t expected = size_t(1) << depth;
    if (entries.size() != expected) {
        qWarning("Error: matched %d instead of %d palette entries", int(entries.size()), int(expected));
        return;
    }
    if (paletteCount() == 0)
        initPlot();
    makeShareContextCurrent();
    addPalette(new Palette(entries, 4, QString()));
}
