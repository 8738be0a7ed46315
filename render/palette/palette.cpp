/*
 * Holds a colour table as seven parallel channels of doubles, RGBA and a matching HSV view, and
 * keeps a GL copy of it for drawing. Constructors set defaults, size the channels, fill them and
 * upload; an upload turns the RGBA channels into bytes and stores them as a display list or a
 * one-dimensional texture, depending on the render mode. The kind of GL object is tracked beside
 * its name, since freeing depends on it. Uploading and freeing both need a current context.
 * Session output and conversions between RGB, HSV and wavelength complete it.
 */
#include "render/palette/palette.h"
#include "imagefile/sessionpaths.h"

#include "render/rendercaps.h"
#include "render/gl/driverfence.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"
#include "render/gl/lookuptexture.h"
#include "render/gl/textureupload.h"

#include <QColor>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QOpenGLContext>

#include <algorithm>
#include <cmath>
#include <iostream>

#ifndef GL_SHARED_TEXTURE_PALETTE_EXT
#define GL_SHARED_TEXTURE_PALETTE_EXT 0x81FB
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

// Atomic, so that palettes constructed in different threads get different numbers; the first is
// untitled0.
std::atomic<int> Palette::untitledCount{0};

namespace {

// Used by every palette in place of the driver's entry point; null means that the driver is asked.
Palette::ColorTableFunction colorTableOverride = nullptr;

// A table value as a byte: truncated, negative (and NaN) to 0, above 255 to
// 255. Written without branches so that the table loop vectorises.
inline unsigned char toByte(double v)
{
    // The argument order matters: std::max returns its first argument when the comparison fails,
    // as it does with NaN, so max(v, 0.0) would let NaN through. Examples: 12.9 gives 12, -3 gives
    // 0 and 300 gives 255.
    const double clamped = std::min(255.0, std::max(0.0, v)); // max(0, NaN) is 0
    return static_cast<unsigned char>(static_cast<int>(clamped));
}

// floor(v) clamped to 0..255, as sessions and the text writers store a value.
inline int toStoredInt(double v)
{
    // Written as a negation so that NaN, for which every comparison is false, also gives 0.
    if (!(v > 0.0))
        return 0;
    // Tested before the conversion, because converting a double too large for an int is undefined.
    if (v >= 255.0)
        return 255;
    return static_cast<int>(std::floor(v));
}

// Finds the smallest depth whose table holds count entries: 300 needs 9 bits, as 256 is too few
// and 512 is enough. An empty list or a small count is raised to MinDepth, a huge one is cut to
// MaxDepth.
int depthForCount(size_t count)
{
    int bits = 0;
    // The bound of 63 keeps the shift within a 64-bit size_t however large count is.
    while (bits < 63 && (size_t(1) << bits) < count)
        ++bits;
    return std::clamp(bits, Palette::MinDepth, Palette::MaxDepth);
}

RenderMode currentRenderMode()
{
    return renderCapabilities().chooseRenderMode();
}

} // namespace

// ---------------------------------------------------------------- construction

void Palette::setDefaults()
{
    directory.clear();
    modified = false;
    // The name is dropped without deleting anything, so this suits a palette under construction;
    // on a live one freeGLObject would have to come first.
    glObject = 0;
    m_glKind = NoObject;
    setAllEditFlags(true);
    rgbOffset = hsvOffset = 0.0;
    rgbPower = hsvPower = 1.0;
    rgbScale = hsvScale = 1.0;
    for (auto& s : leftOverflow)
        s.clear();
    for (auto& s : rightOverflow)
        s.clear();
    for (auto& s : undoStack)
        s.clear();
    for (auto& s : redoStack)
        s.clear();
}

void Palette::setAllEditFlags(bool on)
{
    editRed = editGreen = editBlue = editAlpha = on;
    editHue = editSaturation = editValue = editHsvAlpha = on;
}

// Gives all seven channels the same length, 2 to the power of depth, and zeroes them. Loops
// elsewhere take their bound from red alone and depend on that equality.
void Palette::allocate(int bits)
{
    depth = std::clamp(bits, MinDepth, MaxDepth);
    const size_t n = size_t(1) << depth;
    for (std::vector<double>* a : {&red, &green, &blue, &alpha, &hue, &saturation, &value})
        a->assign(n, 0.0);
}

