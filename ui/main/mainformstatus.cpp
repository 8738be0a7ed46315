// The main window's status indicators, the minimise handling, the two
// commands that take the view's frame (Copy and Print) and the update check.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/framegrab.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/volume/voxelarray.h"
#include "ui/main/mainform.h"
#include "ui/main/memoryfigure.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QStatusBar>

#ifndef GL_FUNC_ADD
#define GL_FUNC_ADD 0x8006
#endif
#ifndef GL_MAX
#define GL_MAX 0x8008
#endif
#ifndef GL_TEXTURE_3D
#define GL_TEXTURE_3D 0x806F
#endif

void MainForm::updateBlendingStatus(GLint equation)
{
    if (equation == GL_FUNC_ADD)
        blendingLabel->setText(QStringLiteral("alpha"));
    else if (equation == GL_MAX)
        blendingLabel->setText(QStringLiteral("max"));
}

void MainForm::updateZCorrectionStatus()
{
    const bool on = app && app->fragmentProgram && app->fragmentProgram->zCorrection();
    zCorrectionLabel->setEnabled(on);
}

void MainForm::updateTextureStatus()
{
    VoxelArray* stack = app ? app->currentArray() : nullptr;
    if (stack == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0) {
        textureLabel->setText(QStringLiteral("none"));
        return;
    }
    if (stack->textureTarget() == GL_TEXTURE_2D)
        textureLabel->setText(QStringLiteral("2D tex"));
    else if (stack->textureTarget() == GL_TEXTURE_3D)
        textureLabel->setText(QStringLiteral("3D tex"));
}

void MainForm::updateMemoryStatus()
{
    memoryLabel->setText(MemoryFigure::text(MemoryFigure::allocatedBytes()));
}

namespace {

// A wrapped label as tall as its text needs at the width the status bar
// gives it, so that no line of it is cut off.
class WrappedNote : public QLabel
{
public:
    explicit WrappedNote(QWidget* parent) : QLabel(parent)
    {
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        // It takes the room the indicators leave: its own wish would widen
        // the window.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void fitHeight()
    {
        const int h = heightForWidth(width());
        if (h > 0 && h != height())
            setFixedHeight(h);
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        fitHeight();
    }
};

// One line in the room the indicators leave, cut at its end ("…") when it
// is longer; the whole text is its tooltip. Its height is a line's, as the
// indicators': the status bar keeps its height, and the view its size.
class ElidedNote : public QLabel
{
public:
    explicit ElidedNote(QWidget* parent) : QLabel(parent)
    {
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setWhole(const QString& text)
    {
        m_whole = text;
        setToolTip(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QLabel::resizeEvent(e);
        fit();
    }

private:
    void fit()
    {
        const QString shown = fontMetrics().elidedText(m_whole, Qt::ElideRight, contentsRect().width());
        if (shown != text())
            setText(shown);
    }
    QString m_whole;
};

// The status bar's note label of this kind and name, made the first time a
// note is given; null while there has been none.
template <class Note>
Note* noteLabel(QMainWindow* window, QLabel*& label, const char* name, const QString& note)
{
    if (label == nullptr) {
        if (note.isEmpty())
            return nullptr;
        label = new Note(window);
        Prompter::plain(label); // notes name files and say why
        label->setObjectName(QLatin1String(name));
        window->statusBar()->addWidget(label, 1);
    }
    return static_cast<Note*>(label);
}

} // namespace

void MainForm::showStackNote(const QString& note)
{
    WrappedNote* label = noteLabel<WrappedNote>(this, stackNoteLabel, "stackNote", note);
    if (label == nullptr)
        return;
    label->setText(note);
    label->setVisible(!note.isEmpty());
    label->fitHeight();
}

void MainForm::showViewNote(const QString& note)
{
    ElidedNote* label = noteLabel<ElidedNote>(this, viewNoteLabel, "viewNote", note);
    if (label == nullptr)
        return;
    if (label->toolTip() != note)
        label->setWhole(note);
    label->setVisible(!note.isEmpty());
}

bool MainForm::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange && watched == this && app && app->currentView) {
        if (isMinimized()) {
            qDebug("We've been miniminzed!");
            app->currentView->requestStop();
        } else {
            app->currentView->startRendering();
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

bool MainForm::grabCurrentFrame()
{
    if (app == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0 || app->currentArray() == nullptr)
        return false;
    FrameGrab grab(app->currentView);
    return grab.grab();
}

void MainForm::editCopy()
{
    if (!grabCurrentFrame())
        return;
    const QImage image = FrameGrab(app->currentView).take();
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
    qDebug("putting on clipboard");
}

void MainForm::print()
{
    if (!grabCurrentFrame())
        return;
    if (!app->grabbedImage.isNull())
        app->printImage();
}

void MainForm::checkForUpdates()
{
    Prompter::information(this, tr("Checking for new version"),
                          tr("This build is older than 4AM, of course you need to update."));
}
