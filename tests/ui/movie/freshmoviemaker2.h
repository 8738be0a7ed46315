#pragma once
// Puts the program's time-frame movie maker back as the program makes it, so
// that the dialog tests sharing it do not depend on their order: three empty
// time frames of a second, the Rotation page, "Frame 0".
#include "ui/movie/moviemaker2form.h"

#include <QComboBox>
#include <QDomDocument>
#include <QDomElement>
#include <QLabel>
#include <QTableWidget>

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
