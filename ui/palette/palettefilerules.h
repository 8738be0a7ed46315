#pragma once
// The palette editor's rules for palette files, apart from any window: the
// ending a Save As filter adds, the file names a drop carries, the entries of
// a session's palette text, and writing a palette over its old file without
// losing that file when the write fails.

#include <QString>
#include <QStringList>

#include <vector>

class Palette;
struct PaletteEntry;

class PaletteFileRules
{
public:
    // The load and Save As dialogs' filters, as stored.
    static const QString LoadFilter;
    static const QString SaveFilter;

    // name with the ending the chosen filter asks for ("Gelk Palette" .map,
    // "Amira" .col, "Andor" .lut) unless it ends so already (any case). A
    // name ending in ".col" keeps it under "Gelk Palette" too: the name says
    // which format the writer makes.
    static QString withFilterEnding(const QString& name, const QString& filter);

    // Local file paths of dropped text: file URLs made local paths, percent
    // escapes decoded, a trailing carriage return dropped, empty lines and
    // other URL schemes skipped; separators the platform's.
    static QStringList droppedPaths(const QString& text);

    // The entries of a session palette's text (own format lines).
    static std::vector<PaletteEntry> sessionEntries(const QString& text);
    // A session "depth" attribute: 8 to 16, else false.
    static bool sessionDepth(const QString& attribute, int& depth);

    // Writes palette to path through a new file beside it with the same
    // ending, renamed over path when complete: an old file stays as it was
    // unless the whole new one is in place. False with errorString().
    bool saveReplacing(const Palette& palette, const QString& path);
    QString errorString() const { return m_error; }

private:
    QString m_error;
};
