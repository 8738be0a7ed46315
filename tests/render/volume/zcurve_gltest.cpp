// Depth-correction curves: presets, the factor texture as the driver holds
// it, copies, session text and .mzp files.
#include "tests/render/glcontext.h"
#include "render/volume/zcurve.h"
#include "render/volume/zcurvefilecontents.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <GL/gl.h>
#include <cmath>

using gltest::GLTest;
using gltest::MessageCatcher;

namespace {

// Needs a current GL context. The width is read first because glGetTexImage writes the whole level
// into the buffer with no size check. A texture without an image reports width 0 and yields an
// empty vector. Binding 0 afterwards keeps later GL calls from acting on this texture by accident.
std::vector<float> textureTexels(GLuint name)
{
    glBindTexture(GL_TEXTURE_1D, name);
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_1D, 0, GL_TEXTURE_WIDTH, &width);
    std::vector<float> texels(size_t(std::max(width, 0)));
    glGetTexImage(GL_TEXTURE_1D, 0, GL_LUMINANCE, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_1D, 0);
    return texels;
}

QVector<double> values(std::initializer_list<double> list) { return QVector<double>(list); }

} // namespace

TEST(ZCurve, PresetsFollowTheirRamps)
{
    // The ramp is 1 at the start plane and climbs by max / (planes - 1) per plane. Here that is 4
    // / 4 = 1, so the last plane would reach 5 and is capped at 4. In the next call the step is 8
    // / 4 = 2, and plane 0 gets 1 - 2 * 2 = -3.
    ZCurve linear(5);
    linear.makeLinear(0, 4);
    EXPECT_EQ(linear.curve, values({1, 2, 3, 4, 4}));
    linear.makeLinear(2, 8); // planes before the start get factors below 1
    EXPECT_EQ(linear.curve, values({-3, -1, 1, 3, 5}));

    ZCurve power(5);
    // Unlike the linear preset, planes before the start stay at 1. With these arguments the step
    // after plane 2 is 3 / 4, giving 1.75 and then 2.5.
    power.makePower(1, 1, 2, 3);
    EXPECT_EQ(power.curve, values({1, 1, 1, 1.75, 2.5}));
    power.makePower(10, 1, 0, 3);
    EXPECT_EQ(power.curve.back(), 3.0); // capped at max

    // One plane has no depth: both presets leave it unchanged, not NaN.
    ZCurve single(1);
    single.makeLinear(0, 4);
    EXPECT_EQ(single.curve, values({1}));
    single.makePower(1, 2, 0, 4);
    EXPECT_EQ(single.curve, values({1}));

    power.reset();
    EXPECT_EQ(power.curve, values({1, 1, 1, 1, 1}));
}

TEST(ZCurve, TexelsCentreTheFactorsAndStoreAQuarter)
{
    // Factors above 4 (the "Scale" box goes to 10) keep their value.
    const std::vector<float> t = zCurveTexels(values({1, 2, 3, 4, 7}));
    // Five factors are padded to the next power of two, 8. Of the three spare texels one goes in
    // front and two behind, each repeating the nearest end factor. Every texel is a quarter of its
    // factor, so 7 becomes 1.75. Four factors, as below, already fit and get no padding.
    const std::vector<float> want = {0.25f, 0.25f, 0.5f, 0.75f, 1.0f, 1.75f, 1.75f, 1.75f};
    EXPECT_EQ(t, want);
    EXPECT_EQ(zCurveTexels(values({2, 2, 2, 2})).size(), 4u);
    EXPECT_TRUE(zCurveTexels({}).empty());
}

