#pragma once
// Depth correction of one channel: one factor per z plane (1.0 = unchanged)
// and a 1-D texture of those factors that the fragment programs sample.
// Curves are session elements; .mzp files (ZCurveFileContents) hold them too.
//
// Making, copying, assigning, resizing and destroying a curve with a texture
// issue GL calls: a context that shares names with the views must be current.

#include <QDomDocument>
#include <QDomElement>
#include <QDomText>
#include <QString>
#include <QTextStream>
#include <QVector>
#include <vector>

class QIODevice;

class ZCurve
{
public:
    ZCurve();
    explicit ZCurve(int planes);
    explicit ZCurve(const QVector<double>& factors);
    ZCurve(int planes, const QDomText& text);
    ZCurve(const ZCurve& other);
    ZCurve& operator=(const ZCurve& other);
    // Moving hands the texture over (a channel list that grows moves its
    // curves instead of remaking every texture).
    ZCurve(ZCurve&& other) noexcept;
    ZCurve& operator=(ZCurve&& other) noexcept;
    ~ZCurve();

    void makeLinear(double start, int max);
    void makePower(double scale, double power, double offset, int max);
    void makeTexture();
    unsigned int texture() const { return m_texture; }
    void resize(int planes);
    void reset();
    double& factor(int i) { return curve[i]; }
    QVector<double> factors() const { return curve; }
    int planes() const { return curve.size(); }
    QDomElement toElement(QDomDocument& document) const;

    bool saved = false;
    QVector<double> curve;

private:
    void deleteTexture();

    unsigned int m_texture = 0;
    int m_textureWidth = 0;  // texels of the texture as it was defined
    int m_textureFormat = 0; // its internal format
};

QTextStream& operator<<(QTextStream& out, const ZCurve& curve);

// The texels makeTexture uploads: the factors centred in the next power of
// two, edges repeated outwards, each divided by 4 (the fragment programs
// multiply by 4 again). Held as floats, so a factor above 4 is applied as
// it is; a driver without float textures caps the texels at 1.
std::vector<float> zCurveTexels(const QVector<double>& factors);
