#pragma once
// Kalvern's window: the histograms of the maximum-intensity projections of
// every opened stack in one plot, the baseline (first stack) and one compared
// stack side by side with their statistics and palette thumbnails,
// thresholds, binning, CSV export and printing.
#include <QMainWindow>
#include <QPixmap>
#include <QString>

#include <vector>

class ChannelForm;
class ImageFile;
class KalvernPalette;
class KalvernPlot;
class LoadedStack;
class QAction;
class QCheckBox;
class QDialog;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPrinter;
class QSpinBox;
class QVBoxLayout;
struct BinnedHistogram;

namespace kalvern {

class MainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainForm(QWidget* parent = nullptr, const char* name = nullptr,
                      Qt::WindowFlags fl = Qt::Window);
    ~MainForm() override;

    // The folder whose "*.map" files become palettes; the program's folder
    // unless set before a window is made.
    static QString paletteFolder;

    // Widgets of the central area.
    KalvernPlot* pltHisto;
    QLabel* textLabel1;
    QSpinBox* spnMin;
    QLabel* textLabel2;
    QSpinBox* spnMax;
    QLabel* textLabel1_2;
    QSpinBox* spnBinning;
    QCheckBox* chkStandard;
    QGroupBox* grpCompare;
    QLabel* lblCompareMean;
    QLabel* lblCompareMin;
    QLabel* lblCompareMax;
    QLabel* pixCompare;
    QLabel* pixBaseline;
    QGroupBox* grpBaseline;
    QLabel* lblBaseMean;
    QLabel* lblBaseMin;
    QLabel* lblBaseMax;

    // Menus and actions.
    QMenu* fileMenu;
    QMenu* editMenu;
    QMenu* palettesMenu;
    QMenu* baselinesMenu;
    QMenu* helpMenu;
    QAction* fileNewAction;
    QAction* fileOpenAction;
    QAction* fileOpenTiffSequenceAction;
    QAction* fileSaveAction;
    QAction* fileSaveAsAction;
    QAction* filePrintAction;
    QAction* fileExitAction;
    QAction* editUndoAction;
    QAction* editRedoAction;
    QAction* editCutAction;
    QAction* editCopyAction;
    QAction* editPasteAction;
    QAction* editFindAction;
    QAction* helpContentsAction;
    QAction* helpIndexAction;
    QAction* helpAboutAction;

    // State.
    std::vector<LoadedStack*> stacks;   // in opening order; 0 is the baseline
    unsigned int compareIndex;          // stack in the compare panel; none until a second is open
    int paletteIndex = 0;
    std::vector<KalvernPalette*> palettes;
    QPrinter* printer = nullptr;
    ChannelForm* channelForm = nullptr;
    QString saveFileName;

    // The binned histogram of stack `index` under the current controls.
    BinnedHistogram binnedHistogram(int index) const;

public slots:
    virtual void closeEvent(QCloseEvent* e) override;
    virtual void fileNew();
    virtual void fileOpen();
    virtual void fileOpen(QString name);
    virtual void fileSave();
    virtual void fileSave(QString name);
    virtual void fileSaveAs();
    virtual void filePrint();
    virtual void fileExit();
    virtual void folderOpen();
    virtual void folderOpen(QString dir);
    virtual void editUndo();
    virtual void editRedo();
    virtual void editCut();
    virtual void editCopy();
    virtual void editPaste();
    virtual void editFind();
    virtual void helpIndex();
    virtual void helpContents();
    virtual void helpAbout();
    virtual void updateCompare(unsigned int index);
    virtual void dragEnterEvent(QDragEnterEvent* e) override;
    virtual void dropEvent(QDropEvent* e) override;
    virtual void languageChange();
    virtual void updateBaseline();
    virtual void updateDisplay();
    virtual void changeCompareTo(long key);
    virtual void changePalette(int id);
    virtual QPixmap generatePixmap(int index);
    virtual void minThresholdChanged(int value);
    virtual void maxThresholdChanged(int value);

protected:
    // Everything that asks the user goes through these, so that a test can
    // answer in their place.
    virtual QString askOpenFileName();
    virtual QString askExistingDirectory();
    virtual QString askSaveFileName();
    // Yes/No information box; true for Yes.
    virtual bool askYesNo(const QString& caption, const QString& text);
    virtual void showWarning(const QString& caption, const QString& text);
    // The printer's setup dialog; true when confirmed.
    virtual bool askPrinterSetup(QPrinter* printer);
    // Runs a modal message box or dialog.
    virtual int runModal(QDialog* dialog);

private:
    void init();
    void buildActions();
    void buildMenus();
    void buildPalettes();
    void resetThresholds();
    // The warning box for a file that cannot be read: its name and the reasons.
    void warnUnreadable(const QString& name, const QStringList& why);
    // Reads, projects and keeps a stack; false (with the stack deleted) when
    // it cannot be read.
    bool addStack(ImageFile* file, int channel);
    void showStatistics(int index, QLabel* mean, QLabel* min, QLabel* max);

    QVBoxLayout* MainFormLayout;
    QHBoxLayout* layout4;
    QHBoxLayout* layout2;
};

} // namespace kalvern
