#include "ui/view/viewgrab.h"
#include "app/gelkapp.h"

QImage ViewGrab::grab(int timeoutMs)
{
    m_error.clear();
    GelkApplication* app = application();
    if (app == nullptr || !app->captureFrame(nullptr, "Could not allocate memory for the view's frame", timeoutMs)) {
        m_error = QStringLiteral("The view delivered no frame within %1 seconds.").arg(timeoutMs / 1000.0);
        return QImage();
    }
    const QImage frame = app->grabbedImage.copy();
    app->grabbedImage = QImage();
    return frame;
}
