/*
 * Turns one scripted action into view settings frame by frame, and converts actions to and from
 * XML. apply() picks a formula by action type and writes step i of n into out. Apart from recorded
 * key frames and time points, results are computed from the start key frame and the position i of
 * n, not from the previous output. applyTimepoints() keeps a running count in the global
 * oddFrames, so it must be called once per frame and in order. applyEnd() gives the state that the
 * time frame leaves behind. The XML constructor and toElement() share type texts and attribute
 * names, which must change together.
 */
#include "ui/movie/movieaction.h"

#include "render/view/keyframe.h"
#include "render/palette/palette.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>

#include <algorithm>
#include <cmath>
#include <memory>

int oddFrames = 0;

// A count left from an earlier run would make the first time-point step of the next run come
// early.
void resetOddFrames()
{
    oddFrames = 0;
}

namespace {

// The position of a text is its MovieActionType value, so the order must match the enum. The texts
// are also the "type" attribute in XML: after changing one, elements saved with the old text load
// as ActionUnknown.
const char* const TypeNames[] = {"Rotation", "Scale", "Translation", "Palette",
                                 "Pass Through", "Rocking", "Custom", "Timepoints"};
constexpr int TypeCount = int(sizeof(TypeNames) / sizeof(TypeNames[0]));

QString shortNumber(double v)
{
    // Six significant digits are kept, so a value such as 0.12345678 is saved as 0.123457 and
    // loads back slightly changed.
    return QString::number(v, 'g', 6);
}

// Null for an index outside the list, including the -1 that applyPalette() uses when a channel
// does not exist.
Palette* paletteAt(KeyFrame& k, int index)
{
    if (index < 0 || size_t(index) >= k.palettes.size())
        return nullptr;
    return k.palettes[size_t(index)];
}

Channel* channelAt(KeyFrame& k, size_t c)
{
    // Points into the vector, so the result must not be kept across a change of the channel list.
    return c < k.channels.size() ? &k.channels[c] : nullptr;
}

void setState(KeyFrame& out, size_t c, ChannelState state)
{
    if (Channel* ch = channelAt(out, c))
        ch->state = state;
}

// The four tables of a palette, in the order red, green, blue, alpha.
std::vector<double>* table(Palette& p, int t)
{
    switch (t) {
    case 0: return &p.red;
    case 1: return &p.green;
    case 2: return &p.blue;
    default: return &p.alpha;
    }
}

// The crop bounds of one axis of a key frame.
double& lowerBound(KeyFrame& k, int axis)
{
    // Returns a reference so that applyPassThrough() can assign through it. Axis 0 is x, 1 is y
    // and any other value is z.
    return axis == 0 ? k.xmin : axis == 1 ? k.ymin : k.zmin;
}

double& upperBound(KeyFrame& k, int axis)
{
    return axis == 0 ? k.xmax : axis == 1 ? k.ymax : k.zmax;
}

void copyRotation(const KeyFrame& from, KeyFrame& to)
{
    to.xrot = from.xrot;
    to.yrot = from.yrot;
    to.zrot = from.zrot;
}

} // namespace

MovieAction::MovieAction(int type)
    : m_type(type)
{
}

MovieAction::MovieAction(const QDomElement& e)
    : m_type(ActionUnknown)
{
    // An element without a type attribute is read as a Rotation. A text that matches no entry
    // leaves ActionUnknown, for which apply() changes nothing and warns.
    const QString name = e.attribute(QStringLiteral("type"), QStringLiteral("Rotation"));
    for (int t = 0; t < TypeCount; ++t)
        if (name == QLatin1String(TypeNames[t]))
            m_type = t;
    if (m_type == ActionUnknown)
        qWarning("Unknown movie action type %s", qPrintable(name));

    // The fallback texts equal the defaults in the class, which lets toElement() leave out
    // attributes that its type does not use.
    rotations = e.attribute(QStringLiteral("rotations"), QStringLiteral("0")).toInt();
    passtype = e.attribute(QStringLiteral("passtype"), QStringLiteral("0")).toInt();
    fptp = e.attribute(QStringLiteral("fptp"), QStringLiteral("1")).toInt();
    start = e.attribute(QStringLiteral("start"), QStringLiteral("-1")).toInt();
    end = e.attribute(QStringLiteral("end"), QStringLiteral("-1")).toInt();
    x = e.attribute(QStringLiteral("x"), QStringLiteral("0")).toDouble();
    y = e.attribute(QStringLiteral("y"), QStringLiteral("0")).toDouble();
    z = e.attribute(QStringLiteral("z"), QStringLiteral("0")).toDouble();

    if (m_type == ActionPalette) {
        const QDomNodeList list = e.elementsByTagName(QStringLiteral("palchannel"));
        // The two lists grow in pairs, and the channel number is the position of the element: the
        // "num" attribute is not consulted.
        for (int i = 0; i < list.count(); ++i) {
            const QDomElement c = list.at(i).toElement();
            paletteAction.push_back(c.attribute(QStringLiteral("action"), QStringLiteral("0")).toInt());
            afterPalette.push_back(c.attribute(QStringLiteral("after"), QStringLiteral("0")).toInt());
        }
    } else if (m_type == ActionCustom) {
        const QDomNodeList list = e.elementsByTagName(QStringLiteral("keyframe"));
        keyframes.reserve(size_t(list.count()));
        for (int i = 0; i < list.count(); ++i)
            keyframes.push_back(new KeyFrame(list.at(i).toElement()));
    }
}