Palette::Palette(QString name, int bits)
    : m_name(std::move(name))
{
    setDefaults();
    if (m_name.isEmpty()) {
        m_name = QStringLiteral("untitled") + QString::number(untitledCount.fetch_add(1));
        modified = true;
    }
    // Only reports the request; allocate does the clamping, so an odd depth still gives a usable
    // palette.
    if (bits < MinDepth)
        qWarning("Palette %s: %d index bits are too few; using %d (256 entries)",
                 qPrintable(m_name), bits, MinDepth);
    else if (bits > MaxDepth)
        qWarning("Palette %s: %d index bits are too many; using %d (65536 entries)",
                 qPrintable(m_name), bits, MaxDepth);
    allocate(bits);
    rampRgba(0.0);
    uploadPalette();
    // setDefaults switched the edit flags on, and they stay on while the channels are filled; a
    // finished palette starts with no channel being edited.
    setAllEditFlags(false);
}

Palette::Palette(std::vector<PaletteEntry> entries, int components, QString name)
    : m_name(name)
{
    Q_UNUSED(components) // entries always carry r, g, b and a
    setDefaults();
    if (m_name.isEmpty()) {
        m_name = QStringLiteral("untitled") + QString::number(untitledCount.fetch_add(1));
        modified = true;
    }
    // The table is rounded up to a power of two: 300 entries make 512, and entries 300 to 511 keep
    // the zeros from allocate, including zero alpha.
    allocate(depthForCount(entries.size()));
    qDebug("Palette: %s is %d bit.", qPrintable(name), depth);
    const size_t n = red.size();
    if (entries.size() > n)
        qWarning("Palette %s: %zu entries, only the first %zu are kept", qPrintable(m_name),
                 entries.size(), n);
    // Guards both ends: a short list must not be read past its end, and 70000 entries are cut to
    // the 65536 that fit.
    const size_t used = std::min(entries.size(), n);
    for (size_t i = 0; i < used; ++i) {
        red[i] = entries[i].r;
        green[i] = entries[i].g;
        blue[i] = entries[i].b;
        alpha[i] = entries[i].a;
    }
    // Runs over the whole table, padding included, so that the HSV view agrees with RGB
    // everywhere.
    for (size_t i = 0; i < n; ++i)
        syncHsvFromRgb(int(i));
    uploadPalette();
    setAllEditFlags(false);
}

Palette::Palette(const QColor& colour, int bits)
{
    setDefaults();
    m_name = QStringLiteral("untitled") + QString::number(untitledCount.fetch_add(1));
    modified = true;
    allocate(bits);
    rampToColor(colour);
    uploadPalette();
    setAllEditFlags(false);
}

// Copies the colours and settings but not the GL object: with a shared name, the first palette
// destroyed would delete the object the other still draws with. The undo, redo and overflow lists
// are not copied and start empty. The altered name gives the copy a file path different from the
// source's.
Palette::Palette(const Palette& other)
    : directory(other.directory),
      depth(other.depth),
      modified(false),
      glObject(0),
      editRed(other.editRed), editGreen(other.editGreen), editBlue(other.editBlue),
      editAlpha(other.editAlpha), editHue(other.editHue), editSaturation(other.editSaturation),
      editValue(other.editValue), editHsvAlpha(other.editHsvAlpha),
      rgbOffset(other.rgbOffset), rgbPower(other.rgbPower), rgbScale(other.rgbScale),
      hsvOffset(other.hsvOffset), hsvPower(other.hsvPower), hsvScale(other.hsvScale),
      red(other.red), green(other.green), blue(other.blue), alpha(other.alpha),
      hue(other.hue), saturation(other.saturation), value(other.value),
      m_name(other.m_name + QStringLiteral(" copy")),
      m_glKind(NoObject)
{
    std::cout << "Warning palette copy constructor called!" << std::endl;
    uploadPalette();
    std::cout << "Completed copy constructor" << std::endl;
}

Palette::~Palette()
{
    // Needs a context of the share group current in this thread; without any context the GL object
    // stays allocated and a warning is written.
    freeGLObject();
}

