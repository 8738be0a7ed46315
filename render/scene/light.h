#pragma once
// The light of a render thread: plain values with one call that hands them
// to OpenGL.

#include <atomic>

class Light
{
public:
    float ambient[4];
    float diffuse[4];
    float specular[4];
    float position[4];
    float linearAttenuation;

    // One per render thread made; never decreased.
    static std::atomic<int> count;

    Light();
    ~Light() {}

    // Switches on GL_LIGHT0 + count (the count now). OpenGL guarantees eight
    // lights; beyond that the last one, GL_LIGHT7, is used.
    void enable() const;
    // The light number enable() uses.
    static unsigned int lightName();
};
