#include "VerInfoUnit.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TVerInfoRes info(QCoreApplication::applicationFilePath());
    std::printf("Brambleworth %s\n", qPrintable(info.FileVersion()));
    return 0;
}
