// The fragment-program texts for each data depth, target and switch, read
// as text (no GL needed).
#include "render/view/fragmentprogram.h"
#include "tests/render/glcontext.h"

#include <GL/gl.h>

using gltest::MessageCatcher;

namespace {

// Builds the description that programText() reads. A negative real stands for the nominal depth,
// so source(12, ...) without it gets 12 for both depths.
FragmentProgramSource source(int bits, int channels, GLenum target, bool z, bool smart = false, int real = -1)
{
    FragmentProgramSource s;
    s.bitDepth = bits;
    s.realBitDepth = real < 0 ? bits : real;
    s.channels = channels;
    s.target = target;
    s.zCorrection = z;
    s.smartBitDepth = smart;
    return s;
}

// Splits a program into lines for comparison. The text has to end in a line feed, which makes
// split() return an empty last piece: "a\nb\n" gives a, b and an empty string, and that piece is
// dropped. An empty text fails the check but still yields an empty list.
QStringList linesOf(const QString& text)
{
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n'))) << qPrintable(text);
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

// The steps that apply the depth curve: read it at the fragment's z, scale it by 4, multiply the
// sample. Only the last step saturates, so a factor above 1 survives until then: a curve texel of
// 0.5 becomes 2 and turns a sample of 0.3 into 0.6.
const QString depthLines[3] = {QStringLiteral("TEX t2,fragment.texcoord[0].z,texture[2],1D;"),
                               QStringLiteral("MUL t2,t2,4;"), QStringLiteral("MUL_SAT t1,t1,t2;")};

} // namespace

TEST(FragmentProgramText, EightBitProgramsFollowChannelsTargetAndDepthCurve)
{
    struct Case
    {
        // Each channel adds a temporary and so does the depth switch: 3 channels with it declare
        // t1 to t4, 2 without it t1 and t2. The lookup still reads t1 alone.
        int channels;
        GLenum target;
        bool z;
        // The complete program, so an extra, missing or reordered line fails the row.
        QStringList expected;
    };
    const QString head = QStringLiteral("!!ARBfp1.0");
    const QString tex = QStringLiteral("TEX t1,fragment.texcoord[0],texture[0],");
    const QString look = QStringLiteral("TEX result.color,t1,texture[1],1D;");
    const QString end = QStringLiteral("END");
    const Case cases[] = {
        {1, GL_TEXTURE_3D, false, {head, "TEMP t1;", tex + "3D;", look, end}},
        {3, GL_TEXTURE_3D, true,
         {head, "TEMP t1,t2,t3,t4;", tex + "3D;", depthLines[0], depthLines[1], depthLines[2], look, end}},
        // The depth curve is sampled only from 3-D textures; the temporary is still declared.
        {1, GL_TEXTURE_2D, true, {head, "TEMP t1,t2;", tex + "2D;", look, end}},
        {2, GL_TEXTURE_2D, false, {head, "TEMP t1,t2;", tex + "2D;", look, end}},
        {1, GL_TEXTURE_RECTANGLE_NV, false, {head, "TEMP t1;", tex + "RECT;", look, end}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(linesOf(FragmentProgram::programText(source(8, c.channels, c.target, c.z))), c.expected)
            << "channels " << c.channels << " target " << c.target << " z " << c.z;
}

TEST(FragmentProgramText, EightBitUnknownTargetWarnsAndLeavesTheLineUnfinished)
{
    // Must exist before programText() runs, because the warning is printed while the text is
    // built.
    MessageCatcher messages;
    const QStringList lines = linesOf(FragmentProgram::programText(source(8, 1, GL_TEXTURE_1D, false)));
    EXPECT_TRUE(messages.contains(QStringLiteral("Unknown texture type!!!!")));
    // Guards the index below; the texture line is the third, after the header and the declaration.
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[2], QStringLiteral("TEX t1,fragment.texcoord[0],texture[0],"));
}

TEST(FragmentProgramText, StacksBelowEightBitsUseTheEightBitProgram)
{
    // Samples of 1 to 8 bits are all held as bytes.
    for (int bits : {1, 4, 7})
        EXPECT_EQ(FragmentProgram::programText(source(bits, 1, GL_TEXTURE_3D, false)),
                  FragmentProgram::programText(source(8, 1, GL_TEXTURE_3D, false)))
            << bits;
}

// Samples deeper than 8 bits sit in words without filling them, so the text multiplies them up to
// the full range before the palette lookup. Each row fixes the factor, the order of the steps and
// the depth named in the message.
TEST(FragmentProgramText, DeepProgramsStretchBySampleDepth)
{
    struct Case
    {
        int bits, real;
        // smart makes the real depth count. 16 nominal and 10 real bits give a factor of 64 with
        // it and 1 without it.
        bool smart, z;
        GLenum target;
        // 65536 / 2^compiledFor with six decimals: 12 bits give 16, 10 give 64, 9 give 128.
        QString param;
        // False where the factor is 1: the constant is still declared, but the multiplication is
        // left out.
        bool stretch;
        // Not always the nominal depth: 10 bits without smart are compiled as 12 and so get the
        // factor 16.
        int compiledFor;
        // Needs both z and a 3-D target. The last row asks for z on a 2-D texture and gets neither
        // the curve lines nor t2, unlike the 8-bit text, which still declares the temporary.
        bool depthCorrected;
    };
    const Case cases[] = {
        {12, 12, false, false, GL_TEXTURE_3D, "16.000000", true, 12, false},
        {10, 10, false, false, GL_TEXTURE_3D, "16.000000", true, 12, false},
        {16, 10, true, false, GL_TEXTURE_3D, "64.000000", true, 10, false},
        {12, 9, true, false, GL_TEXTURE_2D, "128.000000", true, 9, false},
        {16, 16, false, false, GL_TEXTURE_3D, "1.000000", false, 16, false},
        {16, 10, false, true, GL_TEXTURE_3D, "1.000000", false, 16, true},
        {12, 12, false, true, GL_TEXTURE_2D, "16.000000", true, 12, false},
    };
    for (const Case& c : cases) {
        // A new catcher for each row, so that a message from an earlier row cannot satisfy this
        // one.
        MessageCatcher messages;
        const QStringList lines =
            linesOf(FragmentProgram::programText(source(c.bits, 2, c.target, c.z, c.smart, c.real)));
        // The source is given 2 channels, yet only t1 is declared: in these programs the channel
        // count adds no temporaries.
        QStringList expected = {QStringLiteral("!!ARBfp1.0"),
                                c.depthCorrected ? QStringLiteral("TEMP t1,t2;") : QStringLiteral("TEMP t1;"),
                                QStringLiteral("PARAM c1={%1,%1,%1,%1};").arg(c.param),
                                QStringLiteral("TEX t1,fragment.texcoord[0],texture[0],") +
                                    (c.target == GL_TEXTURE_2D ? "2D;" : "3D;")};
        // The curve is applied to the sample before the stretch, and both come before the palette
        // lookup that uses the result.
        if (c.depthCorrected)
            expected << depthLines[0] << depthLines[1] << depthLines[2];
        if (c.stretch)
            expected << QStringLiteral("MUL_SAT t1,t1,c1;");
        expected << QStringLiteral("TEX result.color,t1,texture[1],1D;") << QStringLiteral("END");
        EXPECT_EQ(lines, expected) << "bits " << c.bits << " real " << c.real << " smart " << c.smart;
        EXPECT_TRUE(messages.contains(QStringLiteral("Compile shader for %1 bit data").arg(c.compiledFor)))
            << qPrintable(messages.lines().join(QLatin1Char(0x7c)));
    }
}

TEST(FragmentProgramText, RectangleTargetOfDeepDataReadsAsThreeD)
{
    const QStringList lines = linesOf(FragmentProgram::programText(source(16, 1, GL_TEXTURE_RECTANGLE_NV, false)));
    EXPECT_TRUE(lines.contains(QStringLiteral("TEX t1,fragment.texcoord[0],texture[0],3D;")));
}

TEST(FragmentProgramText, UnsupportedDepthGivesNoText)
{
    // 0 and 17 lie just outside the 1 to 16 bits that the other tests get a text for.
    for (int bits : {0, 17, 24, -3}) {
        MessageCatcher messages;
        EXPECT_TRUE(FragmentProgram::programText(source(bits, 1, GL_TEXTURE_3D, false)).isEmpty()) << bits;
        EXPECT_TRUE(messages.contains(QStringLiteral("Unsupported bitdepth"))) << bits;
    }
}

// The text the driver is given: no-op moves on one line just before the END
// that closes the program, as the driver's grammar finds it, as many as
// make 8 instructions with END, moving a temporary the text declares onto
// itself (or one of their own when it declares none).
TEST(FragmentProgramText, TheDriverGetsMovesBeforeTheEndItFinds)
{
    // Two instructions, three with END, so the rows that use them expect 5 moves to reach 8.
    const QByteArray draws = "TEX t1,fragment.texcoord[0],texture[0],3D;\nTEX result.color,t1,texture[1],1D;\n";
    const struct
    {
        const char* name;
        QByteArray written;
        // Byte offset of the closing END. The header alone is 10 characters long, so an END right
        // after it stands at 10.
        int padAt;            // -1: given as written
        // 8 less the instructions and END: none written gives 7, six give 1. Seven already make 8
        // with END, so that text is passed on as it is.
        int moves;
        QByteArray temporary; // moved onto itself; empty: one of their own
    } cases[] = {
        {"END right after the header", "!!ARBfp1.0END", 10, 7, ""},
        {"END right after the header, then a line", "!!ARBfp1.0END\n", 10, 7, ""},
        {"a comment ended by a lone carriage return runs on", "!!ARBfp1.0\nTEMP t1;\n" + draws +
         "# done\rEND of the note\nEND\n", 121, 5, "t1"},
        {"a comment naming END", "!!ARBfp1.0\n# END here\nTEMP t1;\n" + draws + "END\n", 109, 5, "t1"},
        {"names holding END", "!!ARBfp1.0\nTEMP ENDx,xEND;\nMOV ENDx,fragment.color;\nMOV result.color,ENDx;\nEND",
         75, 5, "ENDx"},
        {"a number right before END", "!!ARBfp1.0\nMOV result.color,1.0END", 31, 6, ""},
        {"line ends of carriage return and line feed", "!!ARBfp1.0\r\n# c\r\nTEMP t;\r\nMOV result.color,t;\r\nEND\r\n",
         47, 6, "t"},
        {"declarations are no instructions",
         "!!ARBfp1.0\nOPTION ARB_precision_hint_fastest;\nPARAM c={1,1,1,1};\nATTRIB a=fragment.color;\n"
         "OUTPUT o=result.color;\nMUL_SAT o,a,c;\nEND\n", 128, 6, ""},
        {"the first temporary declared", "!!ARBfp1.0\nTEMP a,b;\nTEMP c;\nMOV a,b;\nMOV result.color,c;\nEND\n", 58,
         5, "a"},
        {"six instructions", "!!ARBfp1.0\nTEMP t;\n" + QByteArray("MOV t,t;\n").repeated(5) +
         "MOV result.color,t;\nEND\n", 84, 1, "t"},
        {"seven instructions", "!!ARBfp1.0\nTEMP t;\n" + QByteArray("MOV t,t;\n").repeated(6) +
         "MOV result.color,t;\nEND\n", -1, 0, ""},
    };
    // The body is a lambda so that a failed ASSERT or the early return leaves only the current row
    // and the loop goes on with the next.
    for (const auto& c : cases) [&] {
        SCOPED_TRACE(c.name);
        const FragmentProgram::DriverText d = FragmentProgram::driverText(c.written);
        ASSERT_EQ(d.padAt, c.padAt);
        if (c.padAt < 0) {
            EXPECT_EQ(d.text, c.written);
            EXPECT_EQ(d.padLength, 0);
            return;
        }
        // Checks the table before the result: a miscounted offset shows up here rather than as a
        // fault of driverText().
        ASSERT_EQ(c.written.mid(c.padAt, 3), "END") << "the row's own offset";
        ASSERT_EQ(d.text.size(), c.written.size() + d.padLength);
        // The text on both sides of the padding has to be unchanged, since error positions are
        // mapped back by offset.
        EXPECT_EQ(d.text.left(c.padAt), c.written.left(c.padAt));
        EXPECT_EQ(d.text.mid(c.padAt + d.padLength), c.written.mid(c.padAt));
        const QByteArray pad = d.text.mid(c.padAt, d.padLength);
        // A line break in the padding would shift the number of every line after it.
        EXPECT_FALSE(pad.contains('\n') || pad.contains('\r')) << pad.constData();
        if (c.temporary.isEmpty()) {
            EXPECT_TRUE(pad.startsWith("TEMP gelkDriverPad;")) << pad.constData();
            EXPECT_EQ(pad.count("MOV gelkDriverPad,0;"), c.moves) << pad.constData();
        } else {
            // Reusing a declared temporary adds none, so a text that already declares as many as
            // the driver takes still fits.
            EXPECT_FALSE(pad.contains("TEMP")) << pad.constData();
            EXPECT_EQ(pad, QByteArray("MOV " + c.temporary + "," + c.temporary + ";").repeated(c.moves));
        }
    }();
}

// An error the driver places past the end of the text it was given, as it
// does after END (Mesa counts each line feed twice), is placed inside the
// text as written, whether it was padded or not.
TEST(FragmentProgramText, AnErrorPlacedPastTheEndIsPlacedInsideTheText)
{
    FragmentProgram::DriverText padded;
    // Stands for a text of 40 bytes with 50 more put in at offset 20, so the driver sees 90 and
    // its valid positions end at 89. The text itself stays empty because the written length is
    // passed to writtenPosition().
    padded.padAt = 20;
    padded.padLength = 50;
    // Default-constructed, it stands for a text that was not padded.
    const FragmentProgram::DriverText asWritten;
    const struct
    {
        const FragmentProgram::DriverText* text;
        int driver, written;
    } cases[] = {
        {&padded, 90, 39},      // one past the padded text's end
        {&padded, 400, 39},
        {&asWritten, 40, 39},
        {&asWritten, 152, 39},
    };
    // 39 is the last byte of the 40 written. In the padded text 90 less the 50 added is 40, one
    // too far, and is held to 39 just as the distant 400 is.
    for (const auto& c : cases)
        EXPECT_EQ(c.text->writtenPosition(c.driver, 40), c.written) << c.driver << (c.text == &padded ? " padded" : "");
}
