#pragma once
// The scripted movie's part of a session file: the time frames written as
// "timeframe" children of the movie dialog's element, and read back with
// every value checked. No widgets: the dialog rebuilds its table from what
// read() gives.
//
// All of this runs in the GUI thread.

#include "ui/movie/timeframe.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QDomDocument;
class QDomElement;

class MovieScriptSession
{
public:
    // Seconds a time frame may last: the range of the dialog's seconds boxes.
    static constexpr int MinSeconds = 1;
    static constexpr int MaxSeconds = 9999;

    // Appends one "timeframe" child per time frame, in list order.
    static void write(QDomDocument& document, QDomElement& dialog, const std::vector<TimeFrame*>& frames);

    // Reads every "timeframe" element below dialog, at any depth, in
    // document order. False, with nothing read and errorString() set, when
    // there is none. Values the dialog cannot show or a movie cannot use are
    // mended and listed in notes(): actions of an unknown type are dropped,
    // seconds and the editors' fields are brought into their ranges.
    bool read(const QDomElement& dialog);

    // The time frames read; the caller owns them afterwards.
    std::vector<std::unique_ptr<TimeFrame>> take() { return std::move(m_frames); }
    QString errorString() const { return m_error; }
    QStringList notes() const { return m_notes; }

private:
    void check(TimeFrame& frame, int index);
    void check(MovieAction& action, int frameIndex);

    std::vector<std::unique_ptr<TimeFrame>> m_frames;
    QString m_error;
    QStringList m_notes;
};