MovieAction::MovieAction(const MovieAction& o)
    : rotations(o.rotations), x(o.x), y(o.y), z(o.z), passtype(o.passtype), fptp(o.fptp),
      start(o.start), end(o.end), afterPalette(o.afterPalette), paletteAction(o.paletteAction),
      m_type(o.m_type)
{
    if (!o.keyframes.empty())
        qDebug("copying %d keyframes", int(o.keyframes.size()));
    // With the space reserved, push_back() cannot fail after new has succeeded, which would leak
    // the new key frame.
    keyframes.reserve(o.keyframes.size());
    try {
        for (const KeyFrame* k : o.keyframes)
            keyframes.push_back(new KeyFrame(*k));
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the key frames
        // copied so far are deleted here.
        deleteKeyFrames();
        throw;
    }
}

MovieAction& MovieAction::operator=(const MovieAction& o)
{
    if (this == &o)
        return *this;
    // The key frames are copied before anything is changed: if that throws, this action still has
    // its old ones.
    MovieAction copy(o);
    std::swap(keyframes, copy.keyframes); // copy's destructor deletes ours
    rotations = o.rotations;
    x = o.x;
    y = o.y;
    z = o.z;
    passtype = o.passtype;
    fptp = o.fptp;
    start = o.start;
    end = o.end;
    afterPalette = o.afterPalette;
    paletteAction = o.paletteAction;
    m_type = o.m_type;
    return *this;
}

MovieAction::~MovieAction()
{
    deleteKeyFrames();
}

void MovieAction::deleteKeyFrames()
{
    for (KeyFrame* k : keyframes)
        delete k;
    keyframes.clear();
}

QString MovieAction::typeName(int type)
{
    if (type >= 0 && type < TypeCount)
        return QString::fromLatin1(TypeNames[type]);
    return QStringLiteral("Not a clue");
}

QString MovieAction::typeName() const
{
    return typeName(m_type);
}

bool MovieAction::isCompatible(const MovieAction& b) const
{
    if (b.m_type == m_type)
        return false;
    // Both types write the three rotation angles, so the later one would overwrite the earlier.
    if ((m_type == ActionRotation && b.m_type == ActionRocking)
        || (m_type == ActionRocking && b.m_type == ActionRotation))
        return false;
    // A Custom action replaces the whole output key frame, so it shares its time frame with no
    // other action.
    if (m_type == ActionCustom)
        return false;
    return true;
}

