// The typed-value store and its dialog: accelerators, the editors each type
// gets with its hints, and what OK and Cancel leave behind.
#include "app/attributes.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// Compares the whole text including the "&", so finding "&3D" also proves which letter became the
// accelerator. Returns null when no label matches, and the first match when several do.
QLabel* labelFor(QDialog* d, const QString& text)
{
    for (QLabel* l : d->findChildren<QLabel*>())
        if (l->text() == text)
            return l;
    return nullptr;
}

} // namespace

TEST(Attributes, AcceleratorsShareOnePool)
{
    Attributes a;
    struct Case { const char* text; const char* expected; };
    // The order of the rows matters, as each label takes its letter out of the pool. "Size" takes
    // S, so "Step" falls back to T. "Subtract Percentage" then gets P, the start of its second
    // word, although the U in its first word is still free.
    const Case rows[] = {
        {"Filter size", "&Filter size"}, {"Channel", "&Channel"}, {"3D", "&3D"},
        {"Size", "&Size"}, {"Step", "S&tep"}, {"Subtract Percentage", "Subtract &Percentage"},
        {"", ""},
    };
    QString pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (const Case& c : rows)
        EXPECT_EQ(a.makeAccelerator(c.text, pool), QString(c.expected)) << c.text;
    // The pool holds capitals while the text is lower case, so letters match regardless of case.
    // Two calls use up A and B, and the third gets the text back unmarked.
    QString small = "AB";
    EXPECT_EQ(a.makeAccelerator("ab", small), QString("&ab"));
    EXPECT_EQ(a.makeAccelerator("ab", small), QString("a&b"));
    EXPECT_EQ(a.makeAccelerator("ab", small), QString("ab")); // all taken
    EXPECT_TRUE(small.isEmpty());
}

TEST(Attributes, StoringKeepsOrderAndMergesHints)
{
    Attributes a;
    a.setAttribute("b", 1, {{"minimum", 0}});
    a.setAttribute("a", QStringList{"x", "y"});
    a.setAttribute("c", 5u);
    // Storing "b" a second time replaces its value but keeps its first place in the order, and the
    // new maximum joins the earlier minimum instead of replacing the hints.
    a.setAttribute("b", 2, {{"maximum", 9}});
    EXPECT_EQ(a.names(true), QStringList({"b", "a", "c"}));
    EXPECT_EQ(a.names(false), QStringList({"a", "b", "c"}));
    EXPECT_EQ(a.value("b").toInt(), 2);
    EXPECT_EQ(a.pseudoAttributes("b").value("minimum").toInt(), 0);
    EXPECT_EQ(a.pseudoAttributes("b").value("maximum").toInt(), 9);
    EXPECT_EQ(a.value("a").toString(), QString("x")); // "selected" 0 was added
    // No hint was given for "c"; the minimum of 0 comes from its unsigned type.
    EXPECT_EQ(a.pseudoAttributes("c").value("minimum").toUInt(), 0u);
    EXPECT_FALSE(a.value("none").isValid());
    EXPECT_EQ(a.index("none"), -1);
    a.removeAttribute("a");
    a.clear();
    a.setAttribute("d", true);
    // "b", "a" and "c" took 0 to 2 and storing "b" again took none, so "d" gets 3 even after the
    // removal and the clear.
    EXPECT_EQ(a.index("d"), 3); // numbers never go back
}

