// The session element of one loaded stack: what the session reader needs to
// load it again with the same settings (read range, encoding, crop box,
// scale, files per time point and channel, channel states, palettes and
// depth curves).

#include "render/volume/voxelarray.h"

#include "imagefile/imagefile.h"
#include "imagefile/sessionpaths.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFileInfo>

namespace {

// Floating-point attributes in Qt's default number form (6 significant
// digits): 1.0 is written as 1, 0.2 as 0.2.
void setNumber(QDomElement& element, const QString& name, double value)
{
    element.setAttribute(name, QString::number(value));
}

} // namespace

QDomElement VoxelArray::toElement(QDomDocument& document, QString sessionFolder) const
{
    QDomElement stack = document.createElement(QStringLiteral("stack"));

    // An array without files (never written by the session writer) gets the
    // unset range -1 rather than a read of a missing file.
    const ImageFile* first = files.empty() ? nullptr : files.front().get();
    QDomElement slices = document.createElement(QStringLiteral("slices"));
    slices.setAttribute(QStringLiteral("first"), first ? first->firstLayer : -1);
    slices.setAttribute(QStringLiteral("last"), first ? first->lastLayer : -1);
    slices.setAttribute(QStringLiteral("step"), first ? first->layerStep : -1);
    slices.setAttribute(QStringLiteral("subsample"), subsample);
    stack.appendChild(slices);

    QDomElement encoding = document.createElement(QStringLiteral("encoding"));
    encoding.setAttribute(QStringLiteral("type"), uint(target));
    encoding.setAttribute(QStringLiteral("conserve"), conserve ? 1 : 0);
    stack.appendChild(encoding);

    if (reslicedZ != -1) {
        QDomElement resliced = document.createElement(QStringLiteral("resliced"));
        resliced.setAttribute(QStringLiteral("slices"), reslicedZ);
        stack.appendChild(resliced);
    }

    QDomElement cut = document.createElement(QStringLiteral("cutplanes"));
    static const char* const cutNames[6] = {"xmin", "xmax", "ymin", "ymax", "zmin", "zmax"};
    for (int i = 0; i < 6; ++i)
        cut.setAttribute(QLatin1String(cutNames[i]), cropBox[i]);
    stack.appendChild(cut);

    QDomElement scaleElement = document.createElement(QStringLiteral("scale"));
    setNumber(scaleElement, QStringLiteral("x"), scale[0]);
    setNumber(scaleElement, QStringLiteral("y"), scale[1]);
    setNumber(scaleElement, QStringLiteral("z"), scale[2]);
    scaleElement.setAttribute(QStringLiteral("preserve"), preserveScale ? 1 : 0);
    stack.appendChild(scaleElement);

    QDomElement dimensions = document.createElement(QStringLiteral("dimensions"));
    setNumber(dimensions, QStringLiteral("x"), attributes ? attributes->dimX : -1.0);
    setNumber(dimensions, QStringLiteral("y"), attributes ? attributes->dimY : -1.0);
    setNumber(dimensions, QStringLiteral("z"), attributes ? attributes->dimZ : -1.0);
    stack.appendChild(dimensions);

    const QDir folder(sessionFolder);
    for (size_t t = 0; t < files.size(); ++t) {
        QDomElement timepoint = document.createElement(QStringLiteral("timepoint"));
        timepoint.setAttribute(QStringLiteral("label"),
                               int(t) < timeLabels.size() ? timeLabels.at(int(t)) : QString());
        if (files[t] != nullptr) {
            // Channels read from files of their own name their channel on
            // each file (0 for the first); files read together name none.
            const QVector<QStringList> channelFiles = files[t]->channelFiles();
            const bool perChannel = channelFiles.size() > 1;
            const QVector<QStringList> groups = perChannel ? channelFiles : QVector<QStringList>{files[t]->filePaths()};
            for (int c = 0; c < groups.size(); ++c) {
                for (const QString& path : groups.at(c)) {
                    QDomElement file = document.createElement(QStringLiteral("file"));
                    if (perChannel)
                        file.setAttribute(QStringLiteral("channel"), c);
                    file.appendChild(document.createTextNode(relativeFilePath(QFileInfo(path), folder)));
                    timepoint.appendChild(file);
                }
            }
        }
        stack.appendChild(timepoint);
    }

    for (const Channel& c : channels) {
        QDomElement channel = document.createElement(QStringLiteral("channel"));
        channel.setAttribute(QStringLiteral("palette"), c.palette);
        channel.setAttribute(QStringLiteral("state"), int(c.state));
        channel.appendChild(c.zCurve.toElement(document));
        stack.appendChild(channel);
    }
    return stack;
}
