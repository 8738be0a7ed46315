// The GL form of a palette in a real context: a 1-D RGBA texture in render
// modes 1 and 2, a colour-table display list in mode 0 (this driver has no
// colour tables, so mode 0 runs with its flag injected).
#include <gtest/gtest.h>

#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "tests/render/glcontext.h"
#include "tests/support/messagecapture.h"
#include "tests/support/texture1d.h"

#include <QColor>
#include <QGLWidget>
#include <QMutex>
#include <QStringList>

#include <memory>
#include <vector>

namespace {

using testsupport::MessageCapture;


// Sets the capability flags that choose a render mode, and restores them.
class Mode
{
public:
    explicit Mode(int mode) : scope(renderCapabilities()) { set(mode); }
    void set(int mode)
    {
        scope.value.floatBuffer = mode == 1;
        scope.value.palettedTexture = mode == 0;
        scope.value.fragmentProgram = mode == 1 || mode == 2;
        EXPECT_EQ(renderCapabilities().chooseRenderMode(), mode);
    }

private:
    ScopedRenderCapabilities scope;
};

// The render tests' GL fixture (the shared hidden widget's context current,
// errors cleared), which leaves no GL error behind either.
class PaletteGL : public gltest::GLTest
{
protected:
    void TearDown() override { EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)); }

    static std::vector<unsigned char> texels(GLuint texture) { return testsupport::texels1D(texture); }
    static std::vector<unsigned char> expected(const Palette& p)
    {
        std::vector<unsigned char> out(size_t(p.size()) * 4);
        p.quantise(out.data());
        return out;
    }
};

struct ColorTableCall
{
    int calls = 0;
    GLenum target = 0, internalFormat = 0, format = 0, type = 0;
    GLsizei width = 0;
    std::vector<unsigned char> table;
};
ColorTableCall lastCall;

void recordColorTable(GLenum target, GLenum internalFormat, GLsizei width, GLenum format,
                      GLenum type, const void* table)
{
    ++lastCall.calls;
    lastCall.target = target;
    lastCall.internalFormat = internalFormat;
    lastCall.width = width;
    lastCall.format = format;
    lastCall.type = type;
    const auto* bytes = static_cast<const unsigned char*>(table);
    lastCall.table.assign(bytes, bytes + size_t(width) * 4);
}

} // namespace

TEST_F(PaletteGL, FragmentModesKeepTheTableInA1DTextureUpdatedInPlace)
{
    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        Mode m(mode);
        auto p = std::make_unique<Palette>(QStringLiteral("grey"), 8);
        const GLuint name = p->glObject;
        ASSERT_NE(name, 0u);
        EXPECT_TRUE(glIsTexture(name));
        EXPECT_EQ(texels(name), expected(*p));
        EXPECT_EQ(texels(name)[4 * 77 + 3], 77); // alpha rises with the value

        // Edits outside 0..255 upload clamped, into the same texture.
        p->red[0] = 300;
        p->green[1] = -5;
        p->blue[2] = 99.9;
        p->uploadPalette();
        EXPECT_EQ(p->glObject, name);
        const std::vector<unsigned char> after = texels(name);
        EXPECT_EQ(after[0], 255);
        EXPECT_EQ(after[4 * 1 + 1], 0);
        EXPECT_EQ(after[4 * 2 + 2], 99);
        EXPECT_EQ(after, expected(*p));

        GLint bound = -1;
        glGetIntegerv(GL_TEXTURE_BINDING_1D, &bound);
        EXPECT_EQ(bound, 0);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_1D));
        GLint filter = 0, wrap = 0;
        glBindTexture(GL_TEXTURE_1D, name);
        glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, &filter);
        glGetTexParameteriv(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, &wrap);
        glBindTexture(GL_TEXTURE_1D, 0);
        EXPECT_EQ(filter, GL_LINEAR);
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

        p.reset();
        EXPECT_FALSE(glIsTexture(name));
    }
}

TEST_F(PaletteGL, TwelveBitTablesAndCopiesHaveTheirOwnTextures)
{
    Mode m(2);
    Palette deep(QColor(0, 255, 0), 12);
    ASSERT_NE(deep.glObject, 0u);
    const std::vector<unsigned char> table = texels(deep.glObject);
    ASSERT_EQ(table.size(), 4096u * 4);
    EXPECT_EQ(table, expected(deep));

    Palette copy(deep);
    ASSERT_NE(copy.glObject, 0u);
    EXPECT_NE(copy.glObject, deep.glObject);
    EXPECT_EQ(texels(copy.glObject), table);
}

