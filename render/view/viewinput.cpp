// Keys, mouse drags and the context menu of the view: each turns into a
// change of the view state, of the current stack or a command of the
// application, and starts the render thread where it changes the picture.
// GUI thread.
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <QAction>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <cmath>

namespace {

// Characters that only write their debug line.
struct LoggedKey
{
    char key;
    const char* text;
};

const LoggedKey loggedKeys[] = {
    {'!', "some weird test"}, {'A', "set mode alpha palette"}, {'a', "clear mode alpha palette"},
    {'B', "edit blue palette"}, {'b', "clear blue palette"}, {'C', "start screen capture"},
    {'D', "dump movie to disk"}, {'d', "stop movie"}, {'E', "palette histo 1?"}, {'e', "palette histo 0?"},
    {'G', "edit green palette"}, {'g', "clear green palette"}, {'H', "palette histo 2?"},
    {'h', "palette histo 2?"}, {'I', "insert movie frame"}, {'i', "movie mode something"},
    {'L', "load logo"}, {'l', "unload logo ???"}, {'P', "play movie"}, {'p', "stop movie"},
    {'r', "clear red palette"}, {'S', "stereo mode"}, {'s', "disable stereo mode"},
    {'T', "toggle channel"}, {'t', "stop toggling channel"}, {'W', "no clue ???"}, {'w', "no clue ???"},
};

} // namespace

// Calls a slot of the application object by name, so the view needs no knowledge of its class. A
// missing receiver or a name that cannot be invoked ends in a warning only; the caller is not
// told.
void GelkWidget::callApplication(const char* slot)
{
    QObject* app = viewContext()->applicationObject();
    if (app == nullptr || !QMetaObject::invokeMethod(app, slot))
        qWarning("The view could not call %s", slot);
}

// As above for slots with one bool parameter. Qt matches the argument by type name, so the slot
// has to be declared with a bool.
void GelkWidget::callApplication(const char* slot, bool argument)
{
    QObject* app = viewContext()->applicationObject();
    if (app == nullptr || !QMetaObject::invokeMethod(app, slot, Q_ARG(bool, argument)))
        qWarning("The view could not call %s", slot);
}

void GelkWidget::buildContextMenu()
{
    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("contextMenu"));
    // The lambda keeps only the slot pointer, not a copy of the text, so pass string literals:
    // they are still there when the action fires much later.
    auto entry = [this](const QString& text, const char* slot) {
        QAction* action = contextMenu->addAction(text);
        connect(action, &QAction::triggered, this, [this, slot] { callApplication(slot); });
        return action;
    };
    entry(QStringLiteral("Open Stack"), "loadStack");
    entry(QStringLiteral("Manage Stacks"), "createManagerForm");
    QAction* palettes = entry(QStringLiteral("Palettes"), "createPaletteForm");
    const RenderCapabilities& caps = renderCapabilities();
    // The palette form needs either paletted textures, or fragment programs and multitexturing
    // together; one of the latter two alone leaves the entry disabled.
    palettes->setEnabled(caps.palettedTexture || (caps.fragmentProgram && caps.multitexture));
    volumesMenu = contextMenu->addMenu(QStringLiteral("Volumes"));
    volumesMenu->setObjectName(QStringLiteral("volumesMenu"));
    // Kept as a member because mousePressEvent switches it on or off each time the menu opens.
    closeAllItem = entry(QStringLiteral("Close All"), "closeAll");
    contextMenu->addSeparator();
    entry(QStringLiteral("View"), "createViewForm");
    entry(QStringLiteral("Cut Planes"), "createCutPlanesForm");
    entry(QStringLiteral("Renderer"), "createRendererForm");
    contextMenu->addSeparator();
    entry(QStringLiteral("Take Snapshot"), "createSnapShotForm");
    entry(QStringLiteral("Make Movie"), "createMovieMakerForm");
    contextMenu->addSeparator();
    entry(QStringLiteral("Help"), "help");
    entry(QStringLiteral("Video card capabilities"), "createAnalyzeThisForm");
    entry(QStringLiteral("About"), "createAboutForm");
    contextMenu->addSeparator();
    QAction* exitAction = contextMenu->addAction(QStringLiteral("E&xit"));
    // The main window's normal close: it asks about unsaved palettes, writes
    // the settings and ends the threads.
    connect(exitAction, &QAction::triggered, this, [this] { window()->close(); });
}

