#pragma once
// For the dialog tests that need the real program: the OpenGL start-up run
// once for the test program (main window, view, render thread, dialogs),
// stacks uploaded and added the way the loading thread and the application
// do, and waits that keep the event loop turning.
#include "app/gelkapp.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"
#include "tests/support/waituntil.h"
#include "ui/view/viewgrab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace testsupport {

class StartedApp : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (application()->mainForm == nullptr)
            application()->initGL();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        if (GelkWidget* view = application()->currentView)
            view->stopRendering();
        application()->stopThreads();
    }
};


// An 8-bit stack of C channels, every sample `value`, encoded as the
// loading thread encodes it; the caller makes a context current first.
inline VoxelArray* encodeUniformStack(int X, int Y, int Z, int C, unsigned char value)
{
    auto* array = new VoxelArray(false);
    array->setNumberOfChannels(C);
    array->setNumberOfTimePoints(1);
    const size_t n = size_t(X) * Y * Z * C;
    auto* buffer = new unsigned char[n];
    std::fill(buffer, buffer + n, value);
    auto* file = new ImageFile(buffer, X, Y, Z, C, 8);
    file->generateStatistics();
    file->firstLayer = 0;
    file->lastLayer = Z - 1;
    file->layerStep = 1;
    file->attributes().fileZ = Z;
    array->files.emplace_back(file);
    *array->attributes = array->files.front()->attributes();
    EXPECT_TRUE(array->encode(GL_TEXTURE_2D, -1));
    return array;
}

// Uploads an 8-bit stack of C channels, every sample `value`, and adds it
// as the application does after a load (it becomes current).
inline VoxelArray* addUniformStack(int X, int Y, int Z, int C, unsigned char value)
{
    GelkApplication* app = application();
    if (GelkWidget* view = app->currentView)
        view->stopRendering();
    app->glInfoWidget->makeCurrent();
    VoxelArray* array = encodeUniformStack(X, Y, Z, C, value);
    // A grey palette made with a context current, as the loading thread
    // makes them, so that its texture exists.
    if (app->paletteCount() == 0)
        app->appendPalette(std::make_unique<Palette>(QString(), 8));
    for (Palette* palette : app->paletteList())
        palette->uploadPalette(); // also one made before without a context
    glFinish();
    app->glInfoWidget->doneCurrent();
    app->addArray(array, {QStringList() << QStringLiteral("stack%1.tif").arg(app->arrayCount())});
    QCoreApplication::processEvents();
    return array;
}

inline void closeAllStacks()
{
    GelkApplication* app = application();
    while (app->arrayCount() > 0)
        app->closeStack(0);
    QCoreApplication::processEvents();
}

// A frame of the current view through its render thread, however long a
// loaded machine takes to draw it; a failed grab fails the test.
inline QImage grabView()
{
    QCoreApplication::processEvents();
    ViewGrab grabber;
    const QImage image = grabber.grab(HangGuardMs);
    EXPECT_FALSE(image.isNull()) << grabber.errorString().toStdString();
    return image;
}

// Columns of the image (at its middle row) brighter than `level` in any
// colour: the drawn stack's width in pixels.
inline int drawnWidth(const QImage& image, int level = 24)
{
    if (image.isNull())
        return -1;
    const int y = image.height() / 2;
    int count = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QRgb p = image.pixel(x, y);
        if (std::max({qRed(p), qGreen(p), qBlue(p)}) > level)
            ++count;
    }
    return count;
}

} // namespace testsupport
