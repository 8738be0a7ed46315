#include "render/scene/segmentationsurface.h"
#include "render/gl/driverfence.h"
#include "render/gl/textureupload.h"
#include "render/volume/voxelarray.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <GL/gl.h>
#include <algorithm>
#include <initializer_list>
#include <new>

namespace {

constexpr qint64 HeaderBytes = 80; // binary: free text, ignored
constexpr qint64 CountBytes = 4;   // binary: facet count at byte 80
constexpr qint64 FacetBytes = 50;  // binary: 12 floats and a 16-bit attribute count

// The most facets a binary file may declare. Each facet is held as a
// Triangle and drawn from a display list of its own (some hundred bytes in
// the driver), so 2^26 facets already take several gigabytes; the counts
// beyond, which the 32-bit field allows up to 4,294,967,295 (over 200 GB),
// cannot fit in memory and are refused before anything is reserved.
constexpr quint32 MaxBinaryFacets = quint32(1) << 26;

// An ASCII file is read only up to these sizes: a longer line, or a larger
// file, is refused with a message rather than read into memory.
constexpr qint64 MaxAsciiLineBytes = 1024;
constexpr qint64 MaxAsciiFileBytes = qint64(256) << 20;

// The next line of file without its line end; false when it is longer
// than MaxAsciiLineBytes.
bool readBoundedLine(QFile& file, QByteArray* line)
{
    *line = file.readLine(MaxAsciiLineBytes + 3); // at most MaxAsciiLineBytes + 2 bytes
    if (line->endsWith('\n'))
        line->chop(line->endsWith("\r\n") ? 2 : 1);
    return line->size() <= MaxAsciiLineBytes;
}

QRegularExpression pattern(const QString& text)
{
    return QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
}

struct AsciiPatterns
{
    QRegularExpression endsolid = pattern(QStringLiteral("^\\s*endsolid\\b.*$"));
    QRegularExpression solid = pattern(QStringLiteral("^\\s*solid\\b\\s*(.*)$"));
    QRegularExpression outerLoop = pattern(QStringLiteral("^\\s*outer\\s+loop\\s*$"));
    QRegularExpression endloop = pattern(QStringLiteral("^\\s*endloop\\s*$"));
    QRegularExpression endfacet = pattern(QStringLiteral("^\\s*endfacet\\s*$"));
};

const AsciiPatterns& patterns()
{
    static const AsciiPatterns p;
    return p;
}

// The lines "facet normal x y z" and "vertex x y z" are read by a scanner
// that takes each piece once, left to right: a line of long digit runs
// costs its length, not a search through the ways of splitting them.
// Blanks and digits are ASCII ones.
inline bool isBlank(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || (u >= '\t' && u <= '\r');
}

inline bool isDigit(const QChar* p)
{
    return p->unicode() >= '0' && p->unicode() <= '9';
}

class LineScanner
{
public:
    explicit LineScanner(const QString& line) : m_line(line), m_p(line.constData()), m_end(m_p + line.size()) {}

