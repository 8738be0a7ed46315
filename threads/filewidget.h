#pragma once
// The hidden GL widget whose context a worker thread (loading or filter)
// makes current, so that the textures, lists and palettes it makes are
// shared with the views. Never shown. Nothing in the GUI thread makes its
// context current while a worker owns it: resizing and painting do nothing.

#include <QGLWidget>

class FileWidget : public QGLWidget
{
public:
    FileWidget(const QGLFormat& format, QWidget* parent, const char* name, const QGLWidget* shareWidget);
    FileWidget(QWidget* parent, const char* name, const QGLWidget* shareWidget);

protected:
    void resizeEvent(QResizeEvent*) override {}
    void paintEvent(QPaintEvent*) override {}
};
