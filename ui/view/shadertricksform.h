#pragma once
// The two-channel threshold dialog ("Shader Tricks"): two channels of the
// current stack, A and B, each with a minimum and a maximum threshold that
// are written at once into the channel's record (the window the statistics
// count within). The "Ratio" and "Equation" pages carry text only, and the
// "Apply" and "Stop" buttons only release each other. GUI thread.

#include <QDialog>

class GelkApplication;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class Channel;

class ShaderTricksForm : public QDialog
{
    Q_OBJECT
public:
    ShaderTricksForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                     Qt::WindowFlags fl = Qt::WindowFlags());

    QTabWidget* tabWidget = nullptr;
    QWidget* Widget8 = nullptr;
    QWidget* Widget9 = nullptr;
    QWidget* TabPage = nullptr;
    QComboBox* cboChannelA = nullptr;
    QComboBox* cboChannelB = nullptr;
    QSpinBox* spnAMin = nullptr;
    QSpinBox* spnAMax = nullptr;
    QSpinBox* spnBMin = nullptr;
    QSpinBox* spnBMax = nullptr;
    QPushButton* btnApply = nullptr;
    QPushButton* btnStop = nullptr;

public slots:
    virtual void changeArray();
    // The chosen channels' thresholds again, after something other than
    // these boxes changed them (an image operation's statistics).
    void thresholdsChanged();
    virtual void languageChange();
    virtual void apply();
    virtual void stop();
    virtual void channelAChanged(int index);
    virtual void channelBChanged(int index);
    virtual void AMinChanged(int value);
    virtual void AMaxChanged(int value);
    virtual void BMinChanged(int value);
    virtual void BMaxChanged(int value);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void init();
    // The record of the channel chosen in the list, or null without a
    // current stack or a valid choice.
    Channel* chosen(QComboBox* list) const;
    // Shows a channel's pair in two boxes without running their edit slots.
    void loadPair(Channel* channel, QSpinBox* low, QSpinBox* high);
    void minChanged(QComboBox* list, QSpinBox* high, int value);
    void maxChanged(QComboBox* list, QSpinBox* low, int value);

    GelkApplication* app = nullptr;
    QLabel* labels[9] = {};
    QLabel* lblRatio = nullptr;
    QLabel* lblEquation = nullptr;
};
