// The help pages beside the built program: the three pages are there, every
// link between them leads to a page and a place that exist, nothing is
// fetched from outside, and Help > Contents, the view's F1 and the palette
// editor's F1 hand the real pages to the help viewer.
#include "app/gelkapp.h"
#include "app/helplauncher.h"
#include "render/view/gelkwidget.h"
#include "ui/main/mainform.h"
#include "ui/palette/paletteform.h"
#include "tests/support/startedapp.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. gtest takes ownership of the environment and deletes it.
const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

QString docsFolder()
{
    // applicationDirPath() needs a running application object, so this may be called from a test
    // but not from a static initialiser.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/docs/");
}

QString readPage(const QString& name)
{
    QFile f(docsFolder() + name);
    // A page that cannot be opened and an empty page look the same to callers, which treat both as
    // missing.
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

const QStringList pages = {"index.html", "help.html", "palette.html"};

} // namespace

TEST(HelpPages, LieBesideTheProgramAndTheirLinksLeadSomewhere)
{
    for (const QString& page : pages) {
        const QString text = readPage(page);
        ASSERT_FALSE(text.isEmpty()) << "missing or empty: " << (docsFolder() + page).toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("<title>"))) << page.toStdString();

        // Nothing from outside: no addresses, no scripts, styles or pictures
        // from files.
        EXPECT_FALSE(text.contains(QStringLiteral("http:")) || text.contains(QStringLiteral("https:"))) << page.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("<script"))) << page.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("<img"))) << page.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("<link"))) << page.toStdString();

        // Only lower-case href attributes in double quotes are found; a link written another way
        // would go unchecked.
        const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
        int links = 0;
        for (auto m = href.globalMatch(text); m.hasNext(); ++links) {
            const QString target = m.next().captured(1);
            // "help.html#a" splits into the file "help.html" and the place "a". "#a" has an empty
            // file part and is looked up in the page itself, and a target without # has no place
            // to check.
            const int hash = target.indexOf(QLatin1Char('#'));
            const QString file = hash < 0 ? target : target.left(hash);
            const QString anchor = hash < 0 ? QString() : target.mid(hash + 1);
            const QString linked = file.isEmpty() ? text : readPage(file);
            ASSERT_FALSE(linked.isEmpty()) << page.toStdString() << " links to a missing " << file.toStdString();
            if (!anchor.isEmpty())
                EXPECT_TRUE(linked.contains(QStringLiteral("id=\"%1\"").arg(anchor)))
                    << page.toStdString() << " links to " << target.toStdString() << ", which has no such place";
        }
        // Also guards the loop above, which would pass without checking anything if the pattern
        // matched no link.
        EXPECT_GT(links, 1) << page.toStdString();
    }
    const QString index = readPage(QStringLiteral("index.html"));
    EXPECT_TRUE(index.contains(QStringLiteral("href=\"help.html\"")));
    EXPECT_TRUE(index.contains(QStringLiteral("href=\"palette.html\"")));
}

// The pages name what the program really offers: every entry of the main
// window's menus, and the view's own menu.
TEST(HelpPages, NameTheMenuEntries)
{
    const QString index = readPage(QStringLiteral("index.html"));
    MainForm* main = application()->mainForm;
    ASSERT_NE(main, nullptr);
    for (QMenu* menu : {main->loadMenu, main->saveMenu, main->closeMenu, main->exportMenu, main->editMenu,
                        main->filterMenu, main->flipMenu, main->windowMenu, main->helpMenu})
        for (QAction* a : menu->actions()) {
            // An entry that opens a submenu is skipped along with the separators; the entries of a
            // submenu are checked only if that menu is in the list itself.
            if (a->isSeparator() || a->menu())
                continue;
            // Removes the mnemonic marks and the dots, so "&Open..." is searched for as "Open".
            // The search is literal and case-sensitive.
            const QString text = a->text().remove(QLatin1Char('&')).remove(QStringLiteral("..."));
            EXPECT_TRUE(index.contains(text)) << "index.html does not name " << text.toStdString();
        }
}

TEST(HelpPages, ContentsAndTheF1KeysSendTheRealPagesToTheViewer)
{
    QTemporaryDir dir;
    const QString record = dir.filePath("pages.txt");
    const QString viewer = dir.filePath("viewer.sh");
    {
        QFile f(viewer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"$1\" >> '" + record.toUtf8() + "'\n");
        // Closing writes the script out, and Linux refuses to execute a file that is still open
        // for writing.
        f.close();
        f.setPermissions(f.permissions() | QFile::ExeOwner);
    }
    HelpLauncher* launcher = helpLauncher();
    ASSERT_NE(launcher, nullptr);
    launcher->setEnvironmentViewer(viewer);

    GelkApplication* app = application();
    app->mainForm->helpContentsAction->trigger();
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // sendEvent() delivers straight to the object and returns when it is handled, so neither
    // keyboard focus nor an event loop matters.
    QCoreApplication::sendEvent(app->currentView, &f1);
    // A new event, because the first one carries the accepted flag left by its receiver.
    QKeyEvent f1Again(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(app->paletteForm, &f1Again);

    QStringList asked;
    // The viewer runs as a separate process, so the record is read again until three lines are
    // there. Until the first run has created the file, opening it simply fails. A timeout shows up
    // in the comparison below.
    testsupport::waitUntil([&] {
        QFile f(record);
        if (f.open(QIODevice::ReadOnly))
            asked = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return asked.size() >= 3;
    });
    // Takes the script out of use before the temporary folder deletes it.
    launcher->setEnvironmentViewer(QString());
    // The viewer processes may write in any order; the expected list below is already in
    // alphabetical order.
    asked.sort();
    QStringList expected;
    for (const QString& page : {"help.html", "index.html", "palette.html"})
        expected << QDir::cleanPath(docsFolder() + page);
    // Both sides are cleaned, so a path containing ".." or a double slash still compares equal.
    for (QString& a : asked)
        a = QDir::cleanPath(a);
    EXPECT_EQ(asked, expected);
    for (const QString& a : asked)
        EXPECT_TRUE(QFileInfo(a).isFile()) << a.toStdString();
}
