#pragma once
// The loading thread: turns one load request into one new VoxelArray. It
// reads every time point through the image library, encodes it into
// textures in the context of its hidden FileWidget (shared with the views),
// gives each channel a palette, applies the stack's display settings and
// hands the array to the application with a StackLoadedEvent. Progress and
// failures reach the GUI only as ProgressEvents posted to the application.
//
// The GUI thread fills the request through the setters while the thread is
// idle and then calls start(); while a run is in progress only cancel()
// touches the thread (the setters refuse with a warning).

#include "threads/loadrequest.h"

#include <QDomElement>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class FileWidget;
class ImageFile;
class Palette;
class VoxelArray;

class FileThread : public QThread
{
    Q_OBJECT
public:
    // GUI thread: the request at its defaults (no channels or time points
    // yet) and the hidden widget, drawn once here.
    FileThread();
    ~FileThread() override;

    FileWidget* fileWidget = nullptr;

    // ----------------------------------------------- request (GUI thread, idle)
    void setUseRange(bool use);
    void setLoadOptions(int first, int last, int step, int subsample, unsigned target, bool reslice,
                        int resliceSlices, bool conserve);
    void setRawFormat(int headerOffset, int x, int y, int z, int channels, int bitDepth);
    void setFiles(const std::vector<QStringList>& files);
    // The files the set leaves out, named in the load's box (the next load only).
    void setLeftOut(const QStringList& names);
    // What the set's names vary in (numberedset::varyingNote), said with them.
    void setVaryingNote(const QString& note);
    std::vector<QStringList> files() const { return m_request.files; }
    void setTimePoints(int n);
    int timePoints() const { return m_request.timePoints; }
    void setChannels(int n);
    int channels() const { return m_request.channels; }
    // The format of the files; UNKNOWN lets the thread identify it.
    void setFileType(ImageFileType type);
    // The description of `files` the caller made (the stack-open dialog's):
    // the load's first time point, when it lists exactly these files, is
    // read through it and they are not described again. Null drops it.
    void setDescribedFiles(std::shared_ptr<ImageFile> description, const QStringList& files);
    // The palette of each channel, as indices into the application's list,
    // for a load whose caller has them (the command line's): none are made.
    void setPalettes(const std::vector<int>& palettes);
    void setScale(double x, double y, double z);
    void setCrop(int xmin, int xmax, int ymin, int ymax, int zmin, int zmax);
    void setSessionElement(const QDomElement& element);
    // Asked in the GUI thread, while the loading thread waits, for a session
    // file that no longer exists (the main window's question unless set).
    // Without one the load gives up.
    void setMissingFileLocator(LoadRequest::MissingFileLocator locate);
    LoadRequest::MissingFileLocator missingFileLocator() const { return m_locate; }
    // Called in the loading thread after each progress step it posts, where
    // a test holds the load until it has taken its own step in the GUI
    // thread. None by default.
    void setProgressGate(std::function<void()> gate);
    const LoadRequest& request() const { return m_request; }

    // The request back to its defaults (file lists kept). Refused from the
    // GUI thread while a run is in progress.
    void reset();
    // Any thread: the running load stops at its next time point or channel,
    // within the read of a time point at its next range of pages, or within
    // its upload before its next texture. A cancel after start() and before
    // the run has begun ends that run too.
    void cancel() { m_running = false; }
    // Any thread: no run is in progress, or the one in hand has been
    // cancelled (or has failed) and is ending.
    bool stopping() const { return !m_running; }

    // GUI thread: hands the widget's context to the thread and starts a run.
    // False, starting nothing, while a run is still in progress.
    bool start(Priority priority = InheritPriority);

    // -------------------------------------- steps after a load (loading thread)
    // Subsample factor, imposed voxel size, a session's display scale, or one
    // derived from the voxel size.
    static void applySessionScale(VoxelArray* array, const LoadRequest& request);
    // The palettes a new stack's channels need appended to a list that holds
    // `existing`: none when the session gives one index per channel, else
    // red/green/blue ramps (generation 1) and then grey ones until there is
    // one per channel. A GL context must be current.
    static std::vector<std::unique_ptr<Palette>> newPalettes(int channels, const std::vector<int>& sessionPalettes,
                                                             int existing, int generation);
    // Channel c takes the session's index (0 when it names no palette of
    // the list), or palette c (0 when the list is shorter).
    static void assignPalettes(VoxelArray* array, const std::vector<int>& sessionPalettes, int paletteCount);
    // Time labels, channel states, crop box and depth curves.
    static void applyStackSettings(VoxelArray* array, const LoadRequest& request);
    // The text of a failed time point; names are the files it was read from.
    static QString loadErrorText(ImageFile* file, int renderMode, const QStringList& names = QStringList());

protected:
    void run() override;

private:
    bool refuseWhileRunning(const char* what) const;
    void postProgress(const QString& text, int progress, int total, bool done);
    void postDone(const QString& text, int progress, int total);
    // Each false when the load failed (its message posted) or was cancelled.
    bool load();
    bool loadFiles(bool rawFiles);
    bool loadTiffSeries();
    ImageFile* openTimePoint(int t) const;
    ImageFile* parsedFiles(int list);
    bool encodeTimePoint(std::unique_ptr<ImageFile> file, int t, bool failOnEncode);
    bool failTimePoint(ImageFile* file, const QStringList& names);
    // A time point's upload stopped by a cancel: posts that the load ended
    // and gives false.
    bool cancelledUpload();
    // Time point t of `total`, read from `names`, could not be read (file:
    // its stack, null when none was made). A later one than the first ends
    // the stack's time points before it, noting why, and keeps the request's
    // first `lists` file lists (true: the load goes on with them); the
    // first, or one that lacked memory, fails the load (false, said).
    bool endTimePointsAt(int t, int total, ImageFile* file, const QStringList& names, size_t lists);
    // Reads the request's range of the file (all of it without one).
    bool readAsAsked(ImageFile* file) const;
    // False, the reason posted, when the time point `file` describes (read
    // from `names`) cannot join the stack's first one: other sizes, other
    // channels or another sample width. The first time point is noted.
    bool fitsFirstTimePoint(const ImageFile* file, const QStringList& names);
    // The same check, giving the reason instead of posting it; empty when
    // the time point fits.
    QString misfitOfFirstTimePoint(const ImageFile* file, const QStringList& names);
    // False, the reason posted, when the request's range of slices is not
    // in the first time point's file.
    bool rangeInFile();
    // False, the reason posted, when the stack the request names would need
    // more memory than the process has left.
    bool fitsInMemory();
    bool askForMissingFile(QDomText& node);

    LoadRequest m_request;
    QDomElement m_sessionElement;
    LoadRequest::MissingFileLocator m_locate;
    std::function<void()> m_progressGate;
    VoxelArray* m_array = nullptr;
    // The files of each list as described in this run, at the index of the
    // list's first appearance; their stacks share the reader.
    std::vector<std::shared_ptr<ImageFile>> m_parsed;
    int m_progress = 0;
    int m_total = 1;
    // The last progress posted, in whole percents of its total: the box
    // shows no finer steps, so a load of many small time points posts one
    // event a percent instead of several a time point.
    int m_postedPercent = -1;
    int m_postedTotal = -1;
    // Why time points its files hold are not in the loaded stack; said once
    // the stack is there.
    QString m_unreadTimePoints;
    // The stack's first time point as described, and the file it came from.
    StackAttributes m_first;
    QString m_firstName;
    std::atomic<bool> m_running{false};
};
