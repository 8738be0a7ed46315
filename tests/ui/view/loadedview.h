#pragma once
// The started program (testsupport::StartedApp) with one stack loaded
// through its own loading thread and drawn in its own view.
#include "app/gelkapp.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"
#include "tests/support/startedapp.h"
#include "tests/threads/loadfixtures.h"
#include "threads/filethread.h"

#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>

namespace loadedview {

// Loads the stack through the application (it becomes current) and waits
// until it is drawn, a list of files per time point. With conservedSlices
// above 0, slices 0 .. conservedSlices - 1 are read and their samples freed
// after the upload. False when it did not arrive.
inline bool loadTimePoints(const std::vector<QStringList>& lists, unsigned target, int conservedSlices = 0)
{
    GelkApplication* app = application();
    const int before = app->arrayCount();
    FileThread* thread = app->fileThread;
    thread->setFiles(lists);
    thread->setChannels(1);
    thread->setTimePoints(int(lists.size()));
    thread->setLoadOptions(0, std::max(conservedSlices - 1, 0), 1, 1, target, false, 0, conservedSlices > 0);
    if (conservedSlices < 1)
        thread->setUseRange(false);
    if (!thread->start())
        return false;
    testsupport::waitUntil([&] { return !thread->isRunning() && app->arrayCount() != before; });
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
    return app->arrayCount() == before + 1;
}

inline bool loadStack(const QStringList& files, unsigned target)
{
    return loadTimePoints({files}, target);
}

// A frame of the current view, drawn after the last change.
inline QImage grab()
{
    return testsupport::grabView();
}

// The box of the pixels that differ from the corner pixel.
inline QRect drawnBox(const QImage& frame)
{
    const QRgb background = frame.pixel(0, 0);
    QRect box;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (frame.pixel(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

inline void closeEverything()
{
    GelkApplication* app = application();
    testsupport::closeAllStacks();
    // The loads' palettes, with no pass drawing.
    app->currentView->stopRendering();
    loadfixtures::clearPalettes();
}

} // namespace loadedview
