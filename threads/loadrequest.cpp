/*
 * Fills a load request from a session's XML "stack" element and holds the limits such a stack must
 * meet. Reading goes from the slice range, reslicing, crop box, encoding and scale to the time
 * points' file lists and last the channels' palettes, states and depth curves. The limit check
 * runs once the stack is known to have channels and time points, before lists or curves sized by
 * the channel and slice counts are built. Small attribute readers supply a default for whatever
 * the XML leaves out, so absent elements need no handling of their own. The remaining functions
 * pick the texture encoding and count the slices of a range.
 */
#include "threads/loadrequest.h"

#include "imagefile/imagefile.h"
#include "imagefile/stackattributes.h"
#include "render/volume/zcurve.h"

#include <QDebug>
#include <QDir>
#include <QDomNodeList>
#include <QFileInfo>

unsigned LoadRequest::targetFor(int defaultEncode, unsigned current)
{
    if (defaultEncode == 0)
        return Texture2D;
    if (defaultEncode == 1)
        return Texture3D;
    return current;
}

qint64 LoadRequest::rangeSlices() const
{
    return ImageFile::layersInRange(first, last, step);
}

namespace {

// The first element of that tag anywhere below the stack; null when none.
QDomElement firstBelow(const QDomElement& stack, const QString& tag)
{
    // The search covers descendants at every depth, not just direct children. With no match,
    // item(0) is a null node and the result a null element, whose attribute() hands back the
    // caller's default.
    return stack.elementsByTagName(tag).item(0).toElement();
}

int intAttribute(const QDomElement& e, const char* name, const char* fallback)
{
    // The fallback serves only an absent attribute. Text that is not a number converts to 0, so a
    // step of "x" is refused by the caller's check for steps below 1, and a subsample of "x" is
    // raised to 1.
    return e.attribute(QLatin1String(name), QLatin1String(fallback)).toInt();
}

double doubleAttribute(const QDomElement& e, const char* name)
{
    // -1 marks a value the session does not give, matching the initial values of the scale and
    // dimension arrays.
    return e.attribute(QLatin1String(name), QStringLiteral("-1")).toDouble();
}

} // namespace

bool LoadRequest::sessionStackFits(const QDomElement& stack, QString* why)
{
    // Held as qint64 so that the product with the plane count below is computed in 64 bits.
    const qint64 channels = stack.elementsByTagName(QStringLiteral("channel")).size();
    if (channels > MaxChannels) {
        if (why)
            *why = QStringLiteral("The session's stack lists %1 channels; a stack has at most %2.")
                       .arg(channels)
                       .arg(MaxChannels);
        return false;
    }
    const QDomElement slices = firstBelow(stack, QStringLiteral("slices"));
    // The two limits work together: 4 channels of 1048576 planes make exactly 4194304 factors and
    // pass, while 5 channels of 1000000 planes make 5000000 and are refused. One channel of
    // 2000000 planes passes, since a curve that long is skipped and costs nothing.
    const qint64 planes = ImageFile::layersInRange(intAttribute(slices, "first", "0"), intAttribute(slices, "last", "0"),
                                                   intAttribute(slices, "step", "1"));
    // Longer curves are not read at all.
    if (planes <= MaxCurvePlanes && channels * planes > MaxCurveFactors) {
        if (why)
            *why = QStringLiteral("The session's stack asks for depth curves of %1 channels x %2 slices; a stack "
                                  "has at most %3 of them.")
                       .arg(channels)
                       .arg(planes)
                       .arg(MaxCurveFactors);
        return false;
    }
    return true;
}

