// The main window's file commands, its recent lists, drops and its close.
#include "ui/main/mainform.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/settingsstore.h"
#include "app/viewcalls.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/scene/segmentationsurface.h"
#include "ui/main/droppedfiles.h"
#include "ui/palette/paletteform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDomText>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMutexLocker>
#include <QTimer>

#include <memory>

namespace {
// The most entries either recent menu keeps. They sit at indexes 0 to 9, so the action at index 10
// is the first one too many and the one the trimming loops remove.
const int kRecentItems = 10;
const int kMaxFileLists = 100;

QAction* itemWithText(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Inserts an item with text at the top of menu.
void insertOnTop(QMenu* menu, const QString& text)
{
    // Making the menu the parent does not put the action in its list, so items below holds just
    // the older entries. In an empty menu insertAction gets null and appends, which is also the
    // top.
    QAction* item = new QAction(text, menu);
    const QList<QAction*> items = menu->actions();
    menu->insertAction(items.isEmpty() ? nullptr : items.first(), item);
}
} // namespace

void MainForm::fileExit()
{
    QApplication::quit();
}

void MainForm::editUndo() {}
void MainForm::editRedo() {}

// Moves file to the top of the recent palettes; an entry with the same text is taken out first, so
// a palette loaded twice is listed once. The menu itself is the list: its texts are what
// recentPalette sends and writeSettings stores.
void MainForm::paletteLoaded(QString file)
{
    if (QAction* old = itemWithText(recentPalettesMenu, file)) {
        recentPalettesMenu->removeAction(old);
        delete old;
    }
    insertOnTop(recentPalettesMenu, file);
    while (recentPalettesMenu->actions().size() > kRecentItems) {
        QAction* last = recentPalettesMenu->actions().at(kRecentItems);
        recentPalettesMenu->removeAction(last);
        delete last;
    }
}

void MainForm::recentPalette(int id)
{
    const QList<QAction*> items = recentPalettesMenu->actions();
    if (id < 0 || id >= items.size())
        return;
    emit loadRecentPalette(QStringList() << items.at(id)->text());
}

// recentStacks and recentStacksMenu run in parallel, newest first, so each removal and insertion
// is made in both. recentStack uses its id as an index into recentStacks and would open the wrong
// files if the two drifted apart.
void MainForm::addRecentStack(std::vector<QStringList> files, int channels, int timePoints)
{
    RecentStackEntry entry(std::move(files), channels, timePoints);
    // Taken now because entry is moved into recentStacks before the menu item is made.
    const QString label = entry.label();
    const QList<QAction*> items = recentStacksMenu->actions();
    // The same files are the same entry: two stacks of many files may show
    // the same text.
    for (int i = 0; i < items.size(); ++i) {
        // An item with a stored entry is compared by its files; one beyond the end of recentStacks
        // has just its text to go by.
        if (i < int(recentStacks.size()) ? recentStacks[size_t(i)].files == entry.files : items.at(i)->text() == label) {
            recentStacksMenu->removeAction(items.at(i));
            delete items.at(i);
            if (i < int(recentStacks.size()))
                recentStacks.erase(recentStacks.begin() + i);
            // The search must end here: items was copied before the removal, so its later
            // positions are one ahead of those in recentStacks.
            break;
        }
    }
    recentStacks.insert(recentStacks.begin(), std::move(entry));
    insertOnTop(recentStacksMenu, label);
    while (recentStacksMenu->actions().size() > kRecentItems) {
        QAction* last = recentStacksMenu->actions().at(kRecentItems);
        recentStacksMenu->removeAction(last);
        delete last;
        if (int(recentStacks.size()) > kRecentItems)
            recentStacks.erase(recentStacks.begin() + kRecentItems);
    }
}

void MainForm::recentStack(int id)
{
    if (id < 0 || id >= int(recentStacks.size()))
        return;
    // A copy, so that a receiver which calls addRecentStack, and so shifts or reallocates
    // recentStacks, does not disturb the lists being sent.
    const RecentStackEntry entry = recentStacks.at(size_t(id));
    emit loadRecentStack(entry.files, entry.channels, entry.timePoints);
}

void MainForm::dragEnterEvent(QDragEnterEvent* e)
{
    const QMimeData* data = e->mimeData();
    if (data && (data->hasUrls() || data->hasText()))
        e->acceptProposedAction();
    else
        e->ignore();
}

// Sorts the dropped files and opens them. A session takes precedence and ends the method, so
// palettes and stack files dropped with it are not opened; otherwise the palettes are sent one by
// one before the stack.
void MainForm::dropEvent(QDropEvent* e)
{
    const QStringList names = DroppedFiles::localPaths(e->mimeData());
    e->acceptProposedAction();
    if (names.isEmpty())
        return;
    DroppedFiles drop;
    drop.sort(names);
    if (!drop.session.isEmpty()) {
        if (app)
            app->loadSession(drop.session);
        // What the session was opened instead of, after it.
        const QString note = drop.sessionNote();
        // Shown from the event loop, with note captured by value because drop is gone by then.
        // Passing this as the context cancels the box if the window is destroyed first.
        if (!note.isEmpty())
            QTimer::singleShot(0, this, [this, note] { Prompter::warning(this, QStringLiteral("Files left out"), note); });
        return;
    }
    for (const QString& palette : drop.palettes)
        emit loadRecentPalette(QStringList() << palette);
    if (!drop.stackFiles.empty())
        emit loadRecentStack(drop.stackFiles, drop.channels, drop.timePoints, drop.leftOut, drop.varyingNote);
    // Files a reader took and refused, and files gone or unreadable, are
    // named with the reason, after what the drop opens, as the command line
    // names them. The box waits until
    // the drop is over: the program the files were dragged from is not kept
    // waiting for its answer.
    if (!drop.refused.isEmpty()) {
        const QString text = drop.refused.join(QStringLiteral("\n\n"));
        QTimer::singleShot(0, this, [this, text] { Prompter::warning(this, QStringLiteral("File load error"), text); });
    }
}

void MainForm::loadSession()
{
    const QString name = Prompter::openFileName(this, QStringLiteral("Load Session"), app ? app->stackPath : QString(),
                                                QStringLiteral("Gelk Session (*.glk)"));
    if (app)
        app->loadSession(name);
}

// Loads a surface file into the application's list. A unique_ptr holds the surface until loading
// has succeeded, so a failed one is deleted on return and does not reach app->surfaces.
void MainForm::loadSegmentation()
{
    const QString name = Prompter::openFileName(this, QStringLiteral("Load Segmentation"),
                                                app ? app->stackPath : QString(),
                                                QStringLiteral("Stereolitho (*.stl *.stla *.stlb);; All Files (*)"));
    if (name.trimmed().isEmpty() || !QFileInfo::exists(name) || app == nullptr)
        return;
    QApplication::processEvents();
    auto surface = std::make_unique<SegmentationSurface>();
    // The lists are made in the first context, which every view shares.
    bool loaded = false;
    if (app->glInfoWidget != nullptr && app->glInfoWidget->isValid()) {
        // load makes its lists in whichever context is current, so it has to run between
        // makeCurrent and doneCurrent. Without a valid context it is not tried, and the error box
        // below appears.
        app->glInfoWidget->makeCurrent();
        loaded = surface->load(name, app->currentArray());
        app->glInfoWidget->doneCurrent();
    }
    if (!loaded) {
        const QString why = surface->errorString();
        Prompter::information(this, QStringLiteral("Load Error"),
                              QStringLiteral("Failed to load ") + name + (why.isEmpty() ? QString() : QStringLiteral("\n") + why));
    } else {
        {
            // The lock covers just the change to the list, which other holders of renderMutex may
            // be using; release gives up the unique_ptr's ownership.
            QMutexLocker lock(&app->renderMutex);
            app->surfaces.push_back(surface.release());
        }
        qDebug("Segmentation %s loaded.", qPrintable(name));
    }
    viewcalls::startRendering(app->currentView);
}

void MainForm::loadSequenceTiff()
{
    const QString name =
        Prompter::openFileName(this, QStringLiteral("Load Sequence Tiff"), app ? app->stackPath : QString(),
                               QStringLiteral("Tiff (*.tif *.tiff);; All Files (*)"))
            .trimmed();
    if (!name.isEmpty() && QFileInfo::exists(name))
        emit loadTiffs(name, 2);
}

void MainForm::savePalette()
{
    if (app && app->paletteForm)
        app->paletteForm->savePalette();
}

// Asks for a replacement for a missing file and writes the choice into node, so that the caller's
// document names the new file. Returns false, with node untouched, when no name is given. A null
// node is allowed and gives a general question with the filter *.*.
bool MainForm::findMissingFile(QDomText* node)
{
    QString caption = QStringLiteral("Missing File");
    QString extension = QStringLiteral("*");
    if (node != nullptr) {
        const QFileInfo missing(node->data());
        caption += QLatin1Char(' ') + missing.fileName();
        extension = missing.suffix();
    }
    // Just the comparison is in lower case: scan.LSM gets the Zeiss filter, while the last branch
    // uses the extension as written, so scan.TIFF gives *.TIFF.
    const QString e = extension.toLower();
    QString filter;
    if (e == QLatin1String("map"))
        filter = QStringLiteral("Palette (*.map)");
    else if (e == QLatin1String("mzp"))
        filter = QStringLiteral("Z correction curve (*.mzp)");
    else if (e == QLatin1String("pic"))
        filter = QStringLiteral("Biorad (*.pic)");
    else if (e == QLatin1String("lsm"))
        filter = QStringLiteral("Zeiss Lsm (*.lsm)");
    else if (e == QLatin1String("stk"))
        filter = QStringLiteral("Metamorph (*.stk)");
    else if (e == QLatin1String("tif"))
        filter = QStringLiteral("Tiff (*.tif)");
    else
        filter = QStringLiteral("Missing file (*.") + extension + QLatin1Char(')');
    const QString name = Prompter::openFileName(this, caption, app ? app->stackPath : QString(), filter);
    if (name.isEmpty())
        return false;
    if (node != nullptr)
        node->setData(name);
    return true;
}

// Writes the two paths and both recent lists, each in its own group. Returns whether sync
// succeeded and logs the reason when it did not. An empty path is not written, so a value stored
// earlier stays.
bool MainForm::writeSettings()
{
    SettingsStore store;
    store.beginGroup(QStringLiteral("/Paths"));
    if (app && !app->stackPath.isEmpty())
        store.setValue(QStringLiteral("/StackPath"), app->stackPath);
    if (app && !app->palettePath.isEmpty())
        store.setValue(QStringLiteral("/PalettePath"), app->palettePath);
    store.endGroup();

    store.beginGroup(QStringLiteral("RecentPalettes"));
    const QList<QAction*> palettes = recentPalettesMenu->actions();
    for (int i = 0; i < palettes.size(); ++i)
        store.setValue(QString::number(i), palettes.at(i)->text());
    store.endGroup();

    store.beginGroup(QStringLiteral("RecentStacks"));
    for (size_t n = 0; n < recentStacks.size(); ++n) {
        const RecentStackEntry& entry = recentStacks[n];
        const QString prefix = QString::number(n);
        // Stores list k of entry n under a key such as 0name2, then clears the keys left by a
        // longer entry at this position. With one list now and three stored, 0name0 is written,
        // 0name1 and 0name2 are removed, and the absent 0name3 ends the loop.
        for (int k = 0; k < kMaxFileLists; ++k) {
            const QString key = prefix + QStringLiteral("name") + QString::number(k);
            if (k < int(entry.files.size())) {
                store.setValue(key, entry.files[size_t(k)]);
            } else {
                const bool existed = store.contains(key);
                store.remove(key);
                if (!existed)
                    break;
            }
        }
        store.setValue(prefix + QStringLiteral("channels"), entry.channels);
        store.setValue(prefix + QStringLiteral("timepoints"), entry.timePoints);
    }
    store.endGroup();

    if (store.sync())
        return true;
    qWarning("%s", qPrintable(store.errorString()));
    return false;
}

// Stops drawing, asks about each unsaved palette, stores the settings and then shuts down the
// forms and threads. The questions come before that shutdown because an answer can still refuse
// the close.
void MainForm::closeEvent(QCloseEvent* e)
{
    if (app) {
        viewcalls::stopRendering(app->currentView);
        // A copy of the list, so that no lock is held while a question is open.
        for (Palette* palette : app->paletteList()) {
            if (palette == nullptr || palette->isSaved())
                continue;
            const int answer = Prompter::ask(
                Prompter::Information, this, QStringLiteral("Unsaved Palettes"),
                QStringLiteral("Do you want to save the changes to ") + palette->name() + QStringLiteral("?"),
                QStringList() << QStringLiteral("Yes") << QStringLiteral("No") << QStringLiteral("Cancel"), 0, 1);
            if (answer == 0) {
                // A save that fails keeps the window open, as Cancel does:
                // the edits are not lost with the program.
                m_paletteSaveFailed = false;
                // The flag is read straight after the emit, so whatever saves the palette has to
                // be connected directly and set it before returning; a queued connection would
                // report too late.
                emit savePalette(palette);
                if (m_paletteSaveFailed) {
                    e->ignore();
                    return;
                }
            } else if (answer == 2) {
                e->ignore();
                return;
            }
        }
    }
    // A settings file that cannot be written is reported; the close goes on.
    writeSettings();
    if (app) {
        app->hideForms();
        app->stopThreads();
    }
    e->accept();
}
