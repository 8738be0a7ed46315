#pragma once
// Paths stored in session files are relative to the session file's folder,
// so that a session and its stacks and palettes can move together. A path
// on another root (another drive on systems with drive letters) is stored
// absolute. Every stored path is made here.

#include <QDir>
#include <QFileInfo>
#include <QString>

// The path of the file relative to the folder.
QString relativeFilePath(const QFileInfo& file, const QDir& folder);
// The path from base to target: empty, or ending in a separator.
QString relativeDirPath(const QDir& target, const QDir& base);
// The part of the folder's absolute path before its first separator (the
// drive where there are drive letters; empty for a path that starts with a
// separator).
QString pathRoot(const QDir& folder);

// The same rules on absolute paths given as text, with the separator given:
// what the functions above do on the running system.
QString relativeDirPathOf(const QString& target, const QString& base, QChar separator);
QString pathRootOf(const QString& absolutePath, QChar separator);
