// The application's help slots: a page name becomes a path below the
// program's docs folder.
#include "app/gelkapp.h"
#include "app/helplauncher.h"

void GelkApplication::help()
{
    help(QString());
}

void GelkApplication::help(const QString& page)
{
    const QString path = applicationDirPath() + QStringLiteral("/docs/") +
                         (page.isEmpty() ? QStringLiteral("index.html") : page);
    qDebug("help page %s", qPrintable(path));
    showHelpPage(path);
}