TEST_F(GLTest, TextureHoldsTheTexelsAndFollowsEdits)
{
    ZCurve curve(values({1, 2, 3, 4, 6}));
    // Constructing a curve makes no texture; the name stays 0 until makeTexture runs.
    EXPECT_EQ(curve.texture(), 0u);
    curve.makeTexture();
    ASSERT_NE(curve.texture(), 0u);
    // Stored as floats: factors keep their resolution, and 6 stays 6.
    const std::vector<float> held = textureTexels(curve.texture());
    const std::vector<float> want = zCurveTexels(curve.curve);
    ASSERT_EQ(held.size(), want.size());
    // The tolerance is one 16-bit step. Storage in 8 bits would fail it: 0.25 would come back as
    // 64 / 255, about 0.251. A format clamped to 1 would turn 6 / 4 = 1.5 into 1.
    for (size_t i = 0; i < held.size(); ++i)
        EXPECT_NEAR(held[i], want[i], 1.0 / 65535);
    const GLuint name = curve.texture();
    curve.factor(0) = 0.4;
    curve.makeTexture();
    EXPECT_EQ(curve.texture(), name);
    // Texel 0 is the front padding, so it shows that the edit also reaches the repeated end: 0.4 /
    // 4 = 0.1.
    EXPECT_NEAR(textureTexels(name)[0], 0.1f, 1.0 / 65535);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_1D));

    // Assigning a curve of another size gives a texture of the new width.
    ZCurve longer(values({1, 1, 1, 1, 1, 1, 1, 1, 1}));
    // The target already has a texture, so assignment must refresh it without a makeTexture call,
    // even though the source has none. Nine factors need 16 texels; the resize below shrinks that
    // to 4.
    curve = longer;
    EXPECT_EQ(textureTexels(curve.texture()).size(), 16u);

    curve.resize(3);
    EXPECT_EQ(curve.curve, values({1, 1, 1}));
    EXPECT_EQ(textureTexels(curve.texture()).size(), 4u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTest, CopyOwnsItsTextureAfterTheSourceIsGone)
{
    auto* source = new ZCurve(values({4, 4}));
    source->makeTexture();
    const GLuint sourceName = source->texture();
    ZCurve copy(*source);
    // The copy exists before the source is deleted, so its name cannot be a recycled one. Sharing
    // a name would leave the copy with a dead texture once the source's destructor frees it.
    EXPECT_NE(copy.texture(), sourceName);
    copy.factor(0) = 8;
    EXPECT_EQ(source->curve[0], 4); // factors are deep copies
    delete source;
    EXPECT_FALSE(glIsTexture(sourceName));
    EXPECT_TRUE(glIsTexture(copy.texture()));
    // Texel 1 belongs to the factor that was not edited: 4 / 4 = 1.
    EXPECT_FLOAT_EQ(textureTexels(copy.texture())[1], 1.0f);

    // Moving hands the texture over.
    ZCurve moved(std::move(copy));
    // The moved-from curve must give up the name, or its destructor would delete the texture now
    // owned by the new curve.
    EXPECT_EQ(copy.texture(), 0u);
    EXPECT_TRUE(glIsTexture(moved.texture()));
    std::vector<ZCurve> grown;
    grown.push_back(std::move(moved));
    const GLuint kept = grown[0].texture();
    // Growth makes the vector relocate its elements. It moves them only if the move constructor is
    // noexcept; otherwise it copies, and the texture name would change.
    for (int i = 0; i < 8; ++i)
        grown.emplace_back();
    EXPECT_EQ(grown[0].texture(), kept);

    // Curves without factors copy without touching GL.
    ZCurve empty;
    ZCurve emptyCopy(empty);
    EXPECT_EQ(emptyCopy.texture(), 0u);
}

TEST(ZCurve, SessionTextRoundTrips)
{
    QDomDocument document;
    const ZCurve curve(values({1, 1.5, 2.25}));
    const QDomElement element = curve.toElement(document);
    EXPECT_EQ(element.tagName(), QString("ZCurve"));
    EXPECT_EQ(element.attribute("saved"), QString("0"));
    EXPECT_EQ(element.text(), QString("1\n1.5\n2.25\n"));

    // Three numbers for five planes: the rest stay 1; junk reads as 0;
    // numbers beyond the planes are ignored.
    const ZCurve partial(5, document.createTextNode("2\n\n3.5\nabc\n"));
    EXPECT_EQ(partial.curve, values({2, 3.5, 0, 1, 1}));
    const ZCurve clipped(2, document.createTextNode("7\n8\n9\n"));
    EXPECT_EQ(clipped.curve, values({7, 8}));

    QString text;
    QTextStream out(&text);
    // QTextStream writes six significant digits by default, so text output rounds finer factors.
    out << ZCurve(values({1, 0.123456789}));
    out.flush();
    EXPECT_EQ(text, QString("Planes: 2\n1\n0.123457\n"));
}

