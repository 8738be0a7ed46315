#include "render/scene/segmentationsurface.h"
#include "render/gl/textureupload.h"
#include "render/volume/voxelarray.h"

#include <QDataStream>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <GL/gl.h>
#include <algorithm>

namespace {

constexpr qint64 HeaderBytes = 80; // binary: free text, ignored
constexpr qint64 CountBytes = 4;   // binary: facet count at byte 80
constexpr qint64 FacetBytes = 50;  // binary: 12 floats and a 16-bit attribute count

// A number as ASCII files write it: sign, digits, point, exponent.
const QString number = QStringLiteral("([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)");

QRegularExpression pattern(const QString& text)
{
    return QRegularExpression(text, QRegularExpression::CaseInsensitiveOption);
}

struct AsciiPatterns
{
    QRegularExpression endsolid = pattern(QStringLiteral("^\\s*endsolid\\b.*$"));
    QRegularExpression solid = pattern(QStringLiteral("^\\s*solid\\b\\s*(.*)$"));
    QRegularExpression facet = pattern(QStringLiteral("^\\s*facet\\s+normal\\s+") + number + QStringLiteral("\\s+") +
                                       number + QStringLiteral("\\s+") + number + QStringLiteral("\\s*$"));
    QRegularExpression outerLoop = pattern(QStringLiteral("^\\s*outer\\s+loop\\s*$"));
    QRegularExpression vertex = pattern(QStringLiteral("^\\s*vertex\\s+") + number + QStringLiteral("\\s+") + number +
                                        QStringLiteral("\\s+") + number + QStringLiteral("\\s*$"));
    QRegularExpression endloop = pattern(QStringLiteral("^\\s*endloop\\s*$"));
    QRegularExpression endfacet = pattern(QStringLiteral("^\\s*endfacet\\s*$"));
};

const AsciiPatterns& patterns()
{
    static const AsciiPatterns p;
    return p;
}

QString nextLine(QFile& file)
{
    return QString::fromLatin1(file.readLine()).trimmed();
}

void readVector(const QRegularExpressionMatch& m, float out[3])
{
    for (int i = 0; i < 3; ++i)
        out[i] = m.captured(i + 1).toFloat();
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
        // x grows with columns; y against rows and z against slices.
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

bool SegmentationSurface::readAscii(QFile& file, quint32& count)
{
    const AsciiPatterns& p = patterns();
    QString line = nextLine(file);
    auto expect = [&](const QRegularExpression& re, const char* warning, QRegularExpressionMatch* match) {
        line = nextLine(file);
        const QRegularExpressionMatch m = re.match(line);
        if (!m.hasMatch()) {
            qWarning("%s", warning);
            return false;
        }
        if (match)
            *match = m;
        return true;
    };
    while (!(file.atEnd() && line.isEmpty()) && !p.endsolid.match(line).hasMatch()) {
        if (triangles.size() % 10000 == 0)
            qDebug("facets: %d", int(triangles.size()));
        const QRegularExpressionMatch f = p.facet.match(line);
        if (!f.hasMatch()) {
            line = nextLine(file);
            qWarning("can't find normal");
            continue;
        }
        Triangle t;
        readVector(f, t.normal);
        QRegularExpressionMatch v;
        if (!expect(p.outerLoop, "can't find outer loop", nullptr))
            continue;
        if (!expect(p.vertex, "can't find vertex 1", &v))
            continue;
        readVector(v, t.v1);
        if (!expect(p.vertex, "can't find vertex 2", &v))
            continue;
        readVector(v, t.v2);
        if (!expect(p.vertex, "can't find vertex 3", &v))
            continue;
        readVector(v, t.v3);
        if (!expect(p.endloop, "can't find endloop", nullptr))
            continue;
        if (!expect(p.endfacet, "can't find endfacet", nullptr))
            continue;
        line = nextLine(file);
        triangles.push_back(t);
    }
    count = quint32(triangles.size());
    return true;
}

bool SegmentationSurface::load(const QString& fileName, const VoxelArray* stack)
{
    name = fileName;
    clear();
    m_errorString.clear();
    const QFileInfo info(fileName);
    QFile file(fileName);
    if (!info.exists() || !info.isFile() || !info.isReadable() || !file.open(QIODevice::ReadOnly)) {
        m_errorString = QStringLiteral("Cannot read the surface file %1.").arg(fileName);
        return false;
    }
    if (stack == nullptr) {
        m_errorString = QStringLiteral("No stack is open to place the surface %1 in.").arg(info.fileName());
        return false;
    }

    const QByteArray head = file.peek(HeaderBytes + CountBytes);
    const QString firstLine = QString::fromLatin1(head.left(head.indexOf('\n'))).trimmed();
    const bool ascii = patterns().solid.match(firstLine).hasMatch() && !binaryDespiteSolid(head, file.size());
    quint32 count = 0;
    if (ascii) {
        file.readLine(); // the solid line
        readAscii(file, count);
    } else {
        readBinary(file, count);
    }
    file.close();

    float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
    for (const Triangle& t : triangles) {
        low[0] = std::min(low[0], t.minX());
        low[1] = std::min(low[1], t.minY());
        low[2] = std::min(low[2], t.minZ());
        high[0] = std::max(high[0], t.maxX());
        high[1] = std::max(high[1], t.maxY());
        high[2] = std::max(high[2], t.maxZ());
    }
    if (triangles.size() < count) {
        qWarning("facet count does not match %d vs %d", int(triangles.size()), int(count));
        m_errorString = QString::asprintf("facet count does not match %d vs %d", int(triangles.size()), int(count));
        return false;
    }
    const char* boundsLine = "xmin: %f xmax: %f ymin: %f ymax: %f zmin: %f zmax: %f";
    qDebug(boundsLine, low[0], high[0], low[1], high[1], low[2], high[2]);
    const StackAttributes& a = *stack->attributes;
    qDebug(boundsLine, 0.0, stack->x() * a.dimX, 0.0, stack->y() * a.dimY, 0.0, stack->z() * a.dimZ);

    const SurfacePlacement placement = placementFor(*stack);
    facetLists.reserve(triangles.size());
    for (const Triangle& t : triangles)
        facetLists.push_back(t.makeScaledList(placement));
    masterList = glGenLists(1);
    glNewList(masterList, GL_COMPILE);
    for (GLuint list : facetLists)
        glCallList(list);
    glEndList();
    return true;
}
