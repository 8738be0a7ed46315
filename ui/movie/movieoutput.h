#pragma once
// Writing the frames of a movie, shared by both movie dialogs: a captured
// frame goes into its slot of the AVI file or into its numbered image file,
// and before a movie starts the user is asked about the files it would
// replace. GUI thread only.

#include "ui/movie/movieseries.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class AviWriter;
class QImage;
class QWidget;

class MovieOutput
{
public:
    // Writes image as frame `frame` of a movie in format (a MovieFrames
    // format): into the open AVI avi (the next slot when append), or through
    // the application's savers as the numbered file of name at 72 dots per
    // inch. A frame of another size than the AVI is placed at the top left
    // of a black frame. False, with *error set to the text of the "Cannot
    // write to file" box, when it could not be written.
    static bool writeFrame(AviWriter* avi, const QImage& image, const QString& name, int format, int frame,
                           bool append, QString* error);

    // The first numbered file of frames (in the given order) that exists
    // already; empty when none does. *count gets how many exist.
    static QString firstExisting(const QString& name, int format, const std::vector<int>& frames,
                                 int* count = nullptr);

    // Asks ("File Exists", Yes or No; Escape is No) whether the output may
    // replace `existing` files that are there, first of them `first`: one
    // file is named as one ("The file X already exists."). True for Yes.
    static bool askOverwrite(QWidget* parent, const QString& first, int existing);
    // The question's text.
    static QString overwriteText(const QString& first, int existing);

    // Asks whether the movie of name may replace what is there ("File
    // Exists", Yes or No; Escape is No). An AVI file is removed on Yes;
    // numbered frames are asked about by their own names (the frames the
    // movie writes, given by frames()) and nothing is removed: each file is
    // replaced when its frame is written. True when the movie may go on.
    static bool confirmOverwrite(QWidget* parent, const QString& name, int format,
                                 const std::function<std::vector<int>()>& frames);
};

// What one movie tells the user at its end, gathered while it runs: the
// failure that stopped it, the stacks of a batch series it left out, and
// the frames it wrote. The movie's files are closed first, so that the one
// box at the end can say what they hold. GUI thread only.
class MovieReport
{
public:
    // A new movie of `planned` frames written under name in format (a
    // MovieFrames format).
    void begin(const QString& name, int format, int planned);
    // The failure that stops the movie. Only the first is kept (later ones
    // follow from it) and logged; true for that one.
    bool fail(const QString& caption, const QString& text);
    bool failed() const { return !m_caption.isEmpty(); }
    // Frame `frame` of the movie was written (its slot of the AVI file,
    // or its numbered file).
    void frameWritten(int frame);
    int written() const { return m_written; }
    // A stack of a batch series the movie could not take: its frames are
    // not written.
    void leaveOut(const MovieSeries::LeftOut& stack) { m_leftOut.push_back(stack); }
    bool leftOut() const { return !m_leftOut.empty(); }
    // A failure said elsewhere during the movie (a load or upload that
    // would have had its own box): said in the end box unless the reason
    // the movie stopped holds it already.
    void note(const QString& text);
    // The AVI file could not be completed: text says why and what became
    // of the file, in place of what it holds.
    void closeFailed(const QString& text);
    // The text of the end box: the failure, the stacks left out and what
    // the files hold; empty for a movie that ran whole, or was cancelled
    // with nothing left out. *caption gets the box's caption.
    QString endText(QString* caption) const;
    // Shows that box (when there is one) over parent.
    void show(QWidget* parent) const;
    // Ends the movie once its AVI file is closed: numbered frames are
    // numbered as an AVI file holds them, frame after frame from 0 without
    // a gap where frames were left out or never made (a reader of numbered
    // images stops at the first missing number); then the box is shown.
    void end(QWidget* parent);

    // Renames the numbered files of the frames written (sorted, each once)
    // to the numbers 0, 1, ... in their order. False, with *error naming
    // the file, when a file could not be renamed.
    static bool closeGaps(const QString& name, int format, const std::vector<int>& written, QString* error);

    // What the movie's files hold: "The movie NAME holds W of its P
    // frames." and the like.
    static QString holds(const QString& name, int format, int written, int planned);

private:
    QString m_name;
    int m_format = 0;
    int m_planned = 0;
    int m_written = 0;
    std::vector<int> m_frames; // the frames written, in the order they were
    QString m_caption;
    QString m_text;
    QString m_closeError;
    QStringList m_notes;
    std::vector<MovieSeries::LeftOut> m_leftOut;
};
