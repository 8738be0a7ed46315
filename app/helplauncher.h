#pragma once
// Shows help pages. With a help collection "gelk2.qhc" in the docs folder it
// starts the help viewer once ("assistant -collectionFile <collection>
// -enableRemoteControl") and sends it a "setSource" command per page (a page
// of the docs folder by its name in the collection, qthelp://org.gelk2.help/
// docs/<page>, which docs/gelk2.qhp gives it);
// without one it hands the page to the desktop's handler. A program named
// by GELK2_HELP_VIEWER in the environment is run with the page instead
// (also by tests to see which pages are asked for).
//
// When no viewer can be started, a warning names the page. GUI thread.

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;

class HelpLauncher : public QObject
{
    Q_OBJECT
public:
    // docsFolder holds the pages and the collection.
    explicit HelpLauncher(const QString& docsFolder, QObject* parent = nullptr);
    ~HelpLauncher() override;

    // The help viewer program and the environment variable's viewer.
    void setViewerProgram(const QString& program) { m_viewer = program; }
    QString viewerProgram() const { return m_viewer; }
    void setEnvironmentViewer(const QString& program) { m_environmentViewer = program; }

    QString collectionFile() const;
    // Shows the page (a full path); false, with a warning naming the page
    // and errorString(), when nothing could show it.
    bool show(const QString& page);
    QString errorString() const { return m_error; }
    // The running viewer, null before the first page or without a collection.
    QProcess* viewer() const { return m_process; }
    // How often the viewer process was started.
    int viewerStarts() const { return m_starts; }

private:
    bool fail(const QString& page, const QString& why);
    bool startViewer();

    QString m_docs;
    QString m_viewer = QStringLiteral("assistant");
    QString m_environmentViewer;
    QProcess* m_process = nullptr;
    int m_starts = 0;
    QString m_error;
};

// The process's one launcher, made on the first call from the program's
// docs folder and never deleted; null when it could not be made.
HelpLauncher* helpLauncher();
// Shows the page (a full path) through helpLauncher().
void showHelpPage(const QString& page);
