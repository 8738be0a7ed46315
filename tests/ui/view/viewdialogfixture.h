#pragma once
// The view dialogs' tests run after the program's real OpenGL start-up: the
// main window, the view with its render thread and the dialogs as the
// application makes them. Stacks are uploaded the way the loading thread
// does and added as the application does.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"
#include "tests/support/startedapp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace viewdialogtest {

inline const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// Processes events until done(); false only on a hang.
inline bool waitFor(const std::function<bool()>& done)
{
    return testsupport::waitUntil(done);
}

class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->mainForm, nullptr);
        view = app->currentView;
        ASSERT_NE(view, nullptr);
        closeAll();
    }
    void TearDown() override
    {
        view->stopRendering();
        if (app->fragmentProgram)
            app->fragmentProgram->setZCorrection(false);
        closeAll();
    }
    void closeAll()
    {
        view->stopRendering();
        while (app->arrayCount() > 0)
            app->closeStack(0);
        QCoreApplication::processEvents();
    }

    // A stack of C channels whose sample at (x, y, z, c) is value(x, y, z, c),
    // uploaded with the given texture target and made current.
    VoxelArray* add(int X, int Y, int Z, int C, unsigned target,
                    const std::function<int(int, int, int, int)>& value, int step = 1, int fileZ = -1)
    {
        auto* buffer = new unsigned char[size_t(X) * Y * Z * C];
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x)
                    for (int c = 0; c < C; ++c)
                        buffer[((size_t(z) * Y + y) * X + x) * C + c] = static_cast<unsigned char>(value(x, y, z, c));
        auto* file = new ImageFile(buffer, X, Y, Z, C, 8);
        file->firstLayer = 0;
        file->lastLayer = (Z - 1) * step;
        file->layerStep = step;
        file->attributes().fileZ = fileZ > 0 ? fileZ : Z * step;
        return addFile(file, target);
    }
    // A stack read by the project's readers (or made above), uploaded the same way.
    VoxelArray* addFile(ImageFile* file, unsigned target)
    {
        view->stopRendering();
        app->glInfoWidget->makeCurrent();
        auto* array = new VoxelArray(false);
        array->setNumberOfChannels(file->attributes().channels);
        array->setNumberOfTimePoints(1);
        const int Z = file->attributes().z;
        if (file->statisticsList().empty())
            file->generateStatistics();
        array->files.emplace_back(file);
        *array->attributes = array->files.front()->attributes();
        EXPECT_TRUE(array->encode(GLenum(target), -1));
        for (Channel& channel : array->channels)
            channel.zCurve.resize(Z);
        // The default palette is uploaded while adding, with the shared context current.
        app->addArray(array, {QStringList() << QStringLiteral("stack%1.tif").arg(app->arrayCount())});
        app->glInfoWidget->doneCurrent();
        QCoreApplication::processEvents();
        return array;
    }
    VoxelArray* addPlain(int Z, int C, unsigned target, int step = 1, int fileZ = -1)
    {
        return add(16, 16, Z, C, target, [](int x, int y, int z, int c) { return (x + y + z * 3 + c * 50) % 200; },
                   step, fileZ);
    }

    // A frame drawn wholly after the last change: the first grab may take a
    // frame the pass began before it, so the second one is kept.
    QImage grab()
    {
        view->startRendering();
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(view->grabFrame(testsupport::HangGuardMs)) << qPrintable(view->errorString());
        return app->grabbedImage;
    }

    GelkApplication* app = nullptr;
    GelkWidget* view = nullptr;
};

} // namespace viewdialogtest
