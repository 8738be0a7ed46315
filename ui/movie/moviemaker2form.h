#pragma once
// The time-frame movie maker: the user builds a movie as a row of time frames,
// each lasting some seconds and carrying actions, previews it on the view and
// saves it. The widgets show the script; the editing rules and figures live in
// MovieScript.
//
// Preview and output run the script frame by frame (MoviePlayback) on the
// view reached through a MovieCapture, and write the frames through
// MovieOutput.

#include "ui/movie/moviecapture.h"
#include "ui/movie/movieoutput.h"
#include "ui/movie/moviescript.h"
#include "ui/movie/movieseries.h"

#include <QDialog>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class AviWriter;
class FloatSpinBox;
class GelkApplication;
class KeyFrame;
class MovieFileDialog;
class PassingSliceSets;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDomDocument;
class QDomElement;
class QLabel;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QWidget;

class MovieMaker2Form : public QDialog
{
    Q_OBJECT
public:
    // Page ids of wgtstkMovie.
    enum Page { TimepointsPage = 0, RockingPage = 1, CustomPage = 2, PassThroughPage = 3, PalettesPage = 4,
                RotTransScalePage = 5 };

    MovieMaker2Form(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    ~MovieMaker2Form() override;

    MovieScript& script() { return m_script; }

    QLabel* textLabel5;
    QComboBox* cboMovieType;
    QStackedWidget* wgtstkMovie;
    QWidget* RotationMovie;
    QLabel* lblTimepointFrames;
    QLabel* textLabel2_4;
    QSpinBox* spnFrames;
    QLabel* lblStarting;
    QLabel* lblEnding;
    QLabel* textLabel4;
    QLabel* textLabel5_2;
    QSpinBox* spnStart;
    QSpinBox* spnEnd;
    QWidget* RockerMovie;
    QLabel* textLabel2_2;
    QComboBox* cboRockAxis;
    QLabel* textLabel3_2;
    QSpinBox* spnRockAngle;
    QLabel* textLabel4_2;
    QSpinBox* spnRockRotations;
    QWidget* CustomMovie;
    QWidget* buttonGroup2;
    QButtonGroup* recordGroup;
    QPushButton* btnRecord;
    QPushButton* btnStopRecording;
    QPushButton* btnClear;
    QLabel* textLabel1_3;
    QSpinBox* spnKeyFrames;
    QWidget* PassThrough;
    QLabel* textLabel1_2;
    QComboBox* cboPassType;
    QLabel* textLabel2_3;
    QComboBox* cboPassAxis;
    QWidget* PalettePage;
    QTableWidget* tblPalettes;
    QWidget* RotTransScale;
    QLabel* textLabel1;
    QLabel* textLabel2;
    QLabel* textLabel3;
    FloatSpinBox* spnXAxis;
    FloatSpinBox* spnYAxis;
    FloatSpinBox* spnZAxis;
    QLabel* lblXSuffix;
    QLabel* lblYSuffix;
    QLabel* lblZSuffix;
    QPushButton* btnAddTime;
    QPushButton* btnRemoveTime;
    QPushButton* btnAddAction;
    QPushButton* btnRemoveAction;
    QTableWidget* tblTimeFrames;
    QCheckBox* chkRotUseOrientation;
    QLabel* lblFrameCount;
    QPushButton* btnDisplayTime;
    QPushButton* btnBatchMode;
    QPushButton* btnPlay;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    QTableWidget* tblTimeInfo;

    GelkApplication* app = nullptr;
    bool running = false;
    int frameNumber = 0;
    std::vector<QStringList> seriesFiles;

    virtual std::vector<int> paletteStateAt(int timeFrame);

    // Output of the last save (see save()).
    bool watermark = false;
    int movieWidth = 0;
    int movieHeight = 0;
    QString extension;
    QString baseName;
    AviWriter* aviWriter = nullptr; // open only inside save()
    int frameRate = 15;
    // What the movie file dialog was last answered with: its folder and its
    // frame size, offered again by the next save. Before the first save the
    // dialog starts in the stack folder with the view's size.
    QString movieFolder;
    QSize chosenSize;

    // Asks whether the movie may replace the files of name (not a slot).
    virtual bool confirmOverwrite(QString name);
    // Replaces the view link (tests); the dialog owns it.
    void setCapture(std::unique_ptr<MovieCapture> capture);
    MovieCapture* capture();
    // Runs save()'s movie file dialog and returns its result; tests put in
    // their own answer. Empty: the dialog runs modally.
    std::function<int(MovieFileDialog&)> runFileDialog;

public slots:
    virtual void currentChanged(int row, int column);
    virtual void setDefault(double value, double minimum, double maximum, double step);
    virtual void play();
    virtual void play(bool grab);
    virtual void paletteValueChanged(int row, int column);
    virtual void paletteListChanged();
    virtual void keyFrameRecorded(int count);
    virtual QDomElement saveSession(QDomDocument& document);
    virtual void loadSession(QDomElement& element);
    virtual void paletteAssigned();
    virtual void languageChange();
    virtual void changeType(int type);
    virtual void addTimeFrame();
    virtual void removeTimeFrame();
    virtual void addAction();
    virtual void removeAction();
    virtual void save();
    virtual void arrayChanged();
    virtual void reDisplayColumn(int column);
    virtual void setSuffix(QString suffix);
    virtual void actionParameterChanged(int);
    virtual void cancel();
    virtual void record(bool on);
    virtual void stopRecording(bool on);
    virtual void clear();
    virtual void toggleBatchMode(bool on);
    virtual void displayTime(bool on);
    virtual int endingPrevious(const int k);
    virtual void changeStartingTimepoint(int value);
    virtual void changeEndingTimepoint(int value);
    virtual void changeFramesPerTimePoint(int value);
    virtual int oddFramesPrevious(const int k);
    virtual void updateDisplayTime(int row, int column);
    virtual void autoNumber(int row, int column);
    virtual void sequenceTiffs(std::vector<QStringList> files);
    virtual bool loadTimepoint(const int t);
    virtual void prepForMovie();
    virtual void returnFromMovie();
    virtual void regularSave();
    virtual void batchModeSave();
    virtual void frameGrab();
    virtual void click();
    virtual void aviSnapShot(const int n);

signals:
    void loadFrame(KeyFrame& frame);
    void loadTiffs(QString fileName, int mode);
    void prepMovie();
    void returnMovie();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void build();
    void init();
    // The current stack when one is loaded and current, else null.
    VoxelArray* currentStack() const;
    int timePointCount() const;
    void showTimepointLabels(const MovieScript::TimepointLabels& labels);
    using TimepointEdit = MovieScript::TimepointLabels (MovieScript::*)(int, int);
    // Runs one of the Timepoints page's edits on the current time frame.
    void editTimepoints(TimepointEdit edit, int value);
    void addSecondsBox(int column);
    void setTypeItems(bool withTimepoints);
    std::vector<int> channelPalettes() const;
    QComboBox* paletteBox(int row, int column) const;
    void buildPaletteTable(const VoxelArray& stack);
    void loadPaletteAction(int column);
    // Disables what could change the script (and the preset maker's Record and Clear) while recording.
    void setRecordingControls(bool recording);
    // Session: one column per time frame, each with its own seconds box.
    void rebuildTimeFrameTable();

    // The controls a run disables (all that could change the script).
    void setMovieControls(bool enabled);
    // Stops the running movie; its reason goes into the box at the movie's
    // end (the first reason only).
    void failMovie(const QString& caption, const QString& text);
    // Takes stack t of the series (a valid index) into the current stack,
    // its textures and its time label; false, with m_batchSeries saying
    // why, when it cannot.
    bool takeTimepoint(VoxelArray* stack, int t);
    std::optional<QString> timeLabelOf(int t) const;

    MovieScript m_script;
    MovieSeries m_batchSeries; // holds the stack's own time point 0 while a batch runs
    std::unique_ptr<MovieCapture> m_capture;
    // The slice sets the movie makes as it turns the view, given back when it ends.
    std::unique_ptr<PassingSliceSets> m_passingSets;
    bool m_failed = false; // the movie stopped on an error
    MovieReport m_report;  // what the movie's end box says
};