TEST_F(PaletteGL, ModeZeroCompilesAColourTableListOrWarns)
{
    Mode m(0);
    MessageCapture messages;
    auto p = std::make_unique<Palette>(QStringLiteral("grey"), 8);
    EXPECT_TRUE(messages.contains(QStringLiteral("No ColorTableEXT")));
    const GLuint first = p->glObject;
    ASSERT_NE(first, 0u);
    EXPECT_TRUE(glIsList(first));
    glCallList(first); // an empty list: loads nothing, harmless

    // Every upload makes a new list and frees the old one.
    const GLuint keep = glGenLists(1); // occupies a name so the next is new
    p->uploadPalette();
    EXPECT_TRUE(glIsList(p->glObject));
    if (p->glObject != first) {
        EXPECT_FALSE(glIsList(first));
    }
    const GLuint last = p->glObject;
    p.reset();
    EXPECT_FALSE(glIsList(last));
    EXPECT_TRUE(glIsList(keep)); // only the palette's own list went
    glDeleteLists(keep, 1);
}

TEST_F(PaletteGL, ColourTableTakesTheFirst256EntriesOfALargerPalette)
{
    Mode m(0);
    lastCall = ColorTableCall();
    Palette::setColorTableFunction(&recordColorTable);
    MessageCapture messages;
    {
        Palette deep(QStringLiteral("deep"), 12);
        deep.red[3] = 400;
        deep.uploadPalette();
        EXPECT_EQ(lastCall.calls, 2);
        EXPECT_EQ(lastCall.target, GLenum(0x81FB)); // the shared texture palette
        EXPECT_EQ(lastCall.internalFormat, GLenum(GL_RGBA));
        EXPECT_EQ(lastCall.width, 256);
        EXPECT_EQ(lastCall.format, GLenum(GL_RGBA));
        EXPECT_EQ(lastCall.type, GLenum(GL_UNSIGNED_BYTE));
        std::vector<unsigned char> first256 = expected(deep);
        first256.resize(256 * 4);
        EXPECT_EQ(lastCall.table, first256);
        EXPECT_EQ(lastCall.table[4 * 3], 255);
        EXPECT_EQ(lastCall.table[4 * 255], 255 / 16);
        EXPECT_TRUE(glIsList(deep.glObject));
    }
    Palette::setColorTableFunction(nullptr);
    EXPECT_FALSE(messages.contains(QStringLiteral("No ColorTableEXT")));
}

// The kind of GL object is remembered: a palette made as a texture and
// uploaded or freed after the mode changed deletes a texture, not a list of
// the same number.
TEST_F(PaletteGL, FreesTheKindOfObjectItMade)
{
    Mode m(2);
    auto p = std::make_unique<Palette>(QStringLiteral("p"), 8);
    const GLuint texture = p->glObject;
    ASSERT_TRUE(glIsTexture(texture));
    m.set(0);
    {
        MessageCapture quiet;
        p->uploadPalette();
    }
    EXPECT_FALSE(glIsTexture(texture));
    const GLuint list = p->glObject;
    EXPECT_TRUE(glIsList(list));
    m.set(2);
    p->uploadPalette();
    EXPECT_FALSE(glIsList(list));
    EXPECT_TRUE(glIsTexture(p->glObject));
    const GLuint second = p->glObject;
    m.set(0);
    p.reset();
    EXPECT_FALSE(glIsTexture(second));
}

TEST_F(PaletteGL, UnsupportedCardsAndMissingContextsUploadNothing)
{
    {
        Mode m(3);
        Palette p(QStringLiteral("p"), 8);
        EXPECT_EQ(p.glObject, 0u);
    }
    Mode m(2);
    widget->doneCurrent();
    MessageCapture messages;
    {
        Palette p(QStringLiteral("p"), 8);
        EXPECT_EQ(p.glObject, 0u);
    }
    EXPECT_TRUE(messages.contains(QStringLiteral("no current GL context")));
    widget->makeCurrent();
}

TEST_F(PaletteGL, GLErrorsAreReportedAsPaletteCreationErrors)
{
    Mode m(2);
    Palette p(QStringLiteral("p"), 8);
    MessageCapture messages;
    glEnable(0x7FFF); // leaves GL_INVALID_ENUM pending
    p.uploadPalette();
    EXPECT_TRUE(messages.contains(QStringLiteral("Palette creation error\nGL Error number: 0x500")))
        << qPrintable(messages.lines().join(QLatin1Char('|')));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
