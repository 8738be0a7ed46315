#pragma once
// The raw stack import dialog: the user types the layout of a headerless
// file (header bytes, X x Y x Z voxels, channels, bit depth), sees the
// file's size beside the size the layout implies, and Open hands a raw load
// request to the loading thread. The sizes and checks are RawLayout's.

#include <QDialog>
#include <QString>

class FileChooser;
class FileThread;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class RawLayout;

class ImportStackForm : public QDialog
{
    Q_OBJECT
public:
    ImportStackForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                    Qt::WindowFlags fl = Qt::WindowFlags());

    // The loading thread Open fills; the application's unless a test sets one.
    void setFileThread(FileThread* thread) { m_thread = thread; }
    // The layout the boxes describe.
    RawLayout layout() const;

    FileChooser* fchRaw = nullptr;
    QSpinBox* spnX = nullptr;
    QSpinBox* spnY = nullptr;
    QSpinBox* spnZ = nullptr;
    QSpinBox* spnFirst = nullptr;
    QSpinBox* spnLast = nullptr;
    QSpinBox* spnStep = nullptr;
    QSpinBox* spnSubsample = nullptr;
    QSpinBox* spnCh = nullptr;
    QComboBox* cboBitDepth = nullptr;
    QSpinBox* spnOffset = nullptr;
    QCheckBox* chkEndian = nullptr;
    QLabel* lblReal = nullptr;
    QLabel* lblEstimated = nullptr;
    QButtonGroup* buttonGroup1 = nullptr;
    QRadioButton* rdo2D = nullptr;
    QRadioButton* rdo3D = nullptr;
    QPushButton* btnOpen = nullptr;
    QPushButton* btnCancel = nullptr;

protected slots:
    void showEvent(QShowEvent* e) override;

public slots:
    virtual void setFileName(QString fileName);
    virtual void openStack();
    virtual void updateRealSize(const QString& name);
    virtual void languageChange();
    virtual void updateEstimatedSize();
    virtual void updateSlices(int z);

private:
    void init();
    FileThread* fileThread() const;

    QLabel* m_labels[13] = {}; // the field captions, in the order languageChange sets them
    QFrame* m_sizeFrame = nullptr;
    FileThread* m_thread = nullptr;
};
