#pragma once
// The movie maker: preset movies of the current stack (rotation, rocking, a
// pass through the stack, recorded key frames, or the time points alone),
// previewed on the view or saved as one AVI file or as numbered PNG, TIFF
// or raw frames, also over a batch series of stack files.
//
// The frame sequences are PresetMovie's, the frame bookkeeping
// MovieFrames', the series MovieSeries'; the view is reached through a
// MovieCapture (the current view in the program). Everything runs in the
// GUI thread; a movie runs in one call chain from Preview or Save to its
// end and lets events through between frames, so Cancel works.

#include "render/view/keyframe.h"
#include "ui/movie/movieoutput.h"
#include "ui/movie/movieseries.h"
#include "ui/movie/presetmovie.h"

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class AviWriter;
class FileChooser;
class GelkApplication;
class MovieCapture;
class PassingSliceSets;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QWidget;
class VoxelArray;
typedef unsigned char GLubyte;

class MovieMakerForm : public QDialog
{
    Q_OBJECT
public:
    MovieMakerForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                   Qt::WindowFlags fl = Qt::WindowFlags());
    ~MovieMakerForm() override;

    // ---- widgets, in the order they are made
    QLabel* textLabel5;
    QComboBox* cboMovieType;
    QStackedWidget* wgtstkMovie;
    QWidget* RotationMovie;
    QLabel* textLabel7;
    QLabel* textLabel8;
    QComboBox* cboRotAxis;
    QSpinBox* spnRotRotations;
    QSpinBox* spnRotFrames;
    QLabel* textLabel9;
    QCheckBox* chkRotUseOrientation;
    QWidget* RockerMovie;
    QCheckBox* chkRockUseOrientation;
    QLabel* textLabel5_2;
    QSpinBox* spnRockFperPoint;
    QLabel* textLabel4_2;
    QSpinBox* spnRockRotations;
    QLabel* textLabel3_2;
    QSpinBox* spnRockAngle;
    QLabel* textLabel2_2;
    QComboBox* cboRockAxis;
    QWidget* CustomMovie;
    QGroupBox* buttonGroup7;
    QLabel* textLabel1_3;
    QSpinBox* spnKeyFrames;
    QPushButton* btnClear;
    QPushButton* btnRecord;
    QPushButton* btnStop;
    QWidget* PassThrough;
    QLabel* textLabel1_2;
    QLabel* textLabel2_3;
    QLabel* lblPass;
    QSpinBox* spnPassFrames;
    QComboBox* cboPassAxis;
    QComboBox* cboPassType;
    QCheckBox* chkPassUseOrientation;
    QWidget* TimeOnlyPage;
    QSpinBox* spnTotalFrames;
    QLabel* textLabel1_4;
    QTableWidget* tblTimePoints;
    QPushButton* btnInfoFormat;
    QGroupBox* grpOutput;
    QLabel* textLabel1;
    QComboBox* cboFormat;
    FileChooser* fchPattern;
    QLabel* textLabel3;
    QSpinBox* spnHeight;
    QLabel* textLabel4;
    QLabel* textLabel2;
    QSpinBox* spnWidth;
    QLabel* lblFrameRate;
    QComboBox* cboFrameRate;
    QCheckBox* chkWatermark;
    QGroupBox* grp4D;
    QCheckBox* chkUseTimePoint;
    QLabel* textLabel6;
    QSpinBox* spnFperPoint;
    QPushButton* btnDisplayTime;
    QLabel* textLabel1_5;
    QSpinBox* spnBlank;
    QPushButton* btnPlay;
    QPushButton* btnSave;
    QPushButton* btnCancel;
    QSlider* sldFrame;
    QLabel* txtFrame;
    QPushButton* btnBatchMode;

    GelkApplication* app = nullptr;
    int programGenerated = 0;
    bool running = false;
    int frameCounter = 0;
    AviWriter* aviWriter = nullptr;
    int dialogWidth = 0;
    KeyFrame startFrame;
    // The slice sets the movie makes as it turns the view, given back when it ends.
    std::unique_ptr<PassingSliceSets> m_passingSets;
    std::vector<QStringList> seriesFiles;

    // What confirmOverwrite, frameRate and formatExtension are: not slots.
    virtual bool confirmOverwrite(QString fileName);
    virtual int frameRate();
    virtual QString formatExtension();

    // The settings of the movie the dialog describes now.
    PresetMovie::Settings settings() const;
    // Replaces the view link (tests); the dialog owns it.
    void setCapture(std::unique_ptr<MovieCapture> capture);
    MovieCapture* capture() const { return m_capture.get(); }
    // The series of batch mode (shared with the time-frame movie maker's kind).
    MovieSeries& series() { return m_series; }
    // Numbers column 0 of a time-label table from its rows 0 and 1 after an
    // edit of row 1, and gives the stack's labels the same texts.
    static void autoNumberTable(QTableWidget* table, VoxelArray* stack, int row);