void GelkWidget::followCurrentStack()
{
    // As the stack manager does: the view takes the stack's texture target
    // (off-screen frames set up with it) and draws the stack.
    if (VoxelArray* stack = currentStack())
        if (stack->textureTarget() != 0 && stack->textureTarget() != textureTarget)
            setTextureTarget(stack->textureTarget());
    startRendering();
}

// Moves the current stack by delta time points. The index is read back after the set and compared
// with the old one, so a step that leaves it unchanged neither emits timePointChanged nor starts a
// frame.
void GelkWidget::stepTimePoint(int delta)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr)
        return;
    const int before = stack->currentTimePoint();
    stack->setCurrentTimePoint(before + delta);
    qDebug("moving array %d to time_point %d", viewContext()->currentIndex(), stack->currentTimePoint());
    if (stack->currentTimePoint() != before) {
        emit timePointChanged();
        startRendering();
    }
}

void GelkWidget::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Tested ahead of the switches, because the text is a plain "S" here as well and would
    // otherwise end up as the logged stereo key.
    if (text == QLatin1String("S") && (mods & Qt::AltModifier) && (mods & Qt::ShiftModifier)) {
        callApplication("createShaderEditorForm", true);
        return;
    }
    const bool shift = mods & Qt::ShiftModifier;
    ViewContext* ctx = viewContext();
    // First pass, by key code. Its cases break rather than return, so the key then also goes
    // through the character switch below; a '+' finds no match there.
    switch (event->key()) {
    case Qt::Key_Left:
        // The second argument is the axis index: left and right turn about axis 1, up and down
        // about axis 0, and Shift sends all four to axis 2.
        rotate(-1, shift ? 2 : 1);
        startRendering();
        break;
    case Qt::Key_Right:
        rotate(+1, shift ? 2 : 1);
        startRendering();
        break;
    case Qt::Key_Up:
        rotate(-1, shift ? 2 : 0);
        startRendering();
        break;
    case Qt::Key_Down:
        rotate(+1, shift ? 2 : 0);
        startRendering();
        break;
    case Qt::Key_F1:
        ctx->showHelpPage(QCoreApplication::applicationDirPath() + QStringLiteral("/docs/") +
                          QStringLiteral("help.html"));
        break;
    case Qt::Key_Escape:
        // Through the main window's normal close, never around it.
        window()->close();
        break;
    case Qt::Key_Plus:
        stepTimePoint(+1);
        break;
    case Qt::Key_Minus:
        stepTimePoint(-1);
        break;
    case Qt::Key_BracketLeft:
        qDebug("previous stack");
        if (ctx->arrayCount() > 1) {
            // Wraps backwards: with three stacks, index 0 becomes -1 and then 2. With no current
            // stack (-1) it also lands on the last one.
            const int index = ctx->currentIndex() - 1;
            ctx->setCurrentIndex(index < 0 ? ctx->arrayCount() - 1 : index);
            followCurrentStack();
        }
        break;
    case Qt::Key_BracketRight:
        qDebug("next stack");
        if (ctx->arrayCount() > 1) {
            // Wraps forwards: with three stacks, index 2 goes to 0, and -1 also goes to 0. The
            // count check above keeps the divisor from being zero.
            ctx->setCurrentIndex((ctx->currentIndex() + 1) % ctx->arrayCount());
            followCurrentStack();
        }
        break;
    default:
        break;
    }

    // Second pass, by character, which tells upper from lower case. Arrow and function keys bring
    // no text and stop here.
    if (text.size() != 1)
        return;
    // A character outside Latin-1 becomes 0, which matches no case and no logged key.
    const char c = text.at(0).toLatin1();
    switch (c) {
    case 'F':
        qDebug("show frame rate");
        showFrameRate = true;
        startRendering();
        return;
    case 'f':
        qDebug("hide frame rate");
        showFrameRate = false;
        startRendering();
        return;
    case 'M':
        qDebug("max intensity");
        setBlendEquation(0x8008); // GL_MAX
        return;
    case 'm':
        qDebug("alpha blend");
        setBlendEquation(0x8006); // GL_FUNC_ADD
        return;
    case 'O':
        qDebug("edit alpha palette");
        if (renderThread)
            renderThread->showOrientation = true;
        startRendering();
        return;
    case 'o':
        qDebug("clear alpha palette");
        if (renderThread)
            renderThread->showOrientation = false;
        startRendering();
        return;
    case 'R':
        qDebug("force renderlist rebuild");
        if (renderThread)
            renderThread->renderListDirty = true;
        startRendering();
        return;
    case 'X':
    case 'x':
    case 'Y':
    case 'y':
    case 'Z':
    case 'z': {
        const bool up = c >= 'A' && c <= 'Z';
        // Setting bit 0x20 turns an upper-case ASCII letter into lower case and leaves a
        // lower-case one alone, so 'Y' and 'y' both give 'y', and 'y' - 'x' is axis 1. The case
        // was read into up beforehand.
        const char axisName = char(c | 0x20);
        qDebug("%s %c scale", up ? "increase" : "decrease", axisName);
        scale(up ? 0.01 : -0.01, axisName - 'x');
        startRendering();
        return;
    }
    case 'c':
        callApplication("createMovieMaker2Form", true);
        qDebug("stop screen capture");
        return;
    default:
        break;
    }
    for (const LoggedKey& k : loggedKeys)
        if (k.key == c) {
            qDebug("%s", k.text);
            return;
        }
}

