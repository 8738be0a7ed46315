#pragma once
// Why a stack file does not open, in the same words whichever way it was
// opened (the command line, File > Open, the loading thread). The image
// library gives the reasons; these texts put the file's name before them.

#include <QString>
#include <QStringList>

class ImageFile;

namespace openfailure {

// A file a reader took but could not read: "Could not read <name>:" and the
// library's reasons below, each once; "Could not read <name>" when the
// library gave none. The name is shown without its folder.
QString couldNotRead(const QString& name, const ImageFile* file);

// Files read together as the channels of one stack: when the library
// refused them together, its reasons alone, which name the file that does
// not fit and the one it is compared with, as the stack-open dialog shows
// them under its rows (no file of the pair is said to be unreadable), after
// "Could not read a, b together:" when they name none of the files;
// otherwise couldNotRead with the first name.
QString couldNotReadTogether(const QStringList& names, const ImageFile* file);

// The reasons the library gave for a file a reader took (none when no
// reader took it: its only message then says that no reader was made).
bool hasReasons(const ImageFile* file);

// Why a file opens nothing before any samples are read: missing, a folder,
// unreadable, empty, taken by a reader that refused it (couldNotRead; known
// only from a probe, an ImageFile made from the name), or of no format any
// reader takes (unrecognised(); the only case that sets *unrecognisedFile).
QString whyNotOpened(const QString& name, const ImageFile* probe = nullptr, bool* unrecognisedFile = nullptr);

// The refusal of a stack of more than 8 bits a sample where the card draws
// 8-bit paletted textures only (render mode 0); empty where it can be drawn.
QString tooDeepForCard(const QString& name, int bitDepth, int renderMode);

// "<name> does not appear to be any image file format recognized by Gelk."
QString unrecognised(const QString& name);

// Whether `name`, named together with the stack files `set`, is one of
// them: a file (or folder) of the extension one of them has, .tif and .tiff
// taken as one. A member that cannot be read is named and never left out,
// so that no other file takes its place as a time point or channel.
bool memberOf(const QString& name, const QStringList& set);

// Of `names`, the file that `file`'s reasons speak of (the first named in
// them), else the first of `names`.
QString namedInReasons(const QStringList& names, const ImageFile* file);

// Why the files `names` of one time point of a set could not be read, as a
// line that starts with the file's name (without folder): "t03.tif is
// empty", "t04.tif: <the reader's reasons>".
QString unreadMember(const QStringList& names, const ImageFile* file);


} // namespace openfailure
