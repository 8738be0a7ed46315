// The floating-point spin box: floor arithmetic of doubles into step
// counts, the step kept as a count when it changes, the order of its value
// signals, page wrapping, typed text, and refused steps and ranges.
#include "app/floatspinbox.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace {

// QAbstractSpinBox keeps its QLineEdit as a child widget, so a search by type finds it without a
// name.
QLineEdit* editorOf(FloatSpinBox& box) { return box.findChild<QLineEdit*>(); }
QString shown(FloatSpinBox& box) { return editorOf(box)->displayText(); }

} // namespace

// The integer range of the spin box counts steps while the validator holds the doubles themselves:
// 10.0 at a step of 0.1 is 100 steps.
TEST(FloatSpinBox, NewBoxCoversZeroToTenByTenths)
{
    FloatSpinBox box(nullptr, "spin");
    EXPECT_EQ(box.objectName(), "spin");
    EXPECT_EQ(box.minimum(), 0);
    EXPECT_EQ(box.maximum(), 100);
    EXPECT_EQ(box.value(), 0);
    EXPECT_DOUBLE_EQ(box.doubleLineStep(), 0.1);
    EXPECT_DOUBLE_EQ(box.doubleValidator()->bottom(), 0.0);
    EXPECT_DOUBLE_EQ(box.doubleValidator()->top(), 10.0);
    EXPECT_EQ(box.doubleValidator()->decimals(), 0);
    // As a child of the box, the validator is deleted together with it.
    EXPECT_EQ(box.doubleValidator()->parent(), &box);
}

// Neither 0.7 nor 0.1 is exact in binary, so 0.7 / 0.1 comes out just under 7 and the floor gives
// 6; 0.3 becomes 2 in the same way, while 0.5 / 0.1 is exactly 5. Results outside the range are
// clamped: -1.0 gives -10 steps and ends at 0, 42.0 gives 420 and ends at 100.
TEST(FloatSpinBox, DoublesFloorIntoSteps)
{
    struct Case { double value; int steps; const char* text; } cases[] = {
        {0.7, 6, "0.6"}, {0.3, 2, "0.2"}, {0.5, 5, "0.5"}, {9.99, 99, "9.9"}, {-1.0, 0, "0"}, {42.0, 100, "10"},
    };
    for (const Case& c : cases) {
        FloatSpinBox box;
        box.setDoubleValue(c.value);
        EXPECT_EQ(box.value(), c.steps) << c.value;
        EXPECT_EQ(shown(box), c.text) << c.value;
        EXPECT_DOUBLE_EQ(box.doubleValue(), c.steps * 0.1);
    }
}

// The count of 5 steps survives, so the double it stands for drops from 0.5 to 0.05, and even that
// change is silent. The limits behave the other way: 10.0 is kept as a double and becomes 1000
// steps of 0.01.
TEST(FloatSpinBox, NewStepKeepsTheCountAndEmitsNothing)
{
    FloatSpinBox box;
    box.setDoubleValue(0.5);
    QSignalSpy spy(&box, qOverload<double>(&FloatSpinBox::valueChanged));
    box.setDoubleLineStep(0.01);
    EXPECT_EQ(box.value(), 5);
    EXPECT_EQ(box.maximum(), 1000);
    EXPECT_EQ(shown(box), "0.05");
    EXPECT_EQ(spy.count(), 0);
}

// The order matters for the value but not for the limits. The maximum is set while the step is
// still 0.1 and is counted anew when the step becomes 0.0001. A value of 1 set before the step
// would be 10 steps, and keeping that count would turn it into 0.001.
TEST(FloatSpinBox, DesignerOrderGivesFineSteps)
{
    FloatSpinBox box;
    box.setProperty("maxValueStr", "1000");
    box.setProperty("minValueStr", "0");
    box.setProperty("lineStepStr", "0.0001");
    box.setProperty("valueStr", "1");
    EXPECT_EQ(box.minimum(), 0);
    EXPECT_EQ(box.maximum(), 10000000);
    EXPECT_EQ(box.value(), 10000);
    EXPECT_EQ(box.property("valueStr").toString(), "1");
    EXPECT_DOUBLE_EQ(box.property("doubleMaxValue").toDouble(), 1000.0);
}

TEST(FloatSpinBox, ValueSignalsEndWithTheDouble)
{
    FloatSpinBox box;
    // Set before the connections are made, so that its own signals stay out of the recorded order.
    box.setDoubleValue(5.0);
    QStringList order;
    QObject::connect(&box, qOverload<double>(&FloatSpinBox::valueChanged), [&](double d) {
        order << QString("double %1").arg(d);
    });
    // Connected after the double: the double still comes last.
    QObject::connect(&box, qOverload<int>(&QSpinBox::valueChanged), [&](int v) { order << QString("int %1").arg(v); });
    QObject::connect(&box, qOverload<const QString&>(&QSpinBox::valueChanged),
                     [&](const QString& t) { order << "text " + t; });
    box.setDoubleRange(0.0, 2.0); // moves the value from 50 to 20 steps
    // Stops the test here on a wrong count, since last() must not be called on an empty list.
    ASSERT_EQ(order.size(), 3) << order.join(", ").toStdString();
    // The order of the integer and text signals between themselves is left open; only the double's
    // place at the end is checked.
    EXPECT_TRUE(order.contains("int 20"));
    EXPECT_TRUE(order.contains("text 2"));
    EXPECT_EQ(order.last(), "double 2");
}

