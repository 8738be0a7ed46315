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
