#include "bench/mainform.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Qt takes its own options; Kalvern reads no argument of its own: its
    // stacks are opened through the File menu and by dropping them.
    QApplication a(argc, argv);
    kalvern::MainForm w;
    w.show();
    QObject::connect(&a, &QApplication::lastWindowClosed, &a, &QApplication::quit);
    return a.exec();
}
