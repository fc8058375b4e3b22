// The browser against the local HTTP server: loading, history and caption,
// magnet links, caught ".torrent" downloads, pop-ups, refused schemes and
// the loopback rule.
#include "BrowserFixture.h"
#include "BrowserProfile.h"
#include "ErrorLogUnit.h"
#include "HttpClient.h"
#include "TorrentCatcher.h"
#include "VendorService.h"
#include "WhenModal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QPointer>
#include <QSignalSpy>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

using namespace browsertest;

namespace {
const QByteArray Magnet = "magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=fixture";
const QByteArray GoodTorrent = "d8:announce30:http://127.0.0.1:1/announce4:infod6:lengthi1e4:name1:x"
                               "12:piece lengthi16384e6:pieces20:aaaaaaaaaaaaaaaaaaaaee";
} // namespace

TEST_F(BrowserTest, PageLoadSetsTheCaptionTheHistoryAndTheAddressBox)
{
    server.SetRoute("/page.html", Html("<html><head><title>Fixture Page</title></head><body>"
                                       "<button id=b onclick=\"window.open('/popup.html')\">Open</button>"
                                       "</body></html>"));
    TTabSheetEx *tab = Open("/page.html");
    const QString url = server.Url("/page.html");
    ASSERT_TRUE(bwtest::WaitFor([&] { return area->pcEWB->tabText(0) == "Fixture Page"; }, Wait));
    EXPECT_EQ(tab->History, QStringList{url});
    EXPECT_EQ(tab->Url, url);
    EXPECT_EQ(area->cxUrl->currentText(), url);
    EXPECT_EQ(area->cxUrl->count(), 1);
    // The only tab stays.
    EXPECT_FALSE(area->CloseTab(tab));
    EXPECT_EQ(area->TabCount(), 1);
}

