/*
 * Keeps the actions of one stretch of a scripted movie and works out how many frames it lasts. The
 * order of the actions matters, since frames() looks at the front one alone; addAction,
 * removeAction and the reading constructor all decide which that is. Saving writes the actions in
 * their current order, so reading them back restores the same front action.
 */
#include "ui/movie/timeframe.h"

#include "app/gelkapp.h"
#include "render/volume/voxelarray.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>

#include <algorithm>
#include <climits>

std::vector<TimeFrame*> timeFrames;

TimeFrame::TimeFrame(int seconds_)
    : seconds(seconds_)
{
}

TimeFrame::TimeFrame(const QDomElement& e)
{
    // A missing length counts as 1 second, while text that is no number becomes 0. The actions
    // bypass addAction, so they are neither checked against each other nor reordered.
    seconds = e.attribute(QStringLiteral("seconds"), QStringLiteral("1")).toInt();
    const QDomNodeList list = e.elementsByTagName(QStringLiteral("action"));
    actions.reserve(size_t(list.count()));
    for (int i = 0; i < list.count(); ++i)
        actions.emplace_back(list.at(i).toElement());
}

TimeFrame::~TimeFrame() = default;

bool TimeFrame::addAction(const MovieAction& action)
{
    // Every present action is asked before anything is inserted, so a refusal leaves the list
    // unchanged.
    for (const MovieAction& present : actions)
        if (!present.isCompatible(action))
            return false;
    if (action.type() == ActionTimepoints)
        actions.insert(actions.begin(), action);
    else
        actions.push_back(action);
    return true;
}

bool TimeFrame::removeAction(int index)
{
    if (index < 0 || size_t(index) >= actions.size())
        return false;
    // Removing the front action makes the next one lead, which can change the frame count.
    actions.erase(actions.begin() + index);
    return true;
}

int TimeFrame::indexOfType(int type) const
{
    for (size_t i = 0; i < actions.size(); ++i)
        if (actions[i].type() == type)
            return int(i);
    return -1;
}

int TimeFrame::frames() const
{
    GelkApplication* app = application();
    const VoxelArray* stack = nullptr;
    if (app && app->currentIndex() >= 0 && app->arrayCount() > 0)
        stack = app->currentArray();
    return frames(stack);
}

int TimeFrame::frames(const VoxelArray* stack) const
{
    if (!actions.empty()) {
        const MovieAction& first = actions.front();
        if (first.type() == ActionCustom)
            return int(first.keyframes.size());
        // Here the stack sets the length and seconds is ignored: a pass along z through 40 slices
        // takes 40 frames. Without a stack, or with no axis set to 1, the seconds decide.
        if (first.type() == ActionPassThrough && first.passtype == PassSinglePlane && stack) {
            // The axis the pass moves along, chosen as the action chooses it.
            if (first.z == 1)
                return stack->z();
            if (first.y == 1)
                return stack->y();
            if (first.x == 1)
                return stack->x();
        }
    }
    // Lengths read from a session are not trusted: no negative count, no overflow.
    const qint64 n = qint64(seconds) * FramesPerSecond;
    // 4 seconds give 60 frames, -2 give 0, and 200000000 would give 3000000000, which is cut to
    // INT_MAX.
    return int(std::clamp<qint64>(n, 0, INT_MAX));
}

QDomElement TimeFrame::toElement(QDomDocument& document) const
{
    // The element is created but not attached; the caller has to append it to the document.
    QDomElement e = document.createElement(QStringLiteral("timeframe"));
    e.setAttribute(QStringLiteral("seconds"), seconds);
    for (const MovieAction& a : actions)
        e.appendChild(a.toElement(document));
    return e;
}

void TimeFrame::timeChanged(int s)
{
    seconds = s;
    qDebug("time is %d", s);
}
