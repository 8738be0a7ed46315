#pragma once
// What the movie maker needs of the view while it makes a movie: rendering
// control, the view state before the movie, the render flags it sets, and
// the drawing and capture of one frame (on the view, or off-screen at the
// output size). The program's implementation works on the current view
// (ViewCapture); tests put in their own. GUI thread only.

#include "render/view/keyframe.h"

#include <QImage>
#include <QSize>
#include <QString>

class VoxelArray;

class MovieCapture
{
public:
    virtual ~MovieCapture() = default;

    virtual bool haveView() const = 0;
    virtual void stopRendering() = 0;
    virtual void startRendering() = 0;
    // Marks the render list dirty and starts rendering.
    virtual void renderFrame() = 0;
    // Makes the fragment program again at the next frame.
    virtual void markProgramDirty() = 0;
    // Waits until the running pass (if any) has ended.
    virtual void waitForPass() = 0;
    // The view's present state with copies of the palettes.
    virtual KeyFrame keyFrame() = 0;
    virtual bool watermark() const = 0;
    virtual void setWatermark(bool on) = 0;
    virtual bool timeLabel() const = 0;
    virtual void setTimeLabel(bool on) = 0;
    virtual QSize viewSize() const = 0;

    // Off-screen frames: whether the driver and the settings allow them,
    // and making / dropping the buffer of one movie.
    virtual bool offscreenUsable() const = 0;
    virtual bool beginOffscreen(int width, int height) = 0;
    virtual void endOffscreen() = 0;
    virtual bool offscreen() const = 0;
    // Off-screen: makes the fragment program again in the buffer's context
    // for the current stack (its bit depth may have changed) and draws with
    // it; the program made before for the buffer is deleted first, and the
    // last one with the buffer. Its id, 0 when none was made (no buffer, or
    // a render path without fragment programs).
    virtual unsigned remakeProgram() = 0;

    // Draws the present state (padding: the annotations alone when drawing
    // off-screen) and captures it. False, with errorString(), when no frame
    // came (a view grab that timed out).
    virtual bool capture(bool padding, QImage& image) = 0;

    // Uploads time point t of the stack again into its textures (a stack
    // of a batch series took its place), with a GL context that shares the
    // textures current in the GUI thread. False when there is none.
    virtual bool upload(VoxelArray* stack, int t) = 0;
    // Closes the program's progress box once the progress that the loads
    // and uploads of a batch movie posted has been delivered: nothing else
    // ends it, as the uploads report no total.
    virtual void endProgress() {}

    QString errorString() const { return m_error; }

protected:
    QString m_error;
};
