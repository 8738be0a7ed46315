#include <QApplication>

#ifndef KALVERN_NO_MAIN
int main(int argc, char** argv)
{
    QApplication a(argc, argv);
    return 0;
}
#endif