void MovieAction::apply(KeyFrame& s, KeyFrame& out, KeyFrame& paletteSource, int i, int n)
{
    // A time frame without frames: only its end state.
    if (n <= 0) {
        i = 1;
        n = 1;
    }
    // Multiplying by 1.0 keeps the division out of integers, where 3 / 10 would be 0.
    const double f = i * 1.0 / n;
    switch (m_type) {
    case ActionRotation:
        // x counts turns added to the start angle: 0.5 turns at frame 5 of 10 adds 360 * 0.5 * 0.5
        // = 90 degrees.
        out.xrot = 360 * x * f + s.xrot;
        out.yrot = 360 * y * f + s.yrot;
        out.zrot = 360 * z * f + s.zrot;
        break;
    case ActionScale:
        // Here x is the scale to reach, not a factor: from 1 to 3, frame 5 of 10 gives (3 - 1) *
        // 0.5 + 1 = 2.
        out.xscale = (x - s.xscale) * f + s.xscale;
        out.yscale = (y - s.yscale) * f + s.yscale;
        out.zscale = (z - s.zscale) * f + s.zscale;
        break;
    case ActionTranslation:
        // x is the distance covered over the whole time frame: 20 from a start of 3 gives 13 at
        // frame 5 of 10.
        out.xtrans = i * x / n + s.xtrans;
        out.ytrans = i * y / n + s.ytrans;
        out.ztrans = i * z / n + s.ztrans;
        break;
    case ActionPalette:
        applyPalette(s, out, paletteSource, i, n);
        break;
    case ActionPassThrough:
        applyPassThrough(s, out, i, n);
        break;
    case ActionRocking:
        applyRocking(s, out, i, n);
        break;
    case ActionCustom:
        // i indexes the recorded key frames directly, without scaling to n. Past the last one, out
        // keeps what it held.
        if (i >= 0 && size_t(i) < keyframes.size() && keyframes[size_t(i)])
            out = *keyframes[size_t(i)];
        else
            qWarning("Trying to load non-existant keyframe!!!!");
        break;
    case ActionTimepoints:
        applyTimepoints(s, out, i, n);
        break;
    default:
        qWarning("Unknown Movie Action");
        break;
    }
}

// Rocking ends in the pose it began with and Custom in its last recorded key frame, whatever the
// frame count. Other types are evaluated at i = n = 1, which for Timepoints can also change
// oddFrames.
void MovieAction::applyEnd(KeyFrame& s, KeyFrame& out, KeyFrame& paletteSource)
{
    switch (m_type) {
    case ActionRocking:
        copyRotation(s, out);
        break;
    case ActionCustom:
        if (!keyframes.empty() && keyframes.back())
            out = *keyframes.back();
        else
            qWarning("Trying to load non-existant keyframe!!!!");
        break;
    default:
        apply(s, out, paletteSource, 1, 1);
        break;
    }
}

void MovieAction::applyPalette(KeyFrame& s, KeyFrame& out, KeyFrame& source, int i, int n)
{
    // Both lists are public and may differ in length, so only channels that have an entry in both
    // are handled.
    const size_t channels = std::min(afterPalette.size(), paletteAction.size());
    for (size_t c = 0; c < channels; ++c) {
        // The channel's palette index comes from the start key frame and is used for out as well;
        // the target is looked up in source by afterPalette. Without such a channel, -1 makes
        // pStart and pOut null and the colour changes below are skipped.
        const int k = c < s.channels.size() ? s.channels[c].palette : -1;
        Palette* pStart = paletteAt(s, k);
        Palette* pOut = paletteAt(out, k);
        Palette* pTarget = paletteAt(source, afterPalette[c]);
        const bool atEnds = (i == 0 || i == n);

        // Sets each value of pOut from the entries of the same index in the
        // start and target palettes, over the entries all of them have.
        auto blend = [&](bool needStart, bool needTarget, auto value) {
            // A palette that is needed but absent leaves the colours alone, although the caller
            // has already set the channel state.
            if (!pOut || (needStart && !pStart) || (needTarget && !pTarget))
                return;
            for (int t = 0; t < 4; ++t) {
                std::vector<double>& o = *table(*pOut, t);
                size_t count = o.size();
                if (needStart)
                    count = std::min(count, table(*pStart, t)->size());
                if (needTarget)
                    count = std::min(count, table(*pTarget, t)->size());
                for (size_t e = 0; e < count; ++e) {
                    const double sv = needStart ? (*table(*pStart, t))[e] : 0.0;
                    const double tv = needTarget ? (*table(*pTarget, t))[e] : 0.0;
                    o[e] = value(sv, tv);
                }
            }
        };

        switch (paletteAction[c]) {
        case PaletteNone:
            break;
        case PaletteChangeTo:
            setState(out, c, On);
            // Colours are copied at the first and last frame only; in between, out keeps what it
            // holds. out and source may share a palette, and then there is nothing to copy.
            if (atEnds && pOut && pTarget && pOut != pTarget) {
                for (int t = 0; t < 4; ++t) {
                    std::vector<double>& o = *table(*pOut, t);
                    const std::vector<double>& from = *table(*pTarget, t);
                    std::copy_n(from.begin(), std::min(o.size(), from.size()), o.begin());
                }
            }
            break;
        case PaletteOff:
            if (channelAt(out, c))
                setState(out, c, Off);
            else
                qDebug("no channels!");
            break;
        case PaletteFadeIn:
            setState(out, c, On);
            // Rises from zero: a target value of 200 at frame 3 of 10 gives 60. The table values
            // are doubles, so i * tv / n is not an integer division.
            blend(false, true, [&](double, double tv) { return std::floor(i * tv / n + 0.5); });
            break;
        case PaletteFadeOut:
            setState(out, c, On);
            // The mirror of fading in: a start value of 200 at frame 3 of 10 gives 140, and frame
            // n gives 0.
            blend(true, false, [&](double sv, double) { return std::floor((n - i) * sv / n + 0.5); });
            break;
        case PaletteFadeTo:
            setState(out, c, On);
            // Weighted mean of start and target, limited to 255: from 100 to 200, frame 3 of 10
            // gives 70 + 60 = 130.
            blend(true, true, [&](double sv, double tv) {
                return std::min(255.0, std::floor((n - i) * sv / n + i * tv / n + 0.5));
            });
            break;
        case PaletteFlash:
            setState(out, c, Flash);
            break;
        case PaletteFlashTo:
            if (atEnds) {
                setState(out, c, Toggle);
                // A negative index names no palette; the channel keeps its alternate.
                if (Channel* ch = channelAt(out, c); ch && afterPalette[c] >= 0)
                    ch->alternatePalette = afterPalette[c];
            }
            break;
        default:
            break;
        }
    }
}

