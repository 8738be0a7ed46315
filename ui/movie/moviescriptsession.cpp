/*
 * Writes a movie's time frames as XML elements and reads them back, mending values on the way.
 * Reading builds each frame from its element and passes it at once through the two check
 * overloads, first the frame's own, then the one for each action it keeps. Both add to one list of
 * notes. The frames reach the session object only when the whole read has succeeded, so read() has
 * to return true before take() gives anything.
 */
#include "ui/movie/moviescriptsession.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The ranges of the dialog's editors for the fields they show.
constexpr int MaxFramesPerTimepoint = 99;
constexpr int MaxTimepoint = 99;

// Brings value into [low, high]; true when it had to.
bool clampInto(int& value, int low, int high)
{
    const int was = value;
    value = std::clamp(value, low, high);
    return value != was;
}

bool finiteOrZero(double& value)
{
    // NaN and the infinities fail this test. Clamping could not mend a NaN, which compares false
    // with both bounds.
    if (std::isfinite(value))
        return false;
    value = 0;
    return true;
}

} // namespace

void MovieScriptSession::write(QDomDocument& document, QDomElement& dialog, const std::vector<TimeFrame*>& frames)
{
    for (const TimeFrame* t : frames)
        if (t)
            dialog.appendChild(t->toElement(document));
}

bool MovieScriptSession::read(const QDomElement& dialog)
{
    m_frames.clear();
    m_error.clear();
    m_notes.clear();
    const QDomNodeList list = dialog.elementsByTagName(QStringLiteral("timeframe"));
    std::vector<std::unique_ptr<TimeFrame>> frames;
    try {
        for (int i = 0; i < list.count(); ++i) {
            const QDomElement e = list.at(i).toElement();
            if (e.isNull())
                continue;
            frames.emplace_back(new TimeFrame(e));
            check(*frames.back(), int(frames.size()) - 1);
        }
    } catch (const std::bad_alloc&) {
        m_error = QStringLiteral("Could not allocate memory for the time frames of the session");
        // The notes speak of frames that are discarded here, so they go too.
        m_notes.clear();
        return false;
    }
    if (frames.empty()) {
        m_error = QStringLiteral("The session holds no time frames");
        return false;
    }
    m_frames = std::move(frames);
    return true;
}

void MovieScriptSession::check(TimeFrame& t, int index)
{
    if (clampInto(t.seconds, MinSeconds, MaxSeconds))
        m_notes << QStringLiteral("Time frame %1: seconds set to %2").arg(index).arg(t.seconds);
    // The index moves on only when the action stays: erasing shifts the next action into the same
    // place, and that one must be checked as well.
    for (size_t a = 0; a < t.actions.size();) {
        if (t.actions[a].type() == ActionUnknown) {
            m_notes << QStringLiteral("Time frame %1: an action of unknown type was dropped").arg(index);
            t.actions.erase(t.actions.begin() + long(a));
            continue;
        }
        check(t.actions[a], index);
        ++a;
    }
}

void MovieScriptSession::check(MovieAction& a, int index)
{
    // Each field is tested whatever came before it; joining the calls with || would leave the rest
    // unchecked after the first mended one.
    bool mended = finiteOrZero(a.x);
    mended |= finiteOrZero(a.y);
    mended |= finiteOrZero(a.z);
    switch (a.type()) {
    case ActionPassThrough:
        mended |= clampInto(a.passtype, PassTopToBottom, PassSinglePlane);
        break;
    case ActionTimepoints:
        mended |= clampInto(a.fptp, 0, MaxFramesPerTimepoint);
        mended |= clampInto(a.start, -1, MaxTimepoint);
        mended |= clampInto(a.end, -1, MaxTimepoint);
        break;
    case ActionPalette:
        // A code outside the list becomes PaletteNone; clamping would turn one that is too large
        // into PaletteFlashTo.
        for (int& code : a.paletteAction)
            if (code < PaletteNone || code > PaletteFlashTo) {
                code = PaletteNone;
                mended = true;
            }
        break;
    default:
        break;
    }
    if (mended)
        m_notes << QStringLiteral("Time frame %1: a %2 action had values out of range").arg(index).arg(a.typeName());
}
