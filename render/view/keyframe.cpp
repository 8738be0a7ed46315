#include "render/view/keyframe.h"

#include "render/palette/palette.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <memory>
#include <utility>

namespace {

QString shortNumber(double v)
{
    return QString::number(v, 'g', 6);
}

double realAttribute(const QDomElement& e, const char* name, const char* fallback)
{
    return e.attribute(QLatin1String(name), QLatin1String(fallback)).toDouble(); // 0 when it does not parse
}

// A crop bound that is missing or not a whole number is left unset (-1), so
// the view keeps that bound instead of cropping the stack down to voxel 0.
double cropAttribute(const QDomElement& e, const char* name)
{
    bool ok = false;
    const int v = e.attribute(QLatin1String(name)).toInt(&ok);
    return ok ? double(v) : -1.0;
}

} // namespace

KeyFrame::KeyFrame() = default;

KeyFrame::KeyFrame(double xrot_, double yrot_, double zrot_, double xtrans_, double ytrans_,
                   double ztrans_, double xscale_, double yscale_, double zscale_, int number_)
    : number(number_), xrot(xrot_), yrot(yrot_), zrot(zrot_), xtrans(xtrans_), ytrans(ytrans_),
      ztrans(ztrans_), xscale(xscale_), yscale(yscale_), zscale(zscale_)
{
}

KeyFrame::KeyFrame(double xrot_, double yrot_, double zrot_, double xtrans_, double ytrans_,
                   double ztrans_, double xscale_, double yscale_, double zscale_, double xmin_,
                   double xmax_, double ymin_, double ymax_, double zmin_, double zmax_,
                   int timepoint_, int number_)
    : number(number_), xrot(xrot_), yrot(yrot_), zrot(zrot_), xtrans(xtrans_), ytrans(ytrans_),
      ztrans(ztrans_), xscale(xscale_), yscale(yscale_), zscale(zscale_), xmin(xmin_), ymin(ymin_),
      zmin(zmin_), xmax(xmax_), ymax(ymax_), zmax(zmax_), timepoint(timepoint_)
{
}

KeyFrame::KeyFrame(const QDomElement& e)
{
    xrot = realAttribute(e, "xrot", "0");
    yrot = realAttribute(e, "yrot", "0");
    zrot = realAttribute(e, "zrot", "0");
    xtrans = realAttribute(e, "xtrans", "0");
    ytrans = realAttribute(e, "ytrans", "0");
    ztrans = realAttribute(e, "ztrans", "0");
    xscale = realAttribute(e, "xscale", "1");
    yscale = realAttribute(e, "yscale", "1");
    zscale = realAttribute(e, "zscale", "1");
    xmin = cropAttribute(e, "xmin");
    ymin = cropAttribute(e, "ymin");
    zmin = cropAttribute(e, "zmin");
    xmax = cropAttribute(e, "xmax");
    ymax = cropAttribute(e, "ymax");
    zmax = cropAttribute(e, "zmax");
    timepoint = e.attribute(QStringLiteral("timepoint"), QStringLiteral("0")).toInt();
}

KeyFrame::KeyFrame(const KeyFrame& other)
    : palettes(copyPalettes(other.palettes)), channels(other.channels)
{
    copyValues(other);
}

KeyFrame::KeyFrame(KeyFrame&& other) noexcept
    : palettes(std::move(other.palettes)), channels(std::move(other.channels))
{
    other.palettes.clear();
    copyValues(other);
}

KeyFrame& KeyFrame::operator=(const KeyFrame& other)
{
    if (this == &other)
        return *this;
    // Copies first, so that a failed copy leaves this key frame as it was.
    std::vector<Palette*> copies = copyPalettes(other.palettes);
    std::vector<Channel> channelCopies = other.channels;
    qDebug("= palettes %d", int(other.palettes.size()));
    deletePalettes();
    palettes = std::move(copies);
    channels = std::move(channelCopies);
    copyValues(other);
    return *this;
}

KeyFrame& KeyFrame::operator=(KeyFrame&& other) noexcept
{
    if (this == &other)
        return *this;
    deletePalettes();
    palettes = std::move(other.palettes);
    other.palettes.clear();
    channels = std::move(other.channels);
    copyValues(other);
    return *this;
}

KeyFrame::~KeyFrame()
{
    deletePalettes();
}

void KeyFrame::copyValues(const KeyFrame& o)
{
    number = o.number;
    xrot = o.xrot;
    yrot = o.yrot;
    zrot = o.zrot;
    xtrans = o.xtrans;
    ytrans = o.ytrans;
    ztrans = o.ztrans;
    xscale = o.xscale;
    yscale = o.yscale;
    zscale = o.zscale;
    xmin = o.xmin;
    ymin = o.ymin;
    zmin = o.zmin;
    xmax = o.xmax;
    ymax = o.ymax;
    zmax = o.zmax;
    timepoint = o.timepoint;
}

void KeyFrame::deletePalettes()
{
    for (Palette* p : palettes)
        delete p;
    palettes.clear();
}

std::vector<Palette*> KeyFrame::copyPalettes(const std::vector<Palette*>& source)
{
    std::vector<std::unique_ptr<Palette>> held;
    held.reserve(source.size());
    for (const Palette* p : source)
        held.emplace_back(p ? new Palette(*p) : nullptr);
    std::vector<Palette*> copies;
    copies.reserve(held.size());
    for (auto& p : held)
        copies.push_back(p.release());
    return copies;
}

QDomElement KeyFrame::toElement(QDomDocument& document) const
{
    QDomElement e = document.createElement(QStringLiteral("keyframe"));
    e.setAttribute(QStringLiteral("xrot"), shortNumber(xrot));
    e.setAttribute(QStringLiteral("yrot"), shortNumber(yrot));
    e.setAttribute(QStringLiteral("zrot"), shortNumber(zrot));
    e.setAttribute(QStringLiteral("xtrans"), shortNumber(xtrans));
    e.setAttribute(QStringLiteral("ytrans"), shortNumber(ytrans));
    e.setAttribute(QStringLiteral("ztrans"), shortNumber(ztrans));
    e.setAttribute(QStringLiteral("xscale"), shortNumber(xscale));
    e.setAttribute(QStringLiteral("yscale"), shortNumber(yscale));
    e.setAttribute(QStringLiteral("zscale"), shortNumber(zscale));
    e.setAttribute(QStringLiteral("xmin"), shortNumber(xmin));
    e.setAttribute(QStringLiteral("ymin"), shortNumber(ymin));
    e.setAttribute(QStringLiteral("zmin"), shortNumber(zmin));
    e.setAttribute(QStringLiteral("xmax"), shortNumber(xmax));
    e.setAttribute(QStringLiteral("ymax"), shortNumber(ymax));
    e.setAttribute(QStringLiteral("zmax"), shortNumber(zmax));
    e.setAttribute(QStringLiteral("timepoint"), QString::number(timepoint));
    return e;
}
