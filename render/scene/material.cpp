#include "render/scene/material.h"

#include <GL/gl.h>

static void setColour(float* to, float r, float g, float b, float a)
{
    to[0] = r;
    to[1] = g;
    to[2] = b;
    to[3] = a;
}

Material::Material()
    : shininess(0.0f)
{
    setColour(ambientAndDiffuse, 0.0f, 0.0f, 0.0f, 1.0f);
    setColour(emission, 0.0f, 0.0f, 0.0f, 1.0f);
    setColour(specular, 0.0f, 0.0f, 0.0f, 1.0f);
}

void Material::setAmbientAndDiffuse(float r, float g, float b, float a) { setColour(ambientAndDiffuse, r, g, b, a); }
void Material::setEmission(float r, float g, float b, float a) { setColour(emission, r, g, b, a); }
void Material::setSpecular(float r, float g, float b, float a) { setColour(specular, r, g, b, a); }

void Material::apply() const
{
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, ambientAndDiffuse);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
}
