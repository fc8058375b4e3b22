// Loads one address in a bare WebEngine page, made the way the program makes
// its application object, and reports what WebEngine was given and how the
// load ended: the OpenGL renderer ("renderer: <name>"), "arg: <switch>"
// lines, then "loaded" or "failed". The profile
// has no request filter, so only the switches stand between the page and
// the network.
#include "BrowserProfile.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cstdio>

int main(int argc, char **argv)
{
    const QByteArray address = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    TBrowserArguments arguments(argc, argv);
    QApplication app(arguments.Argc(), arguments.Argv());
    PickBrowserRendering();
    std::printf("renderer: %s\n", OpenGLRenderer().toUtf8().constData());
    const QStringList all = QCoreApplication::arguments();
    for (qsizetype i = all.indexOf(QString::fromLatin1(WebEngineArgsMarker)) + 1; i > 0 && i < all.size();
         ++i)
        std::printf("arg: %s\n", all.at(i).toUtf8().constData());

    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    QObject::connect(&page, &QWebEnginePage::loadFinished, &app, [&app](bool ok) {
        std::printf("%s\n", ok ? "loaded" : "failed");
        app.exit(0);
    });
    QTimer::singleShot(90000, &app, [&app] {
        std::printf("no answer\n");
        app.exit(1);
    });
    page.load(QUrl(QString::fromUtf8(address)));
    const int rc = app.exec();
    std::fflush(stdout);
    return rc;
}
