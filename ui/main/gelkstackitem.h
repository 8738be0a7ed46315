#pragma once
// One row of the stack manager: describes its stack, carries the channels'
// palettes and display states and the time-point player.

#include <QPixmap>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QSlider;
class QSpinBox;
class QTableWidget;
class QToolButton;
class QVBoxLayout;
class VoxelArray;

class GelkStackItem : public QWidget
{
    Q_OBJECT
public:
    GelkStackItem(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags fl = Qt::WindowFlags());

    virtual void setArray(VoxelArray* a);
    virtual void refresh();
    // The file type and the bits the samples really take (lblFileType), as
    // the stack's largest value now gives them.
    void refreshFileType();

    QLabel* lblFilename = nullptr;
    QLabel* lblFileType = nullptr;
    QLabel* lblStackDims = nullptr;
    QLabel* lblDim = nullptr;
    QLabel* lblDetails = nullptr;
    QTableWidget* tblChannels = nullptr;
    QLabel* lblFrameRate = nullptr;
    QSpinBox* spnFrameRate = nullptr;
    QGroupBox* grpTime = nullptr;
    QToolButton* btnStart = nullptr;
    QToolButton* btnStop = nullptr;
    QToolButton* btnPlay = nullptr;
    QToolButton* btnEnd = nullptr;
    QSlider* movieSlider = nullptr;
    QLabel* lblFrame = nullptr;
    VoxelArray* array = nullptr;
    QGridLayout* GelkStackItemLayout = nullptr;
    QVBoxLayout* layout8 = nullptr;
    QHBoxLayout* layout6 = nullptr;
    QPixmap image0, image1, image2, image3;

    // The display-state choice a stored channel state shows.
    static int stateChoice(int state);
    // The file-type label and depth text of lblFileType.
    static QString fileTypeText(int fileType, int bitDepth, int realBitDepth);

public slots:
    virtual void setPlayerEnabled(bool on);
    virtual void changeTimePoint(int t);
    virtual void gotoBegin();
    virtual void gotoEnd();
    virtual void timePointChanged();
    virtual void refreshPalettes();
    virtual void updateDimensions();
    virtual void languageChange();
    virtual void changePalette(int row, int col);
    virtual void nextFrame();
    virtual void play();
    virtual void stop();
    virtual void changeFrameRate(int n);
    virtual void prepForMovie();
    virtual void returnFromMovie();

signals:
    void paletteAssigned();
    void paletteStateChanged();
    void timepointChanged();

private:
    void init();
    QComboBox* comboAt(int row, int col) const;
};
