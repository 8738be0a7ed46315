#include "ui/movie/stackarrival.h"

#include "app/gelkapp.h"
#include "app/stackloadedevent.h"
#include "threads/filethread.h"

#include <QCoreApplication>

namespace {

VoxelArray* current(GelkApplication* app)
{
    return app->currentIndex() >= 0 && app->arrayCount() > 0 ? app->currentArray() : nullptr;
}

} // namespace

VoxelArray* waitForLoadingStack(GelkApplication* app)
{
    if (app == nullptr)
        return nullptr;
    if (VoxelArray* stack = current(app))
        return stack;
    // The load ends with its stack posted to the application: once the
    // thread has ended, the stack is among the posted events, if it came.
    while (app->fileThread != nullptr && app->fileThread->isRunning()) {
        QCoreApplication::processEvents();
        app->fileThread->wait(20);
    }
    QCoreApplication::sendPostedEvents(app, int(StackLoadedEvent::Type));
    return current(app);
}
