// Every fragment program the view compiles, drawn with the GL driver's own
// blocks placed against an inaccessible page: a driver read past the end of
// a program's instructions faults at the first frame instead of reading the
// heap beyond them now and then. The frames show the palette colour of the
// samples, as without the guard.
#include "tests/render/view/viewtestsupport.h"
#include "render/gl/glextensions.h"
#include "render/view/fragmentprogram.h"
#include "render/view/nvidiathread.h"
#include "render/volume/zcurve.h"
#include "tests/render/view/drawexpect.h"
#include "tests/support/driverguard.h"

#include <GL/glext.h>

using namespace viewtest;
using drawexpect::Rgba;

namespace {

class ProgramContext : public TestContext
{
public:
    std::unique_ptr<FragmentProgram> program;

    ~ProgramContext() override
    {
        for (Palette* p : palettes())
            delete p;
    }
    FragmentProgram* fragmentProgram() override { return program.get(); }
};

// A stack of X x Y x Z voxels, each channel's samples all `value`.
ImageFile* uniformStack(int X, int Y, int Z, int channels, int bits, int value)
{
    const size_t n = size_t(X) * Y * Z * channels;
    unsigned char* buffer;
    if (bits <= 8) {
        buffer = new unsigned char[n];
        std::fill(buffer, buffer + n, quint8(value));
    } else {
        auto* words = new quint16[n];
        std::fill(words, words + n, quint16(value));
        buffer = reinterpret_cast<unsigned char*>(words);
    }
    auto* file = new ImageFile(buffer, X, Y, Z, channels, bits);
    file->generateStatistics();
    return file;
}

// One program variant: the stack it is written for and the switches.
struct Variant
{
    const char* name;
    int bits;
    bool smart;      // stretched by the bits of its largest sample
    int channels;
    GLenum target;
    double curve;    // depth-curve factor; 0: no correction
    const char* editor; // the shader editor's text instead of the generated one
    int value;       // every sample
    double stretch;  // what the program multiplies the texel by
};

// The editor's text for an 8-bit 3-D stack: the generated one in other
// words, with a comment naming END before the program's own.
const char editorText[] = "!!ARBfp1.0\n"
                          "# typed in the editor; END of the comment\n"
                          "TEMP sample;\n"
                          "TEX sample,fragment.texcoord[0],texture[0],3D;\n"
                          "TEX result.color,sample,texture[1],1D;\n"
                          "END\n";
// The same with a note whose lone carriage return does not end it.
const char loneReturnText[] = "!!ARBfp1.0\n"
                              "TEMP sample;\n"
                              "TEX sample,fragment.texcoord[0],texture[0],3D;\n"
                              "TEX result.color,sample,texture[1],1D;\n"
                              "# typed in the editor\rEND of the note\n"
                              "END\n";
// Stands for the editor's text declaring as many temporaries as the driver
// takes, made when the driver is there.
const char atTemporariesLimit[] = "";

// The instructions of each program, END included, in the comments.
const Variant variants[] = {
    {"Bytes3D", 8, false, 1, GL_TEXTURE_3D, 0, nullptr, 150, 1}, // 3
    {"Bytes2D", 8, false, 1, GL_TEXTURE_2D, 0, nullptr, 90, 1},  // 3
    {"BytesThreeChannels3D", 8, false, 3, GL_TEXTURE_3D, 0, nullptr, 200, 1},
    {"BytesDepthCorrected3D", 8, false, 1, GL_TEXTURE_3D, 0.5, nullptr, 220, 1}, // 6
    {"BytesCorrectionAskedIn2D", 8, false, 2, GL_TEXTURE_2D, 0.5, nullptr, 60, 1}, // none in 2-D: 3
    {"TwelveBits3D", 12, false, 1, GL_TEXTURE_3D, 0, nullptr, 2000, 16}, // 4
    {"TwelveBitsTwoChannels2D", 12, false, 2, GL_TEXTURE_2D, 0, nullptr, 1000, 16},
    {"TwelveBitsDepthCorrected3D", 12, false, 1, GL_TEXTURE_3D, 1.5, nullptr, 1500, 16}, // 7
    {"SixteenBits3D", 16, false, 1, GL_TEXTURE_3D, 0, nullptr, 30000, 1}, // 3
    {"SixteenBitsThreeChannels2D", 16, false, 3, GL_TEXTURE_2D, 0, nullptr, 50000, 1},
    {"SixteenBitsDepthCorrected3D", 16, false, 1, GL_TEXTURE_3D, 0.5, nullptr, 40000, 1}, // 6
    {"SmartTenBits3D", 16, true, 1, GL_TEXTURE_3D, 0, nullptr, 600, 64},                 // 4
    {"SmartNineBitsDepthCorrected3D", 16, true, 2, GL_TEXTURE_3D, 1.5, nullptr, 300, 128}, // 7
    {"EditorsText", 8, false, 1, GL_TEXTURE_3D, 0, editorText, 180, 1},                 // 3
    {"EditorsTextWithALoneReturnInANote", 8, false, 1, GL_TEXTURE_3D, 0, loneReturnText, 180, 1}, // 3
    {"EditorsTextAtTheDriversTemporariesLimit", 8, false, 1, GL_TEXTURE_3D, 0, atTemporariesLimit, 120, 1}, // 3
};

class GuardedProgramTest : public ViewFixture<ProgramContext>, public testing::WithParamInterface<Variant>
{
protected:
    void SetUp() override
    {
        GLTest::SetUp(); // the driver is loaded from here on
        guard = std::make_unique<testsupport::GuardDriverBlocks>();
        ASSERT_TRUE(guard->active()) << "no DRI driver library in the process";
        ctx = std::make_unique<ProgramContext>();
        {
            ScopedRenderCapabilities caps(capabilitiesFor(2));
            ctx->program = std::make_unique<FragmentProgram>();
        }
        installViewContext(ctx.get());
    }

