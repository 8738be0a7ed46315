// The scripted movie in a session file: time frames written under the
// dialog's element and read back, and what reading makes of damaged input.
#include <gtest/gtest.h>

#include "render/view/keyframe.h"
#include "ui/movie/moviescriptsession.h"
#include "tests/ui/movie/timeframelist.h"

#include <QDomDocument>
#include <QDomElement>

#include <memory>

namespace {

// A dialog element parsed from text; the document keeps it alive.
QDomElement dialogFrom(QDomDocument& document, const QString& inner)
{
    const QString text = QStringLiteral("<session><dialog name=\"moviemaker2form\" show=\"1\" x=\"3\" y=\"4\">")
                         + inner + QStringLiteral("</dialog></session>");
    // This is EXPECT rather than ASSERT because gtest's ASSERT returns without a value, which a
    // function returning an element cannot do. The text passed as inner must be well-formed XML
    // for the result to mean anything.
    EXPECT_TRUE(document.setContent(text)) << text.toStdString();
    return document.documentElement().firstChildElement(QStringLiteral("dialog"));
}

// Actions of four kinds are spread over three time frames, written, read by a separate reader and
// compared field by field. The seconds 4, 1 and 9999 are not sorted, so frames that come back in
// another order would show up.
TEST(MovieScriptSession, ScriptRoundTripsThroughTheDialogElement)
{
    TimeFrameList script;
    script.frames.push_back(new TimeFrame(4));
    script.frames.push_back(new TimeFrame(1));
    script.frames.push_back(new TimeFrame(9999));
    TimeFrame& first = *script.frames[0];
    MovieAction timepoints(ActionTimepoints);
    timepoints.fptp = 3;
    timepoints.start = -1;
    timepoints.end = 2;
    MovieAction rotation(ActionRotation);
    rotation.y = 0.25;
    // The rotation goes in before the time points, yet after reading index 0 holds
    // ActionTimepoints and index 1 the rotation. The order of a frame's actions is thus not the
    // order of the calls that added them.
    ASSERT_TRUE(first.addAction(rotation));
    ASSERT_TRUE(first.addAction(timepoints));
    MovieAction palette(ActionPalette);
    // The two lists run in parallel, one entry per palette channel: the first pairs PaletteFadeTo
    // with 2, the second PaletteOff with 0. These two entries account for the two palchannel
    // elements counted later.
    palette.paletteAction = {PaletteFadeTo, PaletteOff};
    palette.afterPalette = {2, 0};
    ASSERT_TRUE(script.frames[1]->addAction(palette));
    MovieAction custom(ActionCustom);
    for (int k = 0; k < 3; ++k) {
        auto* frame = new KeyFrame;
        frame->xrot = 10 * k;
        custom.keyframes.push_back(frame);
    }
    ASSERT_TRUE(script.frames[2]->addAction(custom));

    QDomDocument document;
    QDomElement dialog = document.createElement(QStringLiteral("dialog"));
    MovieScriptSession::write(document, dialog, script.frames);
    document.appendChild(dialog);
    EXPECT_EQ(dialog.elementsByTagName(QStringLiteral("timeframe")).count(), 3);
    EXPECT_EQ(dialog.elementsByTagName(QStringLiteral("palchannel")).count(), 2);
    EXPECT_EQ(dialog.elementsByTagName(QStringLiteral("keyframe")).count(), 3);

    MovieScriptSession reader;
    ASSERT_TRUE(reader.read(dialog)) << reader.errorString().toStdString();
    // Values in range give no notes, even at the limits: the damaged-input test cuts larger
    // seconds down to 9999 and accepts no start below -1.
    EXPECT_TRUE(reader.notes().isEmpty()) << reader.notes().join("; ").toStdString();
    const auto frames = reader.take();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0]->seconds, 4);
    EXPECT_EQ(frames[2]->seconds, 9999);
    ASSERT_EQ(frames[0]->actions.size(), 2u);
    EXPECT_EQ(frames[0]->actions[0].type(), ActionTimepoints);
    EXPECT_EQ(frames[0]->actions[0].fptp, 3);
    EXPECT_EQ(frames[0]->actions[0].end, 2);
    EXPECT_DOUBLE_EQ(frames[0]->actions[1].y, 0.25);
    ASSERT_EQ(frames[1]->actions.size(), 1u);
    EXPECT_EQ(frames[1]->actions[0].paletteAction, (std::vector<int>{PaletteFadeTo, PaletteOff}));
    EXPECT_EQ(frames[1]->actions[0].afterPalette, (std::vector<int>{2, 0}));
    ASSERT_EQ(frames[2]->actions[0].keyframes.size(), 3u);
    EXPECT_DOUBLE_EQ(frames[2]->actions[0].keyframes[2]->xrot, 20.0);
    // Three frames, one per key frame, although this time frame has 9999 seconds: with a custom
    // action the seconds do not set the length here.
    EXPECT_EQ(frames[2]->frames(nullptr), 3);
}