    // Blanks; false when there are none and at least one is needed.
    bool blanks(bool needed)
    {
        const QChar* start = m_p;
        while (m_p < m_end && isBlank(*m_p))
            ++m_p;
        return !needed || m_p > start;
    }
    // A word, compared without regard to case.
    bool word(const char* w)
    {
        const QChar* p = m_p;
        for (; *w; ++w, ++p)
            if (p == m_end || p->toLower().unicode() != ushort(*w))
                return false;
        m_p = p;
        return true;
    }
    // A number: sign, digits with an optional point and digits or a point
    // and digits, an optional exponent. Sets *text to it.
    // Numbers like "1." and ".5" are taken beyond the plain format's
    // sign-mantissa-exponent form, on purpose: writers print them.
    bool number(QString* text)
    {
        const QChar* start = m_p;
        const QChar* p = m_p;
        if (p < m_end && (*p == QLatin1Char('-') || *p == QLatin1Char('+')))
            ++p;
        const QChar* digits = p;
        while (p < m_end && isDigit(p))
            ++p;
        if (p > digits) {
            if (p < m_end && *p == QLatin1Char('.')) {
                ++p;
                while (p < m_end && isDigit(p))
                    ++p;
            }
        } else {
            if (p == m_end || *p != QLatin1Char('.') || p + 1 == m_end || !isDigit(p + 1))
                return false;
            p += 2;
            while (p < m_end && isDigit(p))
                ++p;
        }
        if (p < m_end && (*p == QLatin1Char('e') || *p == QLatin1Char('E'))) {
            const QChar* q = p + 1;
            if (q < m_end && (*q == QLatin1Char('-') || *q == QLatin1Char('+')))
                ++q;
            const QChar* exponent = q;
            while (q < m_end && isDigit(q))
                ++q;
            if (q > exponent)
                p = q;
        }
        m_p = p;
        *text = m_line.mid(int(start - m_line.constData()), int(p - start));
        return true;
    }
    bool atEnd() const { return m_p == m_end; }

private:
    const QString& m_line;
    const QChar* m_p;
    const QChar* m_end;
};

// "keyword(s) x y z" with blanks between and around; out gets the numbers.
bool readVectorLine(const QString& line, std::initializer_list<const char*> words, float out[3])
{
    LineScanner s(line);
    s.blanks(false);
    for (const char* w : words)
        if (!s.word(w) || !s.blanks(true))
            return false;
    QString text[3];
    for (int i = 0; i < 3; ++i)
        if ((i > 0 && !s.blanks(true)) || !s.number(&text[i]))
            return false;
    s.blanks(false);
    if (!s.atEnd())
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = text[i].toFloat();
    return true;
}

// Whether a file that begins with "solid" is a binary file all the same:
// its facet count fits the file, or the count bytes are not text.
bool binaryDespiteSolid(const QByteArray& head, qint64 size)
{
    if (size < HeaderBytes + CountBytes || head.size() < HeaderBytes + CountBytes)
        return false;
    const uchar* c = reinterpret_cast<const uchar*>(head.constData()) + HeaderBytes;
    const quint64 count = quint64(c[0]) | quint64(c[1]) << 8 | quint64(c[2]) << 16 | quint64(c[3]) << 24;
    if (count <= quint64(size - HeaderBytes - CountBytes) / FacetBytes)
        return true;
    for (int i = 0; i < CountBytes; ++i)
        if (c[i] < 0x09 || (c[i] > 0x0d && c[i] < 0x20))
            return true;
    return false;
}

// Why a file that binaryDespiteSolid did not take is no binary surface.
QString notBinaryText(const QByteArray& head, qint64 size)
{
    if (size < HeaderBytes + CountBytes || head.size() < HeaderBytes + CountBytes)
        return QStringLiteral("it holds %1 bytes, fewer than the %2 before the first facet")
            .arg(size)
            .arg(HeaderBytes + CountBytes);
    const uchar* c = reinterpret_cast<const uchar*>(head.constData()) + HeaderBytes;
    const quint64 count = quint64(c[0]) | quint64(c[1]) << 8 | quint64(c[2]) << 16 | quint64(c[3]) << 24;
    return QStringLiteral("its facet count, %1, needs %2 bytes; it holds %3")
        .arg(count)
        .arg(quint64(HeaderBytes + CountBytes) + count * quint64(FacetBytes))
        .arg(size);
}

} // namespace

SegmentationSurface::SegmentationSurface()
{
    material.setAmbientAndDiffuse(0.75f, 0.0f, 0.75f, 1.0f);
    material.setEmission(0.5f, 0.0f, 0.5f, 1.0f);
    material.setSpecular(0.25f, 0.75f, 0.25f, 1.0f);
    material.shininess = 0.5f;
}

SegmentationSurface::~SegmentationSurface()
{
    clear();
}

