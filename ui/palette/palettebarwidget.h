#pragma once
// A thin strip showing a range of a palette's entries as colours, one pixel
// column after the other, blended linearly between neighbouring entries.
// Keeps no pointer to the palette; draws every pixel itself through an
// off-screen pixmap so a refill during a drag does not flicker.

#include <QColor>
#include <QWidget>

#include <vector>

class Palette;

class PaletteBarWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PaletteBarWidget(QWidget* parent = nullptr, const char* name = nullptr);
    ~PaletteBarWidget() override;

    static const QColor DefaultColour; // (233, 236, 216)

    // Every column from the entries first..last (negative first: 0; negative
    // last or one past the palette: its last entry). A null palette changes nothing.
    void setPalette(const Palette* palette, int first, int last);
    // Only the columns that show entries from..to of the range first..last.
    void setPalette(const Palette* palette, int from, int to, int first, int last);
    void fill(const QColor& colour);
    void resetColours();

    QSizePolicy sizePolicy() const;

    // The colour of column c of a bar `width` columns wide over first..last;
    // red, green and blue held within 0..255.
    static QColor columnColour(const Palette& palette, int first, int last, int width, int c);

    std::vector<QColor> colours;

protected:
    void paintEvent(QPaintEvent*) override;
    // New columns are never left undefined: one colour stays, a range is stretched.
    void resizeEvent(QResizeEvent*) override;

private:
    bool clampRange(const Palette& palette, int& first, int& last) const;
    void repaintNow();

    // Whether the bar shows one colour (kept over a resize) or a palette
    // range (stretched over a resize until the owner refills it).
    bool m_single = true;
    QColor m_singleColour = DefaultColour;
};