TEST(ZCurveFile, WritesAndReadsChannelBlocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("curves.mzp");
    const ZCurve a(values({1, 2, 3})), b(values({4, 5, 6}));
    // The first flag writes one curve for all channels, the second permits overwriting. An empty
    // return string means success.
    ASSERT_EQ(writeZCurveFile(path, {&a, &b}, false, false), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString(file.readAll()), QString("Channel: 0\nPlanes: 3\n1\n2\n3\nChannel: 1\nPlanes: 3\n4\n5\n6\n"));
    // readAll left the position at the end, so the reader would find nothing without this.
    file.seek(0);
    const ZCurveFileContents read = readZCurveFile(file, path, 3, 2);
    EXPECT_TRUE(read.error.isEmpty());
    ASSERT_EQ(read.blocks.size(), 2u);
    EXPECT_EQ(read.blocks[1].channel, 1);
    EXPECT_EQ(read.blocks[1].factors, values({4, 5, 6}));
    EXPECT_FALSE(read.lastWasAll);
    file.close();

    // An existing file is kept unless overwriting is asked for.
    EXPECT_FALSE(writeZCurveFile(path, {&a}, true, false).isEmpty());
    ASSERT_EQ(writeZCurveFile(path, {&a}, true, true), QString());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const ZCurveFileContents all = readZCurveFile(file, path, 3, 1);
    ASSERT_EQ(all.blocks.size(), 1u);
    EXPECT_TRUE(all.blocks[0].allChannels);
    EXPECT_TRUE(all.lastWasAll);
}

TEST(ZCurveFile, ReportsAFileThatCannotBeWritten)
{
    QTemporaryDir dir;
    const ZCurve a(values({1}));
    const QString message = writeZCurveFile(dir.filePath("missing/folder/c.mzp"), {&a}, true, true);
    EXPECT_TRUE(message.startsWith("Could not write ")) << qPrintable(message);
}

TEST(ZCurveFile, RefusesBlocksThatDoNotFitTheStack)
{
    // blocks counts the curves still returned alongside an error; error is a fragment of the
    // expected message, empty when none is expected.
    struct Row { const char* text; int planes, channels; size_t blocks; const char* error; };
    // A block that fits is kept when a later one is refused, as in the second row. Text outside a
    // recognised header is skipped silently, but once a block has begun, each line must be a
    // finite factor. Line numbers count from 1, headers included. The oversized plane count is
    // reported as written instead of overflowing.
    const Row rows[] = {
        {"Channel: 0\nPlanes: 4\n1\n1\n1\n1\n", 5, 1, 0,
         "c.mzp is for a stack with 4.  This stack has 5 slices."},
        {"Channel: 0\nPlanes: 2\n1\n2\nChannel: 3\nPlanes: 2\n1\n1\n", 2, 2, 1,
         "c.mzp holds a curve for channel 3, but this stack has 2 channels."},
        {"Channel: -1\nPlanes: 2\n1\n1\n", 2, 2, 0, ""}, // not a channel header at all
        {"Channel: green\nPlanes: 2\n1\n1\n", 2, 1, 0, "but this stack has 1 channel."},
        {"Planes: 2\njunk\nChannel: All\nPlanes: 2\n3\n4\n", 2, 1, 1, ""},
        {"Channel: All\nPlanes: 2\n3\nx\n", 2, 1, 0, "c.mzp: line 4 is not a factor: x"},
        {"Channel: All\nPlanes: 2\n3\nnan\n", 2, 1, 0, "line 4 is not a factor"},
        {"Channel: 0\nPlanes: 3\n1\n2\n", 3, 1, 0, "c.mzp ends after 2 of the 3 factors of channel 0."},
        {"Channel: 0\nPlanes: 2\n1\nChannel: 1\nPlanes: 2\n1\n1\n", 2, 2, 0, "line 4 is not a factor: Channel: 1"},
        {"Channel: 0\nPlanes: 99999999999999999999\n", 2, 1, 0, "is for a stack with 99999999999999999999."},
    };
    for (const Row& r : rows) {
        QByteArray bytes(r.text);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        const ZCurveFileContents c = readZCurveFile(buffer, "/some/folder/c.mzp", r.planes, r.channels);
        EXPECT_EQ(c.blocks.size(), r.blocks) << r.text;
        // An empty fragment is contained in every string, so the no-error rows need their own
        // check.
        if (*r.error)
            EXPECT_TRUE(c.error.contains(r.error)) << qPrintable(c.error);
        else
            EXPECT_TRUE(c.error.isEmpty()) << qPrintable(c.error);
    }
    // Leading blanks and factors with blanks around them are read.
    QByteArray bytes("  Channel: All\n   Planes: 2\n 3 \n0.5\n");
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(readZCurveFile(buffer, "c.mzp", 2, 1).blocks.at(0).factors, values({3, 0.5}));
}
