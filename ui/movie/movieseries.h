#pragma once
// A batch series: the stack files that stand for the time points of a
// movie, one list of file names per time point. Finding the series from
// its first file (the files of its folder whose names carry the same
// pattern with other digits), and taking one stack of it in place of the
// current stack's first time point. No widgets: the movie dialogs ask the
// questions and show the messages this class words.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class ImageFile;
class MovieCapture;
class VoxelArray;

class QWidget;

class MovieSeries
{
public:
    // What choosing a first file came to.
    enum Outcome {
        NoFile,         // nothing chosen, or no such file: batch mode goes off
        UnknownType,    // no reader knows the file: batch mode goes off
        Unreadable,     // empty, unreadable, or taken by a reader that refused it: batch mode goes off
        Unrecognized,   // a type that forms no series: batch mode stays on, empty
        Files,          // one stack per file: files() holds the series
        TiffSeries      // single-slice TIFFs: the TIFF-series dialog assembles it
    };

    // How a "?" in the first file's base name reads: as itself, or (in the
    // time-frame movie maker) as one more digit.
    enum Marks { QuestionMarkLiteral, QuestionMarkDigit };

    // Builds the series of the first file. After it: outcome(), files(),
    // summary(), tiffFirst() (for TiffSeries), message() (for the refusals;
    // a first file that opens nothing is named as File > Open names it).
    Outcome collect(const QString& firstFile, Marks marks = QuestionMarkLiteral);

    // The regular expression of a base name: digits match any digit, blanks
    // one or more white-space characters, "." any character; every other
    // metacharacter stands for itself.
    static QString pattern(const QString& baseName, Marks marks = QuestionMarkLiteral);
    // The names of the candidates that the pattern finds (anywhere in the name).
    static QStringList matching(const QString& baseName, const QStringList& candidates,
                                Marks marks = QuestionMarkLiteral);

    // Time labels numbered from the first two: rows labels starting at
    // first, each second - first later, as "hh:mm:ss" (".zzz" added when
    // second has milliseconds), wrapping at midnight. Empty when either is
    // not a time.
    static QStringList numberedTimes(const QString& first, const QString& second, int rows);

    Outcome outcome() const { return m_outcome; }
    const std::vector<QStringList>& files() const { return m_files; }
    int size() const { return int(m_files.size()); }
    bool empty() const { return m_files.empty(); }
    void clear() { m_files.clear(); }
    // A series assembled elsewhere (TIFF series): copied as it is.
    void setFiles(const std::vector<QStringList>& files) { m_files = files; }
    QString summary() const { return m_summary; }
    QString message() const { return m_message; }
    QString tiffFirst() const { return m_tiffFirst; }
    // "Matched n files. m time points." for a TIFF series.
    QString tiffSummary() const;

    MovieSeries();
    ~MovieSeries();
    MovieSeries(const MovieSeries&) = delete;
    MovieSeries& operator=(const MovieSeries&) = delete;

    // Takes stack t of the series in place of time point 0 of the array:
    // reads it with the range and step the old image was read with and
    // checks it against the old image (slices, channels, width, height,
    // bit depth) before anything changes. On success the array owns the new
    // image; the array's own image, taken out by the first load, is kept
    // for restoreOriginal and any later one is deleted; the caller
    // re-uploads time point 0. On failure the array keeps its image,
    // errorString() holds the message ("Movie Error" text) and reason()
    // why, naming the file.
    bool loadTimepoint(VoxelArray* array, const QStringList& files, int t);
    // loadTimepoint, then the upload of the new image into the array's
    // textures through the view (after its pass has ended): what a movie
    // does to show stack t. On failure errorString() and reason() say why
    // (an upload that failed: "Could not load timepoint t"). A label, where
    // the movie shows time labels, becomes the stack's time label.
    bool takeTimepoint(VoxelArray* array, const QStringList& files, int t, MovieCapture& view,
                       const std::optional<QString>& label = std::nullopt);
    // takeTimepoint, saying a failure other than a lack of memory (only
    // logged) in a "Movie Error" box over parent.
    bool takeOrSay(QWidget* parent, VoxelArray* array, const QStringList& files, int t, MovieCapture& view,
                   const std::optional<QString>& label);
    // The last load failed for lack of memory (only logged, no box).
    bool outOfMemory() const { return m_error == QLatin1String("Could not allocate memory to load timepoint"); }
    // After a batch (finished, cancelled or failed): gives the array back
    // the image it had before the first load. True when one was put back;
    // the caller re-uploads time point 0 and restores its time label.
    bool restoreOriginal(VoxelArray* array);
    QString errorString() const { return m_error; }
    QString reason() const { return m_reason; }

    // A stack of the series that a batch movie could not take and whose
    // frames it left out.
    struct LeftOut {
        int timePoint = 0;
        QString file;   // its first file, without folder
        QString reason; // why, as reason() gave it
        int frames = 0; // frames of the movie that would have shown it
    };
    // A time point as the movie's messages name it: counted from 1, as the
    // readers' messages and the time-point controls count them.
    static int timePointShown(int t) { return t + 1; }
    // The text of a failed upload of time point t of the stack.
    static QString notLoaded(int t);

    // The lines of a movie's end box that name the stacks left out.
    static QString leftOutText(const std::vector<LeftOut>& leftOut);

private:
    Outcome m_outcome = NoFile;
    std::vector<QStringList> m_files;
    QString m_summary;
    QString m_message;
    QString m_tiffFirst;
    QString m_error;
    QString m_reason;
    std::unique_ptr<ImageFile> m_original; // the array's own time point 0 during a batch
    VoxelArray* m_originalArray = nullptr;
};
