#pragma once
// The composite snapshots: a grid of channel captures, an orthographic set
// of slabs around the straight-on view, and a cross-eyed stereo pair. The
// composer decides what to change before each capture and where each
// capture goes; the host (the snapshot dialog, or a test) changes the view
// and captures. Failures give false with errorString().

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class SnapShotHost
{
public:
    virtual ~SnapShotHost() = default;
    // One capture of the view as it stands now; false when none came.
    virtual bool capture(QImage& frame) = 0;
    // Channel display states of the current stack (0 On, 1 Off, ...).
    virtual std::vector<int> channelStates() = 0;
    virtual void setChannelStates(const std::vector<int>& states) = 0;
    virtual void markRenderListDirty() = 0;
    virtual void rotate(double x, double y, double z) = 0;
    virtual void setStereoPairAngle(double degrees) = 0;
    // The pictures are taken: the view is turned back where it stood next.
    virtual void turnBack() {}
};

// Where the orthographic pieces go for an output of W x H pixels.
struct OrthographicLayout
{
    int tW = 0, tH = 0; // slab thickness across and down
    int oW = 0, oH = 0; // slab offset inside a capture
    int x0 = 0, y0 = 0; // top left of the main view
    QSize canvas;
};

class SnapShotComposer
{
public:
    enum Side { Top = 0, Left = 1, Right = 2, Bottom = 3 };

    // Stack width and height L (the larger) and slices Z.
    static OrthographicLayout orthographicLayout(int W, int H, int L, int Z, bool top, bool left, bool right,
                                                 bool bottom);
    // The part of a capture of size g that a side takes, and where it goes.
    static QRect orthographicSource(const OrthographicLayout& layout, int side, QSize g);
    static QPoint orthographicTarget(const OrthographicLayout& layout, int side, QSize g);
    // The rotation a side is captured at (x, y, z degrees).
    static void orthographicRotation(int side, double r[3]);

    // Grid of cells in row-major order; entries[i] is cell i's entry k for a
    // stack of C channels (k < C channel k, C "All", C + 1 "Off").
    bool channelSeparate(SnapShotHost& host, int W, int H, int columns, int rows, const std::vector<int>& entries,
                         int C);
    // saved: the view's rotation before, each cut to whole degrees.
    bool orthographic(SnapShotHost& host, int W, int H, int L, int Z, const bool sides[4], const double saved[3]);
    bool crossEyeStereo(SnapShotHost& host, int W, int H, int angle, bool rightDominant);

    QImage result() const { return m_result; }
    QString errorString() const { return m_error; }

private:
    bool allocate(int w, int h, QRgb fill);
    void place(const QImage& g, const QRect& source, QPoint at);
    QImage m_result;
    QString m_error;
};
