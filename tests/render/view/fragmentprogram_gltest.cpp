// The fragment programs compiled in a real context and drawn: a sample of
// known value through a known palette (and depth curve) gives the colour
// computed from them.
#include "render/view/fragmentprogram.h"
#include "render/gl/glextensions.h"
#include "render/volume/voxelarray.h"
#include "render/volume/zcurve.h"
#include "tests/render/glcontext.h"
#include "tests/render/view/drawexpect.h"

#include <QGLFramebufferObject>
#include <GL/gl.h>
#include <GL/glext.h>
#include <memory>

using gltest::GLTest;
using gltest::MessageCatcher;
using gltest::ScopedRenderMode;

namespace {

// Fixture for drawing with a fragment program. uniformTexture() makes the sample data, draw()
// renders one quad with whatever program is bound at that moment and returns its centre pixel, so
// a test has to load its program before drawing. The textures made here belong to the calling
// test, which deletes them.
class FragmentProgramTest : public GLTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, and the render mode is put in place only after it.
        GLTest::SetUp();
        mode = std::make_unique<ScopedRenderMode>(2);
    }
    void TearDown() override
    {
        // gtest runs this even when a fatal assertion ended the test early, so the program stage
        // is off for the next test in either case.
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        mode.reset();
    }

    // A texture of 4 x 4 (x 4) texels all holding value.
    GLuint uniformTexture(GLenum target, int value, bool words)
    {
        // 64 samples fill the 3-D texture; a 2-D upload reads only the first 16 of them. Both
        // arrays are built but one is uploaded, so a value above 255 cut down to a byte does no
        // harm as long as words is set.
        const int n = 4 * 4 * 4;
        std::vector<quint16> w(n, quint16(value));
        std::vector<quint8> b(n, quint8(value));
        const void* data = words ? static_cast<const void*>(w.data()) : static_cast<const void*>(b.data());
        const GLenum type = words ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE;
        // Luminance puts the sample in red, green and blue alike, normalised to 0..1: the byte 200
        // reads as 0.784. The 16-bit format is asked for so that deep samples keep their low bits.
        const GLint internal = words ? GL_LUMINANCE16 : GL_LUMINANCE8;
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(target, name);
        // Only level 0 is uploaded. The default minifying filter wants mipmaps, and with it the
        // texture would be incomplete and could not be sampled.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // The vectors hold rows without padding, hence 1; afterwards the value goes back to GL's
        // default of 4 for later uploads.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (target == GL_TEXTURE_3D)
            glTexImage3D(target, 0, internal, 4, 4, 4, 0, GL_LUMINANCE, type, data);
        else
            glTexImage2D(target, 0, internal, 4, 4, 0, GL_LUMINANCE, type, data);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(target, 0);
        return name;
    }

    // Draws one quad over a small off-screen buffer with the bound program
    // and the three units, and reads its centre.
    drawexpect::Rgba draw(GLenum target, GLuint data, GLuint palette, GLuint curve)
    {
        QGLFramebufferObject fbo(16, 16);
        EXPECT_TRUE(fbo.bind());
        glViewport(0, 0, 16, 16);
        // With both matrices at identity the corners at -1 and 1 are clip coordinates, so the quad
        // covers the whole 16 x 16 viewport.
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Without blending or a depth test the colour and alpha the program writes reach the
        // buffer unchanged.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // The units follow the program texts: texture[0] is the data, texture[1] the palette,
        // texture[2] the depth curve. A name of 0 leaves a unit empty, which suits a program that
        // samples nothing.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(target, data);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_1D, palette);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_1D, curve);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        glBegin(GL_QUADS);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            // The same coordinate at all four corners makes every fragment read the same place.
            // 0.5 lies on the border between two of the four texels, which is harmless because
            // they all hold one value. Its z is also where the depth curve is read.
            glMultiTexCoord3f(GL_TEXTURE0, 0.5f, 0.5f, 0.5f);
            glVertex2f(c[0], c[1]);
        }
        glEnd();
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        // The pixel has to be read while the buffer is still bound, since the read takes the
        // current framebuffer. (8, 8) lies well inside the quad.
        const drawexpect::Rgba pixel = drawexpect::readPixel(8, 8);
        fbo.release();
        // Unit 0 comes last and stays active, so later texture calls that name no unit act on it.
        // It is unbound through target, because its texture may be 2-D or 3-D.
        for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1})
        {
            glActiveTexture(unit);
            glBindTexture(GL_TEXTURE_1D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(target, 0);
        return pixel;
    }

    // A pointer, so that the mode can be made after the base set-up and ended in TearDown()
    // instead of living as long as the fixture object.
    std::unique_ptr<ScopedRenderMode> mode;
};

} // namespace

