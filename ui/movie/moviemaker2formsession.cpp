// The time-frame movie maker's element of a session file: the script of
// time frames written out and read back, the table rebuilt from it.
#include "ui/movie/moviemaker2form.h"

#include "app/dialogelement.h"
#include "app/gelkapp.h"
#include "ui/movie/moviescriptsession.h"

#include <QDomDocument>
#include <QDomElement>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>

QDomElement MovieMaker2Form::saveSession(QDomDocument& document)
{
    QDomElement e = dialogElement(document, this, QStringLiteral("moviemaker2form"));
    MovieScriptSession::write(document, e, m_script.frames());
    return e;
}

void MovieMaker2Form::loadSession(QDomElement& element)
{
    // A running movie walks the time frames: they stay until it ends.
    if (app && app->makingMovie) {
        qWarning("A movie is being made; the session's time frames are not loaded");
        return;
    }
    MovieScriptSession reader;
    if (!reader.read(element)) {
        // Without time frames the script stays as it is.
        qWarning("%s", qPrintable(reader.errorString()));
        return;
    }
    for (const QString& note : reader.notes())
        qWarning("Session: %s", qPrintable(note));
    std::vector<std::unique_ptr<TimeFrame>> frames = reader.take();
    m_script.clear();
    std::vector<TimeFrame*>& list = m_script.frames();
    list.reserve(frames.size());
    for (auto& t : frames)
        list.push_back(t.release());
    rebuildTimeFrameTable();
}

void MovieMaker2Form::rebuildTimeFrameTable()
{
    const int columns = m_script.count();
    {
        // Every column gets a fresh seconds box that shows and drives its
        // own time frame; the old boxes go with their cells.
        const QSignalBlocker block(tblTimeFrames);
        tblTimeFrames->setColumnCount(0);
        tblTimeFrames->setColumnCount(columns);
        tblTimeFrames->setRowCount(m_script.rowsNeeded());
        QStringList rows{QStringLiteral("Seconds")};
        for (int r = 1; r < tblTimeFrames->rowCount(); ++r)
            rows << QString::number(r);
        tblTimeFrames->setVerticalHeaderLabels(rows);
        for (int c = 0; c < columns; ++c)
            addSecondsBox(c);
    }
    // A stack with several time points gives every time frame its Timepoints action.
    const int timePoints = timePointCount();
    m_script.setStack(currentStack(), timePoints);
    if (currentStack() && timePoints > 1)
        for (TimeFrame* t : m_script.frames())
            t->addAction(MovieAction(ActionTimepoints));
    for (int c = 0; c < columns; ++c)
        reDisplayColumn(c);
    tblTimeFrames->setCurrentCell(0, 0);
}
