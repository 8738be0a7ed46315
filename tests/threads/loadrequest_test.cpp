// Reading a session "stack" element into a load request: defaults, the
// values a damaged session may hold, missing files and missing elements.
#include "threads/loadrequest.h"
#include "tests/imagefile/stackfixtures.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QDomElement parse(QDomDocument& doc, const QString& xml)
{
    EXPECT_TRUE(doc.setContent(xml));
    return doc.documentElement();
}

QString touch(const QTemporaryDir& dir, const QString& name)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return dir.filePath(name);
}

} // namespace

TEST(LoadRequest, ReadsAWrittenSessionStack)
{
    QTemporaryDir dir;
    const QString a = touch(dir, "a.pic"), b = touch(dir, "b.pic"), c = touch(dir, "c.pic");
    QDomDocument doc;
    const QDomElement stack = parse(doc, QString(R"(<stack>
        <slices first="2" last="11" step="3" subsample="2"/>
        <encoding type="32879" conserve="1"/>
        <resliced slices="40"/>
        <cutplanes xmin="1" xmax="20" ymin="2" ymax="30" zmin="0" zmax="3"/>
        <scale x="1" y="0.5" z="4" preserve="1"/>
        <dimensions x="0.2" y="-1" z="1.5"/>
        <timepoint label="00:00:01"><file>%1</file><file>%2</file></timepoint>
        <timepoint><file>%3</file><file/><file>%1</file></timepoint>
        <channel palette="3" state="1"><curve>2
0.5
1.25
0.75
</curve></channel>
        <channel palette="7" state="2"/>
      </stack>)").arg(a, b, c));
    LoadRequest r;
    QString why;
    ASSERT_TRUE(r.readSessionStack(stack, nullptr, &why)) << why.toStdString();
    EXPECT_TRUE(r.useRange);
    EXPECT_EQ(r.first, 2);
    EXPECT_EQ(r.last, 11);
    EXPECT_EQ(r.step, 3);
    EXPECT_EQ(r.subsample, 2);
    EXPECT_EQ(r.target, LoadRequest::Texture3D);
    EXPECT_TRUE(r.conserve);
    EXPECT_TRUE(r.reslice);
    EXPECT_EQ(r.resliceSlices, 40);
    EXPECT_EQ(std::vector<int>(r.crop, r.crop + 6), (std::vector<int>{1, 20, 2, 30, 0, 3}));
    EXPECT_EQ(std::vector<double>(r.sessionScale, r.sessionScale + 3), (std::vector<double>{1, 0.5, 4}));
    EXPECT_TRUE(r.preserveScale);
    EXPECT_EQ(std::vector<double>(r.sessionDimensions, r.sessionDimensions + 3), (std::vector<double>{0.2, -1, 1.5}));
    EXPECT_EQ(r.timeLabels, QStringList{"00:00:01"});
    EXPECT_EQ(r.channels, 2);
    EXPECT_EQ(r.timePoints, 2);
    const auto native = [](const QString& p) { return QDir::toNativeSeparators(p); };
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.files[0], (QStringList{native(a), native(b)}));
    EXPECT_EQ(r.files[1], (QStringList{native(c), native(a)}));
    EXPECT_EQ(r.sessionPalettes, (std::vector<int>{3, 7}));
    EXPECT_EQ(r.channelStates, (std::vector<int>{1, 2}));
    // (11 - 2 + 1) / 3 = 3 planes; the second channel has no curve.
    ASSERT_EQ(r.zCurves.size(), 1u);
    EXPECT_EQ(r.zCurves[0], (QVector<double>{2, 0.5, 1.25}));
}

TEST(LoadRequest, DefaultsAndDamagedValues)
{
    QTemporaryDir dir;
    const QString a = touch(dir, "a.pic");
    struct Case
    {
        const char* slices;
        const char* resliced;
        bool loads;
        int step, subsample, resliceSlices;
        bool reslice;
    } cases[] = {
        {"", "", true, 1, 1, 0, false},                                       // every default
        {R"(<slices step="0"/>)", "", false, 0, 0, 0, false},                 // divides by zero
        {R"(<slices step="-2"/>)", "", false, 0, 0, 0, false},
        {R"(<slices first="0" last="9" subsample="0"/>)", "", true, 1, 1, 0, false},
        {R"(<slices subsample="-4"/>)", R"(<resliced slices="-5"/>)", true, 1, 1, 0, false},
        {R"(<slices first="0" last="9" step="2"/>)", R"(<resliced slices="99999999"/>)", true, 2, 1, 0, false},
        {R"(<slices first="0" last="9" step="2"/>)", R"(<resliced/>)", true, 2, 1, 4, true}, // (9 - 0) / 2
        {R"(<slices first="0" last="0"/>)", R"(<resliced slices="0"/>)", true, 1, 1, 0, false},
    };
    for (const Case& c : cases) {
        QDomDocument doc;
        const QDomElement stack = parse(doc, QString("<stack>%1%2<timepoint><file>%3</file></timepoint><channel/></stack>")
                                                 .arg(c.slices, c.resliced, a));
        LoadRequest r;
        QString why;
        EXPECT_EQ(r.readSessionStack(stack, nullptr, &why), c.loads) << c.slices << c.resliced;
        if (!c.loads) {
            EXPECT_TRUE(why.contains("slice step")) << why.toStdString();
            continue;
        }
        EXPECT_EQ(r.step, c.step) << c.slices;
        EXPECT_EQ(r.subsample, c.subsample) << c.slices;
        EXPECT_EQ(r.resliceSlices, c.resliceSlices) << c.resliced;
        EXPECT_EQ(r.reslice, c.reslice) << c.resliced;
        EXPECT_EQ(r.target, LoadRequest::Texture2D);
        EXPECT_EQ(std::vector<int>(r.crop, r.crop + 6), std::vector<int>(6, -1));
        EXPECT_EQ(r.sessionPalettes, std::vector<int>{0});
    }
}

