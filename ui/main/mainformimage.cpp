// The main window's commands that change or export the current stack: flips,
// inversion, the neighbourhood filters, background subtraction, the custom
// filter form and the exports. Each asks its parameters and hands the work
// to the application's filter or export thread.
#include "ui/main/mainform.h"

#include "app/attributes.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/windowroom.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "threads/filterthread.h"
#include "threads/stacksavethread.h"
#include "ui/view/customfilterform.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QStatusBar>

#include <new>

namespace {

// A command needs a current stack.
bool haveCurrentStack(GelkApplication* app)
{
    return app && app->arrayCount() > 0 && app->currentIndex() >= 0 && app->currentArray() != nullptr;
}

// The export dialog: a modal file dialog named "Export stack" that takes any
// name; the chosen name and filter. False when it is not accepted. A test's
// prompter script answers instead, with the name, a line break and the
// filter.
bool chooseExportFile(MainForm* form, const QString& folder, QString* name, QString* filter)
{
    const QString filters = QStringLiteral("Biorad (*.pic);; MTiff (*.tif *.tiff)");
    if (Prompter::scripted()) {
        const QString answer = Prompter::saveFileName(form, QStringLiteral("Export stack"), folder, filters);
        *name = answer.section(QLatin1Char('\n'), 0, 0);
        *filter = answer.section(QLatin1Char('\n'), 1);
        return !answer.isEmpty();
    }
    QFileDialog* dialog = nullptr;
    try {
        dialog = new QFileDialog(form, QString(), folder, filters);
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate memory for the save dialog");
        return false;
    }
    dialog->setObjectName(QStringLiteral("Export stack"));
    dialog->setModal(true);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setOption(QFileDialog::DontConfirmOverwrite); // asked below, for every file written
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (accepted) {
        *name = dialog->selectedFiles().value(0);
        *filter = dialog->selectedNameFilter();
    }
    delete dialog;
    return accepted;
}

// The filter and export threads both work on the stack in memory: while
// either runs, a new request would change data or a request under it.
bool refuseWhileBusy(MainForm* form, GelkApplication* app)
{
    const bool filtering = app->filterThread && app->filterThread->isRunning();
    const bool exporting = app->exportThread && app->exportThread->isRunning();
    if (!filtering && !exporting)
        return false;
    Prompter::warning(form, QStringLiteral("Busy"),
                      filtering ? QStringLiteral("An image operation is still running. Please wait until it has finished.")
                                : QStringLiteral("An export is still running. Please wait until it has finished."));
    return true;
}

// Starts the request the setters filled; says so when no thread could be
// made for it. The operation runs with the windows' room held back, so that
// it runs out of memory before they do (given back when it has ended).
void startFilterThread(MainForm* form, GelkApplication* app)
{
    windowroom::hold();
    if (app->filterThread->start())
        return;
    windowroom::give();
    Prompter::warning(form, QStringLiteral("Image operation error"),
                      QStringLiteral("%1 could not be started: no thread could be made for it (the address space "
                                     "or the thread limit is exhausted). The stack is unchanged.")
                          .arg(FilterThread::operationName(app->filterThread->operation())));
    form->statusBar()->clearMessage();
}

void startFilter(MainForm* form, GelkApplication* app, FilterOperation operation)
{
    if (!haveCurrentStack(app) || app->filterThread == nullptr || refuseWhileBusy(form, app))
        return;
    app->filterThread->setOperation(FilterOperation(operation));
    startFilterThread(form, app);
}

void neighbourhoodFilter(MainForm* form, GelkApplication* app, FilterOperation operation, const QString& message)
{
    if (!haveCurrentStack(app) || app->filterThread == nullptr || refuseWhileBusy(form, app))
        return;
    const int lastChannel = app->currentArray()->numberOfChannels() - 1;
    Attributes parameters;
    parameters.setAttribute(QStringLiteral("Filter size"), 3,
                            {{"minimum", 3}, {"maximum", 127}, {"lineStep", 2}});
    parameters.setAttribute(QStringLiteral("Channel"), 3, {{"minimum", 0}, {"maximum", lastChannel}, {"lineStep", 1}});
    parameters.setAttribute(QStringLiteral("3D"), false);
    if (!parameters.dialog(form, QStringLiteral("Event"), true))
        return;
    form->statusBar()->showMessage(message);
    QCoreApplication::processEvents();
    if (refuseWhileBusy(form, app))
        return;
    const int size = parameters.value(QStringLiteral("Filter size")).toInt();
    app->filterThread->setOperation(FilterOperation(operation));
    app->filterThread->setKernel(size, size);
    app->filterThread->setThreeD(parameters.value(QStringLiteral("3D")).toBool());
    app->filterThread->setChannel(parameters.value(QStringLiteral("Channel")).toInt());
    startFilterThread(form, app);
}

} // namespace

