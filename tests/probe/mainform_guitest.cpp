// Pellory's window: its widgets and texts, and a press of "Do it!" against an
// allocator that grants a known number of bytes.
#include "mainform.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

namespace {

class LimitedForm : public mainForm
{
public:
    quint64 limitBytes = 300000000;
    QStringList labels;
    bool tryAlloc(Q_UINT64 count) override
    {
        const quint64 size = elementSize(cboType->currentIndex());
        return count <= limitBytes / size;
    }
    void showResult(const Q_UINT64 count) override
    {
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
    const Case cases[] = {
        {"byte", 268435456, 300000000, "bytes"},
        {"double", 33554432, 37500000, "doubles"},
        {"long", 67108864, 75000000, "longs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        LimitedForm w;
        w.cboType->setCurrentText(QLatin1String(c.type));
        w.pushButton1->click();
        ASSERT_EQ(w.labels.size(), 2);
        EXPECT_EQ(w.labels.first(), QStringLiteral("Max Allocation %1 %2").arg(c.firstAnswer).arg(c.plural));
        const QStringList parts = w.lblResult->text().split(' ');
        ASSERT_EQ(parts.size(), 4);
        EXPECT_EQ(parts[3], QLatin1String(c.plural));
        const quint64 answer = parts[2].toULongLong();
        EXPECT_LE(answer, c.exact);
        EXPECT_GE(answer + 3, c.exact);
    }
}

TEST(PelloryWindow, ShowsAllSixtyFourBits)
{
    mainForm w;
    w.showResult(Q_UINT64(18446744073709551615ull));
    EXPECT_EQ(w.lblResult->text(), "Max Allocation 18446744073709551615 bytes");
}
