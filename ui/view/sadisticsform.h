#pragma once
// The intensity statistics dialog: for each channel of the current stack,
// the count, total, mean, lowest, highest and most frequent intensity of the
// voxels of the crop box (at the displayed time point) that lie within the
// channel's thresholds, and the slice where the highest first occurs. The
// thresholds are edited in the table's first two rows. The application's
// statistics thread computes the numbers; the dialog restarts it after every
// change while it is shown (after an image operation that holds the stack has
// ended, while one does) and fills the table when the thread is done.
// Control+C copies the table as tab-separated text. GUI thread.

#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;

class SadisticsForm : public QDialog
{
    Q_OBJECT
public:
    SadisticsForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                  Qt::WindowFlags fl = Qt::WindowFlags());

    QGroupBox* groupBox1 = nullptr;
    QLabel* lblDimensions = nullptr;
    QPushButton* btnConfigure = nullptr;
    QStackedWidget* wedgieStack = nullptr;
    QWidget* tblPage = nullptr;
    QTableWidget* tblStats = nullptr;
    // Under the table, shown when the region holds no voxel in the window
    // of a channel: says which and what window.
    QLabel* lblEmpty = nullptr;
    QWidget* computingPage = nullptr;
    QLabel* textLabel4 = nullptr;

    // True from showEvent to hideEvent.
    bool shown = false;

    // The text Control+C copies: the selection, or rows 2 to the last over
    // every column when nothing is selected.
    QString copiedText() const;
    // What the computing page says while a pass runs, and when no thread
    // could be made for it (as rich text for the page, plain for the status
    // bar).
    QString computingText() const;
    static QString notStartedText(bool richText = true);

public slots:
    virtual void updateDimensions();
    virtual void updateStatistics();
    virtual void changedArray();
    virtual void computeStatistics();
    virtual void languageChange();
    virtual void configure();
    virtual void updateThreshold();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void init();
    void copy();
};