// Every path ends with no name and NoObject, so it can be called repeatedly and before a new
// object is made.
void Palette::freeGLObject()
{
    if (m_glKind == NoObject || glObject == 0) {
        glObject = 0;
        m_glKind = NoObject;
        return;
    }
    if (QOpenGLContext::currentContext() == nullptr) {
        qWarning("Palette %s: no current GL context, GL object %u is not freed",
                 qPrintable(m_name), glObject);
    } else {
        const DriverFence fence;
        // Lists and textures are numbered separately, so the same number can mean one of each;
        // deleting by the wrong kind would hit an unrelated object.
        if (m_glKind == DisplayList)
            glDeleteLists(glObject, 1);
        else
            glDeleteTextures(1, &glObject);
        qDebug("GL palette deleted");
    }
    glObject = 0;
    m_glKind = NoObject;
}

QString Palette::absFilePath() const
{
    // If m_name is itself an absolute path, QDir returns it unchanged and directory has no effect.
    return QDir(directory).absoluteFilePath(m_name);
}

// ---------------------------------------------------------------- GL form

void Palette::setColorTableFunction(ColorTableFunction function)
{
    // Palettes already uploaded are not touched; the function is used from the next upload in
    // paletted mode, and null goes back to the driver's own.
    colorTableOverride = function;
}

// Writes four bytes per entry in the order RGBA, so out must hold 4 * n bytes; the red of entry 2
// lands in byte 8.
void Palette::quantise(unsigned char* out) const
{
    const size_t n = red.size();
    const double* r = red.data();
    const double* g = green.data();
    const double* b = blue.data();
    const double* a = alpha.data();
    for (size_t i = 0; i < n; ++i) {
        out[4 * i + 0] = toByte(r[i]);
        out[4 * i + 1] = toByte(g[i]);
        out[4 * i + 2] = toByte(b[i]);
        out[4 * i + 3] = toByte(a[i]);
    }
}

void Palette::uploadPalette()
{
    // Asked anew on each upload, so the kind of object made follows the mode in force now.
    const RenderMode mode = currentRenderMode();
    if (mode != RenderPalettedTextures && mode != RenderFloatBuffer && mode != RenderArbFragment)
        return; // nothing is drawn through a palette on this card
    if (QOpenGLContext::currentContext() == nullptr) {
        qWarning("Palette %s: no current GL context, table not uploaded", qPrintable(m_name));
        return;
    }
    // Held to the end of the function, while freeGLObject and loadLookupTexture take the fence
    // again inside it. The fence therefore has to allow nested holding by one thread.
    const DriverFence fence;

    const size_t n = red.size();
    std::vector<unsigned char> table(n * 4);
    quantise(table.data());

    if (mode == RenderPalettedTextures) {
        // A new list every time; a texture left from another mode goes too.
        freeGLObject();
        glObject = glGenLists(1);
        // glGenLists returns 0 on failure, and the kind must then say that there is nothing to
        // free.
        m_glKind = glObject != 0 ? DisplayList : NoObject;
        ColorTableFunction colorTable = colorTableOverride;
        if (colorTable == nullptr) {
            // Some GLX libraries hand out an address for any name: only trust one
            // that the driver also names in its extension string.
            QOpenGLContext* context = QOpenGLContext::currentContext();
            if (context->hasExtension(QByteArrayLiteral("GL_EXT_paletted_texture"))
                || context->hasExtension(QByteArrayLiteral("GL_EXT_shared_texture_palette")))
                colorTable = glplatform::proc<ColorTableFunction>("glColorTableEXT");
        }
        if (colorTable != nullptr && glObject != 0) {
            // The shared colour table always has 256 entries: the first 256 of a larger palette.
            glNewList(glObject, GL_COMPILE);
            // Reads 1024 bytes, which the table has because even the smallest depth gives 256
            // entries. GL copies the data while compiling the list, so the table may be freed
            // afterwards.
            colorTable(GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGBA, 256, GL_RGBA, GL_UNSIGNED_BYTE,
                       table.data());
            glEndList();
        } else {
            qWarning("No ColorTableEXT");
        }
    } else {
        // loadLookupTexture takes any nonzero name for an existing texture, so a list number left
        // from paletted mode must be cleared first.
        if (m_glKind == DisplayList)
            freeGLObject();
        glEnable(GL_TEXTURE_1D);
        // True only when the texture was made in this call. On a refill the kind is Texture1D
        // already and stays so.
        if (loadLookupTexture(glObject, GL_RGBA8, GLsizei(n), GL_RGBA, GL_UNSIGNED_BYTE, table.data()))
            m_glKind = glObject != 0 ? Texture1D : NoObject;
        // loadLookupTexture leaves the texture bound; unbinding and disabling here keep later
        // drawing from being textured with the palette.
        glBindTexture(GL_TEXTURE_1D, 0);
        glDisable(GL_TEXTURE_1D);
    }

    table.clear();
    reportGLError(glGetError(), QStringLiteral("Palette creation error"));
}

