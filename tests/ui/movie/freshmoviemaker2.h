#pragma once
// Puts the program's time-frame movie maker back as the program makes it, so
// that the dialog tests sharing it do not depend on their order: three empty
// time frames of a second, the Rotation page, "Frame 0".
#include "app/gelkapp.h"
#include "tests/support/startedapp.h"
#include "ui/movie/moviemaker2form.h"

#include <QComboBox>
#include <QDomDocument>
#include <QDomElement>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

inline void restoreFreshForm(MovieMaker2Form* form)
{
    QDomDocument document;
    document.setContent(QStringLiteral("<dialog><timeframe/><timeframe/><timeframe/></dialog>"));
    QDomElement element = document.documentElement();
    form->loadSession(element);
    form->cboMovieType->setCurrentIndex(ActionRotation);
    form->changeType(ActionRotation);
    form->lblFrameCount->setText(QStringLiteral("Frame 0"));
    form->tblTimeFrames->setCurrentCell(0, 0);
}

// A test of the program's one time-frame movie maker: shown at the start;
// at the end no stacks, batch mode off, no series, and the dialog put back
// as the program makes it.
class MovieMaker2Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = application()->movieMaker2Form;
        ASSERT_NE(form, nullptr);
        form->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        testsupport::closeAllStacks();
        if (form) {
            form->btnBatchMode->setChecked(false);
            form->seriesFiles.clear();
            restoreFreshForm(form);
            form->hide();
        }
    }

    // The text of a cell of the time-frame table.
    QString cell(int row, int column)
    {
        const QTableWidgetItem* item = form->tblTimeFrames->item(row, column);
        return item ? item->text() : QString();
    }

    MovieMaker2Form* form = nullptr;
};
