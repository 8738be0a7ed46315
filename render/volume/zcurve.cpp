/*
 * Keeps one factor per z plane in `curve` and mirrors the factors into a 1-D texture named by
 * m_texture. The numbers pass through zCurveTexels, which pads and scales them, to makeTexture,
 * which uploads them. makeLinear, makePower, reset and writes through factor() change the numbers
 * only, so makeTexture has to run afterwards for the texture to follow. Copying and resize() call
 * it themselves, while moving hands the texture name over, so two curves never own the same
 * texture.
 */
#include "render/volume/zcurve.h"
#include "render/gl/driverfence.h"
#include "render/gl/lookuptexture.h"
#include "render/gl/textureupload.h"

#include <QDebug>
#include <QOpenGLContext>
#include <GL/gl.h>
#include <algorithm>
#include <cmath>

ZCurve::ZCurve() {}

ZCurve::ZCurve(int planes)
    : curve(std::max(planes, 0), 1.0)
{
}

ZCurve::ZCurve(const QVector<double>& factors)
    : curve(factors)
{
    curve.detach();
}

ZCurve::ZCurve(int planes, const QDomText& text)
    : curve(std::max(planes, 0), 1.0)
{
    const QStringList pieces = text.data().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const int n = std::min(int(pieces.size()), curve.size());
    for (int k = 0; k < n; ++k)
        curve[k] = pieces[k].toDouble(); // no number gives 0
}

ZCurve::ZCurve(const ZCurve& other)
    : saved(other.saved), curve(other.curve)
{
    // QVector copies share their data until one is written to; detaching now keeps a reference
    // from the other curve's factor() from changing this one too.
    curve.detach();
    makeTexture();
}

ZCurve& ZCurve::operator=(const ZCurve& other)
{
    if (this == &other)
        return *this;
    saved = other.saved;
    curve = other.curve;
    curve.detach();
    makeTexture();
    return *this;
}

ZCurve::ZCurve(ZCurve&& other) noexcept
    : saved(other.saved), curve(std::move(other.curve)), m_texture(other.m_texture),
      m_textureWidth(other.m_textureWidth), m_textureFormat(other.m_textureFormat)
{
    // The source's destructor must find 0 here, or it would delete the texture this curve now
    // uses.
    other.m_texture = 0;
    other.m_textureWidth = 0;
}

ZCurve& ZCurve::operator=(ZCurve&& other) noexcept
{
    if (this == &other)
        return *this;
    // Must come before m_texture is overwritten, or the old texture's name would be lost and never
    // deleted.
    deleteTexture();
    saved = other.saved;
    curve = std::move(other.curve);
    m_texture = other.m_texture;
    m_textureWidth = other.m_textureWidth;
    m_textureFormat = other.m_textureFormat;
    other.m_texture = 0;
    other.m_textureWidth = 0;
    return *this;
}

ZCurve::~ZCurve()
{
    deleteTexture();
    curve.clear();
}

void ZCurve::deleteTexture()
{
    if (m_texture != 0) {
        const DriverFence fence;
        glDeleteTextures(1, &m_texture);
    }
    m_texture = 0;
    m_textureWidth = 0;
}

void ZCurve::makeLinear(double start, int max)
{
    const int n = curve.size();
    if (n < 2) {
        // A single plane has no depth to correct along.
        std::fill(curve.begin(), curve.end(), 1.0);
        return;
    }
    const double step = double(n - 1) / max;
    // With 5 planes, start 0 and max 4, step is 1 and the factors are 1, 2, 3, 4, 4; the last
    // would be 5 but is capped at max.
    for (int i = 0; i < n; ++i)
        curve[i] = std::min((i - start) / step + 1.0, double(max));
}

void ZCurve::makePower(double scale, double power, double offset, int max)
{
    const int n = curve.size();
    for (int i = 0; i < n; ++i) {
        double value = 1.0;
        // Planes before the offset stay at 1.0, which also keeps pow from getting a negative base;
        // n > 1 avoids dividing by zero. With 5 planes, scale 0.5, power 2, offset 0 and max 8,
        // plane 2 gets 1 + 0.25 * 8 * 0.5 = 2.
        if (i >= offset && n > 1)
            value = 1.0 + std::pow((i - offset) / (n - 1), power) * max * scale;
        curve[i] = std::min(value, double(max));
    }
}

