#pragma once
// A palette held by value: copying the holder copies the palette, moving it
// hands the palette over, destroying it deletes the palette. Key frames keep
// their palettes in these, so a key frame copies like any value.
//
// Copying a palette makes its GL object: a context that shares names with
// the views should be current (Palette says what happens without one).

#include "render/palette/palette.h"

#include <memory>

class PaletteCopy
{
public:
    PaletteCopy() = default;
    // Takes ownership of palette (may be null).
    explicit PaletteCopy(Palette* palette) : m_palette(palette) {}
    PaletteCopy(const PaletteCopy& other) : m_palette(copyOf(other.m_palette.get())) {}
    PaletteCopy(PaletteCopy&&) noexcept = default;
    PaletteCopy& operator=(const PaletteCopy& other)
    {
        if (this != &other)
            m_palette = copyOf(other.m_palette.get()); // copied before the old one goes
        return *this;
    }
    PaletteCopy& operator=(PaletteCopy&&) noexcept = default;

    Palette* get() const { return m_palette.get(); }
    Palette* operator->() const { return m_palette.get(); }
    Palette& operator*() const { return *m_palette; }
    // The palette, as the key frame's users take it.
    operator Palette*() const { return m_palette.get(); }

private:
    static std::unique_ptr<Palette> copyOf(const Palette* p)
    {
        return p ? std::make_unique<Palette>(*p) : nullptr;
    }

    std::unique_ptr<Palette> m_palette;
};