TEST(MovieScriptSession, WithoutTimeFramesNothingIsRead)
{
    // An empty dialog, an action outside a time frame and an element whose name merely begins with
    // timeframe all count as no script. The read then returns false with an error text, and take
    // gives an empty list.
    for (const char* inner : {"", "<action type=\"Rotation\"/>", "<timeframes/>"}) {
        QDomDocument document;
        MovieScriptSession reader;
        EXPECT_FALSE(reader.read(dialogFrom(document, QLatin1String(inner)))) << inner;
        EXPECT_FALSE(reader.errorString().isEmpty());
        EXPECT_TRUE(reader.take().empty());
    }
}

// Each row: the dialog's children, then what the first time frame reads as.
struct DamagedCase {
    const char* inner;
    int frames;        // time frames read
    int seconds;       // of the first
    std::vector<int> types;
    // Filling in a default for an absent attribute is not mending: an action without a type gives
    // false here, while seconds of "lots" also ends at 1 but gives true.
    bool noted;        // something was mended
};

TEST(MovieScriptSession, DamagedInputIsMendedAndNoted)
{
    const DamagedCase cases[] = {
        // Missing attributes take their defaults: 1 second, a Rotation.
        {"<timeframe><action/></timeframe>", 1, 1, {ActionRotation}, false},
        // An unknown type is dropped, the others stay in their order.
        {"<timeframe seconds=\"2\"><action type=\"Zoom\"/><action type=\"Scale\" x=\"2\"/></timeframe>", 1, 2,
         {ActionScale}, true},
        // Seconds the boxes cannot show.
        {"<timeframe seconds=\"0\"/>", 1, 1, {}, true},
        {"<timeframe seconds=\"-40\"/>", 1, 1, {}, true},
        {"<timeframe seconds=\"2147483647\"/>", 1, 9999, {}, true},
        {"<timeframe seconds=\"lots\"/>", 1, 1, {}, true},
        // Time frames at any depth, in document order.
        {"<group><timeframe seconds=\"5\"/></group><timeframe seconds=\"6\"/>", 2, 5, {}, false},
        // Fields out of their editors' ranges.
        {"<timeframe><action type=\"Timepoints\" fptp=\"-3\" start=\"-9\" end=\"100000\"/></timeframe>", 1, 1,
         {ActionTimepoints}, true},
        {"<timeframe><action type=\"Pass Through\" passtype=\"17\" z=\"1\"/></timeframe>", 1, 1,
         {ActionPassThrough}, true},
        {"<timeframe><action type=\"Rotation\" x=\"nan\" y=\"inf\"/></timeframe>", 1, 1, {ActionRotation}, true},
        {"<timeframe><action type=\"Palette\"><palchannel action=\"99\" after=\"-5\"/></action></timeframe>", 1, 1,
         {ActionPalette}, true},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.inner);
        QDomDocument document;
        MovieScriptSession reader;
        ASSERT_TRUE(reader.read(dialogFrom(document, QLatin1String(c.inner))));
        EXPECT_EQ(!reader.notes().isEmpty(), c.noted) << reader.notes().join("; ").toStdString();
        const auto frames = reader.take();
        ASSERT_EQ(int(frames.size()), c.frames);
        const TimeFrame& t = *frames.front();
        EXPECT_EQ(t.seconds, c.seconds);
        std::vector<int> types;
        for (const MovieAction& a : t.actions)
            types.push_back(a.type());
        EXPECT_EQ(types, c.types);
        // The limits hold for each action whatever the row: fptp -3 must come back as at least 0,
        // start -9 as at least -1, end 100000 as at most 99. No NaN or infinite coordinate may
        // remain either.
        for (const MovieAction& a : t.actions) {
            EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z));
            EXPECT_GE(a.fptp, 0);
            EXPECT_GE(a.start, -1);
            EXPECT_LE(a.end, 99);
            EXPECT_TRUE(a.passtype >= PassTopToBottom && a.passtype <= PassSinglePlane);
            for (int code : a.paletteAction)
                EXPECT_TRUE(code >= PaletteNone && code <= PaletteFlashTo);
        }
    }
}

} // namespace
