/*
 * Turns a palette file into 256 four-number entries and, from those, into a new palette. load
 * picks a reader by the file's extension, size and first line; the two text readers share one line
 * loop and differ in their pattern and number conversion, while the binary one copies bytes from
 * fixed offsets. Entries and unmatched lines collect in the object and are not cleared by load, so
 * use one object for one file and call makePalette after load has returned true.
 */
#include "bench/kalvernpalettefile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {

void trace(const QString& line)
{
    std::cout << line.toLocal8Bit().constData() << std::endl;
}

// A digit group as an unsigned 16-bit number; one too large reads as 0.
quint16 toEntryValue(const QString& digits)
{
    bool ok = false;
    const quint16 v = digits.toUShort(&ok);
    return ok ? v : 0;
}

// A colour-map number in 0..1 scaled to 0..255, rounded; kept inside 16 bits.
quint16 scaleUnit(const QString& number)
{
    const double x = double(number.toFloat());
    // 0.5 becomes 128 and 1.0 becomes 255; 300 would give 76500 and is held at 65535 below.
    const double v = std::floor(x * 255.0 + 0.5);
    // Written as a negated comparison so that NaN gives 0 as well as a negative value.
    if (!(v >= 0.0))
        return 0;
    return quint16(std::min(v, 65535.0));
}

// Reads the lines of a text table: each line the pattern matches adds an
// entry of its four numbers, each converted by toValue; any other line is
// kept as a comment.
template <typename ToValue>
void readTable(QFile& f, const QRegularExpression& pattern, ToValue toValue,
               std::vector<KalvernPaletteEntry>& entries, QStringList& comments)
{
    QTextStream in(&f);
    QString line;
    while (in.readLineInto(&line)) {
        const QRegularExpressionMatch m = pattern.match(line);
        if (m.hasMatch()) {
            KalvernPaletteEntry e;
            e.r = toValue(m.captured(1));
            e.g = toValue(m.captured(2));
            e.b = toValue(m.captured(3));
            e.a = toValue(m.captured(4));
            entries.push_back(e);
        } else {
            comments << line;
        }
    }
}

} // namespace

KalvernPaletteFile::KalvernPaletteFile(QString name)
    : fileName(std::move(name))
{
}

bool KalvernPaletteFile::load()
{
    const QString lower = fileName.toLower();
    const QFileInfo info(fileName);
    // Checked before a reader opens the file. A file that does not exist passes on to loadText,
    // which reports it.
    if (info.exists() && info.size() > kMaxFileSize) {
        trace(QStringLiteral("Could not open %1: %2 bytes is too large for a palette file")
                  .arg(fileName, QString::number(info.size())));
        return false;
    }
    if (lower.endsWith(QLatin1String(".lut")) && info.exists() && info.size() < kMetaMorphMaxFileSize)
        return loadMetaMorph();
    if (lower.endsWith(QLatin1String(".col"))) {
        QFile f(fileName);
        if (f.open(QIODevice::ReadOnly)) {
            // At most 256 bytes are read, so a file without line ends costs no more. A .col
            // without the marker is read as integer text.
            const QString first = QString::fromLatin1(f.readLine(256));
            f.close();
            if (first.contains(QLatin1String("# AmiraMesh 3D ASCII"), Qt::CaseInsensitive))
                return loadAmiraMesh();
        }
    }
    return loadText();
}

bool KalvernPaletteFile::reportCount()
{
    // Too few and too many entries both fail. The unmatched lines are printed because a malformed
    // table line ends up among them.
    if (entries.size() == 256)
        return true;
    trace(QStringLiteral("Did not read palette file correctly! Only %1 matches").arg(entries.size()));
    for (const QString& c : comments)
        trace(c);
    return false;
}

bool KalvernPaletteFile::loadText()
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        trace(QStringLiteral("Could not open ") + fileName);
        return false;
    }
    // Signs are matched outside the groups and so dropped: "-12 0 300 4" gives 12, 0, 300 and 4. A
    // line with more text after the fourth number is kept as a comment.
    static const QRegularExpression entry(
        QStringLiteral("^\\s*-?(\\d+)\\s+-?(\\d+)\\s+-?(\\d+)\\s+-?(\\d+)$"));
    readTable(f, entry, toEntryValue, entries, comments);
    return reportCount();
}

bool KalvernPaletteFile::loadMetaMorph()
{
    trace(QStringLiteral("ok we reading metamorph"));
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.read(kMetaMorphHeader + kMetaMorphTableBytes);
    if (data.size() < kMetaMorphHeader + kMetaMorphTableBytes) {
        trace(QStringLiteral("%1 ends after %2 bytes; a MetaMorph table needs %3")
                  .arg(fileName, QString::number(data.size()),
                       QString::number(kMetaMorphHeader + kMetaMorphTableBytes)));
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData()) + kMetaMorphHeader;
    entries.resize(256);
    for (int i = 0; i < 256; ++i) {
        // The colours lie plane by plane, not interleaved: entry 10 takes bytes 10, 266 and 522
        // after the header. Alpha is not read from the file; it is the entry's index.
        entries[size_t(i)].r = bytes[i];
        entries[size_t(i)].g = bytes[256 + i];
        entries[size_t(i)].b = bytes[512 + i];
        entries[size_t(i)].a = quint16(i);
    }
    return true;
}

bool KalvernPaletteFile::loadAmiraMesh()
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // An exponent is accepted only in the form e-3; a number written with another one makes its
    // line a comment.
    static const QString num = QStringLiteral("-?(\\d+\\.?\\d*(?:e-\\d+)?)");
    static const QRegularExpression entry(QStringLiteral("^\\s*") + num + QStringLiteral("\\s+") + num +
                                          QStringLiteral("\\s+") + num + QStringLiteral("\\s+") + num +
                                          QStringLiteral("\\s*$"));
    readTable(f, entry, scaleUnit, entries, comments);
    return reportCount();
}

KalvernPalette* KalvernPaletteFile::makePalette() const
{
    // The 4 makes the constructor copy the entries rather than build a grey ramp. The caller owns
    // the result.
    return new KalvernPalette(entries, 4, QFileInfo(fileName).fileName());
}
