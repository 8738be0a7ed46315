// The file chooser: its name, filter, mode and the file dialog its button
// opens (answered by the prompter).
#include "app/prompter.h"
#include "ui/filechooser.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

TEST(FileChooser, ButtonAsksForAFileToWriteWithTheFilter)
{
    FileChooser chooser(nullptr, "snapShotChooser");
    EXPECT_EQ(chooser.objectName(), "snapShotChooser");
    chooser.setMode(1);
    chooser.setFilters("Tiff (*.tif);; All Files (*)");
    EXPECT_EQ(chooser.property("filter").toString(), "Tiff (*.tif);; All Files (*)");
    QSignalSpy changed(&chooser, &FileChooser::fileNameChanged);
    chooser.setFileName("gelk0000.tif");
    EXPECT_EQ(chooser.fileName(), "gelk0000.tif");
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.takeFirst().at(0).toString(), "gelk0000.tif");

    Prompter::Script script;
    script.queue(Prompter::Answer::file("/tmp/chosen.tif"));
    QTest::mouseClick(chooser.button(), Qt::LeftButton);
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].kind, Prompter::SaveFile);
    EXPECT_EQ(script.asked()[0].filter, "Tiff (*.tif);; All Files (*)");
    EXPECT_EQ(chooser.fileName(), "/tmp/chosen.tif");
    EXPECT_EQ(changed.count(), 1);

    // Cancelled: the name stays. Typed text is the name; an empty filter
    // property is accepted.
    QTest::mouseClick(chooser.button(), Qt::LeftButton);
    EXPECT_EQ(chooser.fileName(), "/tmp/chosen.tif");
    chooser.lineEdit()->setText("typed.png");
    EXPECT_EQ(chooser.fileName(), "typed.png");
    chooser.setProperty("filter", QString());
    EXPECT_EQ(chooser.filters(), "");
    chooser.setEnabled(false);
    EXPECT_FALSE(chooser.lineEdit()->isEnabled());
}
