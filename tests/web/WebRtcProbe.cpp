// Serves the page file named on loopback and opens it as the first tab of a browser area started the way the
// program starts its own, with its application object's switches, waits for
// the page to report what WebRTC gathered ("done ..." in its title) and for
// a few seconds more, then prints that title and ends. Run by WebRtcTest in a
// network namespace of its own.
#include "BrowserArea.h"
#include "BrowserPage.h"
#include "BrowserStart.h"
#include "LocalHttpServer.h"
#include "settings/SettingsObjectsUnit.h"

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace bwtest {
QString TestRoot()
{
    return qEnvironmentVariable("HOME");
}
} // namespace bwtest

int main(int argc, char **argv)
{
    QFile pageFile(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    if (!pageFile.open(QIODevice::ReadOnly)) {
        std::printf("no page\n");
        return 1;
    }
    TBrowserArguments arguments(argc, argv);
    QApplication app(arguments.Argc(), arguments.Argv());
    bwtest::LocalHttpServer server;
    bwtest::HttpRoute page;
    page.body = pageFile.readAll();
    page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    server.SetRoute("/webrtc.html", page);
    const QString address = server.Url(QStringLiteral("/webrtc.html"));
    auto settings = std::make_unique<TSettingsObjects>();
    auto area = std::make_unique<TBrowserArea>(TBrowserServices{});
    area->resize(800, 600);
    area->show();
    TTabSheetEx *tab = area->NewBrowserTab(address);
    if (!tab) {
        std::printf("no tab\n");
        return 1;
    }
    QString title;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!title.isEmpty()) return;
        const QString now = area->ActiveTab() ? area->ActiveTab()->Page->title() : QString();
        if (!now.startsWith(QLatin1String("done"))) return;
        title = now;
        // What WebRTC might still send after gathering (announcements,
        // retries) has its time too.
        QTimer::singleShot(5000, &app, [&app] { app.exit(0); });
    });
    poll.start(100);
    QTimer::singleShot(90000, &app, [&app] {
        std::printf("no answer\n");
        app.exit(1);
    });
    const int rc = app.exec();
    std::printf("title: %s\n", title.toUtf8().constData());
    std::fflush(stdout);
    area.reset();
    settings.reset();
    return rc;
}