TEST(FloatSpinBox, TextFormsOfValues)
{
    FloatSpinBox box;
    box.setDoubleLineStep(1.0);
    box.setDoubleRange(0.0, 100000.0);
    box.setDoubleValue(12345.0);
    // The editor shows four significant digits and turns to an exponent when the whole part needs
    // more.
    EXPECT_EQ(shown(box), "1.234e+04");

    FloatSpinBox third;
    third.setDoubleLineStep(1.0 / 3.0);
    third.setValue(1);
    EXPECT_EQ(shown(third), "0.3333");
    // The property gives six significant digits where the editor gives four.
    EXPECT_EQ(third.property("valueStr").toString(), "0.333333");

    FloatSpinBox notNumber;
    notNumber.setProperty("maxValueStr", "many");
    // Text that is no number reads as 0, which here is also the minimum.
    EXPECT_EQ(notNumber.maximum(), 0);
    FloatSpinBox above;
    above.setDoubleRange(2.0, 5.0);
    above.setProperty("maxValueStr", "many");
    EXPECT_EQ(above.maximum(), 20); // the range collapses onto the minimum
}

// A page is 10 steps and wraps by the span of 360, keeping the remainder: 355 + 10 = 365 becomes
// 5, and 5 - 10 = -5 becomes 355. A single step past an end jumps to the other end instead, so 360
// goes to 0 and 0 goes to 360.
TEST(FloatSpinBox, PageKeysWrapBySpanArrowsJumpEnds)
{
    FloatSpinBox box;
    box.setDoubleLineStep(1.0);
    box.setDoubleRange(0.0, 360.0);
    box.setWrapping(true);
    box.setDoubleValue(355.0);
    QTest::keyClick(&box, Qt::Key_PageUp);
    EXPECT_EQ(box.value(), 5);
    QTest::keyClick(&box, Qt::Key_PageDown);
    EXPECT_EQ(box.value(), 355);
    box.setValue(360);
    QTest::keyClick(&box, Qt::Key_Up);
    EXPECT_EQ(box.value(), 0);
    QTest::keyClick(&box, Qt::Key_Down);
    EXPECT_EQ(box.value(), 360);

    // Keys reaching the editor go through the box's filter.
    box.setValue(100);
    QTest::keyClick(editorOf(box), Qt::Key_PageUp);
    EXPECT_EQ(box.value(), 110);

    FloatSpinBox plain;
    // 95 steps plus a page would be 105; without wrapping the box stops at 100.
    plain.setDoubleValue(9.5);
    QTest::keyClick(&plain, Qt::Key_PageUp);
    EXPECT_EQ(plain.value(), 100); // held at the maximum
}

TEST(FloatSpinBox, TypedTextReadsWithTheFloor)
{
    FloatSpinBox box;
    box.show();
    box.setFocus();
    QLineEdit* edit = editorOf(box);

    // With the old text selected, the typed keys replace it instead of being added to it.
    edit->selectAll();
    QTest::keyClicks(&box, "0.5");
    EXPECT_EQ(edit->displayText(), "0.5"); // decimals can be typed
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.value(), 5);

    edit->selectAll();
    QTest::keyClicks(&box, "0.7");
    QTest::keyClick(&box, Qt::Key_Enter);
    EXPECT_EQ(box.value(), 6);
    EXPECT_EQ(edit->displayText(), "0.6");

    // Return on the unedited text leaves the count alone.
    QTest::keyClick(&box, Qt::Key_Return);
    // Reading the shown 0.6 again would lose a step, because 0.6 / 0.1 lies just under 6 and
    // floors to 5.
    EXPECT_EQ(box.value(), 6);

    // An emptied editor reads as 0, kept within the range.
    FloatSpinBox above;
    above.setDoubleRange(2.0, 5.0);
    above.show();
    above.setFocus();
    editorOf(above)->clear();
    QTest::keyClick(&above, Qt::Key_Return);
    // 0 lies below the minimum of 2.0, so the box ends at 20 steps.
    EXPECT_EQ(above.value(), 20);
    box.setValue(30);
    editorOf(box)->clear();
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(box.value(), 0);
}

TEST(FloatSpinBox, RefusesBadStepsAndHugeQuotients)
{
    FloatSpinBox box;
    box.setDoubleValue(2.5);
    QSignalSpy spy(&box, qOverload<double>(&FloatSpinBox::valueChanged));
    // The last step is positive but too fine: 10.0 / 1e-12 is 1e13 steps, more than an int can
    // hold.
    for (double step : {0.0, -0.5, 1e-12})
        box.setDoubleLineStep(step);
    EXPECT_DOUBLE_EQ(box.doubleLineStep(), 0.1);
    box.setDoubleRange(-1e300, 1e300);
    // Unlike 42.0 above, which is clamped to the maximum, a value whose step count does not fit an
    // int is refused and the old value stays.
    box.setDoubleValue(1e12);
    // Divided by the step of 0.1 this is about twice INT_MAX.
    box.setDoubleMaxValue(double(INT_MAX) * 0.2);
    EXPECT_EQ(box.minimum(), 0);
    EXPECT_EQ(box.maximum(), 100);
    EXPECT_EQ(box.value(), 25);
    EXPECT_EQ(spy.count(), 0);
    int steps = 0;
    EXPECT_FALSE(FloatSpinBox::stepsFor(std::nan(""), 1.0, steps));
    // -0.05 / 0.1 is -0.5, which floors to -1; cutting off the fraction would give 0.
    EXPECT_TRUE(FloatSpinBox::stepsFor(-0.05, 0.1, steps));
    EXPECT_EQ(steps, -1);
}
