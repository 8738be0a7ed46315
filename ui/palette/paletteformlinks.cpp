#include "ui/palette/paletteformlinks.h"

#include "app/gelkapp.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

PaletteFormLinks::~PaletteFormLinks() = default;

namespace {

GelkWidget* currentView()
{
    GelkApplication* app = application();
    return app ? app->currentView : nullptr;
}

} // namespace

// The application's current view and its render thread; nothing before the
// view exists.
void PaletteFormLinks::startRendering()
{
    if (GelkWidget* view = currentView())
        view->startRendering();
}

void PaletteFormLinks::stopRendering()
{
    if (GelkWidget* view = currentView())
        view->stopRendering();
}

void PaletteFormLinks::setRenderListDirty()
{
    if (GelkWidget* view = currentView())
        if (view->renderThread)
            view->renderThread->renderListDirty = true;
}

void PaletteFormLinks::rebuildRenderList(bool force)
{
    if (GelkWidget* view = currentView())
        view->rebuild_render_list(force);
}

void PaletteFormLinks::setProgramDirty()
{
    if (GelkWidget* view = currentView())
        if (view->renderThread)
            view->renderThread->programDirty = true;
}

// The fragment program's flag; the application's FragmentProgram takes it
// once it exists.
void PaletteFormLinks::setSmartBitDepth(bool) {}
void PaletteFormLinks::setEditorActionOn(bool) {}
void PaletteFormLinks::showManagerForm() {}
void PaletteFormLinks::showHelpPage(const QString&) {}

void PaletteFormLinks::warning(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void PaletteFormLinks::information(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

PaletteFormLinks::Answer PaletteFormLinks::askYesNo(QWidget* parent, const QString& caption,
                                                    const QString& text)
{
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(QObject::tr("Yes"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QObject::tr("No"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes ? Yes : No;
}

QStringList PaletteFormLinks::openFileNames(QWidget* parent, const QString& objectName,
                                            const QString& caption, const QString& folder,
                                            const QString& filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setObjectName(objectName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString PaletteFormLinks::saveFileName(QWidget* parent, const QString& objectName, const QString& start,
                                       const QString& filter, QString* chosenFilter)
{
    QFileDialog dialog(parent, QString(), start, filter);
    dialog.setObjectName(objectName);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::DontConfirmOverwrite); // the editor asks itself
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}
