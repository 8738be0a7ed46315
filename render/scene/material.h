#pragma once
// The material of a segmentation surface: plain values with one call that
// hands them to OpenGL.

class Material
{
public:
    float ambientAndDiffuse[4];
    float emission[4];
    float specular[4];
    float shininess;

    Material();

    void setAmbientAndDiffuse(float r, float g, float b, float a);
    void setEmission(float r, float g, float b, float a);
    void setSpecular(float r, float g, float b, float a);
    void apply() const;
};
