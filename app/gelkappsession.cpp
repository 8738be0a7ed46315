// Saving and restoring a scene: the dialogs that are open and where, every
// palette and every loaded stack with its settings. The document itself is
// SessionFile's; here the application fills it and rebuilds from it. GUI
// thread.
#include "app/gelkapp.h"
#include "app/dialogelement.h"
#include "app/dialogplacement.h"
#include "app/prompter.h"
#include "app/sessionfile.h"
#include "app/viewcalls.h"
#include "render/gl/driverfence.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "threads/filethread.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/main/mergeform.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/moviemakerform.h"
#include "ui/movie/snapshotform.h"
#include "ui/palette/paletteform.h"
#include "ui/palette/palettefilerules.h"
#include "ui/view/correctionmatrixform.h"
#include "ui/view/cutplanesform.h"
#include "ui/view/maskeditorform.h"
#include "ui/view/rendererform.h"
#include "ui/view/sadisticsform.h"
#include "ui/view/viewform.h"
#include "ui/view/zscaleform.h"

#include <QDir>
#include <QDomNodeList>
#include <QDomText>
#include <QFileInfo>

#include <algorithm>
#include <new>

namespace {

// A session being restored: a second one (a drop, the menu) waits its turn
// rather than mixing its stacks into the first one's.
bool restoring = false;

} // namespace

// The dialog a session name stands for; null when it does not exist (yet).
static QWidget* sessionDialog(GelkApplication* app, const QString& name)
{
    const QString n = name;
    if (n == QLatin1String("mainform")) return app->mainForm;
    if (n == QLatin1String("correctionmatrixform")) return app->correctionMatrixForm;
    if (n == QLatin1String("cutplanesform")) return app->cutPlanesForm;
    if (n == QLatin1String("managerform")) return app->managerForm;
    if (n == QLatin1String("maskeditorform")) return app->maskEditorForm;
    if (n == QLatin1String("mergeform")) return app->mergeForm;
    if (n == QLatin1String("moviemakerform")) return app->movieMakerForm;
    if (n == QLatin1String("moviemaker2form")) return app->movieMaker2Form;
    if (n == QLatin1String("paletteform")) return app->paletteForm;
    if (n == QLatin1String("rendererform")) return app->rendererForm;
    if (n == QLatin1String("snapshotform")) return app->snapShotForm;
    if (n == QLatin1String("statisticsform")) return app->sadisticsForm;
    if (n == QLatin1String("viewform")) return app->viewForm;
    if (n == QLatin1String("zscaleform")) return app->zScaleForm;
    return nullptr;
}

void GelkApplication::saveSession()
{
    // The file dialog does not ask about an existing file: the question
    // below does, once, about the name with its extension.
    QString name = Prompter::saveFileName(mainForm, QStringLiteral("Save Session"), stackPath,
                                          QStringLiteral("Gelk Session (*.glk)"), false);
    if (name.isEmpty())
        return;
    name = SessionFile::withExtension(name);
    const QFileInfo info(name);
    if (info.exists()) {
        // A folder of that name cannot be overwritten by a file either.
        if (!info.isFile() || !info.isWritable()) {
            Prompter::warning(mainForm, QStringLiteral("File not writeable"),
                              name + QStringLiteral(" already exists and cannot be overwritten.  Sorry."));
            return;
        }
        if (Prompter::question(mainForm, QStringLiteral("Overwrite File"), QStringLiteral("Overwrite ") + name + '?')
            != QMessageBox::Yes)
            return;
    }

    SessionFile session;
    QDomDocument& document = session.document();
    QDomElement dialogs = session.dialogSection();
    for (const QString& dialogName : SessionFile::dialogNames()) {
        QWidget* dialog = sessionDialog(this, dialogName);
        QDomElement e;
        if (dialog == nullptr)
            e = session.absentDialog(dialogName);
        else if (dialogName == QLatin1String("cutplanesform"))
            e = cutPlanesForm->saveSession(document);
        else if (dialogName == QLatin1String("moviemaker2form"))
            e = movieMaker2Form->saveSession(document);
        else if (dialogName == QLatin1String("rendererform"))
            e = rendererForm->saveSession(document);
        else if (dialogName == QLatin1String("viewform"))
            e = viewForm->saveSession(document);
        else if (dialogName == QLatin1String("zscaleform"))
            e = zScaleForm->saveSession(document);
        else
            e = dialogElement(document, dialog, dialogName);
        dialogs.appendChild(e);
    }

    const QString folder = info.absolutePath();
    QDomElement palettes = session.paletteSection();
    {
        // The loading thread may append palettes meanwhile.
        const ListLock lock(&listMutex);
        for (Palette* p : m_paletteView)
            palettes.appendChild(p->toElement(document, folder));
    }
    QDomElement stacks = session.stackSection();
    for (const auto& a : m_arrays)
        stacks.appendChild(a->toElement(document, folder));

    if (!session.write(name))
        Prompter::warning(mainForm, QStringLiteral("Session Save Error"),
                          QStringLiteral("The session could not be written to ") + name + QStringLiteral(": ")
                              + session.errorString());
}

