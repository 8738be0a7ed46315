#pragma once
// The file dialog in which a time-frame movie is saved: a file dialog with one
// extra row for the frame size, the frame rate and the watermark.

#include "ui/movie/widthheightwidget.h"

#include <QFileDialog>

class MovieFileDialog : public QFileDialog
{
    Q_OBJECT
public:
    MovieFileDialog(const QString& dirName, const QString& filter = QString(), QWidget* parent = nullptr,
                    const char* name = nullptr, bool modal = false);

    int getWidth();
    int getHeight();
    bool getWatermark();
    int getFrameRate();
    void setDefault(const int minimum, const int maximum, const int value, const bool watermark);

    WidthHeightWidget* widthHeightWidget() const { return whWidget; }

private:
    WidthHeightWidget* whWidget = nullptr;
};