void SegmentationSurface::clear()
{
    triangles.clear();
    const DriverFence fence;
    if (masterList != 0 && glIsList(masterList))
        glDeleteLists(masterList, 1);
    masterList = 0;
    for (GLuint list : facetLists)
        if (list != 0 && glIsList(list))
            glDeleteLists(list, 1);
    facetLists.clear();
}

SurfacePlacement SegmentationSurface::placementFor(const VoxelArray& stack)
{
    const int n[3] = {stack.x(), stack.y(), stack.z()};
    const double dims[3] = {stack.attributes->dimX, stack.attributes->dimY, stack.attributes->dimZ};
    int M = 1;
    for (int a = 0; a < 3; ++a)
        M = std::max({M, stack.paddedSize[a], nextPowerOfTwo(std::max(n[a], 1))});
    SurfacePlacement p;
    for (int a = 0; a < 3; ++a) {
        const double dim = dims[a] > 0.0 ? dims[a] : 1.0;
        // Voxel index v = coordinate / dim. The slices of an axis of n voxels
        // run evenly from -0.996 n / M (voxel 0) to +0.996 n / M (voxel n - 1);
        // one voxel sits at 0 and neighbours would be 2 / M apart.
        double perVoxel, first;
        if (n[a] > 1) {
            perVoxel = 1.992 * n[a] / double(n[a] - 1) / M;
            first = -0.996 * n[a] / M;
        } else {
            perVoxel = 2.0 / M;
            first = 0.0;
        }
        // x grows with columns; y against rows and z against slices (the
        // plain format has no frame: this placement is ours, on purpose).
        const double sign = a == 0 ? 1.0 : -1.0;
        p.scale[a] = float(sign * perVoxel / dim);
        p.offset[a] = float(sign * first);
    }
    return p;
}

bool SegmentationSurface::readBinary(QFile& file, quint32& count)
{
    if (!file.seek(HeaderBytes)) {
        count = 1;
        return false;
    }
    QDataStream in(&file);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    in >> count;
    if (in.status() != QDataStream::Ok) {
        count = 1; // not even the count is there: a truncated file
        return false;
    }
    qDebug(" facets %u", count);
    if (count > MaxBinaryFacets) {
        m_errorString = QStringLiteral("The surface file %1 declares %2 facets; at most %3 can be held in memory.")
                            .arg(QFileInfo(file.fileName()).fileName(), QString::number(count),
                                 QString::number(MaxBinaryFacets));
        return false;
    }
    // Reserve no more than the file can hold.
    const qint64 room = std::max<qint64>(file.size() - HeaderBytes - CountBytes, 0) / FacetBytes;
    triangles.reserve(size_t(std::min<qint64>(count, room)));
    while (!in.atEnd() && triangles.size() < count) {
        Triangle t;
        in >> t;
        if (in.status() != QDataStream::Ok)
            break; // a facet cut short by the end of the file
        triangles.push_back(t);
    }
    return true;
}