void GelkApplication::loadSession(QString fileName)
{
    assertGuiThread("loadSession");
    if (fileName.trimmed().isEmpty() || !QFileInfo::exists(fileName))
        return;
    if (restoring) {
        qWarning("A session is being restored; %s is not loaded", qPrintable(fileName));
        return;
    }
    SessionFile session;
    bool read = false;
    try {
        read = session.read(fileName);
    } catch (const std::bad_alloc&) {
        Prompter::warning(mainForm, QStringLiteral("Session Load Error"),
                          QStringLiteral("Could not allocate memory for reading session ") + fileName);
        return;
    }
    if (!read) {
        Prompter::warning(mainForm, QStringLiteral("Session Load Error"),
                          fileName + QStringLiteral(" is not a readable session file: ") + session.errorString());
        return;
    }
    restoring = true;
    m_loadStopped = false;
    // What could not be restored, named in one message at the end.
    QStringList skipped;
    // Closing the main window stops the restore: the program is ending.
    const bool mainShown = mainForm != nullptr && mainForm->isVisible();
    const auto mainWindowClosed = [&] { return mainShown && (mainForm == nullptr || !mainForm->isVisible()); };
    // The loading thread's way of asking for a missing file outside a restore.
    LoadRequest::MissingFileLocator plainLocator;
    bool locatorSet = false;
    try {
        if (glInfoWidget)
            glInfoWidget->makeCurrent();
        QDir::setCurrent(QFileInfo(fileName).absolutePath());

        // Palettes, appended after the ones already open. Session palette k
        // lands at newIndex[k]; the stacks' channels are told so below.
        const std::vector<QDomElement> paletteElements =
            SessionFile::elements(session.paletteSection(), QStringLiteral("palette"));
        std::vector<int> newIndex(paletteElements.size(), -1);
        for (size_t k = 0; k < paletteElements.size(); ++k) {
            QDomElement e = paletteElements[k];
            const QString which = QStringLiteral("palette %1").arg(k + 1);
            if (!e.hasChildNodes()) {
                skipped << which + QStringLiteral(": it holds nothing");
                continue;
            }
            QDomNode first = e.firstChild();
            if (e.attribute(QStringLiteral("saved")) == QLatin1String("1") && first.isText()) {
                QDomText text = first.toText();
                if (!QFileInfo::exists(text.data().trimmed())) {
                    if (mainForm == nullptr || !mainForm->findMissingFile(&text)) {
                        restoring = false;
                        return; // the palettes made so far stay
                    }
                }
            }
            const int before = paletteCount();
            if (paletteForm)
                paletteForm->loadPalette(e);
            if (paletteCount() == before + 1) {
                newIndex[k] = before;
            } else {
                int depth = 0;
                const QString depthText = e.attribute(QStringLiteral("depth"), QStringLiteral("8"));
                skipped << which + (PaletteFileRules::sessionDepth(depthText, depth)
                                        ? QStringLiteral(": its entries could not be read")
                                        : QStringLiteral(": its depth \"%1\" is not 8 to 16").arg(depthText));
            }
        }

        // Stacks, one after another through the loading thread, while the
        // GUI thread keeps answering its questions and events.
        auto waitForLoader = [this] {
            // Short waits on the thread between rounds of events, so that the
            // GUI thread does not spin beside the load.
            while (fileThread && !fileThread->wait(2))
                processEvents();
            processEvents();
        };
        const std::vector<QDomElement> stacks = SessionFile::elements(session.stackSection(), QStringLiteral("stack"));
        // Which stacks list files that are not there, so that giving up on
        // one can offer to skip the others rather than ask for each.
        std::vector<bool> listsMissing(stacks.size(), false);
        for (size_t i = 0; i < stacks.size(); ++i) {
            const QDomNodeList files = stacks[i].elementsByTagName(QStringLiteral("file"));
            for (int f = 0; f < files.size() && !listsMissing[i]; ++f) {
                const QString name = files.item(f).toElement().text();
                listsMissing[i] = !name.isEmpty() && !QFileInfo::exists(name);
            }
        }
        size_t current = 0;
        QStringList notFound; // of the stack being loaded
        bool skipMissing = false;
        // Asked in this thread while the loading thread waits.
        auto locate = [&](QDomText& node) {
            const QString wanted = node.data();
            if (!skipMissing && !mainWindowClosed() && mainForm != nullptr && mainForm->findMissingFile(&node)
                && QFileInfo::exists(node.data()))
                return true;
            notFound << QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(wanted).absoluteFilePath()));
            const auto later = std::count(listsMissing.begin() + std::ptrdiff_t(current) + 1, listsMissing.end(), true);
            if (!skipMissing && !mainWindowClosed() && later > 0)
                skipMissing = Prompter::question(mainForm, QStringLiteral("Skip Missing Files"),
                                                 QFileInfo(wanted).fileName() +
                                                     QStringLiteral(" was not found, and %1 more stack%2 of this "
                                                                    "session list%3 files that are not there.  Skip "
                                                                    "%4 without asking for %5 files?")
                                                         .arg(later)
                                                         .arg(later == 1 ? "" : "s")
                                                         .arg(later == 1 ? "s" : "")
                                                         .arg(later == 1 ? "it" : "them")
                                                         .arg(later == 1 ? "its" : "their")) == QMessageBox::Yes;
            return false;
        };
        plainLocator = fileThread ? fileThread->missingFileLocator() : LoadRequest::MissingFileLocator();
        if (fileThread) {
            fileThread->setMissingFileLocator(locate);
            locatorSet = true;
        }
        const int arraysBefore = arrayCount();
        int stackNumber = 0;
        for (QDomElement stack : stacks) {
            if (fileThread == nullptr)
                break;
            current = size_t(stackNumber);
            ++stackNumber;
            if (mainWindowClosed())
                break;
            SessionFile::mapPaletteIndices(stack, newIndex);
            const QString file = stack.firstChildElement(QStringLiteral("timepoint"))
                                     .firstChildElement(QStringLiteral("file")).text().trimmed();
            QString which = QStringLiteral("stack %1").arg(stackNumber);
            if (!file.isEmpty())
                which += QStringLiteral(" (") + QFileInfo(file).fileName() + QLatin1Char(')');
            waitForLoader();
            if (m_loadStopped)
                break;
            const int before = arrayCount();
            QStringList complaints;
            notFound.clear();
            m_loadComplaints = &complaints;
            fileThread->setSessionElement(stack);
            fileThread->start();
            waitForLoader();
            m_loadComplaints = nullptr;
            if (m_loadStopped)
                break; // what it was reading is not a failure to name
            if (arrayCount() == before) {
                if (!notFound.isEmpty())
                    complaints.prepend(notFound.join(QStringLiteral(", ")) + QStringLiteral(" was not found."));
                skipped << which + QStringLiteral(": ") +
                               (complaints.isEmpty() ? QStringLiteral("it was not loaded") : complaints.join(QLatin1Char(' ')));
            } else if (const VoxelArray* loaded = array(before)) {
                // Files that no longer form the channels the session lists
                // (or a session of an older build, which did not say which
                // file belongs to which channel) give a stack of other
                // channels: it stays, and the user is told.
                const int listed = stack.elementsByTagName(QStringLiteral("channel")).size();
                if (loaded->numberOfChannels() != listed)
                    skipped << which + QStringLiteral(": the session lists %1 channels, its files hold %2")
                                           .arg(listed)
                                           .arg(loaded->numberOfChannels());
                // Loaded, but not all that its files hold (time points that
                // cannot be read): said with the rest.
                for (const QString& complaint : complaints)
                    skipped << which + QStringLiteral(": ") + complaint;
            }
        }

        // Cancelled in the progress box: the stacks loaded so far stay, and
        // the rest of the session is left as the user asked.
        if (m_loadStopped)
            qWarning("The load of session %s was cancelled: %d of its %d stacks are loaded, the rest of it is not "
                     "restored",
                     qPrintable(fileName), arrayCount() - arraysBefore, int(stacks.size()));
        const QSize desktop = DialogPlacement::desktopSize();
        for (QDomElement e : SessionFile::elements(session.dialogSection(), QStringLiteral("dialog"))) {
            if (mainWindowClosed() || m_loadStopped)
                break;
            const QString name = e.attribute(QStringLiteral("name"));
            const QPoint at = SessionFile::dialogPosition(e, desktop);
            QWidget* dialog = sessionDialog(this, name);
            // The mask editor is made on first use: a session that shows it
            // makes it; one that does not has nothing to restore in it.
            if (dialog == nullptr && name == QLatin1String("maskeditorform") && SessionFile::shown(e)) {
                createMaskEditorForm(false);
                dialog = maskEditorForm;
            }
            if (dialog == nullptr) {
                if (!SessionFile::dialogNames().contains(name) || SessionFile::shown(e))
                    qWarning("Unknown dialog in session file %s", qPrintable(name));
                continue;
            }
            if (dialog == mainForm) {
                // Kept on the desktop, as the dialogs are.
                moveDialogClamped(mainForm, at.x(), at.y());
                continue;
            }
            // The time-frame movie maker is shown before its script is
            // restored: showing fits it to the current stack, which would
            // take the Timepoints actions of a batch movie's script from a
            // stack of one time point.
            const bool shownFirst = dialog == movieMaker2Form && SessionFile::shown(e);
            if (shownFirst) {
                dialog->show();
                moveDialogClamped(dialog, at.x(), at.y());
                processEvents();
            }
            if (dialog == cutPlanesForm)
                cutPlanesForm->loadSession(e);
            else if (dialog == movieMaker2Form)
                movieMaker2Form->loadSession(e);
            else if (dialog == rendererForm)
                rendererForm->loadSession(e);
            else if (dialog == viewForm)
                viewForm->loadSession(e);
            else if (dialog == zScaleForm)
                zScaleForm->loadSession(e);
            if (SessionFile::shown(e) && !shownFirst) {
                dialog->show();
                moveDialogClamped(dialog, at.x(), at.y());
                processEvents();
            }
        }
    } catch (const std::bad_alloc&) {
        m_loadComplaints = nullptr;
        // First, so that the one message shows it however long the list.
        skipped.prepend(QStringLiteral("Could not allocate memory for restoring the session; what follows it in the "
                                       "file is not restored"));
    } catch (...) {
        m_loadComplaints = nullptr;
        Prompter::warning(mainForm, QStringLiteral("Session Load Error"), QStringLiteral("Unknown error"));
    }
    if (locatorSet && fileThread) {
        // The restore's questions end with it.
        while (fileThread->isRunning())
            processEvents(QEventLoop::AllEvents, 20);
        fileThread->setMissingFileLocator(plainLocator);
    }
    restoring = false;
    if (mainWindowClosed()) {
        qWarning("The main window was closed: the rest of session %s is not restored", qPrintable(fileName));
        return;
    }
    processEvents();
    // The status bar follows what the session switched on.
    if (mainForm) {
        mainForm->updateZCorrectionStatus();
        mainForm->updateTextureStatus();
        mainForm->updateMemoryStatus();
    }
    if (!skipped.isEmpty())
        Prompter::warning(mainForm, QStringLiteral("Session Load Error"), SessionFile::notRestoredText(fileName, skipped));
    viewcalls::startRendering(currentView);
}