    void TearDown() override
    {
        window.reset();
        gltest::sharedWidget()->makeCurrent();
        installViewContext(nullptr);
        ctx.reset();
        guard.reset();
    }

    std::unique_ptr<testsupport::GuardDriverBlocks> guard;
};

// The editor's text of a variant.
QByteArray editorTextOf(const Variant& c)
{
    if (c.editor != atTemporariesLimit)
        return c.editor;
    typedef void (*GetProgramivFn)(GLenum, GLenum, GLint*);
    const auto getProgramiv = glplatform::proc<GetProgramivFn>("glGetProgramivARB");
    GLint limit = 0;
    if (getProgramiv)
        getProgramiv(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_TEMPORARIES_ARB, &limit);
    EXPECT_GT(limit, 1);
    QByteArray text = "!!ARBfp1.0\nTEMP sample";
    for (int k = 1; k < limit; ++k)
        text += ",t" + QByteArray::number(k);
    return text + ";\nTEX sample,fragment.texcoord[0],texture[0],3D;\nTEX result.color,sample,texture[1],1D;\nEND\n";
}

} // namespace

TEST_P(GuardedProgramTest, DrawsItsFramesWhileTheDriversBlocksAreGuarded)
{
    const Variant& c = GetParam();
    makeView();
    const int Z = 4;
    VoxelArray* stack = uploadStack({uniformStack(32, 16, Z, c.channels, c.bits, c.value)}, c.target);
    ASSERT_NE(stack, nullptr);
    ctx->arrays.push_back(stack);
    ctx->index = 0;

    // One opaque palette for every channel: the front slice decides.
    Palette* palette;
    {
        gltest::sharedWidget()->makeCurrent();
        ScopedRenderCapabilities caps(capabilitiesFor(2));
        palette = drawexpect::ramps(c.bits == 8 ? 256 : 4096, QStringLiteral("ramps"));
        QMutexLocker lock(ctx->listMutex());
        ctx->palettes().push_back(palette);
    }
    for (int k = 0; k < c.channels; ++k) {
        stack->channels[size_t(k)].palette = 0;
        if (c.curve > 0) {
            gltest::sharedWidget()->makeCurrent();
            stack->channels[size_t(k)].zCurve = ZCurve(QVector<double>(Z, c.curve));
            stack->channels[size_t(k)].zCurve.makeTexture();
        }
    }
    ctx->program->setZCorrection(c.curve > 0);
    ctx->program->setSmartBitDepth(c.smart);
    view->renderThread->programDirty = true;
    const QString text = c.editor ? QString::fromLatin1(editorTextOf(c)) : QString();
    if (c.editor) {
        // As the editor asks: its text compiled after the stack's own.
        grab();
        ctx->program->setProgram(text);
        view->renderThread->programChanged = true;
    }

    double t = drawexpect::texel(c.value, c.bits) * c.stretch;
    if (c.curve > 0 && c.target == GL_TEXTURE_3D)
        t *= c.curve;
    const Rgba want = drawexpect::lookup(*palette, std::min(t, 1.0));
    for (int frame = 0; frame < 3; ++frame) {
        const QImage image = grab();
        const QRgb p = image.pixel(128, 128);
        const Rgba got = {double(qRed(p)), double(qGreen(p)), double(qBlue(p)), 255.0};
        EXPECT_TRUE(drawexpect::near(got, want, 4.0, false))
            << "frame " << frame << ": got " << qPrintable(drawexpect::show(got)) << " want "
            << qPrintable(drawexpect::show(want));
    }
    if (c.editor) {
        // The text compiled, and the editor shows it as typed.
        EXPECT_TRUE(ctx->program->log().isEmpty()) << qPrintable(ctx->program->log().left(300));
        EXPECT_EQ(ctx->program->program(), text);
    }
    EXPECT_GT(guard->guarded(), 0) << "the driver made no block the guard placed";
}

INSTANTIATE_TEST_SUITE_P(EveryProgram, GuardedProgramTest, testing::ValuesIn(variants),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });
