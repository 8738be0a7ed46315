#pragma once
// A colour look-up table: entry i gives the red, green, blue and alpha with
// which sample value i is drawn. The table is kept in doubles (nominal range
// 0..255, stored unclamped) beside a hue/saturation/value view of the same
// entries; only the upload to GL and the writers quantise to bytes.
//
// Every palette owns one GL object: a display list that loads the shared
// colour table (render mode 0) or a 1-D RGBA texture (render modes 1 and 2).
// Constructors, uploadPalette and the destructor issue GL calls and so need a
// current context that shares names with the views; without one they skip
// the GL work and say so.
//
// A palette has no lock; the application's palette list is guarded by the
// application's list mutex.

#include "render/palette/paletteentry.h"

#include <QString>
#include <QtGlobal>
#include <qopengl.h>

#include <array>
#include <atomic>
#include <ostream>
#include <vector>

class QColor;
class QDomDocument;
class QDomElement;
class ChannelStatistics;

class Palette
{
public:
    // Index bits a palette may have: at least 256 entries, at most 65536.
    static constexpr int MinDepth = 8;
    static constexpr int MaxDepth = 16;

    // A grey ramp whose alpha rises with the value. A depth below 8 gives 8
    // (the ramps need at least 256 entries), one above 16 gives 16.
    Palette(QString name, int depth);
    // A table from a palette file or a session. The depth is the bit count of
    // the entry count (rounded up to a power of two, at least 8, at most 16);
    // entries past the list are black and transparent, extra ones dropped.
    Palette(std::vector<PaletteEntry> entries, int components, QString name);
    // A ramp from black to the colour; alpha rises with the index.
    Palette(const QColor& colour, int depth);
    // Deep copy with its own GL object.
    Palette(const Palette& other);
    Palette& operator=(const Palette&) = delete;
    ~Palette();

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    void setDirectory(const QString& dir) { directory = dir; }
    QString absFilePath() const;
    bool isSaved() const { return !modified && !directory.isEmpty(); }
    int size() const { return int(red.size()); }

    // (Re)builds the GL object from the table.
    void uploadPalette();
    void syncHsvFromRgb(int i);
    void syncRgbFromHsv(int i);

    // The session element "palette".
    QDomElement toElement(QDomDocument& document, QString sessionDir) const;

    // The table as n x 4 bytes (r, g, b, a), each value clamped to 0..255 and
    // truncated; what uploadPalette hands to GL. out must hold 4 * size().
    void quantise(unsigned char* out) const;

    // Unused conversion helpers kept with the palette.
    static void rgbToHsv(double r, double g, double b, int& h, int& s, int& v);
    static void hsvToRgb(double h, double s, double v, double& r, double& g, double& b);
    static QColor wavelengthToColor(double nm);

    // ---- editing operations (paletteops.cpp) ----
    void setRgba(int i, double r, double g, double b, double a);
    void setHsva(int i, double h, double s, double v, double a);
    void incrementRgba(int i);
    void decrementRgba(int i);
    void incrementHsva(int i);
    void decrementHsva(int i);
    void rampRgba(double offset);
    void rampHsva(double offset);
    void rampToColor(const QColor& colour);
    void applyPowerCurveRgb(double scale, double power, double offset);
    void applyPowerCurveHsv(double scale, double power, double offset);
    void shiftUpRgb(unsigned amount);
    void shiftDownRgb(unsigned amount);
    void shiftUpHsv(unsigned amount);
    void shiftDownHsv(unsigned amount);
    void shiftLeftRgb(int count);
    void shiftRightRgb(int count);
    void shiftLeftHsv(int count);
    void shiftRightHsv(int count);
    // kind 0 starts after the mode, 1 at bin 0, 2 at twice the mode.
    void equalize(int kind, const ChannelStatistics& statistics);
    void pushUndo();
    void undo();
    void redo();
    bool isGray() const;

    // Test seam: the colour-table entry point used in render mode 0 instead of
    // the driver's. Null restores the driver lookup.
    typedef void (*ColorTableFunction)(GLenum target, GLenum internalFormat, GLsizei width,
                                       GLenum format, GLenum type, const void* table);
    static void setColorTableFunction(ColorTableFunction function);

    // Numbers unnamed palettes: untitled0, untitled1, ...
    static std::atomic<int> untitledCount;

    // Components, in the order the overflow stacks are kept.
    enum Component { Red = 0, Green, Blue, Alpha, Hue, Saturation, Value, ComponentCount };

    QString directory;
    int depth = MinDepth;
    bool modified = false;
    GLuint glObject = 0;
    bool editRed = true, editGreen = true, editBlue = true, editAlpha = true;
    bool editHue = true, editSaturation = true, editValue = true, editHsvAlpha = true;
    // Last curve parameters the editor applied: rgb* to the colour channels
    // (its colorOffset, colorPower, colorScale), hsv* to alpha (its
    // alphaOffset, alphaPower, alphaScale).
    double rgbOffset = 0.0, rgbPower = 1.0, rgbScale = 1.0;
    double hsvOffset = 0.0, hsvPower = 1.0, hsvScale = 1.0;
    std::vector<double> red, green, blue, alpha;
    std::vector<double> hue, saturation, value;
    // Values pushed out past index 0 (left) or n-1 (right) by the shifts,
    // one stack per component; the back is the top.
    std::array<std::vector<double>, ComponentCount> leftOverflow, rightOverflow;
    // Undo history of red, green, blue and alpha; the back is the top.
    std::array<std::vector<std::vector<double>>, 4> redoStack, undoStack;

private:
    enum GLKind { NoObject, DisplayList, Texture1D };

    void setDefaults();
    void allocate(int depth);
    void setAllEditFlags(bool on);
    void freeGLObject();
    std::vector<double>& component(Component c);

    // The four components of the RGB (rgbGroup) or HSV group, and whether
    // each is selected for editing, in flag order.
    static const Component* groupComponents(bool rgbGroup);
    std::array<bool, 4> editFlags(bool rgbGroup) const;
    // The arrays an operation of the group changes, in flag order.
    std::vector<Component> selectedComponents(bool rgbGroup) const;
    std::vector<std::vector<double>*> selected(bool rgbGroup);
    // Resynchronises the other view from the group's own arrays.
    void syncEntry(bool rgbGroup, int i);
    void syncAll(bool rgbGroup);
    void setEntry(bool rgbGroup, int i, const std::array<double, 4>& values);
    void stepEntry(bool rgbGroup, int i, double delta);
    void ramp(bool rgbGroup, double offset);
    void applyPowerCurve(bool rgbGroup, double scale, double power, double offset);
    void shiftValues(bool rgbGroup, double delta);
    // Moves the group's selected arrays count places left (towards index 0)
    // or right, through the overflow stacks.
    void shiftAlong(bool rgbGroup, int count, bool left);
    void restoreHistory(std::array<std::vector<std::vector<double>>, 4>& from,
                        std::array<std::vector<std::vector<double>>, 4>& to);
    bool validIndex(int i) const { return i >= 0 && size_t(i) < red.size(); }

    QString m_name;
    GLKind m_glKind = NoObject; // what glObject names; deleted as that kind
};

std::ostream& operator<<(std::ostream& out, const Palette& palette);