bool SegmentationSurface::readAscii(QFile& file, quint32& count, QString* notAscii)
{
    const AsciiPatterns& p = patterns();
    qint64 lineNumber = 1; // the solid line is read
    bool tooLong = false;
    // What tells a surface from other text that begins with "solid": a
    // facet line at all, and the closing line.
    bool facetLine = false;
    bool passedOver = false; // a line that is neither blank nor part of a facet
    bool closed = false;
    const auto nextLine = [&]() -> QString {
        if (tooLong)
            return QString();
        QByteArray bytes;
        ++lineNumber;
        if (!readBoundedLine(file, &bytes)) {
            tooLong = true;
            return QString();
        }
        return QString::fromLatin1(bytes).trimmed();
    };
    QString line = nextLine();
    auto expect = [&](const QRegularExpression& re, const char* warning) {
        line = nextLine();
        if (!re.match(line).hasMatch()) {
            qWarning("%s", warning);
            return false;
        }
        return true;
    };
    auto expectVertex = [&](const char* warning, float out[3]) {
        line = nextLine();
        if (!readVectorLine(line, {"vertex"}, out)) {
            qWarning("%s", warning);
            return false;
        }
        return true;
    };
    // Keywords match without regard to case, and a facet that does not
    // parse is skipped with a warning rather than failing the file: both
    // depart from the plain format on purpose, for files other programs wrote.
    while (!tooLong && !(file.atEnd() && line.isEmpty())) {
        if (p.endsolid.match(line).hasMatch()) {
            closed = true;
            break;
        }
        if (triangles.size() % 10000 == 0)
            qDebug("facets: %d", int(triangles.size()));
        Triangle t;
        if (!readVectorLine(line, {"facet", "normal"}, t.normal)) {
            passedOver = passedOver || !line.isEmpty();
            line = nextLine();
            qWarning("can't find normal");
            continue;
        }
        facetLine = true;
        if (!expect(p.outerLoop, "can't find outer loop"))
            continue;
        if (!expectVertex("can't find vertex 1", t.v1))
            continue;
        if (!expectVertex("can't find vertex 2", t.v2))
            continue;
        if (!expectVertex("can't find vertex 3", t.v3))
            continue;
        if (!expect(p.endloop, "can't find endloop"))
            continue;
        if (!expect(p.endfacet, "can't find endfacet"))
            continue;
        line = nextLine();
        triangles.push_back(t);
    }
    count = quint32(triangles.size());
    if (tooLong) {
        m_errorString = QStringLiteral("Line %1 of the surface file %2 is longer than %3 characters: it is not an "
                                       "ASCII STL file.")
                            .arg(QString::number(lineNumber), QFileInfo(file.fileName()).fileName(),
                                 QString::number(MaxAsciiLineBytes));
        return false;
    }
    if (!facetLine && passedOver)
        *notAscii = QStringLiteral("none of its lines is a facet");
    else if (!closed)
        *notAscii = QStringLiteral("it ends after %1 %2 without the closing \"endsolid\" line")
                        .arg(count)
                        .arg(count == 1 ? QStringLiteral("facet") : QStringLiteral("facets"));
    return true;
}

bool SegmentationSurface::read(const QString& fileName)
{
    triangles.clear();
    m_errorString.clear();
    try {
        return readFacets(fileName);
    } catch (const std::bad_alloc&) {
        return noMemory(fileName);
    }
}

bool SegmentationSurface::noMemory(const QString& fileName)
{
    std::vector<Triangle>().swap(triangles);
    m_errorString = QStringLiteral("Could not allocate memory for the surface %1.").arg(QFileInfo(fileName).fileName());
    qWarning().noquote() << m_errorString;
    return false;
}

