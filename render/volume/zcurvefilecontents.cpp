/*
 * Converts between depth curve files and lists of factors per channel. The reader scans for a
 * channel line, expects the plane count on the very next line and then takes exactly that many
 * factor lines, checking each value against the stack before the block is kept. The writer puts a
 * channel line before the text that the curve's stream operator produces, which starts with the
 * matching plane count line. Both report failure through a message, and an empty message means
 * success.
 */
#include "render/volume/zcurvefilecontents.h"

#include "imagefile/replacingfile.h"
#include "imagefile/wholecharacters.h"

#include <QDebug>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>
#include <QTextStream>
#include <cmath>

ZCurveFileContents readZCurveFile(QIODevice& device, const QString& fileName, int planes, int channels)
{
    static const QRegularExpression channelLine(QStringLiteral("^\\s*Channel:\\s*(\\w+)"));
    static const QRegularExpression planesLine(QStringLiteral("^\\s*Planes:\\s*(\\d+)"));
    ZCurveFileContents contents;
    const QString shortName = QFileInfo(fileName).fileName();
    QTextStream in(&device);
    QString line;
    qint64 lineNumber = 0;
    // Lines outside a block are skipped, so a file without any channel line yields no blocks and
    // no error. lineNumber has to grow with every line read, here and below, because the error for
    // a bad factor quotes it.
    while (in.readLineInto(&line)) {
        ++lineNumber;
        const QRegularExpressionMatch channelMatch = channelLine.match(line);
        if (!channelMatch.hasMatch())
            continue;
        qDebug("matched channel");
        const QString word = channelMatch.captured(1);
        QString planeLine;
        if (!in.readLineInto(&planeLine))
            break;
        ++lineNumber;
        const QRegularExpressionMatch planeMatch = planesLine.match(planeLine);
        // A channel line not directly followed by a plane count is passed over without an error.
        if (!planeMatch.hasMatch())
            continue;
        qDebug("matched plane");
        bool numberOk = false;
        const qint64 count = planeMatch.captured(1).toLongLong(&numberOk);
        // A count too large for 64 bits fails the conversion and is refused like a wrong one. Past
        // this point the count equals `planes`, which sizes the block.
        if (!numberOk || count != planes) {
            contents.error = shortName + QStringLiteral(" is for a stack with ") + planeMatch.captured(1)
                + QStringLiteral(".  This stack has ") + QString::number(planes) + QStringLiteral(" slices.");
            return contents;
        }
        ZCurveBlock block;
        // The match is case-sensitive: "all" goes on to toInt, fails there and is reported as an
        // unknown channel.
        if (word == QLatin1String("All")) {
            block.allChannels = true;
        } else {
            bool ok = false;
            block.channel = word.toInt(&ok);
            if (!ok || block.channel < 0 || block.channel >= channels) {
                contents.error = shortName + QStringLiteral(" holds a curve for channel ") + word
                    + QStringLiteral(", but this stack has ") + QString::number(channels)
                    + (channels == 1 ? QStringLiteral(" channel.") : QStringLiteral(" channels."));
                return contents;
            }
        }
        block.factors.resize(planes);
        for (int i = 0; i < planes; ++i) {
            QString value;
            if (!in.readLineInto(&value)) {
                contents.error = shortName + QStringLiteral(" ends after %1 of the %2 factors of channel %3.")
                                                 .arg(i)
                                                 .arg(planes)
                                                 .arg(word);
                return contents;
            }
            ++lineNumber;
            bool ok = false;
            const double factor = value.trimmed().toDouble(&ok);
            if (!ok || !std::isfinite(factor)) {
                contents.error = shortName + QStringLiteral(": line %1 is not a factor: %2")
                                                 .arg(lineNumber)
                                                 .arg(wholecharacters::left(value, 40));
                return contents;
            }
            block.factors[i] = factor;
        }
        // Reached only when all factors of the block were read, so a block that fails leaves the
        // flag as it was.
        contents.lastWasAll = block.allChannels;
        contents.blocks.push_back(block);
    }
    return contents;
}

QString writeZCurveFile(const QString& path, const std::vector<const ZCurve*>& curves, bool allChannels,
                        bool overwrite)
{
    if (curves.empty() || curves.front() == nullptr)
        return QStringLiteral("There is no curve to write.");
    if (!overwrite && QFileInfo::exists(path))
        return QStringLiteral("%1 exists already.").arg(path);
    ReplacingFile file(path);
    if (!file.open())
        return QStringLiteral("Could not write %1: %2").arg(path, file.reason());
    QTextStream out(&file);
    if (allChannels) {
        out << "Channel: All\n" << *curves.front();
    } else {
        for (size_t c = 0; c < curves.size(); ++c) {
            // A null entry is left out but still uses up its number: curves 0 and 2 around a null
            // are written as channels 0 and 2.
            if (curves[c] == nullptr)
                continue;
            out << "Channel: " << c << "\n" << *curves[c];
        }
    }
    out.flush();
    // The flush comes first because QTextStream buffers, and a write error may show only then. If
    // the stream failed, commit() is not called at all.
    if (out.status() != QTextStream::Ok || !file.commit()) {
        file.discard();
        return QStringLiteral("Could not write %1: %2").arg(path, file.reason());
    }
    return QString();
}
