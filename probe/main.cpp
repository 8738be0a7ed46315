/*
 * Shows the probe window and runs the event loop until it closes.
 */
#include "probe/mainform.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    pellory::mainForm w;
    w.show();
    QObject::connect(&a, &QApplication::lastWindowClosed, &a, &QApplication::quit);
    return a.exec();
}
