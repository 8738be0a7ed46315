#pragma once
// The extra row of the movie file dialog: frame rate, width, height and
// watermark.

#include <QWidget>

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QSpinBox;

// The extra row: frame rate, width, height and watermark.
class WidthHeightWidget : public QWidget
{
    Q_OBJECT
public:
    explicit WidthHeightWidget(QWidget* parent = nullptr, const char* name = nullptr,
                               Qt::WindowFlags fl = Qt::WindowFlags());

    QLabel* textLabel2_2 = nullptr;
    QComboBox* cboFrameRate = nullptr;
    QLabel* textLabel1 = nullptr;
    QSpinBox* spnWidth = nullptr;
    QLabel* textLabel2 = nullptr;
    QSpinBox* spnHeight = nullptr;
    QCheckBox* chkWatermark = nullptr;

public slots:
    // Both spin boxes get the range minimum .. maximum and the value; the
    // frame rate goes back to 15.
    virtual void setDefault(const int minimum, const int maximum, const int value, const bool watermark);
    virtual int getWidth();
    virtual int getHeight();
    virtual bool getWatermark();
    // Frames per second of the chosen item: 1, 5, 10, 15 or 30; 15 otherwise.
    virtual int getFrameRate();
    virtual void languageChange();

protected:
    QHBoxLayout* WidthHeightWidgetLayout = nullptr;

private:
    void init();
};
