#include "bench/mainform.h"
#include "imagefile/replacingfile.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    ReplacingFile::refuseWritesBeyondSizeLimit();
    // Qt takes its own options; Kalvern reads no argument of its own: its
    // stacks are opened through the File menu and by dropping them.
    QApplication a(argc, argv);
    if (a.arguments().size() > 1) {
        std::fputs("Kalvern takes no files: open the stacks with its File > Open or drop them on its window.\n",
                   stderr);
        return 2;
    }
    kalvern::MainForm w;
    w.show();
    QObject::connect(&a, &QApplication::lastWindowClosed, &a, &QApplication::quit);
    return a.exec();
}
