#pragma once
// The mask editor: a 256 x 256 canvas that shows a grab of the current view
// (taken at every showing, repeated as tiles from the top left corner) beside
// the mask-painting controls, which are not connected to anything yet.

#include <QDialog>
#include <QImage>

class QButtonGroup;
class QFrame;
class QGraphicsScene;
class QGraphicsView;
class QGroupBox;
class QHideEvent;
class QLabel;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QSpinBox;
class QToolButton;

class MaskEditorForm : public QDialog
{
    Q_OBJECT
public:
    MaskEditorForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                   Qt::WindowFlags fl = Qt::WindowFlags());

    QFrame* canvasFrame = nullptr;
    QGroupBox* buttonGroup1 = nullptr;
    QToolButton* toolButton1 = nullptr;
    QToolButton* toolButton2 = nullptr;
    QToolButton* toolButton3 = nullptr;
    QLabel* textLabel1 = nullptr;
    QSpinBox* spinBox1 = nullptr;
    QLabel* textLabel2 = nullptr;
    QSpinBox* spinBox2 = nullptr;
    QGroupBox* buttonGroup2 = nullptr;
    QPushButton* pushButton1 = nullptr;
    QPushButton* pushButton2 = nullptr;
    QPushButton* pushButton3 = nullptr;
    QPushButton* pushButton5 = nullptr;
    QPushButton* pushButton4 = nullptr;
    QPushButton* pushButton6 = nullptr;
    QRadioButton* radioButton1 = nullptr;
    QRadioButton* radioButton2 = nullptr;

    // Null when init() could not make them.
    QGraphicsScene* canvas = nullptr;
    QGraphicsView* canvasView = nullptr;

    // The canvas as drawn: 256 x 256 pixels (null without a canvas).
    QImage canvasImage() const;

public slots:
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    virtual void languageChange();

private:
    void build();
    void init();
    void grabIntoCanvas();
    QButtonGroup* m_axisGroup = nullptr;
};
