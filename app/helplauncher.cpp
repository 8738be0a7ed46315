/*
 * Shows a help page in the first of three ways that applies: a viewer named in the environment, a
 * viewer process fed commands through its standard input, or the desktop's handler. show() chooses
 * anew on each call and does not try the next way when one fails. The process is made for the
 * first page that needs it, reused for later ones and started again if it has ended.
 */
#include "app/helplauncher.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <new>

HelpLauncher::HelpLauncher(const QString& docsFolder, QObject* parent)
    : QObject(parent)
    , m_docs(docsFolder)
    , m_environmentViewer(qEnvironmentVariable("GELK2_HELP_VIEWER"))
{
}

HelpLauncher::~HelpLauncher()
{
    // Closing its input gives the viewer a second to end by itself before it is killed; the last
    // wait lets the kill take effect before the QProcess is destroyed.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->closeWriteChannel();
        if (!m_process->waitForFinished(1000))
            m_process->kill();
        m_process->waitForFinished(1000);
    }
}

QString HelpLauncher::collectionFile() const
{
    return m_docs + QStringLiteral("/gelk2.qhc");
}

bool HelpLauncher::fail(const QString& page, const QString& why)
{
    m_error = why;
    qWarning("Could not show the help page %s: %s", qPrintable(page), qPrintable(why));
    return false;
}

bool HelpLauncher::startViewer()
{
    if (m_process && m_process->state() == QProcess::Running)
        return true;
    if (m_process == nullptr)
        m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start(m_viewer, {QStringLiteral("-collectionFile"), collectionFile(),
                                QStringLiteral("-enableRemoteControl")});
    ++m_starts;
    return m_process->waitForStarted(5000);
}

bool HelpLauncher::show(const QString& page)
{
    m_error.clear();
    if (!m_environmentViewer.isEmpty()) {
        if (!QProcess::startDetached(m_environmentViewer, {page}))
            return fail(page, QStringLiteral("%1 could not be started").arg(m_environmentViewer));
        return true;
    }
    QUrl url = QUrl::fromLocalFile(page);
    if (QFileInfo::exists(collectionFile())) {
        // The collection holds the pages of the docs folder under its own
        // names; a page elsewhere is sent as a file.
        const QString inside = QDir(m_docs).relativeFilePath(QFileInfo(page).absoluteFilePath());
        // For a/b.html under the docs folder the relative path is a/b.html, which names the page
        // in the collection. A path beginning with .. lies outside, and an absolute one comes back
        // for a page on another Windows drive; both stay file URLs.
        if (!inside.startsWith(QLatin1String("..")) && !QDir::isAbsolutePath(inside))
            url = QUrl(QStringLiteral("qthelp://org.gelk2.help/docs/") + inside);
        if (!startViewer())
            return fail(page, QStringLiteral("%1 could not be started (%2)").arg(m_viewer, m_process->errorString()));
        // The newline ends the command; the encoded URL holds no newline or space of its own, so a
        // page's name cannot split it.
        const QByteArray command = "setSource " + url.toEncoded() + '\n';
        if (m_process->write(command) != command.size() || !m_process->waitForBytesWritten(5000))
            return fail(page, QStringLiteral("the help viewer took no command (%1)").arg(m_process->errorString()));
        return true;
    }
    if (!QDesktopServices::openUrl(url))
        return fail(page, QStringLiteral("no program opens it"));
    return true;
}

HelpLauncher* helpLauncher()
{
    static HelpLauncher* launcher = nullptr;
    // A failed allocation leaves the pointer null, so the next call tries again.
    if (launcher == nullptr) {
        launcher = new (std::nothrow)
            HelpLauncher(QCoreApplication::applicationDirPath() + QStringLiteral("/docs"));
        if (launcher == nullptr)
            qWarning("Could not allocate assistant");
    }
    return launcher;
}

void showHelpPage(const QString& page)
{
    if (HelpLauncher* launcher = helpLauncher())
        launcher->show(page);
}
