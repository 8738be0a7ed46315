#pragma once
// The frame sequences of the preset movies, apart from any widget: how many
// frames a movie has and what frame i of n sets on the view (rotation
// angles, crop bounds). The movie maker reads its controls into a Settings
// value before every frame and emits what these functions compute.

#include <array>

class PresetMovie
{
public:
    enum Type { Custom = 0, PassThrough = 1, Rotation = 2, Rocking = 3, TimeOnly = 4 };
    enum PassType { TopToBottom = 0, BottomToTop = 1, OutAndIn = 2, SinglePlane = 3 };

    struct Settings
    {
        int type = Rotation;
        int rotAxis = 0;       // MovieAxis 0..9
        int rotRotations = 1;  // Rr
        int rotFrames = 60;    // Fr
        bool rotUseOrientation = false;
        int rockAxis = 0;
        int rockAngle = 30;    // A
        int rockFrames = 30;   // Fk, frames per move
        int rockRotations = 1; // Rk
        bool rockUseOrientation = false;
        int passFrames = 1;    // P
        int passAxis = 2;      // 0 X, 1 Y, 2 Z
        int passType = TopToBottom;
        bool passUseOrientation = false;
        int totalFrames = 1;   // T of Time Only
        int keyFrames = 0;     // recorded key frames
    };

    using Angles = std::array<double, 3>;

    // How many blocks a list axis choice has: 2 for "X , Y", "X , Z",
    // "Y , Z", 3 for "X , Y , Z", 1 for a single axis or a pair.
    static int axisBlocks(int axis);
    static int totalFrames(const Settings& s);

    // The angles frame i emits; start holds the start frame's angles, used
    // only when the settings say so.
    static Angles rotation(const Settings& s, const Angles& start, int i);
    static Angles rocking(const Settings& s, const Angles& start, int i, int n);

    // Pass-through, frame i of n. startBounds are the start frame's crop
    // bounds (xmin, xmax, ymin, ymax, zmin, zmax). False when the axis or
    // kind is unknown (nothing is written). Otherwise lower (and, for
    // "Single Plane", upper) is the bound index 2 * axis (2 * axis + 1) of
    // the crop box and its value.
    struct PassBounds
    {
        int lowerIndex = 0;
        int lower = 0;
        bool setUpper = false;
        int upperIndex = 1;
        int upper = 0;
    };
    static bool passThrough(const Settings& s, const double startBounds[6], int i, int n, PassBounds& out);
    // The rotation a pass emits at every frame unless it keeps the orientation.
    static Angles passRotation(int axis);

    // The rocking angle for position k of a cycle with Fk frames per move.
    static double rockAngle(double start, int k, int framesPerMove, int amplitude);
};
