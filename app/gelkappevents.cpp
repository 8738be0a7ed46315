// The application's handling of the events that worker and render threads
// post to it. GUI thread.
#include "app/exportfailedevent.h"
#include "app/filterdoneevent.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/stackloadedevent.h"
#include "app/startupevent.h"
#include "app/statisticsdoneevent.h"
#include "app/viewcalls.h"
#include "app/windowroom.h"
#include "imagefile/stackprogressevent.h"
#include "render/view/keyframerecordedevent.h"
#include "render/volume/progressevent.h"
#include "render/volume/uploadprogress.h"
#include "render/volume/voxelarray.h"
#include "threads/filterthread.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/moviemakerform.h"
#include "ui/palette/paletteform.h"
#include "ui/view/sadisticsform.h"
#include "ui/view/shadertricksform.h"
#include "ui/view/zscaleform.h"

#include <QProgressDialog>
#include <QStatusBar>
#include <algorithm>

namespace {

// The status bar's line after an image operation that did not go through:
// a flip or inversion is undone whole, a filter misses some time points.
QString filterFailureStatus(const FilterThread* thread)
{
    if (thread == nullptr)
        return QStringLiteral("The image operation did not reach every time point");
    const FilterOperation operation = thread->operation();
    const QString name = FilterThread::operationName(operation);
    if (operation == FlipX || operation == FlipY || operation == FlipZ || operation == Invert)
        return name + QStringLiteral(" was undone");
    return name + QStringLiteral(" did not reach every time point");
}

} // namespace

void GelkApplication::makeProgressDialog(const QString& label, int total, bool cancelMovies)
{
    progressDialog = new QProgressDialog(Prompter::shown(label), QStringLiteral("Cancel"), 0, total, mainForm);
    progressDialog->setObjectName(QStringLiteral("progress"));
    Prompter::plain(progressDialog); // its text names the file being read
    progressDialog->setModal(false);
    progressDialog->setWindowTitle(QStringLiteral("Gelk"));
    progressDialog->setAutoReset(true);
    progressDialog->setAutoClose(true);
    // Shown at once, not after Qt's usual delay.
    progressDialog->setMinimumDuration(0);
    connect(progressDialog, &QProgressDialog::canceled, this, &GelkApplication::stopLoading);
    if (cancelMovies) {
        if (movieMakerForm)
            connect(progressDialog, &QProgressDialog::canceled, movieMakerForm, &MovieMakerForm::cancel);
        if (movieMaker2Form)
            connect(progressDialog, &QProgressDialog::canceled, movieMaker2Form, &MovieMaker2Form::cancel);
    }
    progressDialog->show();
}

void GelkApplication::handleProgress(ProgressEvent* e)
{
    if (e->done()) {
        if (progressDialog)
            progressDialog->reset();
        if (e->text().isEmpty())
            return;
        if (m_loadComplaints) {
            qWarning("%s", qPrintable(e->text()));
            *m_loadComplaints << e->text();
        } else {
            Prompter::warning(mainForm, e->caption().isEmpty() ? QStringLiteral("File load error") : e->caption(),
                              e->text());
        }
        return;
    }
    if (progressDialog == nullptr)
        makeProgressDialog(m_operationLabel.isEmpty() ? QStringLiteral("Loading...") : m_operationLabel, e->total(),
                           true);
    if (!e->text().isEmpty())
        progressDialog->setLabelText(Prompter::shown(e->text()));
    if (e->total() == -1) {
        // An upload's percentage: the newest one when steps were coalesced.
        // It stops short of the end, which would close the dialog and open
        // it again at the next time point's first step.
        auto* step = dynamic_cast<UploadStepEvent*>(e);
        const int percent = step ? step->latest() : e->progress();
        const int value = std::min(percent + m_loadProgressBase, std::max(progressDialog->maximum() - 1, 0));
        if (progressDialog->value() != value)
            progressDialog->setValue(value);
    } else {
        if (progressDialog->maximum() != e->total())
            progressDialog->setMaximum(e->total());
        m_loadProgressBase = e->progress();
        if (progressDialog->value() != e->progress())
            progressDialog->setValue(e->progress());
    }
}

void GelkApplication::closeProgressDialog()
{
    sendPostedEvents(this, int(ProgressEvent::Type));
    sendPostedEvents(this, int(StackProgressEvent::EventType));
    if (progressDialog) {
        progressDialog->reset();
        progressDialog->hide();
    }
}

void GelkApplication::gatherLoadComplaints(QStringList* into)
{
    if (m_loadComplaints != nullptr || into == nullptr)
        return;
    m_loadComplaints = into;
    m_movieComplaints = true;
}

