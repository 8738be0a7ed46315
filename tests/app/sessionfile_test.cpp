// The session document: its layout, writing it whole or not at all, and
// taking apart what a reader is given, damaged files included.
#include "app/sessionfile.h"
#include "tests/probe/cappedchild.h"
#include "tests/support/filesizelimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Mapped memory of this process, in bytes.
qint64 mappedBytes()
{
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return qint64(pages) * sysconf(_SC_PAGESIZE);
}

// When the test program is started again as a child to read one hostile
// session (one that crashed or exhausted the reader), it reads the file
// named by GELK_SESSION_FILE before any test runs and prints what came of
// it: "RESULT read 1", "RESULT read 0 <reason>", or, with GELK_SESSION_ROOM
// set to a number of MiB that the process may map beyond what it has,
// "RESULT threw <MiB it kept mapped>" for a read that could not allocate.
struct SessionChild {
    SessionChild()
    {
        if (!std::getenv("GELK_SESSION_CHILD"))
            return;
        const QString file = QString::fromLocal8Bit(qgetenv("GELK_SESSION_FILE"));
        const qint64 room = qgetenv("GELK_SESSION_ROOM").toLongLong() << 20;
        rlimit old{};
        getrlimit(RLIMIT_AS, &old);
        const qint64 before = mappedBytes();
        if (room > 0) {
            rlimit tight = old;
            tight.rlim_cur = rlim_t(before + room);
            setrlimit(RLIMIT_AS, &tight);
        }
        QByteArray result;
        try {
            SessionFile session;
            const bool read = session.read(file);
            result = "read " + QByteArray::number(read) + ' ' + session.errorString().toUtf8();
        } catch (const std::bad_alloc&) {
            setrlimit(RLIMIT_AS, &old);
            result = "threw " + QByteArray::number((mappedBytes() - before) >> 20);
        }
        std::printf("RESULT %s\n", result.constData());
        std::fflush(stdout);
        std::_Exit(0);
    }
} sessionChild;

// Reads the file in a child process of at most 4 GiB, so that a reader that
// crashes or runs away fails the test instead of ending the test program.
void readInChild(const QString& file, int roomMiB, QString* result)
{
    qputenv("GELK_SESSION_FILE", file.toLocal8Bit());
    qputenv("GELK_SESSION_ROOM", QByteArray::number(roomMiB));
    QString out;
    runCappedChild("GELK_SESSION_CHILD", quint64(4) << 20, QLatin1String("RESULT "), &out, result);
    *result = result->section(QLatin1Char('\n'), 0, 0);
}

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace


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

// What another editor may have made of a session still parses: a byte
// order mark, a declaration naming UTF-8, comments, CDATA, quoted '>' and
// single quotes, and an element of as many attributes as a session may give.
TEST(SessionFile, SessionsInTheFormsOfOtherEditorsStillParse)
{
    QByteArray attributes;
    for (int i = 1; i < SessionFile::MaxAttributes; ++i)
        attributes += " a" + QByteArray::number(i) + "='" + QByteArray::number(i) + "'";
    const QByteArray body = "<!DOCTYPE GELK>\n<!-- saved <a><a> -->\n<session><section name=\"Palettes\">"
                            "<palette saved=\"0\" depth=\"8\"><![CDATA[<x>]]>0 0 0 255\n</palette></section>"
                            "<section name=\"Gelk\"><dialog name=\"a>b\"" + attributes + "/></section></session>";
    // References to the entities XML defines and to numbered characters, as
    // the program writes them in file names and as other editors may.
    const QByteArray referenced = QByteArray(body)
                                      .replace("<![CDATA[<x>]]>", "&lt;&#x78;&#62;")
                                      .replace("name=\"a>b\"", "name='a&gt;&#98;'")
                                      .replace("a1='1'", "a1='&amp;&quot;&apos;'");
    const QByteArray texts[] = {
        body,
        referenced,
        "\xEF\xBB\xBF" + body,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body,
        "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8' standalone='yes'?>" + body,
    };
    for (const QByteArray& text : texts) {
        SessionFile session;
        ASSERT_TRUE(session.parse(text)) << qPrintable(session.errorString()) << "\n" << text.left(60).constData();
        const std::vector<QDomElement> dialogs = SessionFile::elements(session.dialogSection(), "dialog");
        ASSERT_EQ(dialogs.size(), 1u);
        EXPECT_EQ(dialogs[0].attribute("name"), QString("a>b"));
        EXPECT_EQ(dialogs[0].attributes().size(), SessionFile::MaxAttributes);
        EXPECT_EQ(session.paletteSection().firstChildElement().text(), QString("<x>0 0 0 255\n"));
    }
    SessionFile session;
    EXPECT_FALSE(session.parse(QByteArray(body).replace("a1=", "b=\"\" a1=")));
    EXPECT_TRUE(session.errorString().startsWith("an element has more than 64 attributes")) << qPrintable(session.errorString());
}

