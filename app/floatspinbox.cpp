/*
 * Keeps a floating-point value as an integer count of steps in the QSpinBox base and converts at
 * the edges. stepsFor turns a double into a count, and the setters keep the old state when it
 * refuses; textFromValue and valueFromText translate between count and text. interpretTyped
 * applies typed text on Enter and when the focus leaves. The event filter hands the stepping keys
 * of the line edit to keyPressEvent. A relay connection turns the base's integer signal into the
 * double one.
 */
#include "app/floatspinbox.h"

#include <QDoubleValidator>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QtGlobal>

#include <climits>
#include <cmath>
#include <cstdio>

FloatSpinBox::FloatSpinBox(QWidget* parent, const char* name)
    : QSpinBox(parent)
{
    if (name != nullptr)
        setObjectName(QString::fromLatin1(name));
    // Must exist before setDoubleRange is called below, which writes the range into it.
    m_validator = new QDoubleValidator(0.0, 1.0, 0, this);
    setRange(0, 99);
    setValue(0);
    setSingleStep(1);
    lineEdit()->installEventFilter(this);
    relayValue();
    // The step comes before the range, which is converted with it: 10.0 at 0.1 becomes 100 steps.
    setDoubleLineStep(0.1);
    setDoubleRange(0.0, 10.0);
}

// valueChanged(double) comes after the spin box's own value signals; the
// integer signal is emitted last, so the relay stays its last receiver.
void FloatSpinBox::relayValue()
{
    // connect calls connectNotify again for this very connection; without the flag the two methods
    // would call each other without end.
    m_relinking = true;
    disconnect(m_relay);
    m_relay = connect(this, qOverload<int>(&QSpinBox::valueChanged), this,
                      [this] { emit valueChanged(doubleValue()); });
    m_relinking = false;
}

// Receivers run in the order they were connected, so each new listener to the integer signal sends
// the relay to the back again.
void FloatSpinBox::connectNotify(const QMetaMethod& signal)
{
    QSpinBox::connectNotify(signal);
    if (!m_relinking && signal == QMetaMethod::fromSignal(qOverload<int>(&QSpinBox::valueChanged)))
        relayValue();
}

bool FloatSpinBox::stepsFor(double d, double step, int& steps)
{
    // Written as a negated comparison so that a step that is not a number fails as well.
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(d))
        return false;
    const double q = std::floor(d / step);
    // Tested before the cast, because converting a double that does not fit an int is undefined.
    if (!(q >= double(INT_MIN) && q <= double(INT_MAX)))
        return false;
    steps = int(q);
    return true;
}

void FloatSpinBox::setDoubleRange(double min, double max)
{
    // Both ends are converted before anything changes, so a refused range leaves box and validator
    // in agreement.
    int low = 0, high = 0;
    if (!stepsFor(min, lineStep, low) || !stepsFor(max, lineStep, high)) {
        qWarning("FloatSpinBox: range %g .. %g does not fit steps of %g; kept", min, max, lineStep);
        return;
    }
    setRange(low, high);
    // The validator gets the ends as given while the box gets floored counts: a maximum of 0.75 at
    // step 0.1 is 7 steps, but the validator's top stays 0.75.
    m_validator->setRange(min, max, 0);
}

void FloatSpinBox::setDoubleMinValue(double v)
{
    // The other end goes in as count times step, so the validator then holds that floored end and
    // not the one first given.
    setDoubleRange(v, doubleMaxValue());
}

void FloatSpinBox::setDoubleMaxValue(double v)
{
    setDoubleRange(doubleMinValue(), v);
}

void FloatSpinBox::setDoubleLineStep(double step)
{
    // The ends are read while the old step still holds, then counted anew: 0 to 10 goes from 100
    // steps of 0.1 to 20 of 0.5. The value's count is not rescaled, so 5 steps change from 0.5 to
    // 2.5.
    const double min = doubleMinValue();
    const double max = doubleMaxValue();
    int low = 0, high = 0;
    if (!stepsFor(min, step, low) || !stepsFor(max, step, high)) {
        qWarning("FloatSpinBox: step %g refused; kept %g", step, lineStep);
        return;
    }
    lineStep = step;
    setDoubleRange(min, max);
    // The shown text follows the new step even when the count stays.
    setSuffix(suffix());
}

void FloatSpinBox::setDoubleValue(double v)
{
    int steps = 0;
    if (!stepsFor(v, lineStep, steps)) {
        qWarning("FloatSpinBox: value %g does not fit steps of %g; kept", v, lineStep);
        return;
    }
    setValue(steps);
}

QString FloatSpinBox::textFromValue(int v) const
{
    // As the C conversion writes it (12345 at 4 digits is 1.234e+04), with
    // a point whatever the locale.
    const char conversion[] = {'%', '.', '*', format, '\0'};
    char text[64];
    std::snprintf(text, sizeof text, conversion, precision, double(v) * lineStep);
    return QString::fromLatin1(text).replace(QLatin1Char(','), QLatin1Char('.'));
}

