// The session document: its layout, writing it whole or not at all, and
// taking apart what a reader is given, damaged files included.
#include "app/sessionfile.h"
#include "tests/support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>


TEST(SessionFile, NewDocumentHasTheThreeSectionsAndNoDeclaration)
{
    SessionFile session;
    const QString text = session.document().toString();
    EXPECT_TRUE(text.startsWith("<!DOCTYPE GELK>")) << qPrintable(text);
    EXPECT_FALSE(text.contains("<?xml"));
    SessionFile back;
    ASSERT_TRUE(back.parse(text.toUtf8()));
    EXPECT_EQ(back.dialogSection().attribute("name"), QString("Gelk"));
    EXPECT_EQ(back.paletteSection().attribute("name"), QString("Palettes"));
    EXPECT_EQ(back.stackSection().attribute("name"), QString("Stacks"));
    EXPECT_EQ(SessionFile::dialogNames().size(), 14);
    EXPECT_EQ(SessionFile::dialogNames().first(), QString("mainform"));
    EXPECT_EQ(SessionFile::dialogNames().last(), QString("zscaleform"));
}

TEST(SessionFile, ExtensionIsAddedOnce)
{
    EXPECT_EQ(SessionFile::withExtension("/tmp/scene"), QString("/tmp/scene.glk"));
    EXPECT_EQ(SessionFile::withExtension("/tmp/scene.GLK"), QString("/tmp/scene.GLK"));
    EXPECT_EQ(SessionFile::withExtension("/tmp/scene.glk.txt"), QString("/tmp/scene.glk.txt.glk"));
}


TEST(SessionFile, WritesWholeOrReportsAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SessionFile session;
    const QString name = dir.filePath("a.glk");
    ASSERT_TRUE(session.write(name)) << qPrintable(session.errorString());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), session.document().toString().toUtf8());
    f.close();

    // A folder that is a file: false with a reason.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    EXPECT_FALSE(session.write(dir.filePath("plain/b.glk")));
    EXPECT_FALSE(session.errorString().isEmpty());

    // A write the system refuses half-way (the file size limit, which holds
    // for every user): false with a reason, the old file intact.
    QFile old(dir.filePath("old.glk"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    bool written = true;
    {
        testsupport::FileSizeLimit limit(16);
        written = session.write(old.fileName());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(session.errorString(), "File too large");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    old.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QStringList{"old.glk*"}, QDir::Files), QStringList{"old.glk"})
        << "a half-written file was left beside it";
}

TEST(SessionFile, DamagedAndPartialFiles)
{
    SessionFile session;
    EXPECT_FALSE(session.parse("<!DOCTYPE GELK>\n<session><section name=\"Gelk\">"));
    EXPECT_TRUE(session.errorString().contains("line")) << qPrintable(session.errorString());
    EXPECT_FALSE(session.read("/nonexistent/folder/x.glk"));

    // Missing sections stay null; a later section of the same name wins.
    ASSERT_TRUE(session.parse("<session><section name=\"Stacks\" id=\"1\"/><section name=\"Stacks\" id=\"2\"/>"
                              "<other name=\"Gelk\"/></session>"));
    EXPECT_EQ(session.stackSection().attribute("id"), QString("2"));
    EXPECT_TRUE(session.paletteSection().isNull());
    EXPECT_EQ(session.dialogSection().tagName(), QString("other"));
    EXPECT_TRUE(SessionFile::elements(session.paletteSection(), "palette").empty());
}

// Elements nested deeper than a session can be are refused before the DOM
// parser sees them (tens of thousands of levels overflowed its stack); a
// file larger than a session can be is refused before it is read.
TEST(SessionFile, DeeperOrLargerThanASessionIsRefusedBeforeParsing)
{
    const auto nested = [](int depth) {
        return "<!DOCTYPE GELK>\n" + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
    };
    const struct
    {
        int depth;
        bool parses;
    } cases[] = {{SessionFile::MaxDepth, true}, {SessionFile::MaxDepth + 1, false}, {25000, false}};
    for (const auto& k : cases) {
        SessionFile session;
        EXPECT_EQ(session.parse(nested(k.depth)), k.parses) << k.depth;
        if (!k.parses)
            EXPECT_TRUE(session.errorString().contains("nest more than 256 levels deep"))
                << qPrintable(session.errorString());
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile large(dir.filePath("large.glk"));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize(SessionFile::MaxBytes + 1)); // sparse: no disk is used
    large.close();
    SessionFile session;
    EXPECT_FALSE(session.read(large.fileName()));
    EXPECT_TRUE(session.errorString().contains("more than a session file can")) << qPrintable(session.errorString());
}

TEST(SessionFile, DialogPositionsAndShowFlags)
{
    QDomDocument d;
    struct Case { const char* x; const char* y; int ex; int ey; };
    const Case cases[] = {
        {"5000", "10", 640, 10}, {"100", "2000", 100, 512}, {nullptr, nullptr, 0, 0},
        {"abc", "-40", 0, -40}, {"1280", "1024", 1280, 1024},
    };
    for (const Case& c : cases) {
        QDomElement e = d.createElement("dialog");
        if (c.x) e.setAttribute("x", c.x);
        if (c.y) e.setAttribute("y", c.y);
        EXPECT_EQ(SessionFile::dialogPosition(e, QSize(1280, 1024)), QPoint(c.ex, c.ey)) << (c.x ? c.x : "none");
    }
    QDomElement e = d.createElement("dialog");
    EXPECT_FALSE(SessionFile::shown(e));
    e.setAttribute("show", "0");
    EXPECT_FALSE(SessionFile::shown(e));
    e.setAttribute("show", "1");
    EXPECT_TRUE(SessionFile::shown(e));
}

TEST(SessionFile, PaletteIndicesFollowTheSessionPalettes)
{
    SessionFile session;
    ASSERT_TRUE(session.parse("<session><section name=\"Stacks\"><stack>"
                              "<channel palette=\"0\"/><channel palette=\"2\"/><channel palette=\"7\"/>"
                              "<channel palette=\"x\"/><channel palette=\"-3\"/><channel/></stack></section></session>"));
    QDomElement stack = SessionFile::elements(session.stackSection(), "stack").front();
    // Three favourites were open (P0 = 3); session palette 1 failed to load.
    SessionFile::mapPaletteIndices(stack, {3, -1, 4});
    QStringList got;
    for (QDomElement c = stack.firstChildElement("channel"); !c.isNull(); c = c.nextSiblingElement("channel"))
        got << c.attribute("palette");
    EXPECT_EQ(got, QStringList({"3", "4", "-1", "-1", "-1", "3"}));
}
