// The session element "stack" of a loaded array, written and parsed back.
#include <gtest/gtest.h>

#include "app/gelkapp.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <GL/gl.h>
#include <memory>

namespace {

// Writes a VoxelArray as a "stack" element with toElement, turns the document into text, parses
// that text and checks children, order, attributes and file paths. The fixture supplies a
// temporary study with sibling folders for data and sessions, because the recorded paths are
// relative to the session folder. A test fills an array, adds raw files where it needs them,
// passes it to written() and inspects the element it gets back.
class StackElement : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test writes files into
        // a folder that could not be made.
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("study/data")));
        ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("study/sessions")));
    }

    // A raw stack read from the named files under study/data.
    ImageFile* rawFile(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names) {
            const QString path = root.filePath(QStringLiteral("study/data/") + name);
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            // Sixteen bytes are exactly the 4 x 4 x 1 samples of one 8-bit channel announced to
            // ImageFile below. The QFile goes out of scope at the end of each pass, which closes
            // the file and flushes its bytes before its path is used.
            f.write(QByteArray(16, '\0'));
            paths << path;
        }
        // The object comes from plain new; the tests hand it straight to array.files, whose smart
        // pointers then delete it.
        return new ImageFile(paths, 0, 4, 4, 1, 1, 8);
    }

    // Writes the array's element into a session document and parses the text back.
    QDomElement written(const VoxelArray& array, const QString& sessionFolder)
    {
        QDomDocument doc(QStringLiteral("GELK"));
        QDomElement session = doc.createElement(QStringLiteral("session"));
        doc.appendChild(session);
        session.appendChild(array.toElement(doc, sessionFolder));
        // Going through text means the tests see what a reader of a saved session sees: numbers
        // have become strings, and a document that is not well-formed fails here.
        EXPECT_TRUE(parsed.setContent(doc.toString()));
        // A missing element comes back as a null QDomElement, not as an error, so tests check
        // isNull() where it matters.
        return parsed.documentElement().firstChildElement(QStringLiteral("stack"));
    }

    static QStringList childNames(const QDomElement& e)
    {
        QStringList names;
        // firstChildElement and nextSiblingElement step over text nodes, so only tags are listed,
        // in document order and with repeats.
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
            names << c.tagName();
        return names;
    }

    QString sessions() const { return root.filePath(QStringLiteral("study/sessions")); }

    QTemporaryDir root;
    // A member rather than a local of written(), so that the parsed tree stays whole while a test
    // walks from the returned element to its children and siblings.
    QDomDocument parsed;
};

} // namespace

TEST_F(StackElement, RecordsEverySettingInOrder)
{
    VoxelArray array(true);
    // The channels must exist before channels[0] and channels[1] are set further down.
    array.setNumberOfChannels(2);
    array.setNumberOfTimePoints(3);
    array.target = GL_TEXTURE_3D;
    array.reslicedZ = 64;
    array.subsample = 2;
    // Order is xmin, xmax, ymin, ymax, zmin, zmax. The six values differ from each other, so two
    // swapped attributes would show. The zmax of 60 lies beyond the single slice of the files, so
    // the box must be written as it stands, without clamping.
    const int crop[6] = {1, 3, 0, 2, 5, 60};
    std::copy(crop, crop + 6, array.cropBox);
    array.scale[0] = 1.0;
    array.scale[1] = 1.0;
    array.scale[2] = 2.5;
    array.preserveScale = true;
    array.attributes->dimX = 0.2;
    array.attributes->dimY = 0.2;
    array.attributes->dimZ = 1.0;
    // Assigned after setNumberOfTimePoints, since that call sizes the label list itself.
    array.timeLabels = QStringList{"00:00:00", "00:01:30", "00:03:00"};
    for (int t = 0; t < 3; ++t)
        array.files.emplace_back(rawFile({QStringLiteral("t%1c0.raw").arg(t), QStringLiteral("t%1c1.raw").arg(t)}));
    // Only the first file gets a read range. The "slices" element is expected to show 2, 41 and 3,
    // so the range of the whole stack is taken from files[0].
    array.files[0]->firstLayer = 2;
    array.files[0]->lastLayer = 41;
    array.files[0]->layerStep = 3;
    array.channels[1].state = Toggle;
    array.channels[1].palette = 2;
    array.channels[0].zCurve = ZCurve(QVector<double>{1.0, 0.5, 2.0});

    const QDomElement stack = written(array, sessions());
    ASSERT_FALSE(stack.isNull());
    EXPECT_TRUE(stack.attributes().isEmpty());
    EXPECT_EQ(childNames(stack),
              (QStringList{"slices", "encoding", "resliced", "cutplanes", "scale", "dimensions",
                           "timepoint", "timepoint", "timepoint", "channel", "channel"}));

    struct Attr { const char* element; const char* name; const char* value; };
    // Numbers are expected in their shortest form, 1.0 as "1" and 2.5 as "2.5", and flags as "1".
    // The encoding type is the GL constant in decimal: GL_TEXTURE_3D is 0x806F, which is 32879.
    const Attr attrs[] = {
        {"slices", "first", "2"}, {"slices", "last", "41"}, {"slices", "step", "3"},
        {"slices", "subsample", "2"},
        {"encoding", "type", "32879"}, {"encoding", "conserve", "1"},
        {"resliced", "slices", "64"},
        {"cutplanes", "xmin", "1"}, {"cutplanes", "xmax", "3"}, {"cutplanes", "ymin", "0"},
        {"cutplanes", "ymax", "2"}, {"cutplanes", "zmin", "5"}, {"cutplanes", "zmax", "60"},
        {"scale", "x", "1"}, {"scale", "y", "1"}, {"scale", "z", "2.5"}, {"scale", "preserve", "1"},
        {"dimensions", "x", "0.2"}, {"dimensions", "y", "0.2"}, {"dimensions", "z", "1"},
    };
    for (const Attr& a : attrs) {
        const QDomElement e = stack.firstChildElement(QLatin1String(a.element));
        ASSERT_FALSE(e.isNull()) << a.element;
        // An absent attribute reads as an empty string, so it fails this comparison just as a
        // wrong value does.
        EXPECT_EQ(e.attribute(QLatin1String(a.name)), QLatin1String(a.value)) << a.element << " " << a.name;
        EXPECT_FALSE(e.hasChildNodes()) << a.element;
    }

    int t = 0;
    for (QDomElement tp = stack.firstChildElement(QStringLiteral("timepoint")); !tp.isNull();
         tp = tp.nextSiblingElement(QStringLiteral("timepoint")), ++t) {
        EXPECT_EQ(tp.attribute(QStringLiteral("label")), array.timeLabels.at(t));
        ASSERT_EQ(childNames(tp), (QStringList{"file", "file"}));
        // From study/sessions the path goes up one folder and down into data. The two file
        // elements keep the order in which rawFile was given the names.
        EXPECT_EQ(tp.firstChildElement().text(), QStringLiteral("../data/t%1c0.raw").arg(t));
        EXPECT_EQ(tp.lastChildElement().text(), QStringLiteral("../data/t%1c1.raw").arg(t));
    }
    // Without this count the loop above would also pass when no "timepoint" element was found at
    // all.
    EXPECT_EQ(t, 3);

    const QDomElement c0 = stack.firstChildElement(QStringLiteral("channel"));
    const QDomElement c1 = c0.nextSiblingElement(QStringLiteral("channel"));
    EXPECT_EQ(c0.attribute(QStringLiteral("palette")), QStringLiteral("0"));
    EXPECT_EQ(c0.attribute(QStringLiteral("state")), QStringLiteral("0"));
    EXPECT_EQ(c1.attribute(QStringLiteral("palette")), QStringLiteral("2"));
    // The state is stored as the number of the enumerator, so renumbering Toggle would change the
    // meaning of sessions already saved.
    EXPECT_EQ(c1.attribute(QStringLiteral("state")), QStringLiteral("6"));
    ASSERT_EQ(childNames(c0), QStringList{"ZCurve"});
    // The curve is written with one value per line: three values in, three non-empty lines out.
    // Skipping empty parts allows for line breaks around the text.
    EXPECT_EQ(c0.firstChildElement().text().split(QLatin1Char('\n'), Qt::SkipEmptyParts).size(), 3);
    EXPECT_EQ(childNames(c1), QStringList{"ZCurve"});
}

