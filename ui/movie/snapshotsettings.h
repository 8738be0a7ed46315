#pragma once
// The arithmetic behind the snapshot dialog's controls, without a window:
// file names and their numbering, output size in pixels or a length unit,
// the resolution in dots per inch, and the channel grid.

#include <QString>
#include <QStringList>

// Item order of the format combo.
enum SnapShotFormat { SnapPng = 0, SnapRaw = 1, SnapTiff = 2, SnapPrinter = 3 };
// Item order of the size-unit combos: the resolution's length unit, pixels.
enum SnapShotUnit { SnapLengthUnit = 0, SnapPixels = 1 };
// Item order of the scenario combo.
enum SnapShotScenario { SnapSingle = 0, SnapChannels = 1, SnapOrthographic = 2, SnapStereo = 3 };

namespace snapshotsettings {

// ".png", ".raw", ".tif"; empty for the printer and any other value.
QString formatExtension(int format);
// The chooser's filter of a format; empty (ok false) for any other value.
QString formatFilter(int format, bool* ok = nullptr);
// The file format a name asks for by its extension, in any letter case:
// ".png", ".raw", ".tif" or ".tiff"; -1 for any other name.
int formatOfName(const QString& name);
// The name stripped of blanks at both ends. One ending in an extension of
// the format (any letter case) stays as it is; otherwise a known extension
// (".png", ".raw", ".tif", ".tiff", ".jpg", ".jpeg", any letter case) gives
// way to the format's.
QString fixFileName(const QString& name, int format);
// The next numbered name after `name` ("%.4d" before the extension):
// scan0007.tif gives scan0008.tif, scan.tif scan0000.tif, scan.tiff
// scan0000.tiff.
QString nextFileName(const QString& name, int format);
// Dots per inch of a resolution value in cm (0) or inches (1).
int dotsPerInch(int value, int resolutionUnit);

// Pixels of a shown size: floor(v * f), f = resolution for the length unit,
// 1 for pixels.
int toPixels(double shown, int unit, int resolution);
// The shown value of a pixel size in a unit: px / f.
double fromPixels(int pixels, int unit, int resolution);
// The shown value after a change of unit.
double convertUnit(double shown, int previousUnit, int newUnit, int resolution);

// ---- channel grid: n = channels + 1 entries take a cell (the channels, "All")
// The entries of every cell: "0" .. "n-2", "All", "Off".
QStringList gridEntries(int n);
// The side length configureGrid starts from: floor(sqrt(n) + 0.5).
int fittedSide(int n);
// The smallest other side v >= 1 with side * v >= n, found from `other` as
// the dialog walks it (down while too large, up while too small).
int otherSide(int side, int other, int n);
// The entry cell i shows after a rebuild: i below n, else n ("Off").
inline int initialEntry(int cell, int n) { return cell < n ? cell : n; }

} // namespace snapshotsettings
