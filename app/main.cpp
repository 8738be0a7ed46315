#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "Usage: %s [options] <stacks> <maps>\n", argv[0]);
    return 0;
}
