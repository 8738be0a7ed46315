// What the palette editor asks of the view, the main window and the Prompter, in the running program.
#include "ui/palette/paletteformlinks.h"

#include "app/gelkapp.h"
#include "app/helplauncher.h"
#include "app/prompter.h"
#include "app/viewcalls.h"
#include "render/view/fragmentprogram.h"
#include "ui/main/mainform.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

// Passes the palette editor's requests on to the view, the main window and the message boxes. The
// object keeps no state: the application and its current view are looked up at each call, so a
// change of view needs no notice here. Rendering requests go through viewcalls with that view.
// Questions go through Prompter, and the two file choosers open a Qt dialog only when Prompter is
// not scripted.
PaletteFormLinks::~PaletteFormLinks() = default;

namespace {

// Null when there is no application or it has no current view; the viewcalls functions are then
// handed that null.
GelkWidget* currentView()
{
    GelkApplication* app = application();
    return app ? app->currentView : nullptr;
}

// The filter of a list whose patterns match the name's ending; the first
// filter when none does.
QString filterFor(const QString& name, const QString& filters)
{
    const QStringList list = filters.split(QStringLiteral(";;"));
    const QString suffix = QFileInfo(name).suffix();
    // The filters are parted by ";;". With "Maps (*.map);;Colours (*.col)", the name "x.COL" picks
    // the second, as case is ignored. A name without an ending skips the test, since a bare "*."
    // would match the first pattern.
    for (const QString& f : list)
        if (!suffix.isEmpty() && f.contains(QStringLiteral("*.") + suffix, Qt::CaseInsensitive))
            return f;
    return list.value(0);
}

} // namespace

void PaletteFormLinks::startRendering() { viewcalls::startRendering(currentView()); }
void PaletteFormLinks::stopRendering() { viewcalls::stopRendering(currentView()); }
void PaletteFormLinks::setRenderListDirty() { viewcalls::markRenderListDirty(currentView()); }
void PaletteFormLinks::rebuildRenderList(bool force) { viewcalls::rebuildRenderList(currentView(), force); }
void PaletteFormLinks::setProgramDirty() { viewcalls::markProgramDirty(currentView()); }

// The application's one fragment program; the render thread writes the
// program anew when setProgramDirty asks it to.
void PaletteFormLinks::setSmartBitDepth(bool on)
{
    GelkApplication* app = application();
    // Without an application or a fragment program the request is dropped.
    if (app && app->fragmentProgram)
        app->fragmentProgram->setSmartBitDepth(on);
}

void PaletteFormLinks::setEditorActionOn(bool on)
{
    // The action is identified by this string, so it has to agree with the name used in the main
    // window.
    MainForm::checkWindowAction("windowPalette_EditorAction", on);
}

void PaletteFormLinks::showManagerForm()
{
    if (GelkApplication* app = application())
        app->createManagerForm();
}

// The editor names the page by its full path: shown as it is.
void PaletteFormLinks::showHelpPage(const QString& page)
{
    ::showHelpPage(page);
}

void PaletteFormLinks::warning(QWidget* parent, const QString& caption, const QString& text)
{
    Prompter::warning(parent, caption, text);
}

void PaletteFormLinks::information(QWidget* parent, const QString& caption, const QString& text)
{
    Prompter::information(parent, caption, text);
}

PaletteFormLinks::Answer PaletteFormLinks::askYesNo(QWidget* parent, const QString& caption,
                                                    const QString& text)
{
    // "Yes" is the default button, "No" the answer to Escape.
    const int chosen = Prompter::ask(Prompter::Information, parent, caption, text,
                                     {QObject::tr("Yes"), QObject::tr("No")}, 0, 1);
    // Anything but the first button counts as No, so a file is overwritten only after an explicit
    // Yes.
    return chosen == 0 ? Yes : No;
}

PaletteFormLinks::Answer PaletteFormLinks::askYesNoCancel(QWidget* parent, const QString& caption,
                                                          const QString& text)
{
    const int chosen = Prompter::ask(Prompter::Information, parent, caption, text,
                                     {QObject::tr("Yes"), QObject::tr("No"), QObject::tr("Cancel")}, 0, 1);
    // The numbers are positions in the button list above: 0 is Yes, 1 is No, 2 is Cancel.
    // Reordering the buttons means changing them here and in the default and Escape arguments. Any
    // other result counts as No.
    return chosen == 0 ? Yes : chosen == 2 ? Cancel : No;
}

QStringList PaletteFormLinks::openFileNames(QWidget* parent, const QString& objectName,
                                            const QString& caption, const QString& folder,
                                            const QString& filter)
{
    // A scripted run gets its answer without a dialog, so objectName plays no part in it.
    if (Prompter::scripted())
        return Prompter::openFileNames(parent, caption, folder, filter);
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setObjectName(objectName);
    // Qt's own dialog is built from widgets on each platform, so it can be found and driven by the
    // object name set above.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setModal(true);
    // A cancelled dialog gives an empty list, which loadPalette() takes as nothing to do.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString PaletteFormLinks::saveFileName(QWidget* parent, const QString& objectName, const QString& start,
                                       const QString& filter, QString* chosenFilter)
{
    if (Prompter::scripted()) {
        const QString name = Prompter::saveFileName(parent, QString(), start, filter);
        // No filter is picked in a scripted run, so it is worked out from the name's ending. The
        // caller thus gets a filter to complete the name with in both cases. chosenFilter may be
        // null.
        if (chosenFilter)
            *chosenFilter = filterFor(name, filter);
        return name;
    }
    QFileDialog dialog(parent, QString(), start, filter);
    dialog.setObjectName(objectName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // With Qt's question left on, the user would be asked twice about the same file. The editor's
    // own question comes after the ending is added, so it is about the final name.
    dialog.setOption(QFileDialog::DontConfirmOverwrite); // the editor asks itself
    // Allows a name that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setModal(true);
    // On cancel chosenFilter is left untouched, so the caller has to test the name before using
    // the filter.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}