void GelkApplication::stopGatheringLoadComplaints()
{
    if (!m_movieComplaints)
        return;
    sendPostedEvents(this, int(ProgressEvent::Type));
    m_loadComplaints = nullptr;
    m_movieComplaints = false;
}

void GelkApplication::showOperationLabel(const QString& label)
{
    m_operationLabel = label;
    if (progressDialog != nullptr)
        progressDialog->setLabelText(Prompter::shown(label));
}

void GelkApplication::handleStackProgress(StackProgressEvent* e)
{
    if (progressDialog == nullptr)
        makeProgressDialog(e->text(), e->total(), false);
    if (!e->text().isEmpty())
        progressDialog->setLabelText(Prompter::shown(e->text()));
    if (e->total() != -1 && progressDialog->maximum() != e->total())
        progressDialog->setMaximum(e->total());
    if (progressDialog->value() != e->progress())
        progressDialog->setValue(e->progress());
}

void GelkApplication::customEvent(QEvent* e)
{
    const int type = int(e->type());
    switch (type) {
    case int(ProgressEvent::Type):
        handleProgress(static_cast<ProgressEvent*>(e));
        break;
    case int(StackLoadedEvent::Type): {
        auto* loaded = static_cast<StackLoadedEvent*>(e);
        if (paletteForm)
            paletteForm->initPlot();
        qDebug("Made it to stack Loaded!!!");
        const std::vector<QStringList> files = loaded->files();
        addArray(loaded->takeArray(), files);
        break;
    }
    case int(KeyFrameRecordedEvent::Type):
        emit frameRecorded(static_cast<KeyFrameRecordedEvent*>(e)->count());
        break;
    case int(StartupEvent::Type):
        readSettings();
        openCommandLineFiles();
        break;
    case int(FilterDoneEvent::Type): {
        const QString failure = static_cast<FilterDoneEvent*>(e)->failure();
        qDebug("Image operation ended: %s", failure.isEmpty() ? "changed" : "refused");
        // The operation's room goes back to the windows before any is drawn.
        windowroom::give();
        if (progressDialog)
            progressDialog->reset();
        if (mainForm) {
            if (failure.isEmpty())
                mainForm->statusBar()->clearMessage();
            else
                mainForm->statusBar()->showMessage(filterFailureStatus(filterThread));
        }
        // The channels' statistics, their windows and the stack's largest
        // value follow the changed samples here, where the dialogs read
        // them, before the view draws again; so do the statistics table's
        // boxes, the threshold boxes and the palette's histogram, shown or
        // not, and the stack manager's row says the bits the samples take.
        VoxelArray* changed = static_cast<FilterDoneEvent*>(e)->array();
        for (size_t i = 0; i < m_arrays.size(); ++i)
            if (m_arrays[i].get() == changed && changed != nullptr) {
                const int bits = changed->realBitDepth();
                changed->updateChannelStatistics();
                if (managerForm && changed->realBitDepth() != bits)
                    managerForm->depthChanged(int(i));
            }
        m_operationLabel.clear();
        // The stack is free again: the statistics dialog counts its new
        // samples and a depth-correction fit asked for meanwhile runs.
        if (filterThread)
            filterThread->releaseView();
        viewcalls::rebuildRenderList(currentView, true);
        viewcalls::startRendering(currentView);
        if (sadisticsForm)
            sadisticsForm->changedArray();
        if (shaderTricksForm)
            shaderTricksForm->thresholdsChanged();
        if (paletteForm)
            paletteForm->changeSelectedArray();
        if (zScaleForm)
            zScaleForm->operationEnded();
        if (!failure.isEmpty())
            Prompter::warning(mainForm, QStringLiteral("Image operation error"), failure);
        break;
    }
    case int(StatisticsDoneEvent::Type): {
        const QString failure = static_cast<StatisticsDoneEvent*>(e)->failure();
        if (sadisticsForm)
            sadisticsForm->updateStatistics();
        if (!failure.isEmpty())
            Prompter::warning(mainForm, QStringLiteral("Statistics error"), failure);
        break;
    }
    case int(ExportFailedEvent::Type):
        Prompter::warning(mainForm, QStringLiteral("Export error"), static_cast<ExportFailedEvent*>(e)->text());
        break;
    case StackProgressEvent::EventType:
        handleStackProgress(static_cast<StackProgressEvent*>(e));
        break;
    default:
        Prompter::warning(mainForm, QStringLiteral("Unknown Event"), QStringLiteral("id ") + QString::number(type));
        break;
    }
}
