#include "bench/mainform.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    kalvern::MainForm w;
    w.show();
    QObject::connect(&a, &QApplication::lastWindowClosed, &a, &QApplication::quit);
    // Stacks named on the command line open in order, as if chosen one by one.
    const QStringList args = QApplication::arguments().mid(1);
    for (const QString& arg : args) {
        if (QFileInfo(arg).isDir())
            w.folderOpen(arg);
        else
            w.fileOpen(arg);
    }
    return a.exec();
}
