#include "render/palette/palettefile.h"

#include "imagefile/replacingfile.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <iostream>

namespace {

// A number captured from a text line as an unsigned 16-bit value; numbers
// above 65535 read as 0.
quint16 toUnsigned16(const QStringRef& digits)
{
    bool ok = false;
    const ushort v = digits.toUShort(&ok);
    return ok ? quint16(v) : quint16(0);
}

// A colormap value on 0..1 as an unsigned 16-bit value on 0..255; results
// above 65535 read as 0, like the integer formats.
quint16 scaledUnit(const QStringRef& text)
{
    bool ok = false;
    const double x = text.toDouble(&ok);
    if (!ok)
        return 0;
    const double v = std::floor(x * 255.0 + 0.5);
    if (!(v >= 0.0) || v > 65535.0)
        return 0;
    return quint16(v);
}

// A palette value for the text writers: floor, then clamped to 0..255.
int storedValue(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return int(std::floor(v));
}

// Reads the lines of a text file while fewer than MaxTextCharacters have been
// read (line ends count as one character each, so a file of empty lines ends
// too), handing each to take.
template <typename Take>
void readTextLines(QTextStream& in, Take take)
{
    qint64 characters = 0;
    while (!in.atEnd() && characters < PaletteFile::MaxTextCharacters) {
        const QString line = in.readLine(PaletteFile::MaxTextCharacters - characters);
        characters += line.size() + 1;
        take(line);
    }
}

// Reads a text table: each line the pattern matches adds the entry that
// toEntry makes of the match, any other line is kept as a comment.
template <typename ToEntry>
void readTable(QTextStream& in, const QRegularExpression& pattern, ToEntry toEntry,
               std::vector<PaletteEntry>& entries, QStringList& comments)
{
    readTextLines(in, [&](const QString& line) {
        const QRegularExpressionMatch m = pattern.match(line);
        if (m.hasMatch())
            entries.push_back(toEntry(m));
        else
            comments << line;
    });
}

template <typename ToEntry>
void readTable(QFile& file, const QRegularExpression& pattern, ToEntry toEntry,
               std::vector<PaletteEntry>& entries, QStringList& comments)
{
    QTextStream in(&file);
    readTable(in, pattern, toEntry, entries, comments);
}

inline bool isBlank(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

inline bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// Four numbers on a line, each with an optional minus that is left out of
// the value, blanks between and before the first. With `decimals` a number
// may carry a fraction and an "e-" exponent, and blanks may follow the last.
// Scanned left to right, each character once: a line of long digit runs
// costs its length, not a search through the ways of splitting them.
template <typename Convert>
bool fourNumbers(const QString& line, bool decimals, Convert convert, PaletteEntry& entry)
{
    const QChar* const begin = line.constData();
    const QChar* const end = begin + line.size();
    const QChar* p = begin;
    quint16 values[4];
    for (int k = 0; k < 4; ++k) {
        const QChar* blanks = p;
        while (p < end && isBlank(*p))
            ++p;
        if (k > 0 && p == blanks)
            return false; // numbers are apart
        if (p < end && *p == QLatin1Char('-'))
            ++p;
        const QChar* digits = p;
        while (p < end && isDigit(*p))
            ++p;
        if (p == digits)
            return false;
        if (decimals) {
            if (p < end && *p == QLatin1Char('.')) {
                ++p;
                while (p < end && isDigit(*p))
                    ++p;
            }
            if (end - p >= 3 && p[0] == QLatin1Char('e') && p[1] == QLatin1Char('-') && isDigit(p[2])) {
                p += 3;
                while (p < end && isDigit(*p))
                    ++p;
            }
        }
        values[k] = convert(QStringRef(&line, int(digits - begin), int(p - digits)));
    }
    if (decimals)
        while (p < end && isBlank(*p))
            ++p;
    if (p != end)
        return false;
    entry = PaletteEntry(values[0], values[1], values[2], values[3]);
    return true;
}

// One entry of the own text format, the lines ^\s*-?(\d+)\s+-?(\d+)\s+-?(\d+)\s+-?(\d+)$
// (ASCII blanks and digits; a leading minus is ignored), read without a
// regular expression: palette files and sessions hold thousands of them.
bool ownFormatEntry(const QString& line, PaletteEntry& entry)
{
    return fourNumbers(line, false, [](const QStringRef& n) { return toUnsigned16(n); }, entry);
}

// One entry of an AmiraMesh colormap: four numbers on a line, each
// -?(\d+\.?\d*(?:e-\d+)?) with the minus left out of the value, blanks
// between and around (ASCII blanks and digits).
bool amiraMeshEntry(const QString& line, PaletteEntry& entry)
{
    return fourNumbers(line, true, [](const QStringRef& n) { return scaledUnit(n); }, entry);
}

void readOwnFormatLines(QTextStream& in, std::vector<PaletteEntry>& entries, QStringList& comments)
{
    readTextLines(in, [&](const QString& line) {
        PaletteEntry e;
        if (ownFormatEntry(line, e))
            entries.push_back(e);
        else
            comments << line;
    });
}

} // namespace

PaletteFile::PaletteFile(QString fileName)
    : fileName(std::move(fileName))
{
}

// ---------------------------------------------------------------- reading

bool PaletteFile::load()
{
    m_errorString.clear();
    const QFileInfo info(fileName);
    const QString last = info.fileName();
    if (last.endsWith(QLatin1String(".lut"), Qt::CaseInsensitive)) {
        if (info.size() < MetaMorphSizeLimit)
            return readMetaMorph();
        return readAndorIQ();
    }
    if (last.endsWith(QLatin1String(".col"), Qt::CaseInsensitive)) {
        QFile file(fileName);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray first = file.readLine(256);
            file.close();
            if (first.toLower().contains("# amiramesh 3d ascii"))
                return readAmiraMesh();
        }
    }
    return readOwnFormat();
}

