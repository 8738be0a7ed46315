// The file-name number highlighter on a real text editor: where the digit
// runs lie, which are red and which green, and the role bookkeeping.
#include "ui/main/filenamehighlighter.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace {

// The colour the highlighter gave the character at pos (invalid: none).
QColor colourAt(QTextEdit& edit, int pos)
{
    const QTextBlock block = edit.document()->findBlock(pos);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (pos - block.position() >= r.start && pos - block.position() < r.start + r.length)
            return r.format.foreground().color();
    return QColor();
}

} // namespace

TEST(FileNameHighlighter, FieldsOfASeriesName)
{
    QTextEdit edit;
    FileNameHighlighter h(&edit);
    EXPECT_EQ(h.timeField, -1);
    h.timeField = 0;
    edit.setPlainText("img_t003_z012.tif");
    ASSERT_EQ(h.fieldCount(), 2);
    EXPECT_EQ(h.fieldStarts, (std::vector<int>{5, 10}));
    EXPECT_EQ(h.fieldLengths, (std::vector<int>{3, 3}));
    for (int p = 5; p < 8; ++p)
        EXPECT_EQ(colourAt(edit, p), QColor(Qt::red)) << p;
    for (int p = 10; p < 13; ++p)
        EXPECT_EQ(colourAt(edit, p), QColor(Qt::green)) << p;
    EXPECT_FALSE(colourAt(edit, 0).isValid());
    EXPECT_FALSE(colourAt(edit, 8).isValid());
    EXPECT_EQ(h.chosenCount(), 1);

    // Choosing the slice field and colouring again turns it red.
    h.sliceField = 1;
    h.rehighlight();
    EXPECT_EQ(colourAt(edit, 11), QColor(Qt::red));
    EXPECT_EQ(h.chosenCount(), 2);

    h.reset();
    EXPECT_EQ(h.fieldCount(), 0);
    EXPECT_EQ(h.chosenCount(), 0);
    h.rehighlight();
    EXPECT_EQ(h.fieldCount(), 2);
    EXPECT_EQ(colourAt(edit, 5), QColor(Qt::green));
}

TEST(FileNameHighlighter, NoDigitsAndDeclinedRoles)
{
    QTextEdit edit;
    FileNameHighlighter h(&edit);
    edit.setPlainText("a12b");
    EXPECT_EQ(h.fieldCount(), 1);
    edit.setPlainText("no numbers here.tif");
    EXPECT_EQ(h.fieldCount(), 0);
    EXPECT_TRUE(h.fieldLengths.empty());

    h.timeField = -2;
    h.channelField = -2;
    h.sliceField = 0;
    edit.setPlainText("cell_01.tif");
    EXPECT_EQ(h.chosenCount(), 1);
    EXPECT_EQ(colourAt(edit, 5), QColor(Qt::red));
    h.sliceField = -2;
    h.rehighlight();
    EXPECT_EQ(colourAt(edit, 5), QColor(Qt::green));
    EXPECT_EQ(h.chosenCount(), 0);
}
