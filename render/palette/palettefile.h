#pragma once
// Reading and writing palette files. Four formats:
//  - our own text format (.map by convention): one "r g b a" line per entry,
//    256 or 4096 entries;
//  - AmiraMesh 3D ASCII colormaps (.col): 256 lines of four floats on 0..1;
//  - Andor IQ text look-up tables (.lut): "index=r g b" lines, 256 entries;
//  - MetaMorph binary look-up tables (.lut under 1024 bytes, read only):
//    a 128-byte header, then 256 red, 256 green and 256 blue bytes.
// The reader picks the format from the file name and, where two formats share
// an extension, from the size or the first line; the writer from the name.
// No writer replaces an existing file.

#include "render/palette/palette.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

class PaletteFile
{
public:
    explicit PaletteFile(QString fileName);

    // Reads fileName; true on success, else errorString() says why. One
    // object is meant for one read: comments and entries are appended to.
    bool load();
    // A new palette from the entries read, named after the file; the caller owns it.
    Palette* makePalette();
    // Writes the palette to fileName; false, and nothing written, when the
    // file exists, cannot be made, or the format cannot hold the palette.
    // The file is written beside its name and appears only when complete.
    bool save(const Palette& palette);
    // The same, and an existing file is replaced once the new one is
    // complete; a failed write leaves it as it was.
    bool saveReplacing(const Palette& palette);
    void dump() const;
    // The entries of text in the own format's lines (a session's palette
    // text); lines that are not entries are skipped.
    static std::vector<PaletteEntry> ownFormatEntries(const QString& text);
    // Why the last load or save failed, for the user.
    QString errorString() const { return m_errorString; }

    QString fileName;
    QStringList comments;
    std::vector<PaletteEntry> entries;

    // Text files hold at most this many characters of lines that are read.
    static constexpr qint64 MaxTextCharacters = 1048576;
    // A MetaMorph table: 128 header bytes, then 256 bytes per colour.
    static constexpr qint64 MetaMorphHeaderBytes = 128;
    static constexpr qint64 MetaMorphTableBytes = MetaMorphHeaderBytes + 3 * 256;
    // .lut files below this size are MetaMorph tables, others Andor IQ text.
    static constexpr qint64 MetaMorphSizeLimit = 1024;

private:
    // Opens fileName for reading; when it does not open, says why.
    bool openForReading(QFile& file);
    // Records message as the reason of a failure; returns false.
    bool fail(const QString& message);
    // fail(), and the message printed as a warning.
    bool warn(const QString& message);
    bool readOwnFormat();
    bool readAmiraMesh();
    bool readAndorIQ();
    bool readMetaMorph();
    bool writeOwnFormat(const Palette& palette);
    bool writeAmiraMesh(const Palette& palette);
    bool writeAndorIQ(const Palette& palette);
    bool writeText(const QByteArray& text);
    // True when the table has an expected size; otherwise says how many
    // entries were read (format takes that count), prints the comments and
    // returns false.
    bool acceptCount(bool expected, const char* format, bool warning);

    QString m_errorString;
    bool m_replace = false;
};