bool SegmentationSurface::readFacets(const QString& fileName)
{
    const QFileInfo info(fileName);
    QFile file(fileName);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
        m_errorString = QStringLiteral("Cannot read the surface file %1.").arg(fileName);
        return false;
    }
    const QByteArray head = file.peek(HeaderBytes + CountBytes);
    // A first line longer than the head is judged by the part of it there.
    const int lineEnd = head.indexOf('\n');
    const QString firstLine = QString::fromLatin1(head.left(lineEnd < 0 ? head.size() : lineEnd)).trimmed();
    // A file that begins with "solid" is still binary when its facet count
    // fits its size: a departure from the plain format, on purpose, for
    // binary writers that start their header with that word.
    const bool ascii = patterns().solid.match(firstLine).hasMatch() && !binaryDespiteSolid(head, file.size());
    quint32 count = 0;
    if (ascii) {
        if (file.size() > MaxAsciiFileBytes) {
            m_errorString = QStringLiteral("The ASCII surface file %1 holds %2 bytes; at most %3 are read.")
                                .arg(info.fileName(), QString::number(file.size()),
                                     QString::number(MaxAsciiFileBytes));
            return false;
        }
        QByteArray solidLine;
        if (!readBoundedLine(file, &solidLine)) {
            m_errorString = QStringLiteral("Line 1 of the surface file %1 is longer than %2 characters: it is not "
                                           "an ASCII STL file.")
                                .arg(info.fileName(), QString::number(MaxAsciiLineBytes));
            return false;
        }
        QString notAscii;
        if (!readAscii(file, count, &notAscii))
            return false;
        if (!notAscii.isEmpty()) {
            // Text such as notes saved under the surface's name: nothing is
            // kept rather than an empty or partial surface shown.
            std::vector<Triangle>().swap(triangles);
            m_errorString = QStringLiteral("The surface file %1 begins with \"solid\" but is neither an ASCII STL "
                                           "file (%2) nor a binary one of its size (%3).")
                                .arg(info.fileName(), notAscii, notBinaryText(head, file.size()));
            qWarning().noquote() << m_errorString;
            return false;
        }
    } else if (!readBinary(file, count) && !m_errorString.isEmpty()) {
        return false;
    }
    file.close();
    if (triangles.size() < count) {
        qWarning("facet count does not match %d vs %d", int(triangles.size()), int(count));
        const qint64 size = info.size();
        // A binary file has fewer facets only when it ends early.
        if (ascii)
            m_errorString = QString::asprintf("facet count does not match %d vs %d", int(triangles.size()), int(count));
        else
            m_errorString =
                size < HeaderBytes + CountBytes
                    ? QStringLiteral("The surface file %1 is cut short: it ends after %2 bytes, before its facet "
                                     "count at byte %3.")
                          .arg(info.fileName(), QString::number(size), QString::number(HeaderBytes))
                    : QStringLiteral("The surface file %1 is cut short: its facet count, %2, needs %3 bytes, and it "
                                     "ends after %4 bytes, with %5 whole facets.")
                          .arg(info.fileName(), QString::number(count),
                               QString::number(HeaderBytes + CountBytes + qint64(count) * FacetBytes),
                               QString::number(size), QString::number(triangles.size()));
        return false;
    }
    return true;
}

bool SegmentationSurface::load(const QString& fileName, const VoxelArray* stack)
{
    name = fileName;
    clear();
    m_errorString.clear();
    const QFileInfo info(fileName);
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        m_errorString = QStringLiteral("Cannot read the surface file %1.").arg(fileName);
        return false;
    }
    if (stack == nullptr) {
        m_errorString = QStringLiteral("No stack is open to place the surface %1 in.").arg(info.fileName());
        return false;
    }
    if (!read(fileName))
        return false;

    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (const Triangle& t : triangles) {
        low[0] = std::min(low[0], t.minX());
        low[1] = std::min(low[1], t.minY());
        low[2] = std::min(low[2], t.minZ());
        high[0] = std::max(high[0], t.maxX());
        high[1] = std::max(high[1], t.maxY());
        high[2] = std::max(high[2], t.maxZ());
    }
    const char* boundsLine = "xmin: %f xmax: %f ymin: %f ymax: %f zmin: %f zmax: %f";
    qDebug(boundsLine, low[0], high[0], low[1], high[1], low[2], high[2]);
    const StackAttributes& a = *stack->attributes;
    qDebug(boundsLine, 0.0, stack->x() * a.dimX, 0.0, stack->y() * a.dimY, 0.0, stack->z() * a.dimZ);

    const SurfacePlacement placement = placementFor(*stack);
    try {
        facetLists.reserve(triangles.size());
    } catch (const std::bad_alloc&) {
        return noMemory(fileName);
    }
    for (const Triangle& t : triangles)
        facetLists.push_back(t.makeScaledList(placement));
    const DriverFence fence;
    masterList = glGenLists(1);
    glNewList(masterList, GL_COMPILE);
    for (GLuint list : facetLists)
        glCallList(list);
    glEndList();
    return true;
}
