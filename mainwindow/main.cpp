#include "AppMain.h"
#include "BrowserProfile.h"
#include "SearchScheme.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    // WebEngine wants its schemes and its shared contexts before the
    // application object, and its switches among the program arguments.
    SearchScheme::Register();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    TBrowserArguments arguments(argc, argv);
    return BrambleworthMain(arguments.Argc(), arguments.Argv());
}