// Sessions made to get round the bounds, each read in a child process: the
// parser decoded a declared UTF-7 that the depth count read as UTF-8 (30,000
// levels crashed it, 300 loaded), telling repeated attributes apart took
// time growing with the square of their number, a file of small elements
// took tens of times its size as a document, the parser made a node of each
// reference to an undeclared entity (60 MB of them took over 3 GB), and one
// text of a hundred million characters held the restore for a quarter of a
// minute. A stack naming a file of sixteen million characters, within
// those bounds, broke the program's connection to the display when it was
// asked about as a missing file; numbered references to what is no
// character became other characters. Each is refused, saying why (and
// where); text in two or four bytes a character is named, with or without a
// byte order mark.
TEST(SessionFile, SessionsMadeToGetRoundTheBoundsAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto hiddenInUtf7 = [](int depth) {
        const QByteArray nested = QByteArray("+ADw-a+AD4-").repeated(depth) + QByteArray("+ADw-/a+AD4-").repeated(depth);
        return "<?xml version=\"1.0\" encoding=\"UTF-7\"?>\n<!DOCTYPE GELK>\n<session>" + nested + "</session>";
    };
    QByteArray attributes = "<!DOCTYPE GELK>\n<session";
    for (int i = 0; i < 100000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    attributes += "/>";
    QByteArray entities = "<!DOCTYPE GELK [<!ENTITY e0 \"<a/>\">";
    for (int i = 1; i < 10; ++i)
        entities += "<!ENTITY e" + QByteArray::number(i) + " \"<a>&e" + QByteArray::number(i - 1) + ";</a>\">";
    entities += "]>\n<session>&e9;</session>";
    const auto stackNaming = [](const QByteArray& name) {
        return "<!DOCTYPE GELK>\n<session>\n<section name=\"Stacks\">\n<stack>\n<slices first=\"0\"/>\n"
               "<timepoint label=\"\"><file>a.tif</file></timepoint>\n<timepoint label=\"\">\n<file>" +
               name + "</file></timepoint>\n<channel palette=\"0\" state=\"0\"/></stack></section></session>";
    };
    const auto inText = [](const char* reference) {
        return "<!DOCTYPE GELK>\n<session><file>a" + QByteArray(reference) + ".tif</file></session>";
    };
    const struct
    {
        const char* name;
        QByteArray text;
        const char* reason;
    } cases[] = {
        {"utf7-deep", hiddenInUtf7(30000), "names the encoding \"UTF-7\"; a session file is UTF-8"},
        {"utf7", hiddenInUtf7(300), "names the encoding \"UTF-7\""},
        {"utf16", QByteArray("\xFF\xFE<\0s\0/\0>\0", 10), "UTF-16"},
        {"attributes", attributes, "an element has more than 64 attributes"},
        {"elements", "<!DOCTYPE GELK>\n<session>" + QByteArray("<a/>").repeated(2200000) + "</session>",
         "would take about"},
        {"entities", entities, "declares entities or elements of its own"},
        {"references", "<!DOCTYPE GELK>\n<session><file>" + QByteArray("&e;").repeated(100000) + "</file></session>",
         "refers to the entity \"&e;\", which a session file does not have (line 2)"},
        {"references-in-attributes", "<!DOCTYPE GELK>\n<session name=\"&amp;&lt;&#9;&x;\"/>",
         "refers to the entity \"&x;\""},
        {"long-file-name", stackNaming(QByteArray(16777190, 'a')),
         "stack 1, time point 2, names a file of 16777190 bytes, longer than a path can be (4096 bytes) (line 8)"},
        {"long-cjk-file-name", stackNaming(QByteArray("\xE4\xB8\xAD").repeated(6 << 20)),
         "stack 1, time point 2, names a file of 18874368 bytes"},
        {"file-name-one-byte-too-long", stackNaming(QByteArray("\xE4\xB8\xAD").repeated(1365) + "ab"),
         "names a file of 4097 bytes"},
        {"long-palette-file-name",
         "<!DOCTYPE GELK>\n<session><section name=\"Palettes\"><palette saved=\"0\">0 0 0 255</palette>\n"
         "<palette saved=\"1\" depth=\"8\">" + QByteArray(5000, 'p') + "</palette></section></session>",
         "palette 2 names a file of 5000 bytes, longer than a path can be (4096 bytes) (line 3)"},
        {"null-character", inText("&#0;"), "it refers to the character \"&#0;\", which XML does not have (line 2)"},
        {"control-character", inText("&#x1;"), "\"&#x1;\", which XML does not have"},
        {"surrogate-half", inText("&#xD800;"), "\"&#xD800;\", which XML does not have"},
        {"not-a-character", inText("&#65534;"), "\"&#65534;\", which XML does not have"},
        {"beyond-unicode", inText("&#x110000;"), "\"&#x110000;\", which XML does not have"},
        {"beyond-unicode-to-a-slash", inText("&#x11002F;"), "\"&#x11002F;\", which XML does not have"},
        {"beyond-32-bits", inText("&#4294967343;"), "\"&#4294967343;\", which XML does not have"},
        {"reference-in-attribute", "<!DOCTYPE GELK>\n<session name=\"a&#1;\"/>", "\"&#1;\", which XML does not have"},
        {"long-text", "<!DOCTYPE GELK>\n<session><file>" + QByteArray(int(SessionFile::MaxTextLength) + 1, 'a') +
                          "</file></session>",
         "one of its texts holds 16777217 characters, more than a session file gives one"},
        {"utf16le-unmarked", QByteArray("<\0s\0/\0>\0", 8), "UTF-16 (little-endian) without a byte order mark"},
        {"utf16be-unmarked", QByteArray("\0<\0s\0/\0>", 8), "UTF-16 (big-endian) without a byte order mark"},
        {"utf32le-unmarked", QByteArray("<\0\0\0/\0\0\0", 8), "UTF-32 (little-endian) without a byte order mark"},
        {"utf32be", QByteArray("\0\0\xFE\xFF\0\0\0<", 8), "UTF-32 (big-endian); a session file is UTF-8"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString file = dir.filePath(QString::fromLatin1(k.name) + ".glk");
        ASSERT_NO_FATAL_FAILURE(writeFile(file, k.text));
        QString result;
        EXPECT_NO_FATAL_FAILURE(readInChild(file, 0, &result));
        EXPECT_TRUE(result.startsWith("read 0 ")) << qPrintable(result);
        EXPECT_TRUE(result.contains(QLatin1String(k.reason))) << qPrintable(result);
    }
}

// What sessions name as it is named: characters beyond 16 bits, written as
// they are or as numbered references, in texts and attribute values, and
// file names up to the longest path, in bytes of UTF-8.
TEST(SessionFile, CharactersAndFileNamesAreReadAsWritten)
{
    const QString smile = QString::fromUcs4(U"\U0001F600");
    const struct
    {
        const char* name;
        QByteArray file;
        QByteArray attribute;
        QString expected;
    } cases[] = {
        {"hex-reference", "&#x1F600;.tif", "&#x1F600;", smile},
        {"decimal-reference", "&#128512;.tif", "&#128512;", smile},
        {"last-character", "&#x10FFFF;.tif", "&#x10FFFF;", QString::fromUcs4(U"\U0010FFFF")},
        {"written-as-is", "\xF0\x9F\x98\x80.tif", "\xF0\x9F\x98\x80", smile},
        {"sixteen-bit-references", "&#x9;&#xD7FF;&#xE000;&#xFFFD;.tif", "&#65;",
         QString(QChar(0x9)) + QChar(0xD7FF) + QChar(0xE000) + QChar(0xFFFD)},
        {"longest-path", QByteArray("\xE4\xB8\xAD").repeated(1363) + "abc.tif", "", QString()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        SessionFile session;
        ASSERT_TRUE(session.parse("<!DOCTYPE GELK>\n<session><section name=\"Stacks\"><stack><timepoint><file>" +
                                  k.file + "</file></timepoint></stack></section><section name=\"Gelk\">"
                                           "<dialog name=\"" + k.attribute + "\"/></section></session>"))
            << qPrintable(session.errorString());
        const QString file = SessionFile::elements(session.stackSection(), "file").front().text();
        if (k.expected.isEmpty()) {
            EXPECT_EQ(file.toUtf8().size(), SessionFile::MaxPathBytes);
            continue;
        }
        EXPECT_EQ(file, k.expected + ".tif");
        EXPECT_EQ(SessionFile::elements(session.dialogSection(), "dialog").front().attribute("name"),
                  k.attribute == "&#65;" ? QString("A") : k.expected);
    }

    // Such a name as the program writes it and reads it back.
    SessionFile written;
    QDomElement file = written.document().createElement("file");
    file.appendChild(written.document().createTextNode(smile + QString::fromUtf8("/\xE4\xB8\xAD.tif")));
    written.stackSection().appendChild(file);
    SessionFile back;
    ASSERT_TRUE(back.parse(written.document().toString().toUtf8())) << qPrintable(back.errorString());
    EXPECT_EQ(SessionFile::elements(back.stackSection(), "file").front().text(), file.text());
}

// A document the process has no memory for is not begun: the reader throws
// before parsing, and keeps nothing (the parser could not give back what it
// had built when an allocation failed half-way, and the program's other
// threads then failed for lack of memory).
TEST(SessionFile, DocumentWithoutMemoryIsNotBegunAndKeepsNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 1.1 million elements: about 300 MB as a document, from 4.4 MB.
    const QString file = dir.filePath("small-elements.glk");
    ASSERT_NO_FATAL_FAILURE(
        writeFile(file, "<!DOCTYPE GELK>\n<session>" + QByteArray("<a/>").repeated(1100000) + "</session>"));
    QString result;
    ASSERT_NO_FATAL_FAILURE(readInChild(file, 64, &result));
    ASSERT_TRUE(result.startsWith("threw ")) << qPrintable(result);
    EXPECT_LT(result.mid(6).toInt(), 8) << "MiB kept after the failed read";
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
