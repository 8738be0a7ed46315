#pragma once
// The program's MovieCapture: the application's current view and its
// render thread. Frames are drawn off-screen into a buffer of the output
// size when the driver and the settings allow it, else grabbed from the view.

#include "ui/movie/moviecapture.h"

class GelkWidget;
class PBuffer;

class ViewCapture : public MovieCapture
{
public:
    // Milliseconds a view grab may take before the movie gives up.
    static constexpr int GrabTimeoutMs = 30000;

    // allocationWarning: the warning when the read-back buffer of an
    // off-screen frame cannot be allocated; each movie maker has its own.
    explicit ViewCapture(const char* allocationWarning = "Could not allocate buffer for capture")
        : m_allocationWarning(allocationWarning)
    {
    }

    bool haveView() const override;
    void stopRendering() override;
    void startRendering() override;
    void renderFrame() override;
    void markProgramDirty() override;
    void waitForPass() override;
    KeyFrame keyFrame() override;
    bool watermark() const override;
    void setWatermark(bool on) override;
    bool timeLabel() const override;
    void setTimeLabel(bool on) override;
    QSize viewSize() const override;
    bool offscreenUsable() const override;
    bool beginOffscreen(int width, int height) override;
    void endOffscreen() override;
    bool offscreen() const override { return m_pbuffer != nullptr; }
    unsigned remakeProgram() override;
    bool capture(bool padding, QImage& image) override;
    bool upload(VoxelArray* stack, int t) override;
    void endProgress() override;

    ~ViewCapture() override;

private:
    GelkWidget* view() const;
    // Deletes the current fragment program when it is one made for the
    // buffer (the buffer's context current).
    void dropProgram();

    const char* m_allocationWarning;
    PBuffer* m_pbuffer = nullptr;
    GelkWidget* m_heldView = nullptr; // the view that draws no pass meanwhile
    unsigned m_program = 0;           // made by remakeProgram
};