TEST(LoadRequest, IncompleteStacksAndMissingFiles)
{
    QTemporaryDir dir;
    const QString a = touch(dir, "a.pic");
    const QString gone = dir.filePath("gone.pic");
    QString why;
    {
        QDomDocument doc;
        LoadRequest r;
        EXPECT_FALSE(r.readSessionStack(parse(doc, QString("<stack><timepoint><file>%1</file></timepoint></stack>").arg(a)),
                                        nullptr, &why));
        EXPECT_EQ(why, "session stack missing channels or points!");
        EXPECT_FALSE(r.readSessionStack(parse(doc, "<stack><channel/></stack>"), nullptr, &why));
    }
    const QString xml = QString("<stack><timepoint><file>%1</file><file>%2</file></timepoint><channel/><channel/></stack>");
    {
        // The user gives up: the stack is not loaded, and no reason is shown.
        QDomDocument doc;
        LoadRequest r;
        QStringList asked;
        why = "unset";
        EXPECT_FALSE(r.readSessionStack(parse(doc, xml.arg(a, gone)),
                                        [&](QDomText& node) { asked << node.data(); return false; }, &why));
        EXPECT_EQ(asked, QStringList{gone});
        EXPECT_TRUE(why.isEmpty());
    }
    {
        // The user points at the moved file: its path is written into the element.
        QDomDocument doc;
        const QDomElement stack = parse(doc, xml.arg(a, gone));
        const QString moved = touch(dir, "moved.pic");
        LoadRequest r;
        ASSERT_TRUE(r.readSessionStack(stack, [&](QDomText& node) { node.setData(moved); return true; }, &why));
        EXPECT_EQ(r.files[0], (QStringList{QDir::toNativeSeparators(a), QDir::toNativeSeparators(moved)}));
        EXPECT_EQ(stack.elementsByTagName("file").item(1).toElement().text(), moved);
    }
    {
        // A locator that claims success without a file there is not believed.
        QDomDocument doc;
        LoadRequest r;
        EXPECT_FALSE(r.readSessionStack(parse(doc, xml.arg(a, gone)), [](QDomText&) { return true; }, &why));
    }
}

// Files that name their channel are read as one list per channel, in
// channel order, whatever order the session lists them in; files that name
// none (sessions of older builds) are read together. Names of channels the
// stack does not list, a channel left without files, or a time point that
// names the channel of some files only, or of its files where another time
// point does not, cannot form the stack's channels.
TEST(LoadRequest, FilesGroupedByTheirChannel)
{
    QTemporaryDir dir;
    const QString a = touch(dir, "a.tif"), b = touch(dir, "b.tif"), c = touch(dir, "c.tif");
    const auto n = [](const QString& path) { return QDir::toNativeSeparators(path); };
    const QString two = "<channel/><channel/>";
    const struct
    {
        QString files;
        QString channels;
        bool loads;
        std::vector<QVector<QStringList>> groups;
        QStringList flat;
        const char* why;
    } cases[] = {
        {QString("<file channel=\"1\">%2</file><file channel=\"0\">%1</file><file channel=\"1\">%3</file>")
             .arg(a, b, c),
         two, true, {{{n(a)}, {n(b), n(c)}}}, {n(a), n(b), n(c)}, ""},
        {QString("<file>%1</file><file>%2</file>").arg(a, b), two, true, {{}}, {n(a), n(b)}, ""},
        {QString("<file channel=\"2\">%1</file><file channel=\"0\">%2</file>").arg(a, b), two, false, {}, {},
         "gives a.tif to channel \"2\", but the stack lists 2 channels"},
        {QString("<file channel=\"x\">%1</file>").arg(a), two, false, {}, {}, "to channel \"x\""},
        {QString("<file channel=\"-1\">%1</file>").arg(a), two, false, {}, {}, "to channel \"-1\""},
        {QString("<file channel=\"0\">%1</file><file channel=\"0\">%2</file>").arg(a, b), two, false, {}, {},
         "Time point 00 of the session's stack gives no files for channel 2 of 2."},
        {QString("<file channel=\"0\">%1</file><file>%2</file>").arg(a, b), two, false, {}, {},
         "Time point 00 of the session's stack names the channel of some of its files only."},
        // Time points that name their files' channels beside time points
        // that do not (they were read as a stack of no known kind).
        {QString("<file channel=\"0\">%1</file><file channel=\"1\">%2</file></timepoint><timepoint>"
                 "<file>%1</file><file>%2</file>").arg(a, b),
         two, false, {}, {}, "names the channel of each file in time point 00 but not in time point 01"},
        {QString("<file>%1</file><file>%2</file></timepoint><timepoint><file>%1</file><file>%2</file>"
                 "</timepoint><timepoint><file channel=\"0\">%1</file><file channel=\"1\">%2</file>").arg(a, b),
         two, false, {}, {}, "names the channel of each file in time point 02 but not in time point 00"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.files.toStdString());
        QDomDocument doc;
        LoadRequest r;
        QString why;
        EXPECT_EQ(r.readSessionStack(parse(doc, "<stack><timepoint>" + k.files + "</timepoint>" + k.channels + "</stack>"),
                                     nullptr, &why),
                  k.loads);
        if (k.loads) {
            EXPECT_EQ(r.channelFiles, k.groups);
            ASSERT_EQ(r.files.size(), 1u);
            EXPECT_EQ(r.files[0], k.flat);
        } else {
            EXPECT_TRUE(why.contains(k.why)) << why.toStdString();
        }
    }
}

