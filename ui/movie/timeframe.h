#pragma once
// One time frame of a scripted movie: a length in seconds and the actions
// that run side by side during it. The movie dialog keeps them in order, one
// per column; they live in the GUI thread.

#include "ui/movie/movieaction.h"

#include <QObject>
#include <vector>

class QDomDocument;
class QDomElement;
class VoxelArray;

class TimeFrame : public QObject
{
    Q_OBJECT
public:
    // Frames per second of a scripted movie's time frames.
    static constexpr int FramesPerSecond = 15;

    explicit TimeFrame(int seconds);
    // Reads a "timeframe" element; its actions are taken as they stand.
    explicit TimeFrame(const QDomElement& element);
    ~TimeFrame() override;

    // False, and nothing added, when an action already here refuses it. A
    // Timepoints action is put first, every other one last.
    bool addAction(const MovieAction& action);
    // False when there is no action at index.
    bool removeAction(int index);
    int indexOfType(int type) const;
    // Frames of the time frame: the key frames of a leading Custom action, the
    // stack's size along the axis of a leading single-plane pass while a stack
    // is loaded, else seconds * 15.
    int frames() const;
    // The same for a given stack (null: no stack loaded).
    int frames(const VoxelArray* stack) const;
    QDomElement toElement(QDomDocument& document) const;

    int seconds = 0;
    std::vector<MovieAction> actions;

public slots:
    void timeChanged(int seconds);
};

// The program's script of time frames, owned by the time-frame movie dialog.
extern std::vector<TimeFrame*> timeFrames;