std::vector<PaletteEntry> PaletteFile::ownFormatEntries(const QString& text)
{
    QString copy = text;
    QTextStream in(&copy, QIODevice::ReadOnly);
    std::vector<PaletteEntry> entries;
    QStringList ignored;
    readOwnFormatLines(in, entries, ignored);
    return entries;
}

bool PaletteFile::fail(const QString& message)
{
    m_errorString = message;
    return false;
}

bool PaletteFile::warn(const QString& message)
{
    qWarning().noquote() << message;
    return fail(message);
}

bool PaletteFile::openForReading(QFile& file)
{
    if (QFileInfo(fileName).isDir())
        return fail(QStringLiteral("Could not open %1: it is a folder").arg(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Could not open %1: %2").arg(fileName, file.errorString()));
    return true;
}

bool PaletteFile::acceptCount(bool expected, const char* format, bool warning)
{
    if (expected)
        return true;
    const QString message = QString::asprintf(format, int(entries.size()));
    m_errorString = message;
    if (warning)
        qWarning().noquote() << message;
    else
        qDebug().noquote() << message;
    for (const QString& line : comments)
        std::cout << line.toLocal8Bit().constData() << '\n';
    std::cout.flush();
    return false;
}

bool PaletteFile::readOwnFormat()
{
    QFile file(fileName);
    if (!openForReading(file)) {
        qDebug("Could not open %s", qPrintable(fileName));
        return false;
    }
    QTextStream in(&file);
    readOwnFormatLines(in, entries, comments);
    return acceptCount(entries.size() == 256 || entries.size() == 4096,
                       "Did not read palette file correctly! Only %d matches", true);
}

bool PaletteFile::readAmiraMesh()
{
    QFile file(fileName);
    if (!openForReading(file))
        return false;
    QTextStream in(&file);
    readTextLines(in, [&](const QString& line) {
        PaletteEntry e;
        if (amiraMeshEntry(line, e))
            entries.push_back(e);
        else
            comments << line;
    });
    return acceptCount(entries.size() == 256,
                       "Did not read palette file correctly! Only %d matches.", false);
}

bool PaletteFile::readAndorIQ()
{
    QFile file(fileName);
    if (!openForReading(file))
        return false;
    const QRegularExpression pattern(
        QStringLiteral("^\\s*-?(\\d+)=+-?(\\d+)\\s+-?(\\d+)\\s+-?(\\d+)$"));
    readTable(file, pattern, [](const QRegularExpressionMatch& m) {
        return PaletteEntry(toUnsigned16(m.capturedRef(2)), toUnsigned16(m.capturedRef(3)),
                            toUnsigned16(m.capturedRef(4)), toUnsigned16(m.capturedRef(1)));
    }, entries, comments);
    return acceptCount(entries.size() == 256,
                       "Did not read palette file correctly! Only %d matches.", false);
}

bool PaletteFile::readMetaMorph()
{
    qDebug("ok we reading metamorph");
    QFile file(fileName);
    if (!openForReading(file))
        return false;
    const qint64 size = file.size();
    if (size < MetaMorphTableBytes)
        return warn(QString::asprintf("MetaMorph look-up table %s is too short: wanted %lld bytes, found %lld",
                                      qPrintable(fileName), MetaMorphTableBytes, size));
    const QByteArray bytes = file.read(MetaMorphTableBytes);
    if (bytes.size() != MetaMorphTableBytes)
        return warn(QString::asprintf("MetaMorph look-up table %s: wanted %lld bytes, read %d",
                                      qPrintable(fileName), MetaMorphTableBytes, bytes.size()));
    const auto* table = reinterpret_cast<const unsigned char*>(bytes.constData()) + MetaMorphHeaderBytes;
    entries.reserve(entries.size() + 256);
    for (int i = 0; i < 256; ++i)
        entries.emplace_back(table[i], table[256 + i], table[512 + i], quint16(i));
    return true;
}

Palette* PaletteFile::makePalette()
{
    return new Palette(entries, 4, QFileInfo(fileName).fileName());
}

void PaletteFile::dump() const
{
    qDebug("%d entries", int(entries.size()));
    for (const PaletteEntry& e : entries)
        qDebug("r%d g%d b%d a%d", e.r, e.g, e.b, e.a);
}

// ---------------------------------------------------------------- writing

bool PaletteFile::save(const Palette& palette)
{
    m_errorString.clear();
    if (fileName.endsWith(QLatin1String(".col")))
        return writeAmiraMesh(palette);
    if (fileName.endsWith(QLatin1String(".lut")))
        return writeAndorIQ(palette);
    return writeOwnFormat(palette);
}

bool PaletteFile::saveReplacing(const Palette& palette)
{
    m_replace = true;
    const bool saved = save(palette);
    m_replace = false;
    return saved;
}

bool PaletteFile::writeText(const QByteArray& text)
{
    if (!m_replace && (QFileInfo::exists(fileName) || QFileInfo(fileName).isSymLink()))
        return warn(QString::asprintf("%s exists; a palette file is never replaced", qPrintable(fileName)));
    ReplacingFile file(fileName);
    if (!file.open() || file.write(text) != text.size() || !file.commit()) {
        file.discard();
        return warn(QString::asprintf("Could not write %s: %s", qPrintable(fileName), qPrintable(file.reason())));
    }
    return true;
}

bool PaletteFile::writeOwnFormat(const Palette& palette)
{
    const size_t n = palette.red.size();
    QByteArray text;
    text.reserve(int(n * 16));
    char line[64];
    for (size_t i = 0; i < n; ++i) {
        const int len = std::snprintf(line, sizeof line, "%d %d %d %d\n", storedValue(palette.red[i]),
                                      storedValue(palette.green[i]), storedValue(palette.blue[i]),
                                      storedValue(palette.alpha[i]));
        text.append(line, len);
    }
    return writeText(text);
}

bool PaletteFile::writeAmiraMesh(const Palette& palette)
{
    const size_t n = palette.red.size();
    if (n != 256) {
        // The format's readers (ours too) take exactly 256 entries.
        return warn(QString::asprintf(
            "%s: an AmiraMesh colormap holds 256 entries; a palette of %d entries is not written",
            qPrintable(fileName), int(n)));
    }
    QByteArray text = "# AmiraMesh 3D ASCII  2.0\n#\n# CreationDate: ";
    text += QLocale::c()
                .toString(QDateTime::currentDateTime(), QStringLiteral("ddd MMM dd hh:mm:ss yyyy"))
                .toLatin1();
    text += "\n\n\n";
    text += "define Lattice ";
    text += "256";
    text += "\n\nParameters {\n";
    text += "    ContentType \"Colormap\",\n";
    text += "    MinMax 0 ";
    text += "255";
    text += "\n}\n\nLattice { float[4] Data } @1\n\n";
    text += "# Data Section follows\n@1\n";
    auto unit = [](double v) {
        float f = float(std::floor(v) / 255.0);
        if (!(f >= 0.0f))
            f = 0.0f;
        return QByteArray::number(double(f), 'f', 6);
    };
    for (size_t i = 0; i < n; ++i) {
        text += unit(palette.red[i]);
        text += ' ';
        text += unit(palette.green[i]);
        text += ' ';
        text += unit(palette.blue[i]);
        text += ' ';
        text += unit(palette.alpha[i]);
        text += '\n';
    }
    text += "\n";
    return writeText(text);
}

bool PaletteFile::writeAndorIQ(const Palette& palette)
{
    if (palette.red.size() != 256) {
        // The format holds exactly 256 entries: a deeper palette would lose
        // all but its first 256.
        return warn(QString::asprintf(
            "%s: an Andor IQ table holds 256 entries; a palette of %d entries is not written",
            qPrintable(fileName), int(palette.red.size())));
    }
    QByteArray text = "[Description]\nASCII LUT File=TRUE\n[Red Green Blue]\n";
    char line[64];
    for (int i = 0; i < 256; ++i) {
        const int len = std::snprintf(line, sizeof line, "%.3d=%.3d %.3d %.3d\n", i,
                                      storedValue(palette.red[size_t(i)]),
                                      storedValue(palette.green[size_t(i)]),
                                      storedValue(palette.blue[size_t(i)]));
        text.append(line, len);
    }
    return writeText(text);
}
