// Cuts of a text that keep characters of two UTF-16 units whole.
#include "imagefile/wholecharacters.h"

#include <gtest/gtest.h>

namespace {

const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two units

// True when no unit of a pair stands without the other.
bool whole(const QString& text)
{
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (text.at(i).isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(WholeCharacters, CutsNeverSplitAPair)
{
    const QString faces = face.repeated(5); // 10 units
    const QString mixed = QStringLiteral("ab") + face + QStringLiteral("c") + face; // a b hi lo c hi lo
    const struct
    {
        QString text;
        int n;
        QString left, right;
    } cases[] = {
        {faces, 10, faces, faces},
        {faces, 99, faces, faces},
        {faces, 4, face.repeated(2), face.repeated(2)},
        {faces, 5, face.repeated(2), face.repeated(2)}, // the fifth unit would halve the third face
        {faces, 1, QString(), QString()},
        {faces, 0, QString(), QString()},
        {faces, -3, QString(), QString()},
        {mixed, 3, QStringLiteral("ab"), QStringLiteral("c") + face},
        {mixed, 4, QStringLiteral("ab") + face, QStringLiteral("c") + face},
        {mixed, 5, QStringLiteral("ab") + face + "c", face + "c" + face},
        {mixed, 2, QStringLiteral("ab"), face},
        {QStringLiteral("plain"), 3, QStringLiteral("pla"), QStringLiteral("ain")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(wholecharacters::left(c.text, c.n), c.left);
        EXPECT_EQ(wholecharacters::right(c.text, c.n), c.right);
        EXPECT_TRUE(whole(wholecharacters::left(c.text, c.n)));
        EXPECT_TRUE(whole(wholecharacters::right(c.text, c.n)));
    }
}
