// The prompter answers from a test's script without opening a dialog.
#include "app/prompter.h"

#include <gtest/gtest.h>

TEST(Prompter, ScriptRecordsEveryQuestionAndAnswersInOrder)
{
    Prompter::Script script;
    script.queue(Prompter::Answer::choose(QMessageBox::Yes));
    script.queue(Prompter::Answer::file(QStringLiteral("/data/a.pic")));
    script.queue(Prompter::Answer::choose(2));
    script.queue(Prompter::Answer::files({QStringLiteral("a.map"), QStringLiteral("b.map")}));

    EXPECT_EQ(Prompter::question(nullptr, QStringLiteral("Unsaved Palettes"), QStringLiteral("Save?")),
              QMessageBox::Yes);
    EXPECT_EQ(Prompter::openFileName(nullptr, QStringLiteral("Select first stack"), QStringLiteral("/data"),
                                     QStringLiteral("Biorad (*.pic)")),
              QStringLiteral("/data/a.pic"));
    EXPECT_EQ(Prompter::ask(Prompter::Warning, nullptr, QStringLiteral("File Exists"), QStringLiteral("Overwrite?"),
                            {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")}),
              2);
    EXPECT_EQ(Prompter::openFileNames(nullptr, QStringLiteral("Choose your palette")),
              (QStringList{QStringLiteral("a.map"), QStringLiteral("b.map")}));

    ASSERT_EQ(script.asked().size(), 4);
    EXPECT_EQ(script.captions(), (QStringList{"Unsaved Palettes", "Select first stack", "File Exists",
                                              "Choose your palette"}));
    const Prompter::Request& open = script.asked()[1];
    EXPECT_EQ(open.kind, Prompter::OpenFile);
    EXPECT_EQ(open.directory, QStringLiteral("/data"));
    EXPECT_EQ(open.filter, QStringLiteral("Biorad (*.pic)"));
    EXPECT_EQ(script.asked()[2].buttons.size(), 3);
}

// With nothing queued every question gets what Escape would give.
TEST(Prompter, UnansweredQuestionsAreCancelled)
{
    Prompter::Script script;
    EXPECT_EQ(Prompter::question(nullptr, "q", "t", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel),
              QMessageBox::Cancel);
    EXPECT_EQ(Prompter::question(nullptr, "q", "t"), QMessageBox::No);
    EXPECT_EQ(Prompter::warning(nullptr, "w", "t"), QMessageBox::Ok);
    EXPECT_EQ(Prompter::ask(Prompter::Question, nullptr, "a", "t", {"Save", "Discard", "Cancel"}, 0, 2), 2);
    EXPECT_TRUE(Prompter::openFileName(nullptr, "o").isEmpty());
    EXPECT_TRUE(Prompter::saveFileName(nullptr, "s").isEmpty());
    EXPECT_TRUE(Prompter::directory(nullptr, "d").isEmpty());
    bool ok = true;
    EXPECT_TRUE(Prompter::text(nullptr, "n", "Name", "untitled", &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(script.asked().size(), 8);
}

TEST(Prompter, InnermostScriptAnswersAndTheOuterOneComesBack)
{
    EXPECT_FALSE(Prompter::scripted());
    Prompter::Script outer;
    {
        Prompter::Script inner;
        Prompter::Answer name;
        name.text = QStringLiteral("fire");
        inner.queue(name);
        bool ok = false;
        EXPECT_EQ(Prompter::text(nullptr, "Palette name", "Name", QString(), &ok), QStringLiteral("fire"));
        EXPECT_TRUE(ok);
        EXPECT_EQ(inner.asked().size(), 1);
    }
    Prompter::critical(nullptr, QStringLiteral("File does not exist"), QStringLiteral("Cannot find x"));
    ASSERT_EQ(outer.asked().size(), 1);
    EXPECT_EQ(outer.asked()[0].kind, Prompter::Critical);
    EXPECT_TRUE(Prompter::scripted());
}

// Titles and box texts as a screen can show them, whatever names they hold:
// a title of a name of sixteen million characters broke the program's
// connection to the display. What is cut is the middle, so that a long name
// keeps its start and its end, and a long list its first and last lines.
TEST(Prompter, TitlesAndTextsKeepToWhatAScreenShows)
{
    const QString ellipsis(QChar(0x2026));
    const QString face = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character of two UTF-16 units
    QStringList manyLines;
    for (int i = 0; i < 1000; ++i)
        manyLines << QString("line %1").arg(i);
    const struct
    {
        const char* name;
        QString caption;
        QString text;
        QString shownCaption;
        QString shownText;
    } cases[] = {
        {"short", "Overwrite File", "Overwrite /tmp/a.glk?", "Overwrite File", "Overwrite /tmp/a.glk?"},
        {"long-name", "Missing File " + QString(16777190, 'a') + ".tif",
         "Could not read /data/" + QString(5000, 'b') + "/x.tif: no such file.",
         "Missing File " + QString(49, 'a') + ellipsis + QString(46, 'a') + ".tif",
         "Could not read /data/" + QString(43, 'b') + ellipsis + QString(43, 'b') + "/x.tif: no such file."},
        {"lines", "Two\nlines", manyLines.join('\n'), "Two lines",
         (manyLines.mid(0, 19) + QStringList{ellipsis} + manyLines.mid(980)).join('\n')},
        {"many-words", QString("word ").repeated(100), QString("word ").repeated(20000),
         QString("word ").repeated(12).left(59) + ellipsis + QString("word ").repeated(12),
         QString("word ").repeated(400).left(1999) + ellipsis + QString("word ").repeated(400)},
        // Characters of two UTF-16 units are cut whole: the word's start
        // keeps 24 of them (48 of its 49 units), its end 23 and ".tif"; the
        // text's start keeps 1998 units of its 1999, its end 1999 of 2000.
        {"wide-characters", "Missing File " + face.repeated(300) + ".tif", (face.repeated(40) + " ").repeated(200),
         "Missing File " + face.repeated(24) + ellipsis + face.repeated(23) + ".tif",
         (face.repeated(40) + " ").repeated(200).left(1998) + ellipsis
             + (face.repeated(40) + " ").repeated(200).right(1999)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Prompter::Script script;
        Prompter::warning(nullptr, k.caption, k.text);
        Prompter::openFileName(nullptr, k.caption);
        Prompter::text(nullptr, k.caption, k.text);
        ASSERT_EQ(script.asked().size(), 3);
        // Compared as text, and only the start shown: a failure prints no
        // sixteen million characters.
        for (const Prompter::Request& r : script.asked())
            EXPECT_TRUE(r.caption == k.shownCaption) << qPrintable(r.caption.left(300));
        EXPECT_TRUE(script.asked()[0].text == k.shownText) << qPrintable(script.asked()[0].text.left(300));
        EXPECT_TRUE(script.asked()[2].text == k.shownText) << qPrintable(script.asked()[2].text.left(300));
        EXPECT_LE(k.shownCaption.size(), Prompter::TitleLength);
        EXPECT_LE(k.shownText.size(), Prompter::TextLength);
        EXPECT_LE(k.shownText.count('\n'), Prompter::TextLines - 1);
    }
}
