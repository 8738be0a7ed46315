#pragma once
// Converts values between a palette's entry scale and a stack's value scale.
// A palette of p index bits colours a stack whose largest value needs r bits;
// one palette entry spans 2^(r - p) stack values (rounded down both ways).

class DepthScale
{
public:
    DepthScale() = default;
    // Palette of paletteBits index bits over a stack of stackBits effective bits.
    DepthScale(int paletteBits, int stackBits) : shift(stackBits - paletteBits) {}

    // Palette entry to stack value.
    double toStack(double v) const { return scaled(v, shift); }
    // Stack value to palette entry.
    double fromStack(double v) const { return scaled(v, -shift); }

    // Stack bits minus palette bits; 0 when there is nothing to convert.
    int shift = 0;

private:
    static double scaled(double v, int bits);
};