TEST(LoadRequest, RangeSlicesAndTargets)
{
    LoadRequest r;
    r.first = 0;
    r.last = 99;
    EXPECT_EQ(r.rangeSlices(), 100);
    r.step = 3;
    EXPECT_EQ(r.rangeSlices(), 33); // 0, 3, ... 96, as the readers read them
    r.last = -5;
    EXPECT_EQ(r.rangeSlices(), 0);
    r.step = 0;
    EXPECT_EQ(r.rangeSlices(), 0);
    r.first = INT_MIN;
    r.last = INT_MAX;
    r.step = 1;
    EXPECT_EQ(r.rangeSlices(), qint64(UINT_MAX) + 1);
    EXPECT_EQ(LoadRequest::targetFor(0, 7), LoadRequest::Texture2D);
    EXPECT_EQ(LoadRequest::targetFor(1, 7), LoadRequest::Texture3D);
    EXPECT_EQ(LoadRequest::targetFor(5, 7), 7u);
}

// A small session cannot ask for more than a stack can have: too many
// channels, or depth curves of too many channels and slices together, are
// refused with a reason before anything is allocated for them.
TEST(LoadRequest, SessionStackSizesAreBounded)
{
    QTemporaryDir dir;
    const QString a = touch(dir, "a.pic");
    const auto session = [&](int channels, int last) {
        QString xml = QString("<stack><slices first=\"0\" last=\"%1\" step=\"1\"/><timepoint><file>%2</file></timepoint>")
                          .arg(last)
                          .arg(a);
        for (int c = 0; c < channels; ++c)
            xml += "<channel palette=\"0\" state=\"1\"><ZCurve>1\n0.5\n</ZCurve></channel>";
        return xml + "</stack>";
    };
    struct Case
    {
        int channels, last;
        bool fits;
        const char* why;
    } cases[] = {
        {LoadRequest::MaxChannels, 9, true, ""},
        {LoadRequest::MaxChannels + 1, 9, false, "lists 256 channels; a stack has at most 255"},
        {4, (1 << 20) - 1, true, ""},
        {5, (1 << 20) - 1, false, "depth curves of 5 channels x 1048576 slices"},
        {300, (1 << 20) - 1, false, "lists 300 channels"},
        {300, 1 << 21, false, "lists 300 channels"}, // curves that long are not read, the channels still count
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.channels << " channels, last slice " << k.last);
        QDomDocument doc;
        const QDomElement stack = parse(doc, session(k.channels, k.last));
        QString why;
        EXPECT_EQ(LoadRequest::sessionStackFits(stack, &why), k.fits);
        EXPECT_TRUE(why.contains(k.why)) << why.toStdString();
        LoadRequest r;
        why.clear();
        EXPECT_EQ(r.readSessionStack(stack, nullptr, &why), k.fits) << why.toStdString();
        if (!k.fits)
            EXPECT_TRUE(why.contains(k.why)) << why.toStdString();
    }
}

// The session of a few kilobytes that asks for hundreds of channels of a
// million slices each is refused in a process that could not hold their curves.
TEST(LoadRequestDeathTest, LargeSessionIsRefusedWithoutItsMemory)
{
    QTemporaryDir dir;
    const QString a = touch(dir, "a.pic");
    QString xml = QString("<stack><slices first=\"0\" last=\"1048575\" step=\"1\"/><timepoint><file>%1</file></timepoint>").arg(a);
    for (int c = 0; c < 300; ++c)
        xml += "<channel><ZCurve>1</ZCurve></channel>";
    xml += "</stack>";
    QDomDocument doc;
    const QDomElement stack = parse(doc, xml);
    EXPECT_EXIT(
        {
            stackfixtures::limitAddressSpace(qint64(256) << 20);
            LoadRequest r;
            QString why;
            const bool read = r.readSessionStack(stack, nullptr, &why);
            _exit(!read && why.contains("300 channels") ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
