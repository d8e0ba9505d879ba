#include "frame/appuser.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qvApplication().AppName = QStringLiteral("Fendrake");
    return 0;
}
