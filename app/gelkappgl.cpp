// The OpenGL start-up: the first GL context and the driver probes, the main
// window, the views, the dialogs and the worker threads, in an order that
// matters (each view chooses its render thread from the probed flags).
// GUI thread, before the event loop.
#include "app/dialogplacement.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/viewcalls.h"
#include "render/gl/glinfowidget.h"
#include "render/view/gelkwidget.h"
#include "threads/filethread.h"
#include "threads/filterthread.h"
#include "threads/stacksavethread.h"
#include "threads/statisticsthread.h"
#include "ui/main/mainform.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <new>

namespace {

template <class T>
T* made(T* object)
{
    if (object == nullptr)
        throw std::bad_alloc();
    return object;
}

const QString stalledText = QStringLiteral(
    "The view cannot draw: no thread could be made for it (the address space or the thread limit is exhausted). "
    "It tries again every second and draws again by itself once a thread can be made.");
// The same, short enough for the status bar.
const QString stalledStatus =
    QStringLiteral("The view cannot draw: no thread could be made for it; it tries again every second.");

qulonglong megabytes(quint64 bytes)
{
    return qulonglong(bytes >> 20);
}

} // namespace

bool GelkApplication::mayRaiseBox()
{
    // An open menu holds the keyboard, and its keys are the user's next
    // command: a box raised now would take them, or come up behind the
    // menu's grab, its loop running while nothing the user sees takes a
    // key. A dialog in its own loop (parameters, a file to choose) is the
    // user's to finish first. The view tries again, and says so, every
    // second: the box comes with the first try after they have closed.
    return QApplication::activePopupWidget() == nullptr && QApplication::activeModalWidget() == nullptr;
}

void GelkApplication::viewStalled(quint64 wanted, quint64 left)
{
    if (mainForm == nullptr)
        return;
    const QString text =
        wanted == 0 ? stalledText
                    : QStringLiteral("The view cannot draw: a frame needs about %1 MB of address space, and the limit "
                                     "(ulimit -v) leaves %2 MB. It tries again every second and draws again by itself "
                                     "once there is room (close a stack or a window, or raise the limit).")
                          .arg(megabytes(wanted))
                          .arg(megabytes(left));
    const QString status =
        wanted == 0 ? stalledStatus
                    : QStringLiteral("The view cannot draw: a frame needs about %1 MB of address space, %2 MB are "
                                     "left; it tries again every second.")
                          .arg(megabytes(wanted))
                          .arg(megabytes(left));
    // Beside the indicators, wrapped rather than cut at them; the messages
    // of the commands cover it while they last.
    mainForm->showViewNote(status);
    // Nothing repaints the view meanwhile: boxes and menus closed over it
    // would seem to stay. A window of its own, drawn by this thread, covers
    // it with the same sentence.
    // Without memory for it, the status bar and the box say it alone.
    if (QWidget* view = viewcalls::widget(currentView)) try {
        auto* cover = view->findChild<QLabel*>(QStringLiteral("stalledCover"), Qt::FindDirectChildrenOnly);
        if (cover == nullptr) {
            cover = new QLabel(view);
            cover->setObjectName(QStringLiteral("stalledCover"));
            Prompter::plain(cover);
            cover->setAttribute(Qt::WA_NativeWindow);
            cover->setAutoFillBackground(true);
            cover->setAlignment(Qt::AlignCenter);
            cover->setWordWrap(true);
            cover->setMargin(24);
        }
        if (cover->text() != text)
            cover->setText(text);
        cover->setGeometry(view->rect());
        cover->show();
        cover->raise();
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate memory for the sentence over the view");
    }
    if (m_viewStallTold || !mayRaiseBox())
        return;
    m_viewStallTold = true;
    Prompter::warning(mainForm, QStringLiteral("View error"), text);
}

void GelkApplication::viewFrameNotDrawn(const QString& why)
{
    // The frame is on the view as far as it was drawn: the status bar says
    // why the stack is not, until a frame draws it again.
    if (mainForm)
        mainForm->showViewNote(why);
}

void GelkApplication::viewResumed()
{
    m_viewStallTold = false;
    if (mainForm)
        mainForm->showViewNote(QString());
    for (GelkWidget* v : {regularView, stereoView}) {
        QWidget* view = viewcalls::widget(v);
        auto* cover =
            view ? view->findChild<QLabel*>(QStringLiteral("stalledCover"), Qt::FindDirectChildrenOnly) : nullptr;
        if (cover == nullptr || cover->isHidden())
            continue;
        cover->hide();
        // The frame that came first was drawn under the cover: once it is
        // gone, another one.
        QTimer::singleShot(100, view, [v] { viewcalls::startRendering(v); });
    }
}

