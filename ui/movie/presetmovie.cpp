/*
 * Computes what a preset movie sets on the view at a given frame, without keeping any state.
 * totalFrames() gives the length n; a frame is then worked out from its number i, counted from 0,
 * and the start values, not from the frame before, so rounding errors do not add up. rocking()
 * derives its cycle length from n, so it needs the n that totalFrames() gives.
 */
#include "ui/movie/presetmovie.h"

#include <cmath>

int PresetMovie::axisBlocks(int axis)
{
    if (axis >= 3 && axis <= 5)
        return 2;
    if (axis == 6)
        return 3;
    return 1;
}

int PresetMovie::totalFrames(const Settings& s)
{
    switch (s.type) {
    case Custom:
        return s.keyFrames;
    case PassThrough:
        return s.passType == OutAndIn ? 2 * s.passFrames : s.passFrames;
    case Rotation:
        return s.rotRotations * s.rotFrames * axisBlocks(s.rotAxis);
    case Rocking:
        // A cycle is four moves: one out, two across to the other side and one back.
        return 4 * s.rockFrames * s.rockRotations * axisBlocks(s.rockAxis);
    case TimeOnly:
        return s.totalFrames;
    default:
        return 0;
    }
}

namespace {

// Which of X (0), Y (1), Z (2) moves in block b of a list choice.
int listAxis(int axis, int block)
{
    switch (axis) {
    case 0: case 1: case 2: return axis;
    case 3: return block == 0 ? 0 : 1;
    case 4: return block == 0 ? 0 : 2;
    case 5: return block == 0 ? 1 : 2;
    case 6: return block < 3 ? block : 2;
    default: return -1;
    }
}

} // namespace

PresetMovie::Angles PresetMovie::rotation(const Settings& s, const Angles& start, int i)
{
    const Angles st = s.rotUseOrientation ? start : Angles{0.0, 0.0, 0.0};
    const int frames = s.rotFrames > 0 ? s.rotFrames : 1;
    // The count runs on through later turns and blocks, so angles go past 360: with 60 frames a
    // turn, frame 15 adds 90 and frame 75 adds 450.
    const auto turn = [&](double from) { return i * 360.0 / frames + from; };
    Angles out = st;
    switch (s.rotAxis) {
    case 7: { const double a = turn(st[0]); return {a, a, st[2]}; }
    case 8: { const double a = turn(st[0]); return {a, st[1], a}; }
    case 9: { const double a = turn(st[0]); return {st[0], a, a}; }
    default: break;
    }
    const int block = s.rotRotations * frames;
    // Two turns of 60 frames make a block of 120, so frame 120 starts the next axis, and the axis
    // just finished returns to its start angle.
    const int b = block > 0 ? i / block : 0;
    const int axis = listAxis(s.rotAxis, b);
    if (axis >= 0)
        out[size_t(axis)] = turn(st[size_t(axis)]);
    return out;
}

// From 0 with 30 frames a move and an amplitude of 30, k = 30 gives -30, k = 90 gives 30 and k =
// 119 gives 1, one step before the start angle.
double PresetMovie::rockAngle(double start, int k, int framesPerMove, int amplitude)
{
    const double fk = framesPerMove;
    const double a = amplitude;
    const double kd = k;
    if (kd < fk)
        return start - (kd / fk) * a;
    if (kd < 3 * fk)
        return (start - a) + ((kd - fk) / fk) * a;
    return (start + a) - ((kd - 3 * fk) / fk) * a;
}

PresetMovie::Angles PresetMovie::rocking(const Settings& s, const Angles& start, int i, int n)
{
    const Angles st = s.rockUseOrientation ? start : Angles{0.0, 0.0, 0.0};
    const int rotations = s.rockRotations > 0 ? s.rockRotations : 1;
    const int blocks = axisBlocks(s.rockAxis);
    // For axis choice 3 with 30 frames a move and 2 rotations, n is 480 and the cycle 120. Frame
    // 250 is then position 10 in block 1, which rocks Y.
    int cycle = n / (blocks * rotations);
    if (cycle <= 0)
        cycle = 1;
    const int k = i % cycle;
    const auto rock = [&](double from) { return rockAngle(from, k, s.rockFrames > 0 ? s.rockFrames : 1, s.rockAngle); };
    switch (s.rockAxis) {
    case 7: return {rock(st[0]), rock(st[1]), st[2]};
    case 8: return {rock(st[0]), st[1], rock(st[2])};
    case 9: return {st[0], rock(st[1]), rock(st[2])};
    default: break;
    }
    // A list rocks each axis through all its cycles before the next one.
    const int axis = listAxis(s.rockAxis, i / (cycle * rotations));
    Angles out = st;
    if (axis >= 0)
        out[size_t(axis)] = rock(st[size_t(axis)]);
    return out;
}

PresetMovie::Angles PresetMovie::passRotation(int axis)
{
    switch (axis) {
    case 0: return {0.0, -90.0, 0.0};
    case 1: return {-90.0, 0.0, 0.0};
    default: return {0.0, 0.0, 0.0};
    }
}

bool PresetMovie::passThrough(const Settings& s, const double startBounds[6], int i, int n, PassBounds& out)
{
    if (s.passAxis < 0 || s.passAxis > 2 || s.passType < TopToBottom || s.passType > SinglePlane || n <= 0)
        return false;
    const double low = startBounds[2 * s.passAxis];
    const double high = startBounds[2 * s.passAxis + 1];
    const int span = int(high - low);
    const auto offset = [span](int numerator, int denominator) {
        const double q = denominator > 0 ? (numerator * 1.0) / denominator : 0.0;
        return int(std::floor(q * span + 0.5));
    };
    out = PassBounds();
    out.lowerIndex = 2 * s.passAxis;
    out.upperIndex = 2 * s.passAxis + 1;
    switch (s.passType) {
    case TopToBottom:
        out.lower = int(low + offset(i, n));
        // With i up to n - 1 the last frame stops one step short of high: bounds 0 to 100 in 10
        // frames end at 90.
        break;
    case BottomToTop:
        out.lower = int(high - offset(i, n));
        break;
    case OutAndIn: {
        // The way out takes the extra frame of an odd n. For bounds 0 to 10 and n = 4, h is 2 and
        // the bound runs 0, 5, 10, 5.
        const int h = n / 2 + n % 2;
        out.lower = i < h ? int(low + offset(i, h)) : int(low + offset(n - i, n - h));
        break;
    }
    case SinglePlane:
        out.lower = int(low + offset(i, n));
        out.setUpper = true;
        out.upper = out.lower;
        break;
    }
    return true;
}