std::vector<float> zCurveTexels(const QVector<double>& factors)
{
    const int n = factors.size();
    if (n == 0)
        return {};
    const int width = nextPowerOfTwo(n);
    const int o = (width - n) / 2;
    std::vector<float> texels(static_cast<size_t>(width));
    for (int t = 0; t < width; ++t) {
        // Five factors in 8 texels give o = 1, so the planes read are 0 0 1 2 3 4 4 4. The clamp
        // needs n >= 1, hence the early return above.
        const int i = std::clamp(t - o, 0, n - 1);
        texels[size_t(t)] = float(factors[i]) / 4.0f;
    }
    return texels;
}

namespace {

#ifndef GL_LUMINANCE32F_ARB
#define GL_LUMINANCE32F_ARB 0x8818
#endif

// Float texels keep factors above 4; without them a texel holds 0 … 1.
bool floatTexturesOffered()
{
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    return context != nullptr && context->hasExtension(QByteArrayLiteral("GL_ARB_texture_float"));
}

} // namespace

void ZCurve::makeTexture()
{
    if (curve.isEmpty())
        return;
    std::vector<float> texels;
    try {
        texels = zCurveTexels(curve);
    } catch (const std::bad_alloc&) {
        qWarning("Could not allocate memory to generate texture");
        return;
    }
    const int width = int(texels.size());
    GLint format = GL_LUMINANCE32F_ARB;
    if (!floatTexturesOffered()) {
        // 16 bits per texel: an 8-bit texture would round every factor to
        // steps of 4/255.
        format = GL_LUMINANCE16;
        // Static, so the warning appears once per run, however many curves are uploaded.
        static bool told = false;
        const bool above = std::any_of(texels.begin(), texels.end(), [](float t) { return t > 1.0f; });
        if (above && !told)
            qWarning("This driver offers no float textures: depth factors above 4 are applied as 4");
        told = told || above;
    }
    const DriverFence fence;
    // A texture of another width or format cannot take the new texels in place.
    if (m_texture != 0 && (m_textureWidth != width || m_textureFormat != format))
        deleteTexture();
    glEnable(GL_TEXTURE_1D);
    // Width and format are noted only on success, since the next call compares them to decide
    // whether this texture can be reused.
    if (loadLookupTexture(m_texture, format, width, GL_LUMINANCE, GL_FLOAT, texels.data())) {
        m_textureWidth = width;
        m_textureFormat = format;
    }
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        qWarning("GL error: %d", int(error));
    glBindTexture(GL_TEXTURE_1D, 0);
    glDisable(GL_TEXTURE_1D);
}

void ZCurve::resize(int planes)
{
    // Old factors are not carried over: each plane starts again at 1.0, and with 0 planes no
    // texture is left.
    deleteTexture();
    curve = QVector<double>(std::max(planes, 0), 1.0);
    makeTexture();
}

void ZCurve::reset()
{
    std::fill(curve.begin(), curve.end(), 1.0);
}

static QString factorText(double value)
{
    // Six significant digits, so 1.23456789 is stored as 1.23457 and reads back as that.
    return QString::number(value, 'g', 6);
}

QDomElement ZCurve::toElement(QDomDocument& document) const
{
    QDomElement element = document.createElement(QStringLiteral("ZCurve"));
    element.setAttribute(QStringLiteral("saved"), 0);
    QString text;
    for (double value : curve)
        text += factorText(value) + QLatin1Char('\n');
    element.appendChild(document.createTextNode(text));
    return element;
}

QTextStream& operator<<(QTextStream& out, const ZCurve& curve)
{
    out << "Planes: " << curve.curve.size() << "\n";
    for (double value : curve.curve)
        out << factorText(value) << "\n";
    return out;
}