bool GelkApplication::createViews()
{
    regularView = viewcalls::makeView(mainForm, "regular", glInfoWidget, false);
    currentView = regularView;
    if (regularView == nullptr)
        return false;
    if (!glInfoWidget->hasStereo()) {
        qDebug("Stereo not supported");
        return true;
    }
    stereoView = viewcalls::makeView(mainForm, "stereo", glInfoWidget, true);
    if (stereoView && viewcalls::hasStereo(stereoView)) {
        currentView = stereoView;
        qDebug("Yay we have stereo");
    } else {
        qDebug("Boo stereo busted!");
        delete viewcalls::widget(stereoView);
        stereoView = nullptr;
        currentView = regularView;
    }
    return true;
}

void GelkApplication::initGL()
{
    // Once: a second set of windows would leave the first views' render
    // threads running with nobody to stop them.
    if (mainForm != nullptr)
        return;
    try {
        glInfoWidget = made(new (std::nothrow) GLInfoWidget());
        glInfoWidget->updateGL();
    } catch (const std::bad_alloc&) {
        qFatal("Could not allocate a GL context");
    }
    if (!glInfoWidget->isValid())
        qFatal("Could not allocate a GL context");
    probeCapabilities();

    try {
        fragmentProgram = viewcalls::makeFragmentProgram();
        mainForm = made(new (std::nothrow) MainForm(nullptr, "Main", Qt::WindowFlags()));
        createViews();
        if (viewcalls::sharing(regularView))
            qDebug("yay sharing working");
        else
            qDebug("Boo no sharing");
        qDebug("Paletted textures %s", hasPalettedTexture() ? "supported" : "not supported");
        qDebug("ARB non power of 2 textures %s", glInfoWidget->hasNonPowerOfTwo() ? "supported" : "not supported");

        widgetStack = made(new (std::nothrow) QStackedWidget(mainForm));
        if (QWidget* regular = viewcalls::widget(regularView))
            widgetStack->addWidget(regular);
        if (QWidget* stereo = viewcalls::widget(stereoView))
            widgetStack->addWidget(stereo);
        QWidget* view = viewcalls::widget(currentView);
        if (view) {
            widgetStack->setCurrentWidget(view);
            view->setMinimumSize(512, 512);
        } else {
            widgetStack->setMinimumSize(512, 512);
        }
        mainForm->setCentralWidget(widgetStack);

        if (view)
            connect(view, SIGNAL(modeChanged(GLint)), mainForm, SLOT(updateBlendingStatus(GLint)));
        // Told after the call that failed has returned, not inside it.
        for (GelkWidget* v : {regularView, stereoView}) {
            if (v == nullptr)
                continue;
            connect(v, &GelkWidget::drawingStalled, this, &GelkApplication::viewStalled, Qt::QueuedConnection);
            connect(v, &GelkWidget::drawingResumed, this, &GelkApplication::viewResumed, Qt::QueuedConnection);
            connect(v, &GelkWidget::frameNotDrawn, this, &GelkApplication::viewFrameNotDrawn, Qt::QueuedConnection);
        }
        connect(this, &GelkApplication::currentArrayChanged, mainForm, &MainForm::updateTextureStatus);
        connect(this, &GelkApplication::currentArrayChanged, mainForm, &MainForm::updateMemoryStatus);
        connect(this, &GelkApplication::stackClosed, mainForm, &MainForm::updateMemoryStatus);
        connect(this, &GelkApplication::updateMemoryStatus, mainForm, &MainForm::updateMemoryStatus);
        // Closing everything leaves no stack and switches depth correction off.
        connect(this, &GelkApplication::stackClosed, mainForm, &MainForm::updateTextureStatus);
        connect(this, &GelkApplication::stackClosed, mainForm, &MainForm::updateZCorrectionStatus);

        mainForm->move(DialogPlacement::mainWindow(DialogPlacement::desktopSize()));

        createPaletteForm(false);
        createStackForm(false);
        mainForm->show();
        if (view)
            view->setMinimumSize(128, 128);
        else
            widgetStack->setMinimumSize(128, 128);
        viewcalls::startRendering(currentView);
        probeWindowSystemExtensions();

        createAboutForm(false);
        createAnalyzeThisForm(false);
        createCorrectionMatrixForm(false);
        createCutPlanesForm(false);
        createImportStackForm(false);
        createManagerForm(false);
        createMergeForm(false);
        createMovieMakerForm(false);
        createMovieMaker2Form(false);
        createPreferencesForm(false);
        createRendererForm(false);
        createSadisticsForm(false);
        createSequenceTiffForm(false);
        createShaderTricksForm(false);
        createSnapShotForm(false);
        createViewForm(false);
        createZScaleForm(false);

        exportThread = made(new (std::nothrow) StackSaveThread());
        fileThread = made(new (std::nothrow) FileThread());
        filterThread = made(new (std::nothrow) FilterThread());
        statisticsThread = made(new (std::nothrow) StatisticsThread());
    } catch (const std::bad_alloc&) {
        qFatal("Could not allocate critial widget");
    }
}