void MainForm::flipX() { startFilter(this, app, FlipX); }
void MainForm::flipY() { startFilter(this, app, FlipY); }
void MainForm::flipZ() { startFilter(this, app, FlipZ); }
void MainForm::invert() { startFilter(this, app, Invert); }

void MainForm::filterMean() { neighbourhoodFilter(this, app, MeanFilter, QStringLiteral("Mean filtering...")); }
void MainForm::filterMedian() { neighbourhoodFilter(this, app, MedianFilter, QStringLiteral("Median filtering...")); }
void MainForm::filterMin() { neighbourhoodFilter(this, app, MinFilter, QStringLiteral("Min filtering...")); }
void MainForm::filterMax() { neighbourhoodFilter(this, app, MaxFilter, QStringLiteral("Max filtering...")); }

void MainForm::backgroundSubtract()
{
    if (!haveCurrentStack(app) || app->filterThread == nullptr || refuseWhileBusy(this, app))
        return;
    const int lastChannel = app->currentArray()->numberOfChannels() - 1;
    Attributes parameters;
    parameters.setAttribute(QStringLiteral("Filter size"), 31,
                            {{"minimum", 3}, {"maximum", 127}, {"lineStep", 2}});
    parameters.setAttribute(QStringLiteral("Channel"), 0, {{"minimum", 0}, {"maximum", lastChannel}, {"lineStep", 1}});
    parameters.setAttribute(QStringLiteral("Subtract Percentage"), 100,
                            {{"minimum", 0}, {"maximum", 100}, {"lineStep", 1}});
    if (!parameters.dialog(this, QStringLiteral("Event"), true))
        return;
    statusBar()->showMessage(QStringLiteral("Subtracting background..."));
    QCoreApplication::processEvents();
    if (refuseWhileBusy(this, app))
        return;
    const int size = parameters.value(QStringLiteral("Filter size")).toInt();
    app->filterThread->setOperation(BackgroundSubtract);
    app->filterThread->setKernel(size, size);
    app->filterThread->setChannel(parameters.value(QStringLiteral("Channel")).toInt());
    app->filterThread->setPercent(parameters.value(QStringLiteral("Subtract Percentage")).toInt());
    startFilterThread(this, app);
}

void MainForm::filterCustom()
{
    if (!haveCurrentStack(app))
        return;
    auto* form = new (std::nothrow) CustomFilterForm(this, "Custom", true);
    if (form == nullptr) {
        qWarning("Could not allocate custom filter form");
        return;
    }
    form->show();
}

void MainForm::fileSaveCore() { exportStack(0); }
void MainForm::fileSaveZ() { exportStack(1); }
void MainForm::fileSaveAll() { exportStack(2); }

void MainForm::exportStack(int mode)
{
    if (!haveCurrentStack(app) || app->exportThread == nullptr || refuseWhileBusy(this, app))
        return;
    QString chosen;
    QString filter;
    if (!chooseExportFile(this, app->stackPath, &chosen, &filter) || chosen.isEmpty())
        return;
    const QString name = StackSaveThread::exportFileName(chosen, filter);

    // Every file the export writes; one question covers them all.
    const VoxelArray* stack = app->currentArray();
    const ImageFile* first = stack->files.empty() ? nullptr : stack->files.front().get();
    const int channels = first ? first->attributes().channels : stack->numberOfChannels();
    const QStringList outputs = StackSaveThread::outputNames(name, int(stack->files.size()), channels);
    QStringList existing;
    for (const QString& output : outputs)
        if (QFileInfo::exists(output))
            existing << output;
    if (!existing.isEmpty()) {
        QString text = QStringLiteral("Overwrite ") + existing.first() + QLatin1Char('?');
        if (outputs.size() > 1) {
            text = QStringLiteral("Overwrite ") + existing.mid(0, 3).join(QStringLiteral(", "))
                + (existing.size() > 3 ? QStringLiteral(" and %1 more files").arg(existing.size() - 3) : QString())
                + QLatin1Char('?');
        }
        if (Prompter::question(this, QStringLiteral("Overwrite File"), text) != QMessageBox::Yes)
            return;
    }
    if (refuseWhileBusy(this, app))
        return;
    app->exportThread->setFileName(name);
    app->exportThread->setMode(mode);
    app->exportThread->start();
    app->stackPath = QFileInfo(chosen).absolutePath();
}