void MovieAction::applyPassThrough(KeyFrame& s, KeyFrame& out, int i, int n)
{
    // The axis is the one whose value is exactly 1, with z tested before y; anything else means x.
    const int axis = z == 1 ? 2 : y == 1 ? 1 : 0;
    const double r = std::trunc(upperBound(s, axis) - lowerBound(s, axis));
    // Rounds the distance travelled to whole units: for bounds 0 to 99, frame 3 of 10 gives 29.7,
    // so 30.
    const auto step = [r](double f) { return std::floor(f * r + 0.5); };

    // The last frame does not cut: it restores the start rotation and the lower bounds, so the
    // next action begins with the full stack.
    if (i == n) {
        copyRotation(s, out);
        for (int a = 0; a < 3; ++a) {
            lowerBound(out, a) = lowerBound(s, a);
            // A single plane also moved the upper bound: give the stack back whole.
            if (passtype == PassSinglePlane)
                upperBound(out, a) = upperBound(s, a);
        }
        return;
    }
    // The start rotation is replaced, not added to, by a fixed view for the chosen axis.
    out.xrot = axis == 1 ? -90 : 0;
    out.yrot = axis == 0 ? -90 : 0;
    out.zrot = 0;
    double& outMin = lowerBound(out, axis);
    switch (passtype) {
    case PassTopToBottom:
        outMin = lowerBound(s, axis) + step(i * 1.0 / n);
        break;
    case PassBottomToTop:
        // Runs from the upper bound down: with bounds 0 to 99, frame 3 of 10 sets 69.
        outMin = upperBound(s, axis) - step(i * 1.0 / n);
        break;
    case PassOutAndIn: {
        // The way out gets the larger half of an odd count. With n = 5 and bounds 0 to 99, u is 3
        // and v is 2, so frames 0 to 4 give 0, 33, 66, 99 and 49.
        const int u = (n + 1) / 2;
        const int v = n - u;
        if (i < u)
            outMin = lowerBound(s, axis) + step(i * 1.0 / u);
        else
            outMin = upperBound(s, axis) - (v > 0 ? step((i - u) * 1.0 / v) : 0.0);
        break;
    }
    case PassSinglePlane:
        outMin = lowerBound(s, axis) + step(i * 1.0 / n);
        // Equal bounds leave a single plane of the stack, which is why the last frame must restore
        // the upper bound too.
        upperBound(out, axis) = outMin;
        break;
    default:
        break;
    }
}

