/*
 * Builds key frames from plain numbers and converts them to and from the attributes of an XML
 * element. Writing goes through shortNumber and reading through realAttribute, both with a point
 * as the decimal sign whatever the locale. Crop bounds are read more strictly, as whole numbers.
 * The attribute names in the reading constructor and in toElement must stay in step, because a
 * name that does not match reads as missing and silently takes its default.
 */
#include "render/view/keyframe.h"

#include "render/palette/palette.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

#include <memory>
#include <utility>

namespace {

// Keeps six significant digits, so a value read back may differ slightly: 123.456789 is written as
// 123.457.
QString shortNumber(double v)
{
    return QString::number(v, 'g', 6);
}

// The fallback stands in for a missing attribute; text that is present is parsed as it is.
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

// Leaves the crop bounds at -1 and the time point at 0, from the initializers in the class.
KeyFrame::KeyFrame(double xrot_, double yrot_, double zrot_, double xtrans_, double ytrans_,
                   double ztrans_, double xscale_, double yscale_, double zscale_, int number_)
    : number(number_), xrot(xrot_), yrot(yrot_), zrot(zrot_), xtrans(xtrans_), ytrans(ytrans_),
      ztrans(ztrans_), xscale(xscale_), yscale(yscale_), zscale(zscale_)
{
}

// The bounds arrive as min and max pairs per axis, while the members are grouped by all minima,
// then all maxima.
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
    // Written as an integer with all its digits, since toInt reads it back; shortNumber would turn
    // 1234567 into 1.23457e+06, which toInt rejects.
    e.setAttribute(QStringLiteral("timepoint"), QString::number(timepoint));
    return e;
}