TEST_F(FragmentProgramTest, EntryPointsAreFoundOnThisDriver)
{
    // Made before the program so that whatever its construction prints is caught.
    MessageCatcher messages;
    FragmentProgram program;
    EXPECT_FALSE(messages.contains(QStringLiteral("screwed"))) << qPrintable(messages.lines().join('|'));
}

// Each row is drawn by the GPU and computed again on the CPU: the sample becomes a texture
// coordinate, is stretched, corrected and clamped, and is then looked up in the same palette. The
// two colours have to agree.
TEST_F(FragmentProgramTest, EveryDepthDrawsASampleThroughItsPalette)
{
    struct Case
    {
        int bits;          // nominal depth of the stack
        int real;          // bits of its largest sample
        // When set, the stretch follows real instead of bits.
        bool smart;
        GLenum target;
        int value;         // the sample
        // 65536 / 2^depth for samples held in words: 12 bits give 16, and the 10 real bits of the
        // smart 16-bit row give 64. Bytes already fill their range and take 1.
        double stretch;    // what the program multiplies the texel by
        double curve;      // depth-curve factor (0: no correction)
        int paletteSize;
    };
    // Worked rows: 200 / 255 * 0.5 gives t = 0.392; 200 / 255 * 3 gives 2.35, clamped to 1; 20 /
    // 255 * 7 gives 0.549; 3000 / 65535 * 16 gives 0.732; 700 / 65535 * 64 gives 0.684.
    const Case cases[] = {
        {8, 8, false, GL_TEXTURE_3D, 200, 1, 0, 256},
        {8, 8, false, GL_TEXTURE_2D, 37, 1, 0, 256},
        {8, 8, false, GL_TEXTURE_3D, 200, 1, 0.5, 256},  // corrected to half
        {8, 8, false, GL_TEXTURE_3D, 100, 1, 3.0, 256},  // three times, still inside
        {8, 8, false, GL_TEXTURE_3D, 200, 1, 3.0, 256},  // saturates at the top entry
        {8, 8, false, GL_TEXTURE_3D, 20, 1, 7.0, 256},   // a factor above 4 applied in full
        {8, 8, false, GL_TEXTURE_2D, 200, 1, 0.5, 256},  // 2-D: no correction
        {12, 12, false, GL_TEXTURE_3D, 3000, 16, 0, 4096},
        {12, 12, false, GL_TEXTURE_2D, 1234, 16, 0, 4096},
        {12, 12, false, GL_TEXTURE_3D, 3000, 16, 0.5, 4096},
        {16, 16, false, GL_TEXTURE_3D, 40000, 1, 0, 4096},
        {16, 10, true, GL_TEXTURE_3D, 700, 64, 0, 4096},
        {16, 16, false, GL_TEXTURE_3D, 40000, 1, 1.5, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " value " << c.value << " target " << c.target
                                        << " curve " << c.curve);
        std::unique_ptr<Palette> palette(drawexpect::ramps(c.paletteSize, QStringLiteral("ramps")));
        // draw() binds this texture to unit 1, so without it the comparison would mean nothing. A
        // failed ASSERT ends the whole test, not just the row.
        ASSERT_NE(palette->glObject, 0u);
        // Eight equal entries make the factor the same at whatever depth the quad is sampled. Rows
        // without correction store 1.0, a neutral factor, and their program is compiled without
        // the curve.
        ZCurve curve(QVector<double>(8, c.curve > 0 ? c.curve : 1.0));
        curve.makeTexture();
        const bool corrected = c.curve > 0;

        FragmentProgram program;
        program.setZCorrection(corrected);
        program.setSmartBitDepth(c.smart);
        // programText() is static and works from this description alone, so the two switches set
        // on the program object above are repeated here to keep both in step.
        FragmentProgramSource source;
        source.bitDepth = c.bits;
        source.realBitDepth = c.real;
        source.target = c.target;
        source.zCorrection = corrected;
        source.smartBitDepth = c.smart;
        program.setProgram(FragmentProgram::programText(source));
        ASSERT_TRUE(program.load()) << qPrintable(program.log());
        EXPECT_TRUE(program.log().isEmpty());

        // Words are used above 8 bits, the same limit texel() uses to choose between 65535 and 255
        // as divisor.
        const GLuint data = uniformTexture(c.target, c.value, c.bits > 8);
        const drawexpect::Rgba got = draw(c.target, data, palette->glObject, curve.texture());
        glDeleteTextures(1, &data);

        // The program text applies the curve before the stretch, here it is the other way round.
        // The results agree because a 12-bit sample stretched by 16 reaches at most 4095 * 16 /
        // 65535, just below 1, so the first clamp cuts nothing off.
        double t = std::min(1.0, drawexpect::texel(c.value, c.bits) * c.stretch);
        if (corrected && c.target == GL_TEXTURE_3D)
            t = std::min(1.0, t * c.curve);
        const drawexpect::Rgba want = drawexpect::lookup(*palette, t);
        // 2.5 steps of 255 leave room for the precision of the texture filter and the rounding to
        // 8 bits.
        EXPECT_TRUE(drawexpect::near(got, want, 2.5)) << "got " << qPrintable(drawexpect::show(got)) << " want "
                                                      << qPrintable(drawexpect::show(want)) << " at t " << t;
        // getProgramId() names the program made last, which is this row's as nothing else was
        // loaded since.
        program.deleteProgram(FragmentProgram::getProgramId());
        // Asked in each row, so that a GL error is reported with the row that raised it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// Each caller deletes the program it made, whoever compiled one since: the
// view's thread recompiles while an off-screen frame keeps its own program,
// and the other way round.
TEST_F(FragmentProgramTest, DeletingAProgramDeletesThatOneAndNoOther)
{
    typedef GLboolean (*IsProgramFn)(GLuint);
    // The entry point belongs to an extension and is looked up at run time; the test cannot tell
    // which program is left without it.
    const auto isProgram = glplatform::proc<IsProgramFn>("glIsProgramARB");
    ASSERT_NE(isProgram, nullptr);
    FragmentProgram program;
    VoxelArray stack(8, 8, 4, false);
    stack.setNumberOfChannels(1);
    stack.attributes->bitDepth = 8;
    stack.target = GL_TEXTURE_2D;
    GLuint mine = 0, other = 0;
    ASSERT_TRUE(program.generate(&stack, &mine)) << qPrintable(program.log());
    // The second program is made from the same stack through the other route, setProgram() and
    // load(), so both ways of handing out an id are covered.
    program.setProgram(FragmentProgram::programText(program.sourceFor(&stack)));
    ASSERT_TRUE(program.load(&other)) << qPrintable(program.log());
    ASSERT_NE(mine, 0u);
    ASSERT_NE(other, mine);
    // This sets up the case that matters: the id remembered last is other, so a deletion that
    // ignored its argument would remove other and leave mine.
    EXPECT_EQ(FragmentProgram::getProgramId(), other);

    EXPECT_TRUE(program.deleteProgram(mine));
    EXPECT_FALSE(isProgram(mine));
    EXPECT_TRUE(isProgram(other)) << "the program made last was deleted in place of the one named";
    EXPECT_TRUE(program.deleteProgram(other));
    EXPECT_FALSE(isProgram(other));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(FragmentProgramTest, ACompileErrorIsLoggedWithPositionAndText)
{
    FragmentProgram program;
    // FROB is no instruction of the language, so the driver has to reject the third line.
    const QString broken = QStringLiteral("!!ARBfp1.0\nTEMP t1;\nFROB t1,t1;\nEND\n");
    program.setProgram(broken);
    MessageCatcher messages;
    EXPECT_FALSE(program.load());
    // Copied now because the next load replaces the log.
    const QString log = program.log();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Error number: 0x"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QStringLiteral("\nError at position: "))) << qPrintable(log);
    EXPECT_TRUE(log.contains(broken)) << qPrintable(log);
    EXPECT_TRUE(messages.contains(QStringLiteral("Error number: 0x")));
    // The catcher stays alive over both loads, so this has to be checked before the good text
    // below prints that very message.
    EXPECT_FALSE(messages.contains(QStringLiteral("Yay frag program is happy")));
    // load() has to take the error the driver raised off GL's queue, or a later check would find
    // it.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A good text afterwards compiles and clears the log.
    program.setProgram(FragmentProgram::programText(FragmentProgramSource()));
    // A default-constructed description must therefore give a text that compiles.
    EXPECT_TRUE(program.load());
    EXPECT_TRUE(program.log().isEmpty());
    EXPECT_TRUE(messages.contains(QStringLiteral("Yay frag program is happy")));
    program.deleteProgram(FragmentProgram::getProgramId());
}

TEST_F(FragmentProgramTest, GenerateFollowsTheStackAndFailsForAnUnsupportedDepth)
{
    FragmentProgram program;
    // A null stack is refused with false and must not be dereferenced.
    EXPECT_FALSE(program.generate(nullptr));

    VoxelArray stack(8, 8, 4, false);
    stack.setNumberOfChannels(3);
    stack.attributes->bitDepth = 8;
    stack.target = GL_TEXTURE_3D;
    program.setZCorrection(true);
    // One temporary for each of the 3 channels and one for the depth curve, which is why the text
    // below declares t1 to t4.
    EXPECT_EQ(program.getTempCount(&stack), 4);
    ASSERT_TRUE(program.generate(&stack)) << qPrintable(program.log());
    EXPECT_TRUE(program.program().contains(QStringLiteral("TEMP t1,t2,t3,t4;\n")));
    // Kept because the failing generate() further down changes the remembered id.
    const GLuint first = FragmentProgram::getProgramId();
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(program.deleteProgram(first));
    // 0 names no program, so there is nothing to delete and the answer is false.
    EXPECT_FALSE(program.deleteProgram(0));

    // The same stack that compiled above now fails through its depth alone. The text must come out
    // empty, so that no part of the earlier program remains.
    stack.attributes->bitDepth = 24;
    MessageCatcher messages;
    EXPECT_FALSE(program.generate(&stack));
    EXPECT_TRUE(messages.contains(QStringLiteral("Unsupported bitdepth")));
    EXPECT_TRUE(program.program().isEmpty());
    EXPECT_FALSE(program.log().isEmpty());
    EXPECT_NE(FragmentProgram::getProgramId(), first); // every load takes a new id
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace {

// What the driver says of a text handed to it as it is: whether it compiles
// and where it places the error.
struct Verdict
{
    bool compiles = false;
    // GL also reports -1 when a text has no error.
    int position = -1;
};

// Gives the reference for the padded compile: the text goes straight to the driver, past
// FragmentProgram. It leaves program 0 bound, so a program meant for drawing must be loaded after
// this call.
Verdict compiledAsWritten(const QByteArray& text)
{
    typedef void (*ProgramStringFn)(GLenum, GLenum, GLsizei, const void*);
    typedef void (*BindProgramFn)(GLenum, GLuint);
    typedef void (*GenProgramsFn)(GLsizei, GLuint*);
    typedef void (*DeleteProgramsFn)(GLsizei, const GLuint*);
    const auto programString = glplatform::proc<ProgramStringFn>("glProgramStringARB");
    const auto bindProgram = glplatform::proc<BindProgramFn>("glBindProgramARB");
    const auto genPrograms = glplatform::proc<GenProgramsFn>("glGenProgramsARB");
    const auto deletePrograms = glplatform::proc<DeleteProgramsFn>("glDeleteProgramsARB");
    Verdict v;
    if (!programString || !bindProgram || !genPrograms || !deletePrograms) {
        // ASSERT_* returns without a value and cannot be used in a function that returns one, so
        // the failure is recorded and the default verdict handed back.
        ADD_FAILURE() << "no ARB fragment programs";
        return v;
    }
    // Errors left by earlier calls are drained first, so that the check after programString()
    // speaks of this text only.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint id = 0;
    genPrograms(1, &id);
    bindProgram(GL_FRAGMENT_PROGRAM_ARB, id);
    programString(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.constData());
    v.compiles = glGetError() == GL_NO_ERROR;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &v.position);
    // Emptied again so that a rejected text leaves no error behind for the load() that follows.
    while (glGetError() != GL_NO_ERROR) {
    }
    bindProgram(GL_FRAGMENT_PROGRAM_ARB, 0);
    deletePrograms(1, &id);
    return v;
}

// A program of `temporaries` temporaries (the first named `first`) that
// draws 0.25, 0.5, 0.75, 1.
QByteArray colourProgram(int temporaries, const QByteArray& tail = "END\n")
{
    QByteArray text = "!!ARBfp1.0\nTEMP c";
    // Starts at 1 because c is already the first: 3 temporaries give "TEMP c,t1,t2". The
    // instructions use only c, so the others just take up room.
    for (int k = 1; k < temporaries; ++k)
        text += ",t" + QByteArray::number(k);
    return text + ";\nMOV c,{0.25,0.5,0.75,1};\nMOV result.color,c;\n" + tail;
}

} // namespace

// A text compiles as the driver gets it, padded, exactly when it compiles as
// written, and draws what it says; a text that does not is logged with the
// error where the driver places it in the text as written, inside the text.
TEST_F(FragmentProgramTest, ATextCompilesPaddedWhenItCompilesAsWrittenAndItsErrorIsPlacedInIt)
{
    GLint limit = 0;
    {
        typedef void (*GetProgramivFn)(GLenum, GLenum, GLint*);
        const auto getProgramiv = glplatform::proc<GetProgramivFn>("glGetProgramivARB");
        ASSERT_NE(getProgramiv, nullptr);
        // The number differs between drivers. At the limit, padding that declared a temporary of
        // its own would turn a valid text into one the driver refuses.
        getProgramiv(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEMPORARIES_ARB, &limit);
        ASSERT_GT(limit, 1);
    }
    const struct
    {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"a comment ended by a lone carriage return before END",
         colourProgram(1, "# drawn in one colour\rEND of the note\nEND\n")},
        {"as many temporaries as the driver takes", colourProgram(limit)},
        {"an error after END", colourProgram(1, "END\nnot a statement\n")},
        {"an error after END and after many lines",
         colourProgram(1, "END" + QByteArray(40, '\n') + "x")},
        {"an error after an END that follows a comment naming END",
         colourProgram(1, "# the END\nEND # and after it\n\n\nMOV c,c;\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before load(), because it unbinds the current program and draw() needs the
        // loaded one.
        const Verdict written = compiledAsWritten(c.text);
        FragmentProgram program;
        program.setProgram(QString::fromLatin1(c.text));
        MessageCatcher messages;
        EXPECT_EQ(program.load(), written.compiles) << qPrintable(program.log().left(300));
        if (written.compiles) {
            EXPECT_TRUE(program.log().isEmpty());
            const drawexpect::Rgba got = draw(GL_TEXTURE_2D, 0, 0, 0);
            // The constants times 255: 0.25 gives 63.75, 0.5 gives 127.5 and 0.75 gives 191.25.
            EXPECT_TRUE(drawexpect::near(got, {63.75, 127.5, 191.25, 255}, 1.5)) << qPrintable(drawexpect::show(got));
        } else {
            // A driver may place an error beyond the text, so the expected position is held to the
            // last byte: for 60 bytes and a position of 75 it is 59.
            const int at = std::min(written.position, int(c.text.size()) - 1);
            // The line feeds on both sides make the whole number match; without the last one 12
            // would also be found in 120.
            EXPECT_TRUE(program.log().contains(QString::asprintf("\nError at position: %d\n", at)))
                << "the driver places it at " << written.position << " of " << c.text.size() << " bytes\n"
                << qPrintable(program.log().left(300));
        }
        // Needed after a failed compile too, since each load takes an id.
        program.deleteProgram(FragmentProgram::getProgramId());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}