public slots:
    virtual void showEvent(QShowEvent* e) override;
    virtual void hideEvent(QHideEvent* e) override;
    virtual void frameGrab2(const int frame);
    virtual void play();
    virtual void regularSave();
    virtual void checkTimePoint(int count);
    virtual void poseRotationMovie(const int frame, const int total);
    virtual void rockMovie(bool save);
    virtual void poseRockMovie(const int frame, const int total);
    virtual void timeOnlyMovie(bool save);
    virtual void posePassThroughMovie(const int frame, const int total);
    virtual void poseCustomMovie(const int frame, const int total);
    virtual void stop(bool);
    virtual void clear();
    virtual void keyFrameRecorded(int count);
    virtual void aviSnapShot(const int frame);
    virtual void aviSnapShot();
    virtual void click();
    virtual void toggleBatchMode(bool on);
    virtual void save();
    virtual void autoNumber(int row, int col);
    virtual void paddingFrames(int start, int count);
    virtual void sequenceTiffs(std::vector<QStringList> files);
    virtual void languageChange();
    virtual void frameGrab();
    virtual void rotationMovie(bool save);
    virtual GLubyte* flipImage(GLubyte* data, int width, int height, int bytesPerPixel);
    virtual void setFrameCounter(int frame, int total);
    virtual void displayTime(bool on);
    virtual void passThroughMovie(bool save);
    virtual void customMovie(bool save);
    virtual void record(bool);
    virtual void arrayChanged();
    virtual void prepForMovie();
    virtual void returnFromMovie();
    virtual void updateDisplayTime(int row, int col);
    virtual void cancel();
    virtual void batchModeSave();
    virtual int getTotalFrames();
    virtual int imageWidth();
    virtual int imageHeight();
    virtual void showFrameRate();
    virtual bool loadTimepoint(const int t);
    virtual void changeType(int type);
    virtual void formatChanged(int index);

signals:
    void rotate(double x, double y, double z);
    void timePointChanged();
    void translate(double x, double y, double z);
    void loadFrame(KeyFrame& frame);
    void loadTiffs(QString fileName, int mode);
    void prepMovie();
    void returnMovie();

protected:
    QGridLayout* MovieMakerFormLayout;
    QHBoxLayout* layout20;
    QGridLayout* RotationMovieLayout;
    QGridLayout* RockerMovieLayout;
    QHBoxLayout* layout11;
    QHBoxLayout* layout9;
    QHBoxLayout* layout8;
    QHBoxLayout* layout7;
    QGridLayout* CustomMovieLayout;
    QGridLayout* buttonGroup7Layout;
    QGridLayout* PassThroughLayout;
    QGridLayout* TimeOnlyPageLayout;
    QGridLayout* grpOutputLayout;
    QGridLayout* grp4DLayout;
    QHBoxLayout* layout11_2;
    QHBoxLayout* layout24;

private:
    void build();
    void init();
    // The current stack, or null when none is current.
    class VoxelArray* currentStack() const;
    bool pbuffersUsable() const;
    // The start that Preview and Save share: nothing without a current
    // stack; else running, the view prepared, and time point 0 unless the
    // current one is used.
    bool beginMovie();
    // Enables the output size boxes when frames can be drawn off-screen at
    // any size; otherwise disables them with the reason as their tool tip.
    void updateOutputSize();
    // Writes the captured frame under its number by the chosen format;
    // false (and the movie stops) when the frame could not be written.
    bool writeFrame(const QImage& image, int frame, bool append);
    // Draws and captures one frame; false when no frame came.
    bool grabInto(bool padding, QImage& image);
    // Stops the running movie. Within Save its reason goes into the box at
    // the movie's end (the first reason only); elsewhere a box says it.
    void failMovie(const QString& caption, const QString& text);
    // Takes stack t of the series (a valid index) into the current stack,
    // its textures and its time label; false, with m_series saying why,
    // when it cannot.
    bool takeTimepoint(VoxelArray* stack, int t);
    std::optional<QString> timeLabelOf(int t) const;
    // Frames of the movie being saved, for the overwrite question.
    std::vector<int> plannedFrames();
    // Fills the time table from the stack's labels or with "00:00:00".
    void fillTimeTable(int rows);
    // The whole-movie slots' frame output (save) or pause (preview).
    void wholeMovieFrame(bool save);
    // Opens the AVI file of name for n frames (reserving them when
    // reserve); false after the message.
    bool openAvi(const QString& name, bool reserve, int frames);
    void closeAvi();
    // The per-frame operation of the chosen movie type (none for Time Only).
    void poseFrame(int frame, int total);

    std::unique_ptr<MovieCapture> m_capture;
    MovieSeries m_series;
    QButtonGroup* m_keyGroup = nullptr;
    bool m_failed = false;     // the movie stopped on an error
    bool m_saving = false;     // inside save(): m_report gathers the end box
    MovieReport m_report;
    std::vector<KeyFrame> m_keyFrames; // the recorded key frames during a movie
};
