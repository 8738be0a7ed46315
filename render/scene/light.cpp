/*
 * Fills a light with fixed defaults and hands them to OpenGL under a number taken from a counter
 * shared by all lights.
 */
#include "render/scene/light.h"
#include "render/scene/fourfloats.h"

#include <GL/gl.h>

std::atomic<int> Light::count{0};

Light::Light()
    : linearAttenuation(0.4f)
{
    setFour(ambient, 0.5f, 0.5f, 0.5f, 0.5f);
    setFour(diffuse, 0.5f, 0.5f, 0.5f, 0.5f);
    setFour(specular, 0.25f, 0.25f, 0.25f, 0.25f);
    // w = 1: a positional light above and in front of the stack.
    setFour(position, 0.0f, 1.0f, 3.0f, 1.0f);
    ++count;
}

unsigned int Light::lightName()
{
    // Loaded once, so both clamps judge the same value: 3 gives GL_LIGHT3, 12 gives GL_LIGHT7.
    int n = count.load();
    if (n > 7)
        n = 7;
    if (n < 0)
        n = 0;
    return GL_LIGHT0 + unsigned(n);
}

void Light::enable() const
{
    const GLenum n = lightName();
    glEnable(n);
    glLightfv(n, GL_AMBIENT, ambient);
    glLightfv(n, GL_DIFFUSE, diffuse);
    glLightfv(n, GL_SPECULAR, specular);
    // OpenGL transforms the position by the modelview matrix current at this call.
    glLightfv(n, GL_POSITION, position);
    glLightf(n, GL_LINEAR_ATTENUATION, linearAttenuation);
}
