// TimeFrame: which actions may share it, where they go, how many frames it
// lasts, and its "timeframe" element.
#include <gtest/gtest.h>

#include "render/view/keyframe.h"
#include "ui/movie/timeframe.h"
#include "render/volume/voxelarray.h"

#include <QDomDocument>
#include <QDomElement>
#include <QSpinBox>

#include <climits>

namespace {

std::vector<int> types(const TimeFrame& t)
{
    std::vector<int> v;
    for (const MovieAction& a : t.actions)
        v.push_back(a.type());
    return v;
}

TEST(TimeFrame, AddActionRefusesConflictsAndPutsTimepointsFirst)
{
    TimeFrame t(2);
    EXPECT_TRUE(t.addAction(MovieAction(ActionRotation)));
    EXPECT_FALSE(t.addAction(MovieAction(ActionRocking)));
    EXPECT_FALSE(t.addAction(MovieAction(ActionRotation)));
    EXPECT_TRUE(t.addAction(MovieAction(ActionScale)));
    EXPECT_FALSE(t.addAction(MovieAction(ActionScale)));
    EXPECT_TRUE(t.addAction(MovieAction(ActionTimepoints)));
    EXPECT_TRUE(t.addAction(MovieAction(ActionCustom))); // accepted after the others
    EXPECT_EQ(types(t), (std::vector<int>{ActionTimepoints, ActionRotation, ActionScale, ActionCustom}));
    EXPECT_EQ(t.indexOfType(ActionScale), 2);
    EXPECT_EQ(t.indexOfType(ActionPalette), -1);

    // Nothing joins a Custom action.
    TimeFrame c(1);
    EXPECT_TRUE(c.addAction(MovieAction(ActionCustom)));
    for (int type : {ActionRotation, ActionTimepoints, ActionPalette, ActionCustom})
        EXPECT_FALSE(c.addAction(MovieAction(type))) << type;
    EXPECT_EQ(c.actions.size(), 1u);

    // The written element lists the Timepoints action first.
    QDomDocument doc;
    const QDomElement e = t.toElement(doc);
    EXPECT_EQ(e.firstChildElement("action").attribute("type"), "Timepoints");

    EXPECT_TRUE(t.removeAction(1));
    EXPECT_EQ(types(t), (std::vector<int>{ActionTimepoints, ActionScale, ActionCustom}));
    EXPECT_FALSE(t.removeAction(3));
    EXPECT_FALSE(t.removeAction(-1));
    EXPECT_EQ(t.actions.size(), 3u);
}

TEST(TimeFrame, FramesByFirstAction)
{
    TimeFrame plain(2);
    EXPECT_EQ(plain.frames(), 30);
    plain.addAction(MovieAction(ActionRotation));
    EXPECT_EQ(plain.frames(), 30);

    MovieAction custom(ActionCustom);
    for (int i = 0; i < 7; ++i)
        custom.keyframes.push_back(new KeyFrame());
    TimeFrame replay(2);
    replay.addAction(custom);
    EXPECT_EQ(replay.frames(), 7);

    // A leading Timepoints action decides: seconds * 15.
    TimeFrame led(2);
    led.addAction(MovieAction(ActionTimepoints));
    led.addAction(custom);
    EXPECT_EQ(led.frames(), 30);

    // A single-plane pass lasts one frame per plane of the stack, on the axis
    // the pass moves along, once a stack is loaded.
    VoxelArray stack(40, 25, 12, false);
    const struct { double x, y, z; int passtype; int withStack; } passes[] = {
        {0, 0, 1, PassSinglePlane, 12}, {0, 1, 0, PassSinglePlane, 25}, {1, 0, 0, PassSinglePlane, 40},
        {1, 0, 1, PassSinglePlane, 12}, {0, 0, 0, PassSinglePlane, 30}, {0, 0, 1, PassTopToBottom, 30},
    };
    for (const auto& p : passes) {
        MovieAction pass(ActionPassThrough);
        pass.x = p.x;
        pass.y = p.y;
        pass.z = p.z;
        pass.passtype = p.passtype;
        TimeFrame t(2);
        t.addAction(pass);
        EXPECT_EQ(t.frames(&stack), p.withStack) << p.x << p.y << p.z << " " << p.passtype;
        EXPECT_EQ(t.frames(nullptr), 30);
        // As the pass would step through it: one frame per plane of the axis it moves along.
        if (p.passtype == PassSinglePlane && p.withStack != 30) {
            KeyFrame start(0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 39, 0, 24, 0, 11, 0, 0), out(start), source;
            pass.apply(start, out, source, 1, t.frames(&stack));
            const double moved = (p.z == 1) ? out.zmin : (p.y == 1) ? out.ymin : out.xmin;
            EXPECT_EQ(moved, 1);
        }
    }

    // Lengths from a session are not trusted.
    EXPECT_EQ(TimeFrame(-4).frames(), 0);
    EXPECT_EQ(TimeFrame(INT_MAX).frames(), INT_MAX);
}

TEST(TimeFrame, ElementRoundTripKeepsActionsAsWritten)
{
    QDomDocument doc;
    TimeFrame t(4);
    MovieAction rot(ActionRotation);
    rot.y = 2;
    t.addAction(rot);
    MovieAction tp(ActionTimepoints);
    tp.fptp = 2;
    t.addAction(tp);
    const QDomElement e = t.toElement(doc);
    EXPECT_EQ(e.tagName(), "timeframe");
    EXPECT_EQ(e.attribute("seconds"), "4");
    EXPECT_TRUE(e.parentNode().isNull());

    const TimeFrame back(e);
    EXPECT_EQ(back.seconds, 4);
    EXPECT_EQ(types(back), (std::vector<int>{ActionTimepoints, ActionRotation}));
    EXPECT_EQ(back.actions[0].fptp, 2);
    EXPECT_EQ(back.actions[1].y, 2);

    // Read as they stand: no reordering and no compatibility test.
    ASSERT_TRUE(doc.setContent(QByteArray("<timeframe><action type='Rotation'/><action type='Rotation'/>"
                                          "<action type='Timepoints'/></timeframe>")));
    const TimeFrame raw(doc.documentElement());
    EXPECT_EQ(raw.seconds, 1);
    EXPECT_EQ(types(raw), (std::vector<int>{ActionRotation, ActionRotation, ActionTimepoints}));
}

TEST(TimeFrame, FollowsItsSecondsSpinBox)
{
    TimeFrame t(1);
    QSpinBox spin;
    QObject::connect(&spin, QOverload<int>::of(&QSpinBox::valueChanged), &t, &TimeFrame::timeChanged);
    spin.setValue(6);
    EXPECT_EQ(t.seconds, 6);
    EXPECT_EQ(t.frames(), 90);
}

} // namespace