// Members are written as they are read, so a refused stack leaves the request partly changed. The
// file lists and the channel and time point counts are the exception: they are replaced only once
// nothing can be refused any more.
bool LoadRequest::readSessionStack(const QDomElement& stack, const MissingFileLocator& locate, QString* why)
{
    // Returns false so that each check can end with "return refuse(...)". An empty text still
    // clears *why but logs nothing, which is how giving up on a missing file is told apart from a
    // faulty stack.
    auto refuse = [&](const QString& text) {
        if (why)
            *why = text;
        if (!text.isEmpty())
            qWarning().noquote() << text;
        return false;
    };
    useRange = true;
    fromSession = true;

    const QDomElement slices = firstBelow(stack, QStringLiteral("slices"));
    first = intAttribute(slices, "first", "0");
    last = intAttribute(slices, "last", "0");
    step = intAttribute(slices, "step", "1");
    subsample = intAttribute(slices, "subsample", "1");
    // A session file can hold anything: the slice arithmetic divides by the step.
    if (step < 1)
        return refuse(QStringLiteral("session stack has a slice step of %1; it is not loaded").arg(step));
    if (subsample < 1)
        subsample = 1;

    const QDomElement resliced = firstBelow(stack, QStringLiteral("resliced"));
    if (!resliced.isNull()) {
        // Widened before the subtraction, because first and last come straight from the session
        // and their difference may not fit an int. Dividing is possible here because steps below 1
        // were refused above.
        const qint64 fallback = (qint64(last) - first) / step;
        bool ok = false;
        qint64 n = resliced.attribute(QStringLiteral("slices")).toLongLong(&ok);
        if (!ok)
            n = fallback;
        // The bound is tested on the 64-bit value, before it is narrowed to int. A count of 0 is
        // accepted but leaves reslicing off; a count out of range leaves both reslice members as
        // they were.
        if (n >= 0 && n <= MaxResliceSlices) {
            resliceSlices = int(n);
            reslice = n != 0;
        } else {
            qWarning("session stack: resliced count %lld ignored", n);
        }
    }

    const QDomElement cut = firstBelow(stack, QStringLiteral("cutplanes"));
    static const char* const cutNames[6] = {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"};
    // The names stand in the order of the crop array, and -1 means that the side is not given.
    for (int i = 0; i < 6; ++i)
        crop[i] = intAttribute(cut, cutNames[i], "-1");

    const QDomElement encoding = firstBelow(stack, QStringLiteral("encoding"));
    // The default 3553 is 0x0DE1, the value of Texture2D, so a stack without an encoding loads as
    // 2-D textures.
    target = encoding.attribute(QStringLiteral("type"), QStringLiteral("3553")).toUInt();
    conserve = intAttribute(encoding, "conserve", "0") != 0;

    const QDomElement scaleElement = firstBelow(stack, QStringLiteral("scale"));
    sessionScale[0] = doubleAttribute(scaleElement, "x");
    sessionScale[1] = doubleAttribute(scaleElement, "y");
    sessionScale[2] = doubleAttribute(scaleElement, "z");
    preserveScale = intAttribute(scaleElement, "preserve", "0") == 1;
    const QDomElement dimensions = firstBelow(stack, QStringLiteral("dimensions"));
    sessionDimensions[0] = doubleAttribute(dimensions, "x");
    sessionDimensions[1] = doubleAttribute(dimensions, "y");
    sessionDimensions[2] = doubleAttribute(dimensions, "z");

    const QDomNodeList points = stack.elementsByTagName(QStringLiteral("timepoint"));
    const QDomNodeList channelNodes = stack.elementsByTagName(QStringLiteral("channel"));
    if (points.isEmpty() || channelNodes.isEmpty())
        return refuse(QStringLiteral("session stack missing channels or points!"));
    QString tooLarge;
    // Has to come before the loop below, which makes a list for every channel at each time point
    // that names channels, and before the curves are built.
    if (!sessionStackFits(stack, &tooLarge))
        return refuse(tooLarge);

    // A stack whose channels are read from files of their own says which
    // channel each file belongs to (its "channel" attribute, 0 for the first
    // "channel" element); without it the files of a time point are read
    // together, as sessions of older builds have them.
    const int channelCount = channelNodes.size();
    // Collected in locals and assigned to the members at the end, so a refusal halfway through the
    // time points does not leave a shortened file list behind.
    std::vector<QStringList> lists;
    std::vector<QVector<QStringList>> groups;
    timeLabels.clear();
    // The first time point that names its files' channels and the first
    // that does not: a stack is read one way or the other.
    int namedPoint = -1;
    int unnamedPoint = -1;
    for (int t = 0; t < points.size(); ++t) {
        const QDomElement point = points.item(t).toElement();
        if (point.hasAttribute(QStringLiteral("label")))
            timeLabels << point.attribute(QStringLiteral("label"));
        QVector<QStringList> perChannel;
        int named = 0;
        int unnamed = 0;
        const QDomNodeList fileNodes = point.elementsByTagName(QStringLiteral("file"));
        for (int f = 0; f < fileNodes.size(); ++f) {
            const QDomElement fileElement = fileNodes.item(f).toElement();
            // A QDomText is a handle to the node in the document, not a copy. When the locator
            // writes another path into it, the later text.data() calls see that path, and so does
            // the session document.
            QDomText text = fileElement.firstChild().toText();
            if (text.isNull() || text.data().isEmpty())
                continue;
            int channel = 0;
            if (fileElement.hasAttribute(QStringLiteral("channel"))) {
                bool ok = false;
                const QString value = fileElement.attribute(QStringLiteral("channel"));
                channel = value.toInt(&ok);
                if (!ok || channel < 0 || channel >= channelCount)
                    return refuse(QStringLiteral("The session gives %1 to channel \"%2\", but the stack lists %3 "
                                                 "channels.")
                                      .arg(QFileInfo(text.data()).fileName(), value, QString::number(channelCount)));
                ++named;
            } else {
                ++unnamed;
            }
            if (named > 0 && unnamed > 0)
                return refuse(QStringLiteral("Time point %1 of the session's stack names the channel of some of its "
                                             "files only.")
                                  .arg(timePointNumber(t)));
            // This reference hides the member of the same name, the first slice, until the end of
            // the loop body. It records only the earliest time point of each kind: if time point 0
            // names channels and time point 1 does not, the indices become 0 and 1 and the check
            // below refuses the stack, citing both.
            int& first = named > 0 ? namedPoint : unnamedPoint;
            if (first < 0)
                first = t;
            if (namedPoint >= 0 && unnamedPoint >= 0)
                return refuse(QStringLiteral("The session's stack names the channel of each file in time point %1 but "
                                             "not in time point %2: its files cannot be read as one stack.")
                                  .arg(timePointNumber(namedPoint))
                                  .arg(timePointNumber(unnamedPoint)));
            // The locator is asked only about a file that does not exist, and may be null. Its
            // answer is checked again on disk, since returning true does not prove that the new
            // path exists.
            if (!QFileInfo::exists(text.data()) && !(locate && locate(text) && QFileInfo::exists(text.data())))
                return refuse(QString());
            // The first file of a time point sizes the list for all channels at once, so that a
            // channel which never gets a file shows up as an empty entry in the check after this
            // loop. Files without a channel all go into entry 0.
            if (perChannel.size() <= channel)
                perChannel.resize(named > 0 ? channelCount : 1);
            perChannel[channel] << QDir::toNativeSeparators(QFileInfo(text.data()).absoluteFilePath());
        }
        for (int c = 0; c < perChannel.size(); ++c)
            if (named > 0 && perChannel.at(c).isEmpty())
                return refuse(QStringLiteral("Time point %1 of the session's stack gives no files for channel %2 of "
                                             "%3.")
                                  .arg(timePointNumber(t))
                                  .arg(c + 1)
                                  .arg(channelCount));
        QStringList list;
        // Flattens by channel, not by order in the session: a file of channel 1 listed before one
        // of channel 0 ends up after it.
        for (const QStringList& files : perChannel)
            list += files;
        lists.push_back(list);
        // An entry is pushed even when no channels are named, which keeps the indices of groups
        // and lists the same for every time point.
        groups.push_back(named > 0 ? perChannel : QVector<QStringList>());
        if (!lists.front().isEmpty())
            qDebug("file %s", qPrintable(lists.front().front()));
    }

    const qint64 planes = step > 0 ? (qint64(last) - first + 1) / step : 0;
    sessionPalettes.clear();
    channelStates.clear();
    zCurves.clear();
    for (int c = 0; c < channelNodes.size(); ++c) {
        const QDomElement channel = channelNodes.item(c).toElement();
        sessionPalettes.push_back(intAttribute(channel, "palette", "0"));
        channelStates.push_back(intAttribute(channel, "state", "0"));
        // The curve is the text of the channel's first child element, whatever that element's tag
        // is.
        const QDomText curveText = channel.firstChildElement().firstChild().toText();
        // The upper bound also makes the narrowing of planes to int lossless.
        if (!curveText.isNull() && planes > 0 && planes <= MaxCurvePlanes)
            zCurves.push_back(ZCurve(int(planes), curveText).factors());
    }
    channels = channelNodes.size();
    timePoints = points.size();
    files = lists;
    channelFiles = groups;
    return true;
}
