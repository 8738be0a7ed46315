/*
 * Rounds range ends and values down to whole multiples of the step before handing them to
 * QDoubleSpinBox, so the step should be set before the range and the value.
 */
#pragma once
// Spin box for doubles held as whole steps. The application's own
// FloatSpinBox replaces this one as soon as app/floatspinbox.h exists.
#if __has_include("app/floatspinbox.h")
#include "app/floatspinbox.h"
#else
#include <QDoubleSpinBox>

#include <cmath>

class FloatSpinBox : public QDoubleSpinBox
{
public:
    explicit FloatSpinBox(QWidget* parent = nullptr, const char* name = nullptr)
        : QDoubleSpinBox(parent)
    {
        if (name)
            setObjectName(QString::fromLatin1(name));
        setDoubleLineStep(0.1);
        setDoubleRange(0.0, 10.0);
        setDoubleValue(0.0);
    }
    void setDoubleRange(double lo, double hi) { setRange(steps(lo) * singleStep(), steps(hi) * singleStep()); }
    void setDoubleMinValue(double lo) { setDoubleRange(lo, maximum()); }
    void setDoubleMaxValue(double hi) { setDoubleRange(minimum(), hi); }
    void setDoubleLineStep(double step)
    {
        // The limits are read first because setDecimals may round them.
        const double lo = minimum(), hi = maximum();
        setSingleStep(step);
        // A step of 0.01 gives 2 decimals and 0.1 gives 1; the small term keeps rounding error
        // from adding a digit.
        setDecimals(step >= 1.0 ? 0 : int(std::ceil(-std::log10(step) - 1e-9)));
        setDoubleRange(lo, hi);
    }
    void setDoubleValue(double v) { setValue(steps(v) * singleStep()); }
    double doubleValue() const { return value(); }

private:
    // 0.3 / 0.1 comes out just under 3 in binary, and without the small term it would floor to 2.
    double steps(double v) const { return std::floor(v / singleStep() + 1e-9); }
};
#endif
