/*
 * Keeps surface colours as plain values, opaque black until a setter changes them. The setters
 * make no OpenGL call, so a change reaches the drawing state only with the next apply.
 */
#include "render/scene/material.h"
#include "render/scene/fourfloats.h"

#include <GL/gl.h>

Material::Material()
    : shininess(0.0f)
{
    setFour(ambientAndDiffuse, 0.0f, 0.0f, 0.0f, 1.0f);
    setFour(emission, 0.0f, 0.0f, 0.0f, 1.0f);
    setFour(specular, 0.0f, 0.0f, 0.0f, 1.0f);
}

void Material::setAmbientAndDiffuse(float r, float g, float b, float a) { setFour(ambientAndDiffuse, r, g, b, a); }
void Material::setEmission(float r, float g, float b, float a) { setFour(emission, r, g, b, a); }
void Material::setSpecular(float r, float g, float b, float a) { setFour(specular, r, g, b, a); }

void Material::apply() const
{
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, ambientAndDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    // OpenGL takes 0 to 128 here; other values raise GL_INVALID_VALUE.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}
