#pragma once
// The analysis dialogs' tests run after the real OpenGL start-up: main
// window, view with its render thread, the dialogs and the worker threads.
// Stacks are built from given samples and added the way the loading thread
// hands them to the application.
#include "app/gelkapp.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/volume/voxelarray.h"
#include "threads/statisticsthread.h"
#include "tests/support/startedapp.h"
#include "tests/support/waituntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <vector>

namespace analysis {

using StartedApplication = testsupport::StartedApp;

inline void closeAll()
{
    application()->makingMovie = false;
    testsupport::closeAllStacks();
}

// A stack of T time points from samples in the order z, y, x, channel (one
// vector per time point; 1 or 2 bytes per sample by bits), with the
// channel thresholds set from its statistics, uploaded and made current.
inline VoxelArray* addStack(int X, int Y, int Z, int C, int bits, const std::vector<std::vector<quint16>>& samples)
{
    GelkApplication* app = application();
    app->glInfoWidget->makeCurrent();
    auto* array = new VoxelArray(false);
    array->setNumberOfChannels(C);
    array->setNumberOfTimePoints(int(samples.size()));
    const size_t n = size_t(X) * Y * Z * C;
    for (const std::vector<quint16>& values : samples) {
        const size_t bytes = n * (bits > 8 ? 2 : 1);
        auto* buffer = new unsigned char[bytes];
        for (size_t i = 0; i < n; ++i) {
            if (bits > 8)
                reinterpret_cast<quint16*>(buffer)[i] = values[i];
            else
                buffer[i] = static_cast<unsigned char>(values[i]);
        }
        auto* file = new ImageFile(buffer, X, Y, Z, C, bits);
        file->firstLayer = 0;
        file->lastLayer = Z - 1;
        file->layerStep = 1;
        file->attributes().fileZ = Z;
        file->generateStatistics();
        array->files.emplace_back(file);
    }
    *array->attributes = array->files.front()->attributes();
    array->copyChannels();
    for (size_t t = 0; t < samples.size(); ++t)
        EXPECT_TRUE(array->encode(GL_TEXTURE_2D, -1));
    app->glInfoWidget->doneCurrent();
    app->addArray(array, {QStringList() << QStringLiteral("stack%1.tif").arg(app->arrayCount())});
    QCoreApplication::processEvents();
    return array;
}

// Handles events until the condition holds; false only on a hang.
inline bool waitFor(const std::function<bool()>& condition)
{
    return testsupport::waitUntil(condition);
}

} // namespace analysis