void MovieAction::applyRocking(KeyFrame& s, KeyFrame& out, int i, int n)
{
    const int rocks = std::max(rotations, 1);
    // p is the frames of one rock and q a quarter of it. The angle goes from the start to minus
    // the amplitude in q frames, to plus the amplitude in the middle m, and back in the last q.
    // With n = 20 and 2 rocks, p = 10, q = 2 and m = 6: frames 0, 2, 5 and 8 give 0, -a, 0 and +a.
    const int p = n / rocks;
    const int q = p / 4;
    if (p <= 0 || q <= 0) {
        // Too few frames for a quarter of a rock: the start pose stands.
        copyRotation(s, out);
        return;
    }
    // The middle takes the frames that do not divide by four. As q is at least 1 here, m is at
    // least 2 and can divide below.
    const int m = p - 2 * q;
    // Frames left over when n does not divide by the rocks leave out unchanged: with n = 21 and 2
    // rocks, frame 21 is past 2 * 10.
    if (i < 0 || qint64(i) > qint64(rocks) * p)
        return;
    const int k = i % p;
    const double a[3] = {x, y, z};
    const double from[3] = {s.xrot, s.yrot, s.zrot};
    double to[3];
    for (int axis = 0; axis < 3; ++axis) {
        if (k < q)
            to[axis] = from[axis] - (double(k) / q) * a[axis];
        else if (k < q + m)
            to[axis] = from[axis] - a[axis] + (2.0 * (k - q) / m) * a[axis];
        else
            to[axis] = from[axis] + a[axis] - (double(k - (q + m)) / q) * a[axis];
    }
    out.xrot = to[0];
    out.yrot = to[1];
    out.zrot = to[2];
}

void MovieAction::applyTimepoints(KeyFrame& s, KeyFrame& out, int i, int n)
{
    // A fixed time point overrides end and fptp, and oddFrames is not touched.
    if (start != -1) {
        out.timepoint = start;
        return;
    }
    out.timepoint = s.timepoint;
    // The last frame lands on end exactly, whatever the count has reached.
    if (i == n && end != -1) {
        out.timepoint = end;
        return;
    }
    // fptp divides below; with zero or less the time point stays at that of the start.
    if (fptp <= 0)
        return;
    // Integer division gives the whole steps completed. With fptp = 3, n = 4 and a zero count,
    // frames 0 to 4 add 0, 0, 0, 1 and 1.
    out.timepoint += oddFrames / fptp;
    if (i != n)
        oddFrames += 1;
    else
        oddFrames = oddFrames % fptp;
    // Reaching end before the last frame restarts the count, so the next frame shows the start's
    // time point again: from 0 with end = 2 and fptp = 1 the sequence is 0, 1, 2, 0.
    if (i != 0 && end != -1 && out.timepoint == end)
        oddFrames = 0;
}

QDomElement MovieAction::toElement(QDomDocument& document) const
{
    QDomElement e = document.createElement(QStringLiteral("action"));
    e.setAttribute(QStringLiteral("type"), typeName());
    const auto writeXyz = [&e]( double vx, double vy, double vz) {
        e.setAttribute(QStringLiteral("x"), shortNumber(vx));
        e.setAttribute(QStringLiteral("y"), shortNumber(vy));
        e.setAttribute(QStringLiteral("z"), shortNumber(vz));
    };
    switch (m_type) {
    case ActionRotation:
    case ActionScale:
    case ActionTranslation:
        writeXyz(x, y, z);
        break;
    case ActionPalette: {
        // The same limit as in applyPalette(), so the saved channels are those that would be
        // applied.
        const size_t channels = std::min(afterPalette.size(), paletteAction.size());
        e.setAttribute(QStringLiteral("channels"), int(channels));
        for (size_t c = 0; c < channels; ++c) {
            QDomElement pc = document.createElement(QStringLiteral("palchannel"));
            pc.setAttribute(QStringLiteral("num"), int(c));
            pc.setAttribute(QStringLiteral("after"), afterPalette[c]);
            pc.setAttribute(QStringLiteral("action"), paletteAction[c]);
            e.appendChild(pc);
        }
        break;
    }
    case ActionPassThrough:
        writeXyz(x, y, z);
        e.setAttribute(QStringLiteral("passtype"), passtype);
        break;
    case ActionRocking:
        writeXyz(x, y, z);
        e.setAttribute(QStringLiteral("rotations"), rotations);
        break;
    case ActionCustom:
        e.setAttribute(QStringLiteral("frames"), int(keyframes.size()));
        for (const KeyFrame* k : keyframes)
            if (k)
                e.appendChild(k->toElement(document));
        break;
    case ActionTimepoints:
        e.setAttribute(QStringLiteral("fptp"), fptp);
        e.setAttribute(QStringLiteral("start"), start);
        e.setAttribute(QStringLiteral("end"), end);
        break;
    default:
        // The element then holds just the type text "Not a clue", which matches no entry and loads
        // as ActionUnknown again.
        qWarning("trying to toElement unknown action");
        break;
    }
    return e;
}