int FloatSpinBox::extraTextWidth() const
{
    const QString font = this->font().key();
    auto& c = m_widthCache;
    // The initial maximum of -1 lies below the minimum, so the first call finds no match and
    // measures.
    if (c.minimum == minimum() && c.maximum == maximum() && c.step == lineStep && c.font == font)
        return c.extra;
    const QFontMetrics metrics(fontMetrics());
    auto width = [&](int steps) { return metrics.horizontalAdvance(textFromValue(steps)); };
    const int ends = std::max(width(minimum()), width(maximum()));
    // Every step of a small range; near both ends of a large one, where the
    // longest numbers lie.
    const qint64 span = qint64(maximum()) - minimum();
    const int near = 2000;
    int widest = ends;
    for (qint64 k = 0; k <= span; ++k) {
        // With a span of 10000, k runs from 0 to 1999 and then from 8000 to 10000, which bounds
        // the work for huge ranges.
        if (span > 2 * near && k == near)
            k = span - near;
        widest = std::max(widest, width(int(minimum() + k)));
    }
    c = {minimum(), maximum(), lineStep, font, widest - ends};
    return c.extra;
}

QSize FloatSpinBox::sizeHint() const
{
    return QSpinBox::sizeHint() + QSize(extraTextWidth(), 0);
}

QSize FloatSpinBox::minimumSizeHint() const
{
    return QSpinBox::minimumSizeHint() + QSize(extraTextWidth(), 0);
}

QString FloatSpinBox::strippedText(const QString& text) const
{
    QString t = text;
    if (!prefix().isEmpty() && t.startsWith(prefix()))
        t.remove(0, prefix().size());
    if (!suffix().isEmpty() && t.endsWith(suffix()))
        t.chop(suffix().size());
    return t.trimmed();
}

int FloatSpinBox::valueFromText(const QString& text) const
{
    // Text that is not a number reads as 0, as the box always did.
    const double d = strippedText(text).toDouble();
    int steps = 0;
    // A number too large to count goes to the end its sign points to: 1e12 at step 0.1 gives
    // maximum().
    if (stepsFor(d, lineStep, steps))
        return steps;
    return d < 0.0 ? minimum() : maximum();
}

QValidator::State FloatSpinBox::validate(QString& text, int& pos) const
{
    // Tested first, since the special text need not be a number and the validator would refuse it.
    if (!specialValueText().isEmpty() && text == specialValueText())
        return QValidator::Acceptable;
    QString clean = strippedText(text);
    if (clean.isEmpty())
        return QValidator::Intermediate;
    int p = pos;
    const QValidator::State state = m_validator->validate(clean, p);
    if (state != QValidator::Invalid)
        return state;
    // The validator takes no decimals; a decimal number is still being typed.
    QDoubleValidator decimals(m_validator->bottom(), m_validator->top(), 1000);
    decimals.setNotation(m_validator->notation());
    decimals.setLocale(m_validator->locale());
    // Invalid would block the keystroke. Even a complete 0.25 is only Intermediate here, and
    // turning it into steps is left to valueFromText.
    return decimals.validate(clean, p) == QValidator::Invalid ? QValidator::Invalid
                                                              : QValidator::Intermediate;
}

void FloatSpinBox::interpretTyped()
{
    const QString shown = lineEdit()->displayText();
    const QString current = (value() == minimum() && !specialValueText().isEmpty())
                                ? specialValueText()
                                : prefix() + textFromValue(value()) + suffix();
    // Unchanged text must not be read again, because the floor could move the value: 6 steps of
    // 0.1 show 0.6, but 0.6 / 0.1 is 5.999... and would come back as 5.
    if (shown == current)
        return;
    setValue(valueFromText(shown));
    lineEdit()->setText(text());
}

void FloatSpinBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
        stepUp();
        break;
    case Qt::Key_Down:
        stepDown();
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The page wrap subtracts the span, so the two ends count as one point.
        const qint64 span = qint64(maximum()) - minimum();
        // Computed in 64 bits, so that adding 10 near the top of the int range cannot overflow.
        qint64 v = qint64(value()) + (event->key() == Qt::Key_PageUp ? 10 : -10);
        if (wrapping()) {
            // In a wrapping range of 0 to 99, Page Up from 95 gives 105 - 99 = 6. Without
            // wrapping, setValue limits 105 to 99.
            if (v > maximum())
                v -= span;
            else if (v < minimum())
                v += span;
        }
        setValue(int(qBound<qint64>(INT_MIN, v, INT_MAX)));
        break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The typed text is taken before the base class handles the key, so whatever that sets off
        // sees the new value.
        interpretTyped();
        QSpinBox::keyPressEvent(event);
        return;
    default:
        QSpinBox::keyPressEvent(event);
        return;
    }
    event->accept();
}

void FloatSpinBox::focusOutEvent(QFocusEvent* event)
{
    interpretTyped();
    QSpinBox::focusOutEvent(event);
}

bool FloatSpinBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            keyPressEvent(key);
            // Stops the key here; otherwise the line edit would handle it a second time.
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter is not swallowed: after the text is taken, the key still goes on to the line
            // edit.
            interpretTyped();
            break;
        default:
            break;
        }
    }
    return QSpinBox::eventFilter(watched, event);
}