TEST_F(BrowserTest, MagnetLinkIsCancelledAndOfferedForEitherAnswer)
{
    server.SetRoute("/links.html",
                    Html("<html><body><a id=m href=\"" + Magnet + "\">magnet</a></body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    const QString question =
        "Would you like to add\n" + QString::fromLatin1(Magnet) + "\nto the list of torrent downloads?";

    prompter->answers = {TBrowserAnswer::No, TBrowserAnswer::Yes};
    Run(tab, "document.getElementById('m').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return prompter->asked.size() == 1; }, Wait));
    EXPECT_TRUE(magnets.isEmpty());
    Run(tab, "document.getElementById('m').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return prompter->asked.size() == 2; }, Wait));
    EXPECT_EQ(prompter->asked, QStringList({question, question}));
    EXPECT_EQ(magnets, QStringList{QString::fromLatin1(Magnet)});
    EXPECT_EQ(tab->Page->url(), QUrl(server.Url("/links.html")));
    EXPECT_EQ(tab->History.size(), 1);
}

TEST_F(BrowserTest, CaughtTorrentLandsInTheSaveFolderAndIsAddedOnce)
{
    server.SetRoute("/files/good.torrent", Torrent(GoodTorrent));
    server.SetRoute("/dl", bwtest::HttpRoute::Redirect(server.Url("/files/good.torrent").toLatin1()));
    server.SetRoute("/links.html", Html("<html><body><a id=g href=\"/files/good.torrent\">good</a>"
                                        "<a id=r href=\"/dl?id=1\">redirected</a></body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    QSignalSpy finished(&area->Catcher(), &TTorrentCatcher::caughtDownloadFinished);

    Run(tab, "document.getElementById('g').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return finished.size() == 1; }, Wait));
    const QString saved = QDir(saveFolder).filePath("good.torrent");
    EXPECT_EQ(prompter->asked, QStringList{"Would you like to add\n" + server.Url("/files/good.torrent") +
                                           "\nto the list of torrent downloads?"});
    EXPECT_EQ(added, QStringList{saved});
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), GoodTorrent);

    // A redirect to a ".torrent" address is offered too, and the first file stays.
    Run(tab, "document.getElementById('r').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return finished.size() == 2; }, Wait));
    EXPECT_EQ(prompter->asked.size(), 2);
    EXPECT_EQ(added, QStringList({saved, QDir(saveFolder).filePath("good (1).torrent")}));
    EXPECT_EQ(tab->TorrentUrl, server.Url("/files/good.torrent"));
    EXPECT_EQ(area->TabCount(), 1);
}

TEST_F(BrowserTest, WebPageNamedTorrentGetsTheDeleteQuestion)
{
    server.SetRoute("/files/fake.torrent", Torrent("<html><body>not a torrent</body></html>"));
    server.SetRoute("/links.html",
                    Html("<html><body><a id=f href=\"/files/fake.torrent\">fake</a></body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    QSignalSpy finished(&area->Catcher(), &TTorrentCatcher::caughtDownloadFinished);

    prompter->answers = {TBrowserAnswer::Yes, TBrowserAnswer::Yes};
    Run(tab, "document.getElementById('f').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return finished.size() == 1; }, Wait));
    ASSERT_EQ(prompter->asked.size(), 2);
    EXPECT_EQ(prompter->asked[1],
              "The file \"fake.torrent\" is not a valid torrent.\nDo you want to delete \"fake.torrent\"?");
    EXPECT_TRUE(added.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QDir(saveFolder).filePath("fake.torrent")));
}

TEST_F(BrowserTest, PhpTorrentAddressIsLeftToTheBrowser)
{
    server.SetRoute("/get.php", Torrent(GoodTorrent));
    server.SetRoute("/links.html",
                    Html("<html><body><a id=p href=\"/get.php?f=a.torrent\">php</a></body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    QWebEngineDownloadRequest *seen = nullptr;
    QObject::connect(area->Profile().Profile(), &QWebEngineProfile::downloadRequested, area.get(),
                     [&seen](QWebEngineDownloadRequest *d) { seen = d; });
    QSignalSpy status(area.get(), &TBrowserArea::downloadStatusChanged);
    // The browser asks where it goes, as for any other download.
    const QString chosen = bwtest::TestRoot() + "/chosen/picked.torrent";
    QDir().mkpath(QFileInfo(chosen).absolutePath());
    prompter->saveAnswers = {chosen};
    Run(tab, "document.getElementById('p').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return seen && seen->isFinished(); }, Wait));
    // The progress text, then its removal once the download is done.
    ASSERT_TRUE(bwtest::WaitFor([&] { return status.size() == 2; }, Wait)) << status.size();
    EXPECT_TRUE(status[0][0].toString().startsWith("Saving \"picked.torrent\""))
        << status[0][0].toString().toStdString();
    EXPECT_TRUE(status[1][0].toString().isEmpty()) << status[1][0].toString().toStdString();
    EXPECT_TRUE(prompter->asked.isEmpty());
    ASSERT_EQ(prompter->saveAsked.size(), 1);
    EXPECT_TRUE(added.isEmpty());
    EXPECT_FALSE(QDir(saveFolder).exists() && !QDir(saveFolder).isEmpty());
    EXPECT_EQ(seen->state(), QWebEngineDownloadRequest::DownloadCompleted);
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), GoodTorrent);
}

TEST_F(BrowserTest, APagesOtherDownloadsAreAskedOneAtATimeAndNoWritesNothing)
{
    bwtest::HttpRoute file = Html("report");
    file.headers = {{"Content-Type", "application/octet-stream"},
                    {"Content-Disposition", "attachment; filename=\"report.bin\""}};
    server.SetRoute("/files/a.bin", file);
    server.SetRoute("/files/b.bin", file);
    server.SetRoute("/links.html", Html("<html><body><a id=a download href=\"/files/a.bin\">a</a>"
                                        "<a id=b download href=\"/files/b.bin\">b</a></body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    int requested = 0;
    QList<QPointer<QWebEngineDownloadRequest>> downloads;
    QObject::connect(area->Profile().Profile(), &QWebEngineProfile::downloadRequested, area.get(),
                     [&](QWebEngineDownloadRequest *d) {
                         ++requested;
                         downloads << d;
                     });
    // The first question stays open a while: a download asked for meanwhile
    // must wait for it rather than get a second question on top.
    prompter->whileAsking = [&] {
        if (prompter->saveAsked.size() == 1) bwtest::WaitFor([&] { return requested >= 2; }, 2000);
    };
    Run(tab, "document.getElementById('a').click(); document.getElementById('b').click();");
    ASSERT_TRUE(bwtest::WaitFor([&] { return prompter->saveAsked.size() == 2; }, Wait))
        << prompter->saveAsked.join(',').toStdString() << " requested " << requested << " a "
        << server.RequestCount("/files/a.bin") << " b " << server.RequestCount("/files/b.bin");
    EXPECT_EQ(prompter->mostOpen, 1);
    for (const QString &q : prompter->saveAsked)
        EXPECT_TRUE(q.endsWith("|report.bin")) << q.toStdString();
    // Answered No (the default): nothing is written anywhere.
    const QString folder = prompter->saveAsked[0].section('|', 0, 0);
    bwtest::WaitFor([&] { return false; }, 500);
    for (const QPointer<QWebEngineDownloadRequest> &d : downloads)
        if (d) {
            EXPECT_NE(d->state(), QWebEngineDownloadRequest::DownloadCompleted);
        }
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter("report").isEmpty())
        << folder.toStdString();
    EXPECT_TRUE(added.isEmpty());
    EXPECT_TRUE(prompter->asked.isEmpty());
}

TEST_F(BrowserTest, ACaughtTorrentPastTheEnginesLimitIsStoppedAndLeavesNothing)
{
    const QByteArray huge = "d8:announce" + QByteArray(50 * 1000 * 1000, 'x');
    server.SetRoute("/links.html",
                    Html("<html><body><a id=h href=\"/files/huge.torrent\">huge</a></body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    QSignalSpy finished(&area->Catcher(), &TTorrentCatcher::caughtDownloadFinished);
    QPointer<QWebEngineDownloadRequest> seen;
    QObject::connect(area->Profile().Profile(), &QWebEngineProfile::downloadRequested, area.get(),
                     [&seen](QWebEngineDownloadRequest *d) { seen = d; });
    // With its length announced it is stopped as soon as that is known;
    // streamed without one (at a pace a fast site might send), as it passes
    // the limit.
    for (const qint64 announced : {qint64(-1), qint64(-2)}) {
        SCOPED_TRACE(announced == -1 ? "announced" : "streamed");
        bwtest::HttpRoute route = Torrent(huge);
        route.contentLength = announced;
        if (announced == -2) {
            route.chunkSize = 256 * 1024;
            route.chunkIntervalMs = 20;
        }
        server.SetRoute("/files/huge.torrent", route);
        const int before = int(finished.size());
        Run(tab, "document.getElementById('h').click()");
        ASSERT_TRUE(bwtest::WaitFor([&] { return finished.size() == before + 1; }, Wait));
        EXPECT_EQ(finished.last()[0].toString(), QString());
        EXPECT_FALSE(finished.last()[1].toBool());
        EXPECT_TRUE(added.isEmpty());
        EXPECT_TRUE(!QDir(saveFolder).exists() ||
                    QDir(saveFolder).entryList(QDir::Files | QDir::Hidden).isEmpty())
            << QDir(saveFolder).entryList(QDir::Files | QDir::Hidden).join(',').toStdString();
        if (seen) {
            EXPECT_LT(seen->receivedBytes(), huge.size());
        }
    }
    EXPECT_EQ(prompter->asked.size(), 2);
}

TEST_F(BrowserTest, TheQuestionsShowNetworkTextAsItIs)
{
    // The message box the program asks with shows markup in a name as text.
    const QString question = NotATorrentQuestion("<b>x</b>.torrent");
    TMessageBoxBrowserPrompter boxes;
    for (const bool save : {false, true}) {
        QString shown;
        Qt::TextFormat format = Qt::RichText;
        WhenModal<QMessageBox>([&](QMessageBox *box) {
            shown = box->text();
            format = box->textFormat();
            if (auto *label = box->findChild<QLabel *>("qt_msgbox_label")) {
                EXPECT_EQ(label->textFormat(), Qt::PlainText);
                EXPECT_TRUE(label->text().contains("<b>x</b>"));
            }
            box->reject();
        });
        if (save) {
            EXPECT_EQ(boxes.AskSaveDownload("/tmp/<i>d</i>", "<b>x</b>.bin", area.get()), QString());
            EXPECT_EQ(shown, SaveDownloadQuestion("/tmp/<i>d</i>", "<b>x</b>.bin"));
        } else {
            EXPECT_EQ(boxes.Ask(question, true, area.get()), TBrowserAnswer::Cancel);
            EXPECT_EQ(shown, question);
        }
        EXPECT_EQ(format, Qt::PlainText);
    }
}

TEST_F(BrowserTest, PopupIsRefusedWhilePopupsAreOff)
{
    BrowserSettingsObj().AllowPopups = false;
    server.SetRoute("/page.html", Html("<html><head><title>Fixture Page</title></head><body>"
                                       "<button id=b onclick=\"window.open('/popup.html')\">Open</button>"
                                       "</body></html>"));
    server.SetRoute("/popup.html", Html("<html><body>popup</body></html>"));
    TTabSheetEx *tab = Open("/page.html");
    Click(tab, "b");
    ASSERT_TRUE(bwtest::WaitFor(
        [&] { return area->StatusText->text() == "Target URL was a popup window..."; }, Wait));
    EXPECT_EQ(area->TabCount(), 1);
    EXPECT_TRUE(area->OwnWindows().isEmpty());
    EXPECT_EQ(server.RequestCount("/popup.html"), 0);

    // Allowed again: an ordinary page's pop-up gets a window of the browser's own.
    BrowserSettingsObj().AllowPopups = true;
    Click(tab, "b");
    ASSERT_TRUE(bwtest::WaitFor([&] { return server.RequestCount("/popup.html") == 1; }, Wait));
    EXPECT_EQ(area->OwnWindows().size(), 1);
    EXPECT_EQ(area->TabCount(), 1);
}

TEST_F(BrowserTest, FileAndCustomSchemeLinksReachNothing)
{
    TUrlRecorder recorder;
    for (const char *scheme : {"file", "bwcustom", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    server.SetRoute("/links.html", Html("<html><body><a id=f href=\"file:///etc/hostname\">file</a>"
                                        "<a id=c href=\"bwcustom://run?x=1\">custom</a>"
                                        "<a id=n href=\"/next.html\">next</a></body></html>"));
    server.SetRoute("/next.html", Html("<html><head><title>Next</title></head><body>next</body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    QSignalSpy refused(area.get(), &TBrowserArea::navigationRefused);

    Run(tab, "document.getElementById('f').click(); document.getElementById('c').click();");
    ASSERT_TRUE(bwtest::WaitFor(
        [&] {
            for (const QList<QVariant> &args : refused)
                if (args.at(0).toString().startsWith("bwcustom:")) return true;
            return false;
        },
        Wait));
    // Whatever came of the clicks has come before the next page completes.
    Run(tab, "document.getElementById('n').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return tab->History.contains(server.Url("/next.html")); }, Wait));
    EXPECT_TRUE(recorder.opened.isEmpty());
    EXPECT_TRUE(external.isEmpty());
    EXPECT_TRUE(prompter->asked.isEmpty());
    for (const char *scheme : {"file", "bwcustom", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(BrowserTest, PopupToAFileAddressReachesNoOpener)
{
    TUrlRecorder recorder;
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
    server.SetRoute("/opener.html",
                    Html("<html><body>"
                         "<button id=f onclick=\"window.open('file:///etc/hostname')\">f</button>"
                         "<a id=t target=_blank href=\"file:///etc/hostname\">t</a>"
                         "<button id=p onclick=\"window.open('/popup.html')\">p</button>"
                         "</body></html>"));
    server.SetRoute("/popup.html", Html("<html><head><title>Popup</title></head><body>popup</body></html>"));
    // Each policy that hands a pop-up's target on: to a new tab (where a local
    // path would go to the desktop), to the desktop's browser, or to a window
    // of the browser's own.
    for (const bool redirect : {true, false}) {
        SCOPED_TRACE(redirect ? "redirected into tabs" : "own windows");
        BrowserSettingsObj().RedirectPopups = redirect;
        TTabSheetEx *tab = Open("/opener.html");
        const int tabs = area->TabCount();
        Click(tab, "f");
        Click(tab, "t");
        // Whatever came of those has come before a later pop-up's page is asked for.
        const int before = server.RequestCount("/popup.html");
        Click(tab, "p");
        ASSERT_TRUE(bwtest::WaitFor([&] { return server.RequestCount("/popup.html") == before + 1; }, Wait));
        EXPECT_TRUE(external.isEmpty());
        EXPECT_TRUE(recorder.opened.isEmpty());
        for (int i = 0; i < area->TabCount(); ++i)
            EXPECT_NE(area->Tab(i)->Page->url().scheme(), "file");
        for (QWebEngineView *w : area->OwnWindows())
            EXPECT_NE(w->page()->url().scheme(), "file");
        EXPECT_EQ(area->TabCount(), tabs + (redirect ? 1 : 0));
    }
    for (const char *scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

TEST_F(BrowserTest, OutsideAddressesAreBlockedBeforeAnyConnection)
{
    ASSERT_TRUE(THttpClient::LoopbackOnly());
    server.SetRoute("/outside.html", Html("<html><body><img src=\"http://203.0.113.9/x.png\">"
                                          "<img src=\"http://outside.example/y.png\">"
                                          "<img id=local src=\"/local.png\"></body></html>"));
    Open("/outside.html");
    ASSERT_TRUE(bwtest::WaitFor([&] { return area->Profile().Interceptor()->Blocked().size() == 2; }, Wait));
    EXPECT_EQ(server.RequestCount("/local.png"), 1);
    const QStringList blocked = area->Profile().Interceptor()->Blocked();
    EXPECT_TRUE(blocked.contains("http://203.0.113.9/x.png"));
    EXPECT_TRUE(blocked.contains("http://outside.example/y.png"));
    EXPECT_TRUE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--disable-background-networking"));
}

TEST_F(BrowserTest, PostedNavigationIsBoundToItsTab)
{
    server.SetRoute("/a.html", Html("<html><head><title>A</title></head><body>a</body></html>"));
    server.SetRoute("/b.html", Html("<html><head><title>B</title></head><body>b</body></html>"));
    TTabSheetEx *first = area->NewBrowserTab(QString());
    area->NavigateTab(server.Url("/a.html"));
    // A new tab becomes the active one before the first navigation runs.
    TTabSheetEx *second = area->NewBrowserTab(server.Url("/b.html"));
    ASSERT_TRUE(
        bwtest::WaitFor([&] { return first->History.size() == 1 && second->History.size() == 1; }, Wait));
    EXPECT_EQ(first->History, QStringList{server.Url("/a.html")});
    EXPECT_EQ(second->History, QStringList{server.Url("/b.html")});
    EXPECT_TRUE(area->CloseTab(second));
    EXPECT_FALSE(area->CloseTab(first));
}

TEST_F(BrowserTest, AScriptStillRunningWhenItsTabClosesNeverAnswers)
{
    server.SetRoute("/a.html", Html("<html><head><title>A</title></head><body>a</body></html>"));
    TTabSheetEx *kept = Open("/a.html");
    TTabSheetEx *closing = Open("/a.html");
    int lateAnswers = 0;
    // Busy long enough that the tab is gone before the page could answer: the
    // page then answers from its destructor, inside the tab's.
    area->RunScript(closing, "var t = Date.now(); while (Date.now() - t < 500) {} 1",
                    [&](const QVariant &) { ++lateAnswers; });
    const QPointer<TTabSheetEx> gone(closing);
    ASSERT_TRUE(area->CloseTab(closing));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(gone.isNull());
    bool keptAnswered = false;
    area->RunScript(kept, "1", [&](const QVariant &) { keptAnswered = true; });
    ASSERT_TRUE(bwtest::WaitFor([&] { return keptAnswered; }, Wait));
    EXPECT_EQ(lateAnswers, 0);
}

TEST_F(BrowserTest, OptionsComeFromTheStoredSettingsInOneMergedApply)
{
    // What the panel stored before this run is what new tabs get.
    area.reset();
    TBrowserSettingsObj &s = BrowserSettingsObj();
    s.DontExecuteScripts = true;
    s.DownloadImages = false;
    s.DisableSounds = true;
    s.UserAgent = "Agent/2.0";
    s.Address = "127.0.0.1";
    s.Port = 3128;
    TBrowserServices services;
    services.prompter = prompter;
    area = std::make_unique<TBrowserArea>(services);
    TTabSheetEx *tab = area->NewBrowserTab(QString());
    EXPECT_TRUE(HasDownloadOption(tab->DownloadOptions, boDontExecuteScripts));
    EXPECT_FALSE(tab->Page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    EXPECT_FALSE(tab->Page->settings()->testAttribute(QWebEngineSettings::AutoLoadImages));
    EXPECT_TRUE(tab->Page->isAudioMuted());
    EXPECT_EQ(area->Profile().Profile()->httpUserAgent(), "Agent/2.0");
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
    EXPECT_EQ(QNetworkProxy::applicationProxy().port(), 3128);

    // Several requests make one apply; an empty address means no proxy, and
    // the default user agent carries no header name.
    s.Address.clear();
    s.UserAgent.clear();
    s.DontExecuteScripts = false;
    const int applied = area->ApplyCount();
    for (int i = 0; i < 5; ++i)
        area->PostApplyBrowserOptions();
    ASSERT_TRUE(bwtest::WaitFor([&] { return area->ApplyCount() > applied; }, Wait));
    QCoreApplication::processEvents();
    EXPECT_EQ(area->ApplyCount(), applied + 1);
    EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    EXPECT_EQ(area->Profile().Profile()->httpUserAgent(),
              "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; Brambleworth)");
    EXPECT_TRUE(tab->Page->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
}

TEST_F(BrowserTest, TheEngineStartsOnFirstUseWithTheOptionsAppliedBefore)
{
    area.reset();
    BrowserSettingsObj().UserAgent = "Agent/3.0";
    TBrowserServices services;
    services.prompter = prompter;
    area = std::make_unique<TBrowserArea>(services);
    EXPECT_FALSE(area->Profile().Made());
    int told = 0;
    area->Profile().WhenMade([&](QWebEngineProfile *) { ++told; });
    EXPECT_EQ(told, 0);

    TTabSheetEx *tab = area->NewBrowserTab(QString());
    ASSERT_TRUE(area->Profile().Made());
    EXPECT_EQ(tab->Page->profile(), area->Profile().Profile());
    EXPECT_EQ(area->Profile().Profile()->httpUserAgent(), "Agent/3.0");
    EXPECT_EQ(told, 1);
    // Once made, a late caller is answered at once.
    area->Profile().WhenMade([&](QWebEngineProfile *p) { told += p == area->Profile().Profile() ? 1 : 100; });
    EXPECT_EQ(told, 2);
}

TEST_F(BrowserTest, FixturePageIsDrawnInItsTab)
{
    server.SetRoute("/page.html",
                    Html("<html><head><title>Fixture Page</title></head>"
                         "<body style=\"background:#ffcc00\"><h1>Fixture page</h1></body></html>"));
    TTabSheetEx *tab = Open("/page.html");
    const auto drawn = [&] {
        const QImage image = area->grab().toImage();
        const QPoint centre = tab->Browser->mapTo(area.get(), tab->Browser->rect().center());
        return image.pixelColor(centre) == QColor(0xff, 0xcc, 0x00);
    };
    EXPECT_TRUE(bwtest::WaitFor(drawn, Wait));
    // BW_SCREENSHOT_DIR keeps a picture of the browser for a look by eye.
    if (const QString dir = qEnvironmentVariable("BW_SCREENSHOT_DIR"); !dir.isEmpty())
        area->grab().save(dir + "/browser.png");
}

TEST_F(BrowserTest, VendorSearchPageHidesTheAddressRefreshAndMenu)
{
    ASSERT_TRUE(VendorService::SetRoot(server.Url("")));
    server.SetRoute("/", Html("<html><head><title>Home</title></head><body>home</body></html>"));
    server.SetRoute("/search/v3/",
                    Html("<html><head><title>Search</title></head><body>search</body></html>"));
    TTabSheetEx *tab = area->NewBrowserTab(server.Url("/search/v3/"));
    ASSERT_TRUE(bwtest::WaitFor([&] { return tab->History.size() == 1; }, Wait));
    EXPECT_EQ(area->cxUrl->currentText(), "");
    EXPECT_FALSE(area->actRefresh->isEnabled());
    EXPECT_EQ(tab->Browser->contextMenuPolicy(), Qt::NoContextMenu);

    area->HomeClick();
    ASSERT_TRUE(bwtest::WaitFor([&] { return tab->History.size() == 2; }, Wait));
    EXPECT_EQ(tab->History.last(), server.Url("/"));
    EXPECT_EQ(area->cxUrl->currentText(), server.Url("/"));
    EXPECT_TRUE(area->actRefresh->isEnabled());
    EXPECT_EQ(tab->Browser->contextMenuPolicy(), Qt::DefaultContextMenu);
}

TEST_F(BrowserTest, AVendorRootInCapitalsStillFindsItsSearchPages)
{
    // As an administrator might type it; the browser navigates to the
    // lower-case form.
    ASSERT_TRUE(VendorService::SetRoot(QString("HTTP://LocalHost:%1/").arg(server.Port())));
    QList<TSearchPage> answered;
    TBrowserServices services;
    services.prompter = prompter;
    services.searchPage = [&answered](TTabSheetEx *, const QString &, TSearchPage page) {
        answered << page;
        return true;
    };
    area = std::make_unique<TBrowserArea>(services);
    area->show();
    server.SetRoute("/search/v3/search.php", Html("<html><body>the service's own page</body></html>"));
    server.SetRoute("/page.html", Html("<html><body>page</body></html>"));
    const QString page = QString("http://localhost:%1/page.html").arg(server.Port());
    TTabSheetEx *tab = area->NewBrowserTab(page);
    ASSERT_TRUE(bwtest::WaitFor([&] { return tab->History.contains(page); }, Wait));
    area->cxUrl->setEditText(QString("HTTP://LocalHost:%1/search/v3/search.php?search=x").arg(server.Port()));
    area->cxUrlKeyDown(false);
    ASSERT_TRUE(bwtest::WaitFor([&] { return !answered.isEmpty(); }, Wait));
    EXPECT_EQ(answered, QList<TSearchPage>{TSearchPage::Search});
    EXPECT_EQ(server.RequestCount("/search/v3/search.php"), 0);
}

TEST_F(BrowserTest, TabThatOnlyLedToACaughtDownloadCloses)
{
    BrowserSettingsObj().RedirectPopups = true;
    server.SetRoute("/files/good.torrent", Torrent(GoodTorrent));
    server.SetRoute("/links.html",
                    Html("<html><body><a id=g target=_blank href=\"/files/good.torrent\">good</a>"
                         "</body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    QSignalSpy finished(&area->Catcher(), &TTorrentCatcher::caughtDownloadFinished);
    int most = 1;
    TBrowserArea *browser = area.get();
    QObject::connect(browser->pcEWB, &QTabWidget::currentChanged, browser,
                     [&most, browser] { most = std::max(most, browser->TabCount()); });
    Click(tab, "g");
    ASSERT_TRUE(bwtest::WaitFor([&] { return finished.size() == 1; }, Wait));
    EXPECT_EQ(added, QStringList{QDir(saveFolder).filePath("good.torrent")});
    EXPECT_EQ(most, 2);
    EXPECT_TRUE(bwtest::WaitFor([&] { return area->TabCount() == 1; }, Wait));
    EXPECT_EQ(area->ActiveTab(), tab);
}

namespace {
const char PageProcessChildFlag[] = "BW_PAGE_PROCESS_CHILD";

// The engine starts, but its page process ends at once (here: it is started
// through a program that fails): the browser goes off with its tabs and says
// why, once.
void RunPageProcessChild()
{
    const TSettingsObjects settings;
    TBrowserArea area;
    area.resize(800, 600);
    area.show();
    ASSERT_EQ(BrowserEngineUnavailable(), QString()) << "nothing is known before the engine runs";
    ASSERT_NE(area.NewBrowserTab(QStringLiteral("about:blank")), nullptr);
    ASSERT_TRUE(bwtest::WaitFor([&] { return area.BrowserOff != nullptr; }, browsertest::Wait));
    const QString why = "The browser is off because its engine's page process could not start.";
    EXPECT_EQ(area.BrowserOff->text(), why);
    EXPECT_TRUE(area.BrowserOff->isVisible());
    EXPECT_FALSE(area.pcEWB->isVisible());
    for (QAction *a : {area.actBack, area.actForward, area.actStop, area.actRefresh, area.actHome,
                       area.actFullScreen, area.NewTab1, area.CloseTab1})
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
    EXPECT_FALSE(area.cxUrl->isEnabled());
    // The rest of the run knows it: no new tab, and the options panel says the same.
    EXPECT_EQ(area.NewBrowserTab(QStringLiteral("about:blank")), nullptr);
    area.NavigateTab(QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(BrowserEngineUnavailable(), why);
    EXPECT_TRUE(bwtest::WaitFor([&] { return area.TabCount() == 0; }, 5000));
    bwtest::WaitFor([] { return false; }, 1000); // late ends of the same pages add nothing

    QFile log(ErrorLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count("The browser is off because"), 1) << text.toStdString();
    EXPECT_EQ(text.count("[WMUrl]"), 0) << text.toStdString();
}
} // namespace

TEST(BrowserOff, APageProcessThatCannotStartTurnsTheBrowserOffWithOneLine)
{
    if (qEnvironmentVariableIsSet(PageProcessChildFlag)) {
        RunPageProcessChild();
        return;
    }
    const QByteArray saved = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", saved + " --renderer-cmd-prefix=/bin/false");
    bwtest::RunUnderXvfb(PageProcessChildFlag,
                         "BrowserOff.APageProcessThatCannotStartTurnsTheBrowserOffWithOneLine", "1024x768x24",
                         120000);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", saved);
}