// ---------------------------------------------------------------- HSV view

void Palette::syncHsvFromRgb(int i)
{
    if (!validIndex(i))
        return;
    // QColor takes whole numbers in 0..255, so fractions are dropped and out-of-range values
    // clamped for the conversion only; the RGB channels keep their values.
    const int r = toStoredInt(red[size_t(i)]);
    const int g = toStoredInt(green[size_t(i)]);
    const int b = toStoredInt(blue[size_t(i)]);
    int h = 0, s = 0, v = 0;
    QColor::fromRgb(r, g, b).getHsv(&h, &s, &v);
    // Maps degrees to the 0..255 scale of the other channels: 120 becomes 85. Qt reports hue -1
    // for greys, which is stored as -1 too.
    hue[size_t(i)] = std::floor(double(h * 255) / 360.0 + 0.5);
    saturation[size_t(i)] = s;
    value[size_t(i)] = v;
}

// The reverse of syncHsvFromRgb for one entry; it overwrites red, green and blue with whole
// numbers and leaves alpha alone.
void Palette::syncRgbFromHsv(int i)
{
    if (!validIndex(i))
        return;
    const int h = toStoredInt(hue[size_t(i)]);
    const int s = toStoredInt(saturation[size_t(i)]);
    const int v = toStoredInt(value[size_t(i)]);
    // A stored 85 gives 120 degrees, and 255 gives 360, which the remainder wraps to 0. Truncation
    // can shift a hue slightly on a round trip: 2 degrees is stored as 1 and comes back as 1. A
    // grey's -1 has become 0 above, which does not matter at saturation 0.
    const QColor colour = QColor::fromHsv(int(double(h) * 360.0 / 255.0) % 360, s, v);
    red[size_t(i)] = colour.red();
    green[size_t(i)] = colour.green();
    blue[size_t(i)] = colour.blue();
}

// ---------------------------------------------------------------- session and listing

QDomElement Palette::toElement(QDomDocument& document, QString sessionDir) const
{
    QDomElement element = document.createElement(QStringLiteral("palette"));
    element.setAttribute(QStringLiteral("depth"), depth);
    // A saved palette is stored as a reference to its file, an unsaved one with its values in the
    // text, so changes made after saving must clear the saved state to be kept in the session.
    if (isSaved()) {
        element.setAttribute(QStringLiteral("saved"), 1);
        element.appendChild(document.createTextNode(relativeFilePath(QFileInfo(absFilePath()), QDir(sessionDir))));
    } else {
        element.setAttribute(QStringLiteral("saved"), 0);
        const size_t n = red.size();
        QByteArray text;
        // Four values of up to three digits, each followed by one separator, make at most 16 bytes
        // a row, so the text does not have to grow.
        text.reserve(int(n * 16));
        char line[64];
        for (size_t i = 0; i < n; ++i) {
            const int len = std::snprintf(line, sizeof line, "%d %d %d %d\n", toStoredInt(red[i]),
                                          toStoredInt(green[i]), toStoredInt(blue[i]),
                                          toStoredInt(alpha[i]));
            text.append(line, len);
        }
        element.appendChild(document.createTextNode(QString::fromLatin1(text)));
    }
    return element;
}

// Prints the doubles as they are, neither floored nor clamped, unlike the rows written by
// toElement.
std::ostream& operator<<(std::ostream& out, const Palette& palette)
{
    out << "palette " << palette.absFilePath().toStdString() << "\n";
    for (size_t i = 0; i < palette.red.size(); ++i)
        out << "r" << palette.red[i] << " g" << palette.green[i] << " b" << palette.blue[i]
            << " a" << palette.alpha[i] << "\n";
    return out;
}

// ---------------------------------------------------------------- colour helpers

