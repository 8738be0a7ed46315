/*
 * Both constructors hand the context sharing to QGLWidget, then name the object if given a name.
 */
#include "threads/filewidget.h"

FileWidget::FileWidget(const QGLFormat& format, QWidget* parent, const char* name, const QGLWidget* shareWidget)
    : QGLWidget(format, parent, shareWidget)
{
    if (name != nullptr)
        setObjectName(QString::fromLatin1(name));
}

// With no format passed, QGLWidget uses QGLFormat::defaultFormat().
FileWidget::FileWidget(QWidget* parent, const char* name, const QGLWidget* shareWidget)
    : QGLWidget(parent, shareWidget)
{
    if (name != nullptr)
        setObjectName(QString::fromLatin1(name));
}
