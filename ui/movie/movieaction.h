#pragma once
// One action of a time frame of a scripted movie: how one aspect of the view
// (rotation, scale, translation, palettes, a cut plane, rocking, recorded key
// frames or the time point) changes over the time frame. An action computes
// its part of each frame into an output key frame.
//
// All of this runs in the GUI thread.

#include <QString>
#include <vector>

class KeyFrame;
class QDomDocument;
class QDomElement;

enum MovieActionType {
    ActionRotation = 0,
    ActionScale = 1,
    ActionTranslation = 2,
    ActionPalette = 3,
    ActionPassThrough = 4,
    ActionRocking = 5,
    ActionCustom = 6,
    ActionTimepoints = 7,
    ActionUnknown = -1 // read from an element whose type text we do not know
};

// How a Pass Through action moves the cut plane (the lower crop bound).
enum PassThroughType { PassTopToBottom = 0, PassBottomToTop = 1, PassOutAndIn = 2, PassSinglePlane = 3 };

// What a Palette action does to a channel's palette.
enum PaletteAction {
    PaletteNone = 0,
    PaletteChangeTo = 1,
    PaletteOff = 2,
    PaletteFadeIn = 3,
    PaletteFadeOut = 4,
    PaletteFadeTo = 5,
    PaletteFlash = 6,
    PaletteFlashTo = 7
};

// Frames counted toward the next time-point step by Timepoints actions. It
// carries over from one time frame to the next within a run.
extern int oddFrames;
void resetOddFrames();

class MovieAction
{
public:
    explicit MovieAction(int type);
    explicit MovieAction(const QDomElement& element);
    MovieAction(const MovieAction& other);
    MovieAction& operator=(const MovieAction& other);
    ~MovieAction();

    int type() const { return m_type; }
    QString typeName() const;
    static QString typeName(int type);
    // Whether this action, already in a time frame, lets other join it.
    bool isCompatible(const MovieAction& other) const;

    // Writes this action's part of frame i of n into out. start is the key
    // frame in force when the time frame began; paletteSource holds the
    // palettes that Palette actions change or fade to.
    void apply(KeyFrame& start, KeyFrame& out, KeyFrame& paletteSource, int i, int n);
    // Writes this action's state at the end of the time frame into out.
    void applyEnd(KeyFrame& start, KeyFrame& out, KeyFrame& paletteSource);

    // A new "action" element of document, not attached.
    QDomElement toElement(QDomDocument& document) const;

    int rotations = 0;          // Rocking: number of rocks (fewer than 1 counts as 1)
    double x = 0, y = 0, z = 0; // by type: turns, scale, distance, axis choice, amplitude
    int passtype = PassTopToBottom;
    int fptp = 1;               // Timepoints: frames per time point
    int start = -1;             // Timepoints: fixed time point, -1 to continue
    int end = -1;               // Timepoints: last time point, -1 for none
    std::vector<KeyFrame*> keyframes; // Custom: owned, one per frame
    std::vector<int> afterPalette;    // Palette: per channel, the palette to change or fade to
    std::vector<int> paletteAction;   // Palette: per channel, a PaletteAction

private:
    void applyPalette(KeyFrame& start, KeyFrame& out, KeyFrame& paletteSource, int i, int n);
    void applyPassThrough(KeyFrame& start, KeyFrame& out, int i, int n);
    void applyRocking(KeyFrame& start, KeyFrame& out, int i, int n);
    void applyTimepoints(KeyFrame& start, KeyFrame& out, int i, int n);
    void deleteKeyFrames();

    int m_type;
};
