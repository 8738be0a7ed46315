#pragma once
// A spin box for floating-point values. The state is a whole number of
// steps (the QSpinBox's integer range and value); the box shows and edits
// that count times a floating-point step. Conversions from a double always
// floor the quotient by the step (0.7 / 0.1 is 6.999..., so 0.7 becomes 6
// steps and shows 0.6): dialogs and stored files rely on that arithmetic.
//
// A step of 0 or less, or a double whose quotient by the step does not fit
// an int, is refused: the call is ignored with a warning and the box keeps
// its state.

#include <QMetaMethod>
#include <QSpinBox>

class QDoubleValidator;

class FloatSpinBox : public QSpinBox
{
    Q_OBJECT
    Q_PROPERTY(double doubleMaxValue READ doubleMaxValue WRITE setDoubleMaxValue)
    Q_PROPERTY(double doubleMinValue READ doubleMinValue WRITE setDoubleMinValue)
    Q_PROPERTY(double doubleLineStep READ doubleLineStep WRITE setDoubleLineStep)
    Q_PROPERTY(double doubleValue READ doubleValue WRITE setDoubleValue)
    Q_PROPERTY(QString maxValueStr READ maxValueStr WRITE setMaxValueStr)
    Q_PROPERTY(QString minValueStr READ minValueStr WRITE setMinValueStr)
    Q_PROPERTY(QString lineStepStr READ lineStepStr WRITE setLineStepStr)
    Q_PROPERTY(QString valueStr READ valueStr WRITE setValueStr)

public:
    explicit FloatSpinBox(QWidget* parent = nullptr, const char* name = nullptr);

    double doubleMinValue() const { return double(minimum()) * lineStep; }
    double doubleMaxValue() const { return double(maximum()) * lineStep; }
    double doubleValue() const { return double(value()) * lineStep; }
    double doubleLineStep() const { return lineStep; }

    QString maxValueStr() const { return QString::number(doubleMaxValue(), 'g', 6); }
    QString minValueStr() const { return QString::number(doubleMinValue(), 'g', 6); }
    QString lineStepStr() const { return QString::number(lineStep, 'g', 6); }
    QString valueStr() const { return QString::number(doubleValue(), 'g', 6); }
    void setMaxValueStr(const QString& text) { setDoubleMaxValue(text.toDouble()); }
    void setMinValueStr(const QString& text) { setDoubleMinValue(text.toDouble()); }
    void setLineStepStr(const QString& text) { setDoubleLineStep(text.toDouble()); }
    void setValueStr(const QString& text) { setDoubleValue(text.toDouble()); }

    // The step count floor(d / step), or false when the step is not positive
    // or the quotient does not fit an int.
    static bool stepsFor(double d, double step, int& steps);

    // The box's validator (range as given to setDoubleRange, no decimals).
    const QDoubleValidator* doubleValidator() const { return m_validator; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Wide enough for the widest text of the range (0.25 is wider than the
    // ends 0 and 1), not only for the texts of the two ends.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setDoubleRange(double min, double max);
    void setDoubleMinValue(double v);
    void setDoubleMaxValue(double v);
    void setDoubleLineStep(double step);
    void setDoubleValue(double v);
    void setValue(int n) { QSpinBox::setValue(n); }

signals:
    // After valueChanged(int) and valueChanged(const QString&), with doubleValue().
    void valueChanged(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void connectNotify(const QMetaMethod& signal) override;
    QString textFromValue(int v) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;

private:
    // Takes typed text the way the box reads it (floor of text / step, text
    // that is not a number reads as 0) when it differs from the shown value.
    void interpretTyped();
    QString strippedText(const QString& text) const;
    void relayValue();

    double lineStep = 0.1;
    char format = 'g';
    int precision = 4;
    QDoubleValidator* m_validator = nullptr;
    QMetaObject::Connection m_relay;
    bool m_relinking = false;

    // Pixels the widest text of the range needs beyond the texts of its ends,
    // kept for the range, step and font it was measured with.
    int extraTextWidth() const;
    mutable struct
    {
        int minimum = 0, maximum = -1;
        double step = 0.0;
        QString font;
        int extra = 0;
    } m_widthCache;
};