TEST_F(StackElement, PlainTwoDimensionalLoadHasNoReslicedChild)
{
    VoxelArray array(false);
    array.setNumberOfChannels(1);
    array.setNumberOfTimePoints(1);
    array.target = GL_TEXTURE_2D;
    array.files.emplace_back(rawFile({QStringLiteral("one.raw")}));
    const QDomElement stack = written(array, sessions());
    EXPECT_TRUE(stack.firstChildElement(QStringLiteral("resliced")).isNull());
    const QDomElement encoding = stack.firstChildElement(QStringLiteral("encoding"));
    // GL_TEXTURE_2D is 0x0DE1, which is 3553 in decimal.
    EXPECT_EQ(encoding.attribute(QStringLiteral("type")), QStringLiteral("3553"));
    EXPECT_EQ(encoding.attribute(QStringLiteral("conserve")), QStringLiteral("0"));
    const QDomElement slices = stack.firstChildElement(QStringLiteral("slices"));
    EXPECT_EQ(slices.attribute(QStringLiteral("first")), QStringLiteral("-1")); // never read
    EXPECT_EQ(stack.firstChildElement(QStringLiteral("dimensions")).attribute(QStringLiteral("x")),
              QStringLiteral("-1"));
}

TEST_F(StackElement, FilePathsStayValidWhenTheStudyMovesAsAWhole)
{
    VoxelArray array(false);
    array.setNumberOfChannels(1);
    array.setNumberOfTimePoints(1);
    array.files.emplace_back(rawFile({QStringLiteral("a.raw")}));
    // text() gathers the text of all descendants, which is just the one path here. It is taken as
    // a string at once because the next call of written() parses into the same document.
    const QString here = written(array, sessions()).firstChildElement(QStringLiteral("timepoint")).text();
    EXPECT_EQ(here, QStringLiteral("../data/a.raw"));
    // Beside the data, and above it.
    EXPECT_EQ(written(array, root.filePath(QStringLiteral("study/data")))
                  .firstChildElement(QStringLiteral("timepoint")).text(),
              QStringLiteral("a.raw"));
    EXPECT_EQ(written(array, root.filePath(QStringLiteral("study")))
                  .firstChildElement(QStringLiteral("timepoint")).text(),
              QStringLiteral("data/a.raw"));
}

// An array without any time-point file cannot name a read range; it gets
// the unset range instead of reading past the end of its file list.
TEST_F(StackElement, ArrayWithoutFilesWritesTheUnsetRange)
{
    VoxelArray array(false);
    array.setNumberOfChannels(1);
    const QDomElement stack = written(array, sessions());
    const QDomElement slices = stack.firstChildElement(QStringLiteral("slices"));
    for (const char* name : {"first", "last", "step"})
        EXPECT_EQ(slices.attribute(QLatin1String(name)), QStringLiteral("-1")) << name;
    EXPECT_TRUE(stack.firstChildElement(QStringLiteral("timepoint")).isNull());
    // The channel list does not depend on files: one channel was set, so one is written.
    EXPECT_FALSE(stack.firstChildElement(QStringLiteral("channel")).isNull());
}
