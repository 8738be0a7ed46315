#pragma once
// The dialog through which a stack is opened. It identifies the chosen file
// through the image library and shows one of three pages: one file (or
// pattern) per channel, one file holding every channel, or a TIFF series
// prepared by the sequence dialog (also an Olympus file). Open turns the
// page into the loading thread's request and starts it. A details pane
// beside the dialog sets the slice range, subsampling, encoding and voxel
// size; the memory label estimates what the stack will take.
//
// GUI thread only. The file-name work lives in StackFileNames.

#include "imagefile/describedfiles.h"
#include "ui/main/stackfilenames.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class FileChooser;
class ImageFile;
class FileThread;
class QCheckBox;
class QLabel;
class QProgressDialog;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QWidget;
class StackAttributes;
class StackOpenExtension;
class VoxelArray;

class StackOpenForm : public QDialog
{
    Q_OBJECT
public:
    StackOpenForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                  Qt::WindowFlags fl = Qt::WindowFlags());
    ~StackOpenForm() override;

    // Page ids of wskOpen.
    enum Page { SingleChannelPage = 0, MultiChannelPage = 1, TiffSeriesPage = 2 };

    QStackedWidget* wskOpen;
    QWidget* singleChannel;
    QTableWidget* tblChannels;
    QLabel* textLabel1_3;
    QSpinBox* spnNumChannels;
    QCheckBox* chkTimeSeries;
    QLabel* textLabel2;
    // How the rows' files make one stack (several rows only).
    QLabel* lblFilesTaken;
    QWidget* multiChannel;
    QLabel* textLabel1_5_2;
    FileChooser* fchMultiChannel;
    QCheckBox* chkMultiTimeSeries;
    QLabel* textLabel2_2;
    QWidget* tiffSeries;
    QLabel* lblPattern;
    QLabel* lblChannels;
    QLabel* lblBitDepth;
    QLabel* lblSlices;
    QLabel* lblTimePoints;
    QLabel* lblMemory;
    QPushButton* btnOpen;
    QPushButton* btnCancel;
    QPushButton* btnDetails;

    QTimer* loadTimer = nullptr;
    std::vector<QStringList> fileList;
    bool detailsShown = false;
    std::vector<FileChooser*> channelChoosers;
    VoxelArray* pendingArray = nullptr;
    QProgressDialog* loadProgress = nullptr;

    StackOpenExtension* extension() const { return m_extension; }
    // The loading thread the dialog fills; the application's unless set.
    void setFileThread(FileThread* thread) { m_thread = thread; }
    FileThread* fileThread() const;

public slots:
    virtual bool checkFile(QString file);
    virtual QStringList expandPattern(QString pattern);
    virtual void openStack();
    virtual void toggleExtension();
    virtual void fileNameChanged(const QString& name, bool isPattern);
    virtual void timeSeriesChecked();
    virtual void multiTimeSeriesChecked();
    virtual void buildFileList_knownList(std::vector<QStringList> files, int channels, int timePoints,
                                         QStringList leftOut = QStringList(), QString varyingNote = QString());
    virtual void setup(QString file);
    virtual void openBioradStack();
    virtual void buildFileList_millionTiffs();
    virtual void calculateMemory();
    virtual void languageChange();
    virtual void setNumberOfChannels(int n);
    virtual void buildFileList_onePerFile();
    virtual void buildFileList_manyPerFile();
    virtual void setupTiff(QString pattern, int channels, int bitDepth, int slices, int timePoints);
    // The load in the GUI thread (stackopenformtimed.cpp): one step per tick
    // of loadTimer into pendingArray, and the whole multi-channel load in one call.
    virtual void processOneThingy();
    virtual void openZeissStack();

signals:
    void scaleChanged(double x, double y, double z);

protected:
    void showEvent(QShowEvent* event) override;
    // The descriptions made while the dialog was shown are let go: the
    // files are described anew when it is set up again.
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void init();
    // Shows a message through the program's prompter; the button chosen.
    int tell(const OpenMessage& message);
    // The first row takes the file; the other rows are emptied.
    void startChannels(const QString& file);
    // The TIFF-series page's fields and the pane's ranges for an Olympus file.
    void showOlympus(const StackAttributes& a);
    // False, with a message, while the loading thread still runs a load.
    bool threadIdle();
    void transferDetails();
    void startThread();
    void showExtension(bool show);
    int chooseEncoding(bool fourD);
    // lblFilesTaken from the rows' files: as channels, or as slices.
    void showFilesTaken();
    // The stack `files` make together, described once while they are
    // unchanged on disk: the fields, the memory figure, the checks and the
    // load all read this one description.
    std::shared_ptr<ImageFile> described(const QStringList& files);
    // Hands the loading thread the description of its first files.
    void handDescription();
    // The files whose descriptions the page shows (its fields and memory
    // figure), one list per description.
    std::vector<QStringList> shownFiles() const;
    // True when a file the page shows has changed on disk since it was
    // described: the page is described and shown again, and a box says
    // so; Open then loads nothing, so that what it loads is what is shown.
    bool showChangedFilesAgain();

    StackOpenExtension* m_extension = nullptr;
    QWidget* m_main = nullptr;
    FileThread* m_thread = nullptr;
    // An Olympus file shown on the TIFF-series page, loaded by Open.
    QString m_olympusFile;
    int m_olympusChannels = 0;
    int m_olympusTimePoints = 0;
    // The slices the channel rows make when they hold single-page TIFF
    // files, one a row (0 otherwise): the pane's range and the memory
    // figure count them, as the load does.
    int m_rowSlices = 0;
    // What the dialog has described since it was set up.
    DescribedFiles m_described;

    // Where the timed load stands between ticks.
    struct TimedLoadPosition {
        int readChannel = 0, readTime = 0;
        int encodeChannel = 0, encodeTime = 0;
        int progress = 0;
    };
    TimedLoadPosition m_timed;
    // Ends the timed load: position reset, timer disconnected, pendingArray
    // deleted, progress dialog reset.
    void abandonTimedLoad();
    // Reads one file as the pane asks (its range when shown, else all).
    bool readAsPaneAsks(ImageFile* file);
    // The texture target of the upload, and its reslicing (-1: none).
    unsigned paneTarget(int* zSlices) const;
};
