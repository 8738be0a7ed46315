#pragma once
// Colours and positions as OpenGL takes them: four floats in a row.

inline void setFour(float* to, float a, float b, float c, float d)
{
    to[0] = a;
    to[1] = b;
    to[2] = c;
    to[3] = d;
}
