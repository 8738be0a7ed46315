/*
 * Fetches one frame of the view on demand and hands it over as a separate image, or a null image
 * with a reason.
 */
#include "ui/view/viewgrab.h"
#include "app/gelkapp.h"

QImage ViewGrab::grab(int timeoutMs)
{
    // Cleared first, so a successful grab leaves no earlier error.
    m_error.clear();
    GelkApplication* app = application();
    if (app == nullptr || !app->captureFrame(nullptr, "Could not allocate memory for the view's frame", timeoutMs)) {
        // A frame drawn without the stack comes with its reason.
        m_error = app != nullptr && !app->imageErrorString().isEmpty()
                      ? app->imageErrorString()
                      : QStringLiteral("The view delivered no frame within %1 seconds.").arg(timeoutMs / 1000.0);
        return QImage();
    }
    const QImage frame = app->grabbedImage.copy();
    app->grabbedImage = QImage();
    return frame;
}
