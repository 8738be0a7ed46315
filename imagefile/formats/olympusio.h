#pragma once
// Olympus OIF stacks: an ini-style text description (".oif", often UTF-16)
// and, beside it, a folder named after the data name with ".files" added
// that holds one single-image TIFF file per plane.
//
// Planes are placed by their names: "s_C001Z001T001.tif" as the instrument
// writes them (or the data name's stem in place of "s_"), with the Z and T
// parts left out for a single plane or time point, whatever order the names
// sort in; two names of one plane are refused. Every plane of the first time
// point must be there; a series cut short gives the time points before the
// first that lacks a plane or holds one that cannot be read as described (cut
// short, of another size, of other samples, floating-point or signed), and
// the stack says so.
// Once a name places a plane, a plane the folder lacks is named as missing,
// never taken from another file. Where no name tells, the data name's
// planes ("<name>*.tif", sorted, channel by channel, each channel's layers
// in order) give the first time point only, and the stack says so. After the description is read the reader's file
// list holds the plane files: plane (t * channels + c) * fileZ + z is time
// point t, channel c, layer z; the owner's fileTimePoint chooses the time
// point a read takes. A plane file or description that changed on disk
// since the stack was described is not read again.
#include "imagefile/fileidentity.h"
#include "imagefile/formats/tiffbaseio.h"

#include <QTextStream>

class OlympusIO : public TiffBaseIO
{
public:
    OlympusIO(ImageFile* owner, const QStringList& fileNames);
    ~OlympusIO() override;

    // An OIF description of a stack (plane size, depth and layers), whether
    // or not its plane folder is there: a description without its planes is
    // refused by name when it is opened.
    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool readLayers(int first, int last, int step) override;
    // The description the stack was opened from, not its plane files: what
    // names the stack and opens it again.
    QStringList fileNames() const override;
    QStringList filePaths() const override;

    // Section parsers: line holds the section's title on entry and the line
    // that ended the section on return.
    static bool parseCommon(StackAttributes& attributes, QTextStream& in, QString& line);
    // timePoints: the description's own count (assignment of the attributes
    // does not carry it).
    static bool parseAxis(StackAttributes& attributes, int& timePoints, QTextStream& in, QString& line);
    static bool parseChannel(StackAttributes& attributes, QTextStream& in, QString& line);
    static bool parseReference(StackAttributes& attributes, QTextStream& in, QString& line);

    // Reads the samples of plane file fileIndex (fileX * fileY samples) into
    // destination; refused when the file opened is not the one listed.
    bool readPlane(int fileIndex, unsigned char* destination);
    // What a plane file's first directory is to the description.
    enum class PlaneCheck {
        Fits,    // one plane of the description's size and samples, uncompressed, inside the file
        Damaged, // unreadable, compressed, or its strips do not hold a plane
        Unlike   // another width, height, samples per pixel, sample format or depth
    };
    // Reads the header and image directories of an open plane file named
    // `name` into chain and checks its first directory against the plane
    // that description a asks for. The reason in *why when it does not fit:
    // what is damaged, or (Unlike) a sentence naming the file.
    PlaneCheck readPlaneDirectory(QIODevice* file, const QString& name, const StackAttributes& a,
                                  QVector<TiffIFD>& chain, QString* why);

    QString oifName; // the description file

    // What a description gives; filled by describe().
    struct Description
    {
        StackAttributes attributes;
        int timePoints = 1;
        QString dataName;
        QString folder;
        QStringList planeFiles; // full paths, plane (t * channels + c) * fileZ + z
        int placedTimePoints = 1; // time points whose planes are placed
        QString unread;           // why further time points are not read
        bool recognised = false; // the text describes a stack
        bool valid = false;      // and its plane files are there
        QString problem;         // why a recognised description is not valid
        FileIdentity identity;   // of the description file as it was read
    };
    // Parses a description and lists its plane files; verbose prints the
    // file test's traces.
    static Description describe(const QString& oifFile, bool verbose);

private:
    // The time points of the listed ones (each of a.channels * a.fileZ
    // plane files in files) up to the first that holds a plane file that
    // cannot be read as described, with the reason in *why; the first is
    // left to its read.
    int wholeTimePoints(const StackAttributes& a, int listed, QString* why);

    QFile* currentFile = nullptr;
    double fileDimZ = -1.0;
    int fileTimePoints = 1;   // time points whose planes are listed
    QString unreadTimePoints; // why the description's further time points are not read
    FileIdentity oifIdentity; // of the description as it was read
    QVector<FileIdentity> planeIdentities; // of each plane file as it was listed
};
