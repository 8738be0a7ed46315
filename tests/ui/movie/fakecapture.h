/*
 * Keeps the pose the dialog asks for in two places: rotations from its signals go to state, while
 * crop box and time point go to the application's current stack. keyFrame() and capture() put the
 * two together again, so a recorded shot shows what the dialog had set up to that call. The number
 * of shots taken so far serves as the frame index for onCapture, programs and the red byte. A test
 * sets size, usable and onCapture beforehand and reads the recorded lists and counters afterwards.
 */
#pragma once
// A stand-in for the view in movie maker tests: it takes the rotations and
// key frames the dialog emits as the view would, and each capture returns a
// small picture that tells what the frame showed (its red byte counts the
// captures, green the time point, blue 255 for padding) while it records the
// view state of the frame.
#include "app/gelkapp.h"
#include "render/volume/voxelarray.h"
#include "imagefile/imagefile.h"
#include "ui/movie/moviecapture.h"
#include "ui/movie/moviemakerform.h"

#include <QFileInfo>
#include <functional>
#include <vector>

class FakeCapture : public MovieCapture
{
public:
    struct Shot
    {
        double rotation[3];
        int timePoint;
        int crop[6];
        QString file; // the file of the stack's time point 0
        bool padding;
    };

    explicit FakeCapture(MovieMakerForm* form) : form(form)
    {
        QObject::connect(form, &MovieMakerForm::rotate, [this](double x, double y, double z) {
            state.xrot = x;
            state.yrot = y;
            state.zrot = z;
        });
        QObject::connect(form, &MovieMakerForm::loadFrame, [this](KeyFrame& k) {
            state.xrot = k.xrot;
            state.yrot = k.yrot;
            state.zrot = k.zrot;
            ++loadFrames;
            if (VoxelArray* s = stack()) {
                const double b[6] = {k.xmin, k.xmax, k.ymin, k.ymax, k.zmin, k.zmax};
                // A negative bound leaves the stack's own bound as it is; others are cut to whole
                // voxels, so 12.7 becomes 12.
                for (int i = 0; i < 6; ++i)
                    if (b[i] >= 0)
                        s->cropBox[i] = int(b[i]);
                s->setCurrentTimePoint(k.timepoint);
            }
        });
    }

    // Gives null when the application has no current stack, and callers test for that before they
    // touch crop box or time point.
    static VoxelArray* stack()
    {
        GelkApplication* app = application();
        return app->currentIndex() >= 0 ? app->currentArray() : nullptr;
    }

    bool haveView() const override { return true; }
    void stopRendering() override { ++stops; }
    void startRendering() override { ++starts; }
    void renderFrame() override
    {
        ++renders;
        // Without a stack the render is counted but adds no time point, so this list can be
        // shorter than renders.
        if (VoxelArray* s = stack())
            renderedTimePoints.push_back(s->currentTimePoint());
    }
    void markProgramDirty() override { programDirty = true; }
    void waitForPass() override {}
    KeyFrame keyFrame() override
    {
        // Works on a copy, so the stack's crop box and time point never get into state.
        KeyFrame k = state;
        if (VoxelArray* s = stack()) {
            k.xmin = s->cropBox[0]; k.xmax = s->cropBox[1];
            k.ymin = s->cropBox[2]; k.ymax = s->cropBox[3];
            k.zmin = s->cropBox[4]; k.zmax = s->cropBox[5];
            k.timepoint = s->currentTimePoint();
        }
        return k;
    }
    bool watermark() const override { return watermarkOn; }
    void setWatermark(bool on) override { watermarkOn = on; }
    bool timeLabel() const override { return timeLabelOn; }
    void setTimeLabel(bool on) override { timeLabelOn = on; }
    QSize viewSize() const override { return size; }
    bool offscreenUsable() const override { return usable; }
    bool beginOffscreen(int w, int h) override
    {
        offscreenSize = QSize(w, h);
        inOffscreen = true;
        return true;
    }
    void endOffscreen() override { inOffscreen = false; }
    bool offscreen() const override { return inOffscreen; }
    unsigned remakeProgram() override
    {
        // Returns 0 outside offscreen mode and records nothing; otherwise the numbers run 1, 2, 3
        // and so on.
        if (!inOffscreen)
            return 0;
        programs.push_back(int(shots.size())); // before the frame of that index
        return unsigned(programs.size());
    }

    bool capture(bool padding, QImage& image) override
    {
        // A refused frame is not added to shots, so the next attempt is asked about with the same
        // index.
        if (onCapture && !onCapture(int(shots.size()))) {
            m_error = QStringLiteral("The view did not deliver a frame within 30 seconds.");
            return false;
        }
        // Time point -1 and a crop box of zeros remain when no stack is open.
        Shot shot{{state.xrot, state.yrot, state.zrot}, -1, {0, 0, 0, 0, 0, 0}, QString(), padding};
        if (VoxelArray* s = stack()) {
            shot.timePoint = s->currentTimePoint();
            std::copy(s->cropBox, s->cropBox + 6, shot.crop);
            if (!s->files.empty() && s->files[0])
                shot.file = QFileInfo(s->files[0]->filePaths().value(0)).fileName();
        }
        shots.push_back(shot);
        image = QImage(inOffscreen ? offscreenSize : size, QImage::Format_RGB32);
        // The shot is already stored, hence size() - 1 for its index. Red starts again at 0 after
        // 256 captures. Time point 3 gives green 120 and 6 gives 240; from 7 on qRgb keeps only
        // the low byte. No stack gives green 0, just like time point 0.
        image.fill(qRgb(int(shots.size() - 1) & 0xff, std::max(0, shot.timePoint) * 40, padding ? 255 : 0));
        return true;
    }
    bool upload(VoxelArray* s, int) override
    {
        uploads.push_back(QFileInfo(s->files[0]->filePaths().value(0)).fileName());
        uploadedImages.push_back(s->files[0].get());
        return true;
    }

    MovieMakerForm* form;
    KeyFrame state;
    std::vector<Shot> shots;
    std::vector<int> renderedTimePoints;
    QStringList uploads;
    // Kept to compare identity only; the stack's files own the images.
    std::vector<const ImageFile*> uploadedImages;
    std::function<bool(int)> onCapture; // before capture n; false: no frame
    QSize size{40, 30};
    QSize offscreenSize;
    std::vector<int> programs; // for each program made, how many frames were captured before
    bool usable = false, inOffscreen = false, watermarkOn = false, timeLabelOn = false, programDirty = false;
    int stops = 0, starts = 0, renders = 0, loadFrames = 0;
};
