// The loading thread uploads while a view draws: stacks of a session loaded
// one after another through the real loading thread while the real view
// keeps turning, in a process whose freed memory is filled as
// MALLOC_PERTURB_ fills it. Driver memory that a frame frees and an upload
// still reads then holds the fill instead of old pointers, and the read
// faults at once instead of one load in many.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "tests/support/waituntil.h"
#include "tests/threads/loadfixtures.h"
#include "ui/main/mainform.h"

#include <QFile>
#include <QTimer>

#include <malloc.h>

using namespace loadfixtures;

namespace {

// Freed blocks of the C library's heap filled with `byte` while it lives.
class FreedMemoryFilled
{
public:
    explicit FreedMemoryFilled(int byte) { mallopt(M_PERTURB, byte); }
    ~FreedMemoryFilled() { mallopt(M_PERTURB, 0); }
    FreedMemoryFilled(const FreedMemoryFilled&) = delete;
    FreedMemoryFilled& operator=(const FreedMemoryFilled&) = delete;
};

// A little-endian DeltaVision file of one 16-bit time point, x * y * z.
QString writeDeltaVision16(const QTemporaryDir& dir, const QString& name, int x, int y, int z)
{
    QByteArray bytes = deltaVisionHeader(quint32(x), quint32(y), quint32(z), deltavision::ModeUnsignedShort, 1);
    bytes.reserve(bytes.size() + x * y * z * 2);
    for (int k = 0; k < z; ++k)
        for (int j = 0; j < y; ++j)
            for (int i = 0; i < x; ++i) {
                const int v = ((i + 2 * j + 3 * k) & 0xff) * 16;
                bytes += char(v & 0xff);
                bytes += char(v >> 8);
            }
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    return path;
}

// A session naming the same file `count` times, one stack each.
QString writeSession(const QTemporaryDir& dir, const QString& stack, int count)
{
    QByteArray text = "<!DOCTYPE GELK>\n<session>\n <section name=\"Stacks\">\n";
    for (int i = 0; i < count; ++i)
        text += "  <stack><timepoint label=\"\"><file>" + stack.toUtf8() +
                "</file></timepoint><channel palette=\"0\" state=\"0\"/></stack>\n";
    text += " </section>\n</session>\n";
    const QString path = dir.filePath("many.glk");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
    return path;
}

} // namespace

TEST(UploadWhileDrawing, StacksOfASessionLoadWhileTheViewTurns)
{
    GelkApplication* app = application();
    if (app->mainForm == nullptr)
        app->initGL();
    ASSERT_NE(app->currentView, nullptr);
    ASSERT_NE(app->currentView->renderThread, nullptr);
    ASSERT_NE(app->fileThread, nullptr);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    makeSharedCurrent();
    app->closeAll();

    // Stacks of a microscope's size, 32 slices of 256 x 256: their uploads
    // take long enough to meet the start of the view's next frame, where
    // small ones rarely do.
    const int stacks = 50;
    const QString session = writeSession(dir, writeDeltaVision16(dir, "cells.dv", 256, 256, 32), stacks);
    GelkWidget* view = app->currentView;
    GLThread* thread = view->renderThread;
    // Adding a stack stops the view: it is set turning again at once, so
    // that its frames start while the next stack uploads.
    QTimer turn;
    QObject::connect(&turn, &QTimer::timeout, view, [view] {
        if (view->spin[1] == 0) {
            view->spin[1] = 3;
            view->startRendering();
        }
    });
    turn.start(1);
    const long long framesBefore = thread->frameCount();
    {
        Prompter::Script script;
        const FreedMemoryFilled filled(165);
        app->loadSession(session);
        turn.stop();
        view->stopRendering();
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    }
    EXPECT_EQ(app->arrayCount(), stacks);
    // The view drew while the stacks came, not only after them.
    EXPECT_GT(thread->frameCount() - framesBefore, stacks);
    makeSharedCurrent();
    app->closeAll();
}