void GelkWidget::mousePressEvent(QMouseEvent* event)
{
    raise();
    // Any press clears the spin left by an earlier drag, so mouseReleaseEvent judges only movement
    // made since this press.
    for (auto& s : spin)
        s = 0;
    const bool movie = viewContext()->makingMovie();
    if (event->button() == Qt::RightButton) {
        // The menu still opens while a movie is being made, but the stacks cannot be closed from
        // it then.
        closeAllItem->setEnabled(!movie);
        contextMenu->popup(event->globalPos());
        return;
    }
    if ((event->button() == Qt::LeftButton || event->button() == Qt::MiddleButton) && !movie) {
        // The starting point for the first move; without it that move would be measured from where
        // an earlier drag ended and the volume would jump.
        lastMousePos = event->pos();
        dragging = true;
    }
}

// Turns the movement since the last event into a change of the volume: left drag works on axes 0
// and 1, middle drag on axis 2. Shift translates, Control scales, and no modifier rotates. With
// both buttons down the left one wins, and Shift wins over Control.
void GelkWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (currentStack() == nullptr || viewContext()->makingMovie())
        return;
    const QPoint p = event->pos();
    // Movement as a fraction of the widget's size, so a drag feels alike at any size: 100 pixels
    // across a width of 400 give 0.25, which rotates by 45. The lower bound of 1 avoids dividing
    // by zero.
    const float dx = float(p.x() - lastMousePos.x()) / float(std::max(width(), 1));
    const float dy = float(p.y() - lastMousePos.y()) / float(std::max(height(), 1));
    const Qt::KeyboardModifiers mods = event->modifiers();
    const Qt::MouseButtons buttons = event->buttons();
    if (buttons & Qt::LeftButton) {
        if (mods & Qt::ShiftModifier) {
            // Widget y grows downwards, so dy is negated to make an upward drag a positive step on
            // axis 1.
            translate(-dy, 1);
            translate(dx, 0);
        } else if (mods & Qt::ControlModifier) {
            scale(-dy, 1);
            scale(dx, 0);
        } else {
            rotate(dy * 180.0, 0);
            rotate(dx * 180.0, 1);
            // The spin is the last step in pixels, old position minus new, so its sign is opposite
            // to dx and dy. It has to be taken before lastMousePos is updated below.
            spin[0] = lastMousePos.x() - p.x();
            spin[1] = lastMousePos.y() - p.y();
        }
    } else if (buttons & Qt::MiddleButton) {
        if (mods & Qt::ShiftModifier) {
            translate(dx + dy, 2);
        } else if (mods & Qt::ControlModifier) {
            scale(dx + dy, 2);
        } else {
            rotate((dx + dy) * 180.0, 2);
            spin[2] = (lastMousePos.x() - p.x()) + (lastMousePos.y() - p.y());
        }
    } else {
        return;
    }
    lastMousePos = p;
    startRendering();
}

void GelkWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (viewContext()->makingMovie())
        return;
    // Length of the last rotation step in pixels. A step of (2, 1, 0) is about 2.24 long and keeps
    // its spin; (2, 0, 0) is exactly 2 and is cleared, so a small twitch at the end of a drag
    // leaves no spin.
    const double length = std::sqrt(double(spin[0]) * spin[0] + double(spin[1]) * spin[1] +
                                    double(spin[2]) * spin[2]);
    if (length > 2.0) {
        startRendering();
    } else {
        for (auto& s : spin)
            s = 0;
    }
    lastMousePos = event->pos();
    dragging = false;
}
