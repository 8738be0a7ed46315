// Pellory's window: its widgets and texts, and a press of "Do it!" against an
// allocator that grants a known number of bytes.
#include "probe/mainform.h"
#include "tests/probe/cappedchild.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

using pellory::mainForm;

namespace {

// Started again as a child under a capped address space, the test program
// presses "Do it!" for doubles with the real allocator and prints the label.
struct CappedWindowChild {
    // Runs while the program's static objects are constructed, so before main and any test.
    // Without the variable it returns at once; with it the process ends in here.
    CappedWindowChild()
    {
        if (!std::getenv("PELLORY_WINDOW_CHILD"))
            return;
        // Must precede the QApplication, which picks its platform plugin when constructed;
        // offscreen needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps referring to argc and argv, so both are locals that live as long as
        // it does.
        int argc = 1;
        char name[] = "pellory-child";
        char* argv[] = {name, nullptr};
        QApplication app(argc, argv);
        mainForm w;
        w.cboType->setCurrentText(QStringLiteral("double"));
        w.pushButton1->click();
        std::printf("LABEL %s\n", qPrintable(w.lblResult->text()));
        // _Exit writes out no stdio buffers, so without this flush the parent could find no label
        // in the pipe.
        std::fflush(stdout);
        std::_Exit(0);
    }
} cappedWindowChild;

class LimitedForm : public mainForm
{
public:
    quint64 limitBytes = 300000000;
    QStringList labels;
    // Grants a count when that many elements of the selected type fit in limitBytes. Dividing the
    // limit, instead of multiplying the count, keeps a huge count from wrapping: for doubles
    // 300000000 / 8 allows up to 37500000.
    bool tryAlloc(Q_UINT64 count) override
    {
        const quint64 size = elementSize(cboType->currentIndex());
        return count <= limitBytes / size;
    }
    void showResult(const Q_UINT64 count) override
    {
        // The base sets the label first, so the text recorded next is the one just shown.
        mainForm::showResult(count);
        labels << lblResult->text();
    }
};

} // namespace

TEST(PelloryWindow, BuildsNamedWidgetsWithTheirTexts)
{
    mainForm w;
    EXPECT_EQ(w.objectName(), "mainForm");
    EXPECT_EQ(w.windowTitle(), "Pellory");
    EXPECT_GE(w.width(), 211);
    EXPECT_GE(w.height(), 144);
    auto* cbo = w.findChild<QComboBox*>("cboType");
    ASSERT_TRUE(cbo);
    QStringList items;
    for (int i = 0; i < cbo->count(); ++i)
        items << cbo->itemText(i);
    EXPECT_EQ(items, QStringList({"byte", "short", "int", "long", "Q_UINT64", "float", "double"}));
    EXPECT_FALSE(cbo->isEditable());
    auto* label = w.findChild<QLabel*>("lblResult");
    ASSERT_TRUE(label);
    EXPECT_TRUE(label->text().contains("Max Allocation 0 bytes"));
    auto* button = w.findChild<QPushButton*>("pushButton1");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), "Do it!");
    EXPECT_TRUE(button->font().bold());
    EXPECT_EQ(button->font().pointSize(), 12);
    ASSERT_TRUE(w.findChild<QLabel*>("textLabel1"));
    EXPECT_EQ(w.findChild<QLabel*>("textLabel1")->text(), "Type");
}

TEST(PelloryWindow, DoItShowsFirstAndFinalAnswerInElements)
{
    struct Case {
        const char* type;
        quint64 firstAnswer;
        quint64 exact;
        const char* plural;
    };
    // The first answer is the largest power of two that fits: 2^28 = 268435456 bytes, or 2^25 =
    // 33554432 doubles out of 37500000.
    const Case cases[] = {
        {"byte", 268435456, 300000000, "bytes"},
        {"double", 33554432, 37500000, "doubles"},
        // long is the platform's own: 8 bytes here, like Q_UINT64.
        {"long", sizeof(long) == 8 ? 33554432u : 67108864u, 300000000 / sizeof(long), "longs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        LimitedForm w;
        w.cboType->setCurrentText(QLatin1String(c.type));
        w.pushButton1->click();
        // One press shows two results, the power of two and then the refined count.
        ASSERT_EQ(w.labels.size(), 2);
        EXPECT_EQ(w.labels.first(), QStringLiteral("Max Allocation %1 %2").arg(c.firstAnswer).arg(c.plural));
        // Splits into "Max", "Allocation", the count and the plural, hence the indexes 2 and 3.
        const QStringList parts = w.lblResult->text().split(' ');
        ASSERT_EQ(parts.size(), 4);
        EXPECT_EQ(parts[3], QLatin1String(c.plural));
        const quint64 answer = parts[2].toULongLong();
        EXPECT_LE(answer, c.exact);
        // The search may stop up to three elements short. Adding to the answer avoids an unsigned
        // underflow that exact - 3 could have for small limits.
        EXPECT_GE(answer + 3, c.exact);
    }
}

TEST(PelloryWindow, ShowsAllSixtyFourBits)
{
    mainForm w;
    // 2^64 - 1 would come out differently if the count passed through a signed or narrower type.
    w.showResult(Q_UINT64(18446744073709551615ull));
    EXPECT_EQ(w.lblResult->text(), "Max Allocation 18446744073709551615 bytes");
}

TEST(PelloryWindow, RealSearchUnderCappedAddressSpaceIsBounded)
{
    const quint64 capKiB = 1024 * 1024;   // 1 GiB for the whole process
    QString out, rest;
    ASSERT_NO_FATAL_FAILURE(
        runCappedChild("PELLORY_WINDOW_CHILD", capKiB, QLatin1String("LABEL "), &out, &rest));
    // Only the first line after the marker counts; it has the label's four words.
    const QStringList words = rest.section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(' '));
    ASSERT_EQ(words.size(), 4) << qPrintable(out);
    EXPECT_EQ(words[0] + ' ' + words[1], "Max Allocation");
    EXPECT_EQ(words[3], "doubles");
    bool ok = false;
    const quint64 count = words[2].toULongLong(&ok);
    ASSERT_TRUE(ok);
    // The label counts doubles, so times 8 gives bytes to compare with the cap of 1073741824.
    EXPECT_LT(count * 8, capKiB * 1024);
    EXPECT_GT(count * 8, 256u * 1024 * 1024);
}
