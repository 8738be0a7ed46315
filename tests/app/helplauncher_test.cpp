// Help pages: the application's paths, the viewer started once and sent a
// command per page, and a warning naming the page when nothing shows it.
// Stand-in viewers are small shell scripts that record what they are given.
#include "app/applicationviewcontext.h"
#include "app/gelkapp.h"
#include "app/helplauncher.h"
#include "tests/support/messagecapture.h"
#include "tests/support/waituntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

// Googletest finds this printer by argument-dependent lookup, so it has to stand in QString's own
// global namespace and not in the unnamed one below.
void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using testsupport::MessageCapture;


// Puts the shell line in front of the body and marks the file executable for its owner, without
// which it could not be started as a program. The file is closed first, since Linux refuses to run
// a file that is still open for writing.
QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(f.permissions() | QFile::ExeOwner);
    return path;
}

// The lines of a file once it holds at least `count` of them.
QStringList waitForLines(const QString& path, int count)
{
    // Holds the latest reading, which is returned even if the wait ends with too few lines, so
    // that the caller's comparison shows what did arrive.
    QStringList lines;
    testsupport::waitUntil([&] {
        QFile f(path);
        // The file may not exist until the viewer first writes to it; a failed open simply leads
        // to another try.
        if (f.open(QIODevice::ReadOnly))
            lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        return lines.size() >= count;
    });
    return lines;
}

} // namespace

TEST(HelpLauncher, ApplicationPagesLieInTheProgramsDocsFolder)
{
    QTemporaryDir dir;
    const QString record = dir.filePath("pages.txt");
    const QString viewer = writeScript(dir, "viewer.sh", "echo \"$1\" >> '" + record.toUtf8() + "'\n");
    HelpLauncher* launcher = helpLauncher();
    ASSERT_NE(launcher, nullptr);
    // This launcher is shared by the whole program, so the setting is put back at the end of the
    // test for those that run after it.
    launcher->setEnvironmentViewer(viewer);

    application()->help();
    application()->help(QStringLiteral("x.html"));
    EXPECT_EQ(helpLauncher(), launcher) << "the second call made another launcher";
    const QString docs = QCoreApplication::applicationDirPath() + "/docs/";
    QStringList pages = waitForLines(record, 2);
    // Each page starts a viewer process of its own, and the two may write in either order.
    pages.sort();
    EXPECT_EQ(pages, QStringList({docs + "index.html", docs + "x.html"}));
    launcher->setEnvironmentViewer(QString());
}

TEST(HelpLauncher, StartsTheViewerOnceAndSendsEachPage)
{
    QTemporaryDir dir;
    // Opening for writing is enough to create the file; the temporary QFile closes it at the end
    // of the statement.
    QFile(dir.filePath("gelk2.qhc")).open(QIODevice::WriteOnly);
    const QString args = dir.filePath("args.txt");
    const QString commands = dir.filePath("commands.txt");
    // The script notes its arguments once per start, then records each line of its standard input.
    // The loop keeps it running between pages and ends when the input is closed.
    const QString viewer = writeScript(dir, "assistant.sh",
                                       "echo \"$@\" >> '" + args.toUtf8() + "'\n"
                                       "while read line; do echo \"$line\" >> '" + commands.toUtf8() + "'; done\n");
    HelpLauncher launcher(dir.path());
    launcher.setEnvironmentViewer(QString());
    launcher.setViewerProgram(viewer);

    EXPECT_TRUE(launcher.show("/opt/gelk2/docs/index.html")) << launcher.errorString().toStdString();
    EXPECT_TRUE(launcher.show("/opt/gelk2/docs/palette.html")) << launcher.errorString().toStdString();
    EXPECT_EQ(launcher.viewerStarts(), 1);
    ASSERT_NE(launcher.viewer(), nullptr);
    EXPECT_EQ(launcher.viewer()->state(), QProcess::Running);
    // A single line of arguments confirms from the viewer's side that it was started once.
    EXPECT_EQ(waitForLines(args, 1),
              QStringList("-collectionFile " + dir.filePath("gelk2.qhc") + " -enableRemoteControl"));
    EXPECT_EQ(waitForLines(commands, 2), QStringList({"setSource file:///opt/gelk2/docs/index.html",
                                                      "setSource file:///opt/gelk2/docs/palette.html"}));

    // A page of the collection's own folder is sent by its name in the collection.
    EXPECT_TRUE(launcher.show(dir.filePath("index.html")));
    // value(2) gives an empty string if the third line never came, where an index would be out of
    // range.
    EXPECT_EQ(waitForLines(commands, 3).value(2), QStringLiteral("setSource qthelp://org.gelk2.help/docs/index.html"));

    // A viewer that was closed is started again for the next page.
    launcher.viewer()->closeWriteChannel();
    // The process must have ended before the next page is shown, or the launcher could still find
    // it running. Closing its input above ends the script's read loop.
    ASSERT_TRUE(launcher.viewer()->waitForFinished(testsupport::HangGuardMs));
    EXPECT_TRUE(launcher.show("/opt/gelk2/docs/help.html"));
    EXPECT_EQ(launcher.viewerStarts(), 2);
}

TEST(HelpLauncher, AViewerThatCannotStartIsReportedWithThePage)
{
    QTemporaryDir dir;
    QFile(dir.filePath("gelk2.qhc")).open(QIODevice::WriteOnly);
    HelpLauncher launcher(dir.path());
    launcher.setEnvironmentViewer(QString());
    // A path inside the fresh temporary folder, where no such file was made, so the start is bound
    // to fail.
    launcher.setViewerProgram(dir.filePath("no-such-viewer"));
    MessageCapture warnings(MessageCapture::WarningsOnly);
    EXPECT_FALSE(launcher.show("/opt/gelk2/docs/index.html"));
    // The captured lines add up over the test: one after the first failure, two after the second.
    // The assertion also guards the index below.
    ASSERT_EQ(warnings.lines().size(), 1);
    EXPECT_TRUE(warnings.lines()[0].contains("/opt/gelk2/docs/index.html")) << warnings.lines()[0].toStdString();

    // The second failure goes through the environment's viewer, which has to report the page just
    // as the launcher's own viewer program does.
    launcher.setEnvironmentViewer(dir.filePath("no-such-program"));
    EXPECT_FALSE(launcher.show("/opt/gelk2/docs/x.html"));
    ASSERT_EQ(warnings.lines().size(), 2);
    EXPECT_TRUE(warnings.lines()[1].contains("/opt/gelk2/docs/x.html"));
}

TEST(HelpLauncher, TheViewsPagesAreShownAsTheyAreNamed)
{
    // The view and the palette editor name their pages by full path.
    QTemporaryDir dir;
    const QString record = dir.filePath("pages.txt");
    const QString viewer = writeScript(dir, "viewer.sh", "echo \"$1\" >> '" + record.toUtf8() + "'\n");
    helpLauncher()->setEnvironmentViewer(viewer);
    ApplicationViewContext context(application());
    // The full path has to reach the viewer unchanged, whereas a bare name given to help() is
    // placed in the program's docs folder.
    context.showHelpPage("/opt/gelk2/docs/help.html");
    EXPECT_EQ(waitForLines(record, 1), QStringList("/opt/gelk2/docs/help.html"));
    helpLauncher()->setEnvironmentViewer(QString());
}