TEST(Attributes, DialogRowsFollowTypesAndHints)
{
    Attributes a;
    // The values are chosen to meet or break their hints: Channel starts at 3 above its maximum of
    // 1, and Opened and Capped both hold 150, but only Opened has a maximum that admits it.
    a.setAttribute("Filter size", 3, {{"minimum", 3}, {"maximum", 127}, {"lineStep", 2}});
    a.setAttribute("Channel", 3, {{"minimum", 0}, {"maximum", 1}, {"lineStep", 1}});
    a.setAttribute("3D", false);
    a.setAttribute("Opened", 150, {{"maximum", 200}});
    a.setAttribute("Capped", 150);
    a.setAttribute("Fixed", QString("shown"), {{"readonly", true}});
    a.setAttribute("A hidden name much longer than any other", 1, {{"hidden", true}});
    QDialog* d = a.buildDialog(nullptr, "Event", true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->windowTitle(), QString("Event"));
    // "Channel" comes first and takes C, which leaves "Capped" with its second letter.
    for (const char* text : {"&Filter size", "&Channel", "&3D", "&Opened", "C&apped"})
        EXPECT_NE(labelFor(d, text), nullptr) << text;
    QLabel* fixed = labelFor(d, "Fixed"); // read-only: no accelerator
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->buddy(), nullptr);
    // The hidden name sets the width of every name label.
    const int hiddenWidth = d->fontMetrics().horizontalAdvance("A hidden name much longer than any other");
    EXPECT_GE(fixed->minimumWidth(), hiddenWidth);
    EXPECT_EQ(fixed->minimumWidth(), labelFor(d, "&3D")->minimumWidth());

    // Each editor is reached through its label's buddy, the widget that the accelerator moves the
    // focus to.
    auto* size = qobject_cast<QSpinBox*>(labelFor(d, "&Filter size")->buddy());
    auto* channel = qobject_cast<QSpinBox*>(labelFor(d, "&Channel")->buddy());
    ASSERT_TRUE(size && channel);
    EXPECT_EQ(size->singleStep(), 2);
    EXPECT_EQ(channel->value(), 1); // held inside 0..1
    EXPECT_EQ(qobject_cast<QSpinBox*>(labelFor(d, "&Opened")->buddy())->value(), 150);
    // Without a maximum hint the spin box keeps Qt's default upper limit of 99, which cuts 150
    // down.
    EXPECT_EQ(qobject_cast<QSpinBox*>(labelFor(d, "C&apped")->buddy())->value(), 99);
    auto* threeD = qobject_cast<QComboBox*>(labelFor(d, "&3D")->buddy());
    ASSERT_NE(threeD, nullptr);
    EXPECT_EQ(threeD->currentText(), QString("False"));

    // An even size typed in stays as typed; OK reads every editor back.
    size->setValue(8);
    // Index 0 is False and index 1 is True, as the checks before and after this show.
    threeD->setCurrentIndex(1);
    a.finishDialog(true);
    EXPECT_EQ(a.value("Filter size").toInt(), 8);
    EXPECT_EQ(a.value("Channel").toInt(), 1);
    EXPECT_TRUE(a.value("3D").toBool());
    // Nobody edited this box: OK stores what the editor shows, so the 150 held before is now 99.
    // Channel went from 3 to 1 in the same way.
    EXPECT_EQ(a.value("Capped").toInt(), 99);
    EXPECT_EQ(a.value("Fixed").toString(), QString("shown"));
}

TEST(Attributes, CancelKeepsValuesAndOkReadsListsAndNumbers)
{
    Attributes a;
    a.setAttribute("List", QStringList{"one", "two", "three"});
    a.setAttribute("Ratio", 2.5);
    a.setAttribute("Name", QString("cells"), {{"maximum", 4}});
    // Built without accelerators, so the labels are looked up by their plain names.
    QDialog* d = a.buildDialog(nullptr, "Values", false);
    auto* list = qobject_cast<QComboBox*>(labelFor(d, "List")->buddy());
    auto* ratio = qobject_cast<QLineEdit*>(labelFor(d, "Ratio")->buddy());
    auto* name = qobject_cast<QLineEdit*>(labelFor(d, "Name")->buddy());
    ASSERT_TRUE(list && ratio && name);
    // For a string, the maximum hint limits the length rather than a value.
    EXPECT_EQ(name->text(), QString("cell")); // at most 4 characters
    list->setCurrentIndex(2);
    ratio->clear();
    // Both editors were changed before this, so the old values below show that Cancel reads
    // nothing back.
    a.finishDialog(false);
    EXPECT_EQ(a.value("List").toString(), QString("one"));
    EXPECT_EQ(a.value("Ratio").toDouble(), 2.5);

    d = a.buildDialog(nullptr, "Values", false);
    // The same edits are made again in the new dialog, whose editors have to be looked up afresh,
    // so only OK accounts for the different outcome.
    qobject_cast<QComboBox*>(labelFor(d, "List")->buddy())->setCurrentIndex(2);
    qobject_cast<QLineEdit*>(labelFor(d, "Ratio")->buddy())->clear();
    a.finishDialog(true);
    EXPECT_EQ(a.value("List").toString(), QString("three"));
    EXPECT_EQ(a.value("Ratio").toDouble(), 0.0); // erased text reads as 0
    // The text was cut when the editor was filled, and OK stores the shorter form in place of
    // "cells".
    EXPECT_EQ(a.value("Name").toString(), QString("cell"));
}