void Palette::rgbToHsv(double r, double g, double b, int& h, int& s, int& v)
{
    // Expects components in 0..1 and gives hue, saturation and value in 0..255. For (1, 0.5, 0)
    // the spread is 1, so v and s are 255, the hue is 30 degrees and h is 21.
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double delta = mx - mn;
    v = int(std::floor(255.0 * mx + 0.5));
    // Greys have no hue, which -1 marks; leaving here also avoids dividing by a zero spread or
    // maximum.
    if (delta <= 0.0 || mx <= 0.0) {
        h = -1;
        s = 0;
        return;
    }
    s = int(std::floor(255.0 * (delta / mx) + 0.5));
    double degrees;
    // Exact comparison is sound because mx is a copy of one of the three. The largest component
    // picks the third of the colour circle, and the other two give the offset within it.
    if (r == mx)
        degrees = 60.0 * (g - b) / delta;
    else if (g == mx)
        degrees = 60.0 * (2.0 + (b - r) / delta);
    else
        degrees = 60.0 * (4.0 + (r - g) / delta);
    // Reds that lean to blue come out negative: (1, 0, 0.5) gives -30, which becomes 330 and is
    // stored as 234.
    if (degrees < 0.0)
        degrees += 360.0;
    h = int(std::floor(255.0 * degrees / 360.0 + 0.5));
}

void Palette::hsvToRgb(double h, double s, double v, double& r, double& g, double& b)
{
    // Without saturation all components equal the value and the hue is not used.
    if (s == 0.0) {
        r = g = b = v;
        return;
    }
    // All inputs are fractions here, so results of rgbToHsv must be divided by 255 first. Whole
    // turns drop out: 1.0 acts as 0 and -0.25 as 0.75.
    double sector = (h - std::floor(h)) * 6.0; // hue as a fraction of a full turn
    // For a tiny negative hue the subtraction above can round to exactly 1, giving sector 6; the
    // remainder turns that into 0.
    const int i = int(std::floor(sector)) % 6;
    const double f = sector - std::floor(sector);
    // p is the lowest component, q falls and t rises across the sector. With h 0.5, s 1 and v 1
    // the sector is 3 and f is 0, so p is 0 and q is 1, and case 3 gives cyan.
    const double p = v * (1.0 - s);
    const double q = v * (1.0 - s * f);
    const double t = v * (1.0 - s * (1.0 - f));
    switch (i) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
    }
}

QColor Palette::wavelengthToColor(double nm)
{
    double r = 0.0, g = 0.0, b = 0.0;
    // Each band moves one component linearly while another stays full, and neighbours meet at
    // equal colours: at 440 both sides give pure blue. Outside 350..780, all three stay 0 and the
    // result is black.
    if (nm >= 350.0 && nm < 440.0) {
        r = (440.0 - nm) / (440.0 - 350.0);
        b = 1.0;
    } else if (nm >= 440.0 && nm < 490.0) {
        g = (nm - 440.0) / (490.0 - 440.0);
        b = 1.0;
    } else if (nm >= 490.0 && nm < 510.0) {
        g = 1.0;
        b = (510.0 - nm) / (510.0 - 490.0);
    } else if (nm >= 510.0 && nm < 580.0) {
        r = (nm - 510.0) / (580.0 - 510.0);
        g = 1.0;
    } else if (nm >= 580.0 && nm < 645.0) {
        r = 1.0;
        g = (645.0 - nm) / (645.0 - 580.0);
    } else if (nm >= 645.0 && nm <= 780.0) {
        r = 1.0;
    }
    // Dims both ends of the spectrum to 0.3 at the limits: 385 nm and 740 nm each get 0.65.
    double factor = 0.0;
    if (nm >= 350.0 && nm < 420.0)
        factor = 0.3 + 0.7 * (nm - 350.0) / (420.0 - 350.0);
    else if (nm >= 420.0 && nm <= 700.0)
        factor = 1.0;
    else if (nm > 700.0 && nm <= 780.0)
        factor = 0.3 + 0.7 * (780.0 - nm) / (780.0 - 700.0);
    // Gamma 1 makes this plain scaling and rounding: 465 nm has green 0.5, blue 1 and factor 1,
    // giving (0, 128, 255). Component and factor stay within 0..1, so QColor gets valid values.
    return QColor(adjustColor(r, factor, 255, 1.0), adjustColor(g, factor, 255, 1.0),
                  adjustColor(b, factor, 255, 1.0));
}
