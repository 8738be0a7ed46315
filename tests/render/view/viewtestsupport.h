#pragma once
// Test helpers for the view tests: a view context that holds stacks,
// palettes and key frames the way the application does and records the
// events the render thread posts; stacks whose samples are known per slice;
// and a window with a view in it.
#include "tests/render/glcontext.h"
#include "imagefile/imagefile.h"
#include "render/rendercaps.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/keyframe.h"
#include "render/view/keyframerecordedevent.h"
#include "render/view/rotationevent.h"
#include "render/view/timepointadvancedevent.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"
#include "tests/support/waituntil.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QTest>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>

namespace viewtest {

// Records what is posted to it, in the GUI thread.
class Receiver : public QObject
{
public:
    struct Record
    {
        int type;
        double x, y, z;
        int count;
    };
    std::vector<Record> records;

    int countOf(int type) const
    {
        int n = 0;
        for (const Record& r : records)
            n += r.type == type;
        return n;
    }

protected:
    bool event(QEvent* e) override
    {
        Record r{int(e->type()), 0, 0, 0, 0};
        if (e->type() == RotationEvent::Type) {
            auto* ev = static_cast<RotationEvent*>(e);
            r.x = ev->x();
            r.y = ev->y();
            r.z = ev->z();
        } else if (e->type() == KeyFrameRecordedEvent::Type) {
            r.count = static_cast<KeyFrameRecordedEvent*>(e)->count();
        } else if (e->type() != TimePointAdvancedEvent::Type) {
            return QObject::event(e);
        }
        records.push_back(r);
        return true;
    }
};

// The application's side of the view, with the lists and flags it owns.
class TestContext : public ViewContext
{
public:
    std::vector<VoxelArray*> arrays;
    std::atomic<int> index{-1}; // the keys change it while a pass reads it
    std::atomic<bool> movie{false}, record{false};
    std::atomic<int> flash{300};
    Receiver application, dialog, manager;
    QStringList helpPages;

    ~TestContext() override
    {
        for (VoxelArray* a : arrays)
            delete a;
        for (KeyFrame* k : keyFrames())
            delete k;
    }

    int arrayCount() const override { return int(arrays.size()); }
    int currentIndex() const override { return index; }
    VoxelArray* currentArray() const override
    {
        return index >= 0 && size_t(index) < arrays.size() ? arrays[size_t(index)] : nullptr;
    }
    bool setCurrentIndex(int i) override
    {
        if (i < 0 || size_t(i) >= arrays.size())
            return false;
        index = i;
        return true;
    }
    bool makingMovie() const override { return movie; }
    // The pass asks once per frame, in the render thread with the view's
    // context current and the render mutex held: while holdFrames is set the
    // frame waits there, which lets a test act while a pass is mid-frame.
    bool recording() const override
    {
        while (holdFrames) {
            frameHeld = true;
            QThread::msleep(1);
        }
        return record;
    }
    mutable std::atomic<bool> holdFrames{false}, frameHeld{false};
    int flashRate() const override { return flash; }
    QObject* applicationObject() override { return &application; }
    QObject* viewDialog() override { return &dialog; }
    QObject* stackManager() override { return &manager; }
    void showHelpPage(const QString& page) override { helpPages << page; }
};

using testsupport::waitUntil;

// Capabilities of a render mode as the probes would find them.
inline RenderCapabilities capabilitiesFor(int mode)
{
    RenderCapabilities c = renderCapabilities(); // keeps the driver's limits
    c.floatBuffer = c.palettedTexture = c.sharedTexturePalette = c.fragmentProgram = false;
    c.texture3D = true;
    c.multitexture = true;
    switch (mode) {
    case 0: c.palettedTexture = c.sharedTexturePalette = true; break;
    case 1: c.floatBuffer = c.fragmentProgram = true; break;
    case 2: c.fragmentProgram = true; break;
    default: c.multitexture = false; break;
    }
    return c;
}

// A stack whose every sample of slice z, channel c is value(z, c).
inline ImageFile* makeSlicedStack(int X, int Y, int Z, int C, const std::function<int(int, int)>& value)
{
    auto* buffer = new unsigned char[size_t(X) * Y * Z * C];
    for (int z = 0; z < Z; ++z)
        for (qint64 i = 0; i < qint64(X) * Y; ++i)
            for (int c = 0; c < C; ++c)
                buffer[(qint64(z) * X * Y + i) * C + c] = (unsigned char)value(z, c);
    auto* file = new ImageFile(buffer, X, Y, Z, C, 8);
    file->generateStatistics();
    return file;
}

// Uploads the files as one stack, with the shared widget's context current,
// the way the loading thread does (luminance textures: the path this
// driver offers).
inline VoxelArray* uploadStack(const std::vector<ImageFile*>& files, GLenum target = GL_TEXTURE_2D,
                               int limit3D = 512)
{
    gltest::sharedWidget()->makeCurrent();
    RenderCapabilities c = capabilitiesFor(2);
    c.texDimLimit3D = limit3D;
    ScopedRenderCapabilities caps(c);
    auto* array = new VoxelArray(false);
    array->setNumberOfChannels(files.front()->attributes().channels);
    array->setNumberOfTimePoints(int(files.size()));
    for (ImageFile* f : files)
        array->files.emplace_back(f);
    *array->attributes = files.front()->attributes();
    for (size_t t = 0; t < files.size(); ++t)
        if (!array->encode(target, -1)) {
            delete array;
            return nullptr;
        }
    glFinish();
    return array;
}

// A top-level window holding one view; counts its close events.
class Window : public QWidget
{
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* e) override
    {
        ++closes;
        QWidget::closeEvent(e);
    }
};

// A test of one view in a top-level window of its own, drawing through a
// view context of type Context that the test makes.
template <class Context>
class ViewFixture : public gltest::GLTest
{
protected:
    // The view on a window of the given size, made under the capabilities
    // of a render mode, after its first pass.
    GelkWidget* makeView(int mode = 2, QSize size = QSize(256, 256))
    {
        ScopedRenderCapabilities caps(capabilitiesFor(mode));
        window = std::make_unique<Window>();
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view = new GelkWidget(window.get(), "view", gltest::sharedWidget());
        layout->addWidget(view);
        window->resize(size);
        window->show();
        EXPECT_TRUE(testsupport::waitExposed(window.get()));
        gltest::sharedWidget()->makeCurrent();
        settle();
        return view;
    }

    // Waits until no pass runs and the posted events are delivered.
    void settle()
    {
        // Until no pass runs once the events are handled: an event handled
        // here (an expose of the window) may start another pass, which holds
        // the view's context and posts what it drew.
        ASSERT_TRUE(waitUntil([&] {
            if (view->renderThread->isRunning())
                return false;
            view->renderThread->waitForPass();
            QCoreApplication::processEvents();
            return !view->renderThread->isRunning();
        })) << "the passes did not end";
    }

    QImage grab()
    {
        EXPECT_TRUE(view->grabFrame(testsupport::HangGuardMs)) << view->errorString().toStdString();
        settle();
        return ctx->grabbedImage();
    }

    std::unique_ptr<Context> ctx;
    std::unique_ptr<Window> window;
    GelkWidget* view = nullptr;
};

// Grey level of the grabbed image at (x, y).
inline int grey(const QImage& image, int x, int y)
{
    return qRed(image.pixel(x, y));
}

} // namespace viewtest
