#pragma once
// Writing the frames of a movie, shared by both movie dialogs: a captured
// frame goes into its slot of the AVI file or into its numbered image file,
// and before a movie starts the user is asked about the files it would
// replace. GUI thread only.

#include <QString>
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
    // already; empty when none does.
    static QString firstExisting(const QString& name, int format, const std::vector<int>& frames);

    // Asks whether the movie of name may replace what is there ("File
    // Exists", Yes or No; Escape is No). An AVI file is removed on Yes;
    // numbered frames are asked about by their own names (the frames the
    // movie writes, given by frames()) and nothing is removed: each file is
    // replaced when its frame is written. True when the movie may go on.
    static bool confirmOverwrite(QWidget* parent, const QString& name, int format,
                                 const std::function<std::vector<int>()>& frames);
};
