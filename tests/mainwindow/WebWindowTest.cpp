// The browser, the torrent search and the feed reader inside the main window:
// a magnet link in a page reaches the intake, the ribbon's search box opens a
// results page fed by local index sites, a feed added through its dialog is
// listed and rendered, and the feed list survives a restart.
#include "AddRSSFeedUnit.h"
#include "BWFPBrowserUnit.h"
#include "BrowserArea.h"
#include "BrowserPage.h"
#include "BrowserPrompter.h"
#include "BrowserRules.h"
#include "BrowserTab.h"
#include "CommandsFixture.h"
#include "DialogArt.h"
#include "HttpClient.h"
#include "LocalHttpServer.h"
#include "Messages.h"
#include "NavigationBar.h"
#include "OptionsPage.h"
#include "Registry.h"
#include "RibbonArea.h"
#include "RibbonStatusBar.h"
#include "RibbonWidget.h"
#include "SearchDlgUnit.h"
#include "SearchEngineTable.h"
#include "SearchSchemeHandler.h"
#include "ServicesArea.h"
#include "TorrentSearch.h"
#include "VendorService.h"
#include "WebSearchUnit.h"
#include "WhenModal.h"
#include "settings/SettingsObjectsUnit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineScript>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {

// Before the application object exists. The window registers the search
// scheme itself, with the browser engine.
const bool Prepared = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --no-first-run");
    return true;
}();

class RecordingPrompter : public IBrowserPrompter
{
public:
    QStringList asked;
    TBrowserAnswer answer = TBrowserAnswer::Yes;
    TBrowserAnswer Ask(const QString &text, bool, QWidget *) override
    {
        asked << text;
        return answer;
    }
};

QVariant Evaluate(QWebEnginePage *page, const QString &script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant &v) {
        result = v;
        done = true;
    });
    bwtest::WaitFor([&] { return done; }, 30000);
    return result;
}

// The text the active tab shows, once it contains what is expected.
bool ActiveTabShows(TBrowserArea &browser, const QString &text)
{
    return bwtest::WaitFor(
        [&] {
            TTabSheetEx *tab = browser.ActiveTab();
            return tab && Evaluate(tab->Page, "document.body ? document.body.innerText : ''")
                              .toString()
                              .contains(text);
        },
        60000);
}

constexpr int FeedGroup = 4;

bwtest::HttpRoute Html(const QByteArray &body)
{
    bwtest::HttpRoute r;
    r.body = body;
    r.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return r;
}

// The window shown on its Internet tab, the browser past its first showing;
// returns the ribbon's "Internet" group, with the loading bar and tab commands.
const TRibbonGroup *ShowInternetTab(Window &w)
{
    w.form->show();
    TRibbonWidget &ribbon = w.form->Ribbon().Widget();
    ribbon.SetCurrentTab(TRibbonWidget::TabInternet);
    w.form->Web().FirstShow();
    return ribbon.Group(TRibbonWidget::TabInternet, "Internet");
}

QByteArray FeedXml(const QByteArray &title)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Local News</title>"
           "<link>http://127.0.0.1/</link><item><title>" +
           title +
           "</title><link>http://127.0.0.1/1</link><description>&lt;b&gt;bold&lt;/b&gt; words</description>"
           "<enclosure url=\"http://127.0.0.1/1.torrent\" length=\"1572864\" "
           "type=\"application/x-bittorrent\"/></item></channel></rss>";
}

TEST(WebWindow, AMagnetLinkAndATorrentFileInAPageReachTheIntakeQueue)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    const QString magnet = "magnet:?xt=urn:btih:" + QString(40, 'a') + "&dn=linux";
    const QByteArray torrent = "d8:announce30:http://127.0.0.1:1/announce4:infod6:lengthi1e4:name1:x"
                               "12:piece lengthi16384e6:pieces20:" +
                               QByteArray(20, 'p') + "ee";
    server.SetRoute("/page.html", Html("<html><head><title>Links</title></head><body>"
                                       "<a id=\"m\" href=\"" +
                                       magnet.toUtf8() +
                                       "\">get</a><a id=\"t\" href=\"/files/linux.torrent\">file</a>"
                                       "</body></html>"));
    bwtest::HttpRoute file;
    file.body = torrent;
    file.headers = {{"Content-Type", "application/x-bittorrent"}};
    server.SetRoute("/files/linux.torrent", file);

    Window w;
    QTemporaryDir saveFolder;
    AddTorrentParamsObj().save_path = saveFolder.path();
    auto prompter = std::make_shared<RecordingPrompter>();
    w.form->Web().Prompter = prompter;
    QSignalSpy internet(&w.form->Web(), &TWebArea::showInternetTabRequested);
    TBrowserArea &browser = w.form->Web().Browser();
    const QString page = server.Url("/page.html");
    w.form->Web().NavigateTab(page);
    ASSERT_TRUE(bwtest::WaitFor(
        [&] { return browser.ActiveTab() && browser.ActiveTab()->History.contains(page); }, 60000));
    EXPECT_GE(internet.size(), 1);

    Evaluate(browser.ActiveTab()->Page, "document.getElementById('m').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return !w.intake.isEmpty(); }, 30000));
    EXPECT_EQ(w.intake, QStringList{"magnet " + magnet});
    EXPECT_EQ(prompter->asked, QStringList{AddTorrentQuestion(magnet)});

    Evaluate(browser.ActiveTab()->Page, "document.getElementById('t').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return w.intake.size() == 2; }, 60000));
    const QString saved = QDir(saveFolder.path()).filePath("linux.torrent");
    EXPECT_EQ(w.intake.at(1), "torrent " + saved);
    QFile kept(saved);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), torrent);
    // A finished download leaves no progress behind in the status bar.
    EXPECT_EQ(w.form->Ribbon().StatusBar().Hint(), QString());
    // The tab stays on its page.
    EXPECT_EQ(browser.ActiveTab()->History, QStringList{page});
    EXPECT_EQ(browser.TabCount(), 1);

    // Under a real display (xvfb-run) the window can be kept as a picture.
    const QString shots = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        w.form->show();
        // The browser's panel in front of the client area, as its tab shows it.
        QWidget *host = w.form->BrowserHost();
        host->setGeometry(host->parentWidget()->rect().adjusted(260, 0, 0, -30));
        host->setAutoFillBackground(true);
        host->raise();
        host->show();
        bwtest::WaitFor([] { return false; }, 1500); // let the compositor paint
        EXPECT_TRUE(w.form->grab().save(shots + "/window-browser-tab.png"));
    }
}

// Types text into the address box as the keyboard does (the box is the focus
// widget while its line edit is edited) and presses Enter.
void TypeAddress(TUrlComboBox *box, const QString &text)
{
    box->lineEdit()->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
    ASSERT_EQ(box->currentText(), text);
    QTest::keyClick(box, Qt::Key_Return);
}

TEST(WebWindow, AnAddressTypedIntoTheAddressBoxLoadsInTheFirstTabAndInANewTab)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    server.SetRoute("/typed.html", Html("<html><head><title>Typed</title></head><body>first</body></html>"));
    server.SetRoute("/second.html",
                    Html("<html><head><title>Second</title></head><body>second</body></html>"));
    Window w;
    w.form->show();
    TBrowserArea &browser = w.form->Web().Browser();
    // The first showing opens one empty tab.
    ASSERT_TRUE(bwtest::WaitFor([&] { return browser.TabCount() == 1; }, 30000));
    w.form->Ribbon().Widget().SetCurrentTab(TRibbonWidget::TabInternet);
    ASSERT_TRUE(browser.cxUrl->isVisible());

    const struct
    {
        const char *path, *title;
        bool newTab;
    } rows[] = {{"/typed.html", "Typed", false}, {"/second.html", "Second", true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.path);
        if (row.newTab) w.Action("NewTab1")->trigger();
        TTabSheetEx *tab = browser.ActiveTab();
        ASSERT_NE(tab, nullptr);
        const QString url = server.Url(row.path);
        TypeAddress(browser.cxUrl, url);
        ASSERT_TRUE(bwtest::WaitFor([&] { return server.RequestCount(row.path) == 1; }, 60000));
        ASSERT_TRUE(bwtest::WaitFor([&] { return tab->History.contains(url); }, 60000));
        EXPECT_EQ(browser.ActiveTab(), tab);
        ASSERT_TRUE(bwtest::WaitFor(
            [&] { return browser.pcEWB->tabText(browser.pcEWB->indexOf(tab)) == row.title; }, 30000));
    }
    ASSERT_EQ(browser.TabCount(), 2);
    EXPECT_EQ(browser.Tab(0)->History, QStringList{server.Url("/typed.html")});
}

const QString SearchPageTemplate =
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>q=@#replaceme#@</title></head>
<body><ul id="list"></ul>
<script>
var sites = {@#sitesreplaceme#@};
function one(n, statement) {
  var results;
  eval(statement);
  for (var i = 0; i < results.length; i++) {
    var li = document.createElement('li');
    li.textContent = results[i].name;
    document.getElementById('list').appendChild(li);
  }
}
</script></body></html>)";

TEST(WebWindow, ASearchInTheSearchTorrentsBarOpensAResultsTabFedByTheIndexSites)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    for (int i = WebEngineCount; i < SearchTableCount; ++i) {
        TRegistry reg(RegistryRoot::CurrentUser);
        ASSERT_TRUE(
            reg.OpenKey(QString("Software\\Brambleworth\\Engines\\%1").arg(i, 2, 10, QChar('0')), true));
        ASSERT_TRUE(reg.WriteString("Host", server.Url("/site%1").arg(i - WebEngineCount + 1)));
    }
    // Site 2 answers "/rss.xml?query=..." with one result.
    server.SetRoute(
        "/site2/rss.xml",
        bwtest::HttpRoute::Text("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>x</title>"
                                "<item><title>Rock Anthology</title><link>http://127.0.0.1/t/1</link>"
                                "<enclosure url=\"http://127.0.0.1/t/1.torrent\" length=\"2048\"/>"
                                "</item></channel></rss>"));

    Window w;
    // Every site is selected; the others answer nothing and add no result.
    ASSERT_TRUE(VendorService::SetRoot(server.Url("")));
    SearchSettingsObj().SearchPage = SearchPageTemplate;
    TWebArea &web = w.form->Web();
    QSignalSpy delivered(&web.Search(), &TTorrentSearch::resultDelivered);

    TSearchComboBox *box = web.WebSearch().cxBarEditItemSearch;
    ASSERT_EQ(box->parentWidget(), web.SearchBar());
    ASSERT_EQ(web.WebSearch().cxComboBoxEngine->currentText(), "Brambleworth");
    box->setEditText("rock");
    // The keys go to the box, the focus widget while its text is edited.
    QTest::keyClick(box, Qt::Key_Return);

    ASSERT_TRUE(bwtest::WaitFor(
        [&] {
            for (const QList<QVariant> &d : delivered)
                if (d.at(1).toInt() == 2) return true;
            return false;
        },
        60000));
    for (const QList<QVariant> &d : delivered)
        if (d.at(1).toInt() == 2) {
            EXPECT_EQ(d.at(2).toString(), "ok");
        }
    ASSERT_EQ(web.Browser().TabCount(), 1);
    EXPECT_TRUE(ActiveTabShows(web.Browser(), "Rock Anthology"));
    EXPECT_EQ(Evaluate(web.Browser().ActiveTab()->Page, "document.title").toString(), "q=rock");
    EXPECT_EQ(server.RequestCount("/site2/rss.xml"), 1);
    // The vendor's own search page is never fetched: the program makes it.
    EXPECT_EQ(server.RequestCount("/search/v3/search.php"), 0);
}

TEST(WebWindow, AFeedAddedThroughTheDialogIsListedAndItsPageRenders)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    server.SetRoute("/News/feed.xml", bwtest::HttpRoute::Text(FeedXml("First item")));
    Window w;
    w.form->Navigation().BuildNavBar();
    TNavigationBar &bar = w.form->Navigation().NavBar();
    ASSERT_EQ(bar.LinkCaptions(FeedGroup), QStringList{"Add RSS Feed..."});
    EXPECT_FALSE(w.Action("dxBarLargeButtonFeedEdit")->isEnabled());
    EXPECT_FALSE(w.Action("dxBarLargeButtonFeedNext")->isEnabled());

    const QString url = server.Url("/News/feed.xml");
    WhenModal<TAddRSSFeedForm>([&](TAddRSSFeedForm *dialog) {
        dialog->cxTextEditFeed->setText(url);
        dialog->cxCheckBoxAlias->setChecked(true);
        dialog->cxTextEditAlias->setText("Local News");
        dialog->BtnOK->click();
    });
    w.Action("dxBarLargeButtonAddFeed")->trigger();
    ASSERT_EQ(bar.LinkCaptions(FeedGroup), QStringList{"Local News"});
    // The path keeps its letter case.
    EXPECT_EQ(w.form->FeedReader().Feeds().At(0)->URL, url);
    EXPECT_TRUE(w.Action("dxBarLargeButtonFeedNext")->isEnabled());

    QSignalSpy internet(&w.form->Web(), &TWebArea::showInternetTabRequested);
    bar.ClickLink(FeedGroup, 0);
    EXPECT_TRUE(w.Action("dxBarLargeButtonFeedEdit")->isEnabled());
    ASSERT_TRUE(ActiveTabShows(w.form->Web().Browser(), "First item"));
    EXPECT_GE(internet.size(), 1);
    QWebEnginePage *page = w.form->Web().Browser().ActiveTab()->Page;
    EXPECT_TRUE(Evaluate(page, "document.body.innerText").toString().contains("(1.500 MB)"));
    // The description's markup is rendered as markup, not run as a script.
    EXPECT_TRUE(Evaluate(page, "document.body.innerHTML").toString().contains("<b>bold</b>"));
    EXPECT_EQ(server.RequestCount("/News/feed.xml"), 1);
    // The address box and the history show the feed, not the page's text.
    for (const QString &visited : w.form->Web().Browser().ActiveTab()->History)
        EXPECT_FALSE(visited.startsWith("data:")) << visited.left(80).toStdString();
    EXPECT_FALSE(w.form->Web().Browser().cxUrl->currentText().startsWith("data:"));

    // Editing renames the link and keeps the address.
    WhenModal<TAddRSSFeedForm>([&](TAddRSSFeedForm *dialog) {
        EXPECT_FALSE(dialog->cxTextEditFeed->isEnabled());
        dialog->cxTextEditAlias->setText("Renamed");
        dialog->BtnOK->click();
    });
    w.Action("dxBarLargeButtonFeedEdit")->trigger();
    EXPECT_EQ(bar.LinkCaptions(FeedGroup), QStringList{"Renamed"});
    EXPECT_EQ(w.form->FeedReader().Feeds().At(0)->URL, url);

    // Deleting the last feed brings the placeholder back.
    w.prompts->answer = TPromptAnswer::Yes;
    w.Action("dxBarLargeButtonFeedDelete")->trigger();
    EXPECT_EQ(w.prompts->asked.last(), "yesnocancel|Brambleworth|Delete Feed \"Renamed\"?");
    EXPECT_EQ(bar.LinkCaptions(FeedGroup), QStringList{"Add RSS Feed..."});
    EXPECT_EQ(w.form->FeedReader().Feeds().Count(), 0);
}

// The feed dialog as the window opens it: the vendor's news feed offered,
// the banner's sound, the help link's index site in the browser, and a feed
// offered from the address box named after its host.
TEST(WebWindow, TheFeedDialogOffersTheVendorFeedBarksOpensTheHelpSiteAndNamesALocalFeed)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    server.SetRoute("/index/", Html("<html><head><title>Index</title></head><body>torrents</body></html>"));
    server.SetRoute("/News/feed.xml", bwtest::HttpRoute::Text(FeedXml("First item")));
    {
        // The help link opens the home page of the index site "Torrent Downloads".
        TRegistry reg(RegistryRoot::CurrentUser);
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth\\Engines\\16", true));
        ASSERT_TRUE(reg.WriteString("Host", server.Url("/index")));
    }
    Window w;
    w.form->Navigation().BuildNavBar();
    TNavigationBar &bar = w.form->Navigation().NavBar();

    struct Offer
    {
        QString root, feed, alias;
        bool custom;
    };
    const Offer offers[] = {{server.Url(""), server.Url("/news/rss.xml"), "Brambleworth Tweets", true},
                            {"", "http://", "", false}};
    for (const Offer &o : offers) {
        SCOPED_TRACE(o.root.toStdString());
        ASSERT_TRUE(VendorService::SetRoot(o.root));
        Offer seen;
        WhenModal<TAddRSSFeedForm>([&](TAddRSSFeedForm *dialog) {
            seen = {o.root, dialog->cxTextEditFeed->text(), dialog->cxTextEditAlias->text(),
                    dialog->cxCheckBoxAlias->isChecked()};
            dialog->BtnCancel->click();
        });
        w.Action("dxBarLargeButtonAddFeed")->trigger();
        EXPECT_EQ(seen.feed, o.feed);
        EXPECT_EQ(seen.alias, o.alias);
        EXPECT_EQ(seen.custom, o.custom);
    }
    EXPECT_EQ(bar.LinkCaptions(FeedGroup), QStringList{"Add RSS Feed..."});

    WhenModal<TAddRSSFeedForm>([&](TAddRSSFeedForm *dialog) {
        for (TClickLabel *label : dialog->findChildren<TClickLabel *>())
            if (label->toolTip() == "Wouf !") QTest::mouseClick(label, Qt::LeftButton);
        QTest::mouseClick(dialog->cxLabel7, Qt::LeftButton);
        dialog->BtnCancel->click();
    });
    w.Action("dxBarLargeButtonAddFeed")->trigger();
    EXPECT_EQ(w.sound->played, QStringList{":/sounds/dog_bark_wav.wav"});
    ASSERT_FALSE(w.tray->balloons.isEmpty());
    EXPECT_TRUE(w.tray->balloons.last().text.startsWith("Go to any torrent site"));
    ASSERT_TRUE(bwtest::WaitFor([&] { return server.RequestCount("/index/") == 1; }, 60000));
    EXPECT_EQ(w.form->Ribbon().Widget().CurrentTab(), TRibbonWidget::TabInternet);

    // A feed address in the address box is offered, named after its host
    // (an address has no name to take a label from).
    const QString url = server.Url("/News/feed.xml");
    w.form->Web().Browser().cxUrl->setEditText(url);
    WhenModal<TAddRSSFeedForm>([&](TAddRSSFeedForm *dialog) {
        EXPECT_EQ(dialog->cxTextEditFeed->text(), url);
        EXPECT_EQ(dialog->cxTextEditAlias->text(), "127.0.0.1");
        dialog->BtnOK->click();
    });
    w.Action("dxBarLargeButtonAddFeed")->trigger();
    EXPECT_EQ(bar.LinkCaptions(FeedGroup), QStringList{"127.0.0.1"});
    // Adding stays at hand once the first feed is listed.
    EXPECT_TRUE(w.Action("dxBarLargeButtonAddFeed")->isEnabled());
    EXPECT_TRUE(w.Action("AddFeed1")->isEnabled());
    EXPECT_NE(w.form->Ribbon()
                  .Widget()
                  .Group(TRibbonWidget::TabInternet, "Feeds")
                  ->ButtonFor(w.Action("dxBarLargeButtonAddFeed")),
              nullptr);
}

TEST(WebWindow, ABrokenOrOversizedFeedShowsTheErrorPageInTheTab)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    server.SetRoute("/bad.xml", bwtest::HttpRoute::Text("<rss><channel><title>broken</channel>"));
    // Far beyond what the browser takes as one page.
    QByteArray items;
    for (int i = 0; i < 30; ++i)
        items += "<item><title>Item " + QByteArray::number(i) + "</title><description>" +
                 QByteArray(100000, 'x') + "</description></item>";
    server.SetRoute("/huge.xml",
                    bwtest::HttpRoute::Text("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>"
                                            "<title>Huge</title>" +
                                            items + "</channel></rss>"));
    Window w;
    w.form->Navigation().BuildNavBar();
    TRSSFeedObjectList &feeds = w.form->FeedReader().Feeds();
    ASSERT_GE(feeds.AddRSSFeed(server.Url("/bad.xml"), "Broken", true, false, false, false), 0);
    ASSERT_GE(feeds.AddRSSFeed(server.Url("/huge.xml"), "Huge", true, false, false, false), 0);
    TBrowserArea &browser = w.form->Web().Browser();
    // The error page: its title, and the message as text.
    const auto errorPage = [&](const QString &text) {
        return bwtest::WaitFor(
            [&] {
                if (!browser.ActiveTab()) return false;
                QWebEnginePage *page = browser.ActiveTab()->Page;
                return Evaluate(page, "document.title").toString().startsWith("RSS Feed Error: ") &&
                       Evaluate(page, "document.documentElement.innerText").toString().contains(text);
            },
            60000);
    };
    w.form->Navigation().NavBar().ClickLink(FeedGroup, 0);
    EXPECT_TRUE(errorPage("XML parse error: errorCode="));
    w.form->Navigation().NavBar().ClickLink(FeedGroup, 1);
    EXPECT_TRUE(errorPage("too large to show"));
    EXPECT_TRUE(
        LogText().contains("[WMRSSFeedData] (TRSSFeedObject) ERssFeedError: The feed's page is too large"));
}

// Records what reaches the desktop's openers while it lives.
class TUrlOpeners : public QObject
{
    Q_OBJECT

public:
    TUrlOpeners()
    {
        for (const char *scheme : Schemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~TUrlOpeners() override
    {
        for (const char *scheme : Schemes)
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }

private:
    static constexpr const char *Schemes[] = {"file", "http", "https"};
};

TEST(WebWindow, AFeedWithALocalAddressIsRefusedInTheTabAndReachesNoOpener)
{
    ASSERT_TRUE(Prepared);
    Window w;
    w.form->show();
    w.form->Navigation().BuildNavBar();
    TBrowserArea &browser = w.form->Web().Browser();
    ASSERT_TRUE(bwtest::WaitFor([&] { return browser.TabCount() == 1; }, 30000));
    TUrlOpeners openers;
    TRSSFeedObjectList &feeds = w.form->FeedReader().Feeds();
    ASSERT_GE(feeds.AddRSSFeed("file:///etc/passwd", "Local", true, false, false, true), 0);
    // A local path in the address box sends a feed's click to the browser.
    browser.cxUrl->setEditText("/home");
    const int refused = LogText().count("[NavigateTab] refused: file:///etc/passwd");
    w.form->Navigation().NavBar().ClickLink(FeedGroup, 0);
    ASSERT_TRUE(bwtest::WaitFor(
        [&] { return LogText().count("[NavigateTab] refused: file:///etc/passwd") == refused + 1; }, 30000));
    ASSERT_NE(browser.ActiveTab(), nullptr);
    EXPECT_TRUE(browser.ActiveTab()->Notice->isVisibleTo(browser.ActiveTab()));
    EXPECT_EQ(browser.ActiveTab()->Notice->text(), RefusedAddressNotice());
    EXPECT_NE(browser.ActiveTab()->Page->url().scheme(), "file");
    EXPECT_TRUE(openers.opened.isEmpty());
}

TEST(WebWindow, AnAddressOtherThanAWebOneTypedIntoTheBoxIsRefusedInTheTab)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    server.SetRoute("/page.html", Html("<html><head><title>Page</title></head><body>page</body></html>"));
    Window w;
    w.form->show();
    TBrowserArea &browser = w.form->Web().Browser();
    ASSERT_TRUE(bwtest::WaitFor([&] { return browser.TabCount() == 1; }, 30000));
    w.form->Ribbon().Widget().SetCurrentTab(TRibbonWidget::TabInternet);
    TTabSheetEx *tab = browser.ActiveTab();
    TypeAddress(browser.cxUrl, server.Url("/page.html"));
    ASSERT_TRUE(bwtest::WaitFor([&] { return tab->History.contains(server.Url("/page.html")); }, 60000));
    TUrlOpeners openers;
    for (const QString &typed :
         {QString("file:///etc/passwd"), QString("/etc/shadow"), QString("javascript:document.title='owned'"),
          QString("data:text/html,<script>document.title='owned'</script>"),
          QString("view-source:") + server.Url("/page.html")}) {
        SCOPED_TRACE(typed.toStdString());
        const int refused = LogText().count("[NavigateTab] refused: ");
        TypeAddress(browser.cxUrl, typed);
        EXPECT_EQ(LogText().count("[NavigateTab] refused: "), refused + 1);
        EXPECT_TRUE(tab->Notice->isVisibleTo(tab));
        EXPECT_EQ(tab->Notice->text(), RefusedAddressNotice());
    }
    // What came of those has come once the page is loaded again; its script
    // world is read once that load has ended (mid-load it answers nothing).
    QSignalSpy reloaded(tab->Page, &QWebEnginePage::loadFinished);
    browser.RefreshClick();
    ASSERT_TRUE(bwtest::WaitFor([&] { return server.RequestCount("/page.html") == 2; }, 60000));
    ASSERT_TRUE(bwtest::WaitFor([&] { return !reloaded.isEmpty(); }, 60000));
    EXPECT_FALSE(tab->Notice->isVisibleTo(tab));
    EXPECT_EQ(Evaluate(tab->Page, "document.title").toString(), "Page");
    EXPECT_EQ(browser.TabCount(), 1);
    EXPECT_TRUE(openers.opened.isEmpty());
}

struct StoredFeed
{
    QString url;
    QString title;
};

TEST(WebWindow, TheFeedListSurvivesARestartAndAnUnshownRunKeepsIt)
{
    ASSERT_TRUE(Prepared);
    const StoredFeed feeds[] = {{"http://127.0.0.1:9/Rss?Key=AbC", "Plain"},
                                {"http://127.0.0.1:9/x,y.xml", "My, \"quoted\" feed"}};
    {
        Window w;
        w.form->Navigation().BuildNavBar();
        for (const StoredFeed &f : feeds)
            ASSERT_GE(w.form->FeedReader().Feeds().AddRSSFeed(f.url, f.title, true, false, false, false), 0);
    }
    {
        // Never shown: the bar and the list were not built, nothing is written.
        Window w;
    }
    Window w;
    w.form->Navigation().BuildNavBar();
    EXPECT_EQ(w.form->Navigation().NavBar().LinkCaptions(FeedGroup),
              (QStringList{"Plain", "My, \"quoted\" feed"}));
    TRSSFeedObjectList &list = w.form->FeedReader().Feeds();
    ASSERT_EQ(list.Count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(list.At(i)->URL, feeds[i].url);
}

// With the default engine and no web service the search window says why
// nothing opens, as the window's own search boxes do, and stays open.
TEST(WebWindow, TheSearchWindowSaysWhenTheDefaultEngineHasNoService)
{
    ASSERT_TRUE(Prepared);
    Window w;
    w.form->show();
    TWebArea &web = w.form->Web();
    ASSERT_EQ(web.WebSearch().cxComboBoxEngine->currentText(), "Brambleworth");
    QString shown;
    bool stayed = false;
    WhenModal<TSearchDlgForm>([&](TSearchDlgForm *dialog) {
        dialog->cxComboBoxSearch->setEditText("rock");
        WhenModal<QMessageBox>([&](QMessageBox *box) {
            shown = box->text();
            box->accept();
        });
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        stayed = dialog->isVisible();
        dialog->Button2->click();
    });
    QSignalSpy told(&web, &TWebArea::statusTextChanged);
    QToolBar *strip = web.Browser().ToolBar;
    QTest::mouseClick(strip->widgetForAction(web.hotSearch), Qt::LeftButton);
    const QString text = "No web service is configured for Brambleworth.";
    EXPECT_EQ(shown, text);
    EXPECT_TRUE(stayed);
    // The same words as the window's own search boxes send to the status bar.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told.at(0).at(0).toString(), text);
    EXPECT_EQ(SearchDlgForm(), nullptr);
}

// A web service that answers the search pages with errors leaves no blank
// tab: the search says the page could not be fetched.
TEST(WebWindow, ASearchWhenTheServiceSentNoSearchPageSaysSoInTheTab)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server; // no routes: every page is a 404
    ASSERT_TRUE(VendorService::SetRoot(server.Url("")));
    Window w;
    TWebArea &web = w.form->Web();
    QSignalSpy stored(&w.form->VendorServices(), &TServicesArea::searchCacheStored);
    ASSERT_TRUE(stored.count() > 0 || stored.wait(30000));
    int asked = 0;
    for (const bwtest::HttpRequestRecord &r : server.Requests())
        asked += r.Path().startsWith("/search/v3/") ? 1 : 0;
    EXPECT_GT(asked, 0) << "the service was asked and answered with errors";
    ASSERT_TRUE(SearchSettingsObj().SearchPage.isEmpty());
    TSearchComboBox *box = web.WebSearch().cxBarEditItemSearch;
    box->setEditText("rock");
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_TRUE(bwtest::WaitFor([&] { return web.Browser().TabCount() > 0; }, 30000));
    EXPECT_TRUE(ActiveTabShows(web.Browser(), "The search page could not be fetched from the web service"));
}

// Once the session runs the vendor's search page opens in the current tab;
// the Internet tab comes forward unless torrents were added at this start,
// and on a first run even then.
TEST(WebWindow, TheDeferredStartOpensTheVendorSearchPage)
{
    ASSERT_TRUE(Prepared);
    {
        // No service: no page, the ribbon stays.
        Window w;
        TRibbonWidget &ribbon = w.form->Ribbon().Widget();
        ribbon.SetCurrentTab(TRibbonWidget::TabHome);
        w.form->Session().InitSessionTimerTimer();
        EXPECT_EQ(w.form->Web().Browser().TabCount(), 0);
        EXPECT_EQ(ribbon.CurrentTab(), int(TRibbonWidget::TabHome));
    }
    bwtest::LocalHttpServer server;
    ASSERT_TRUE(VendorService::SetRoot(server.Url("")));
    Window w;
    TRibbonWidget &ribbon = w.form->Ribbon().Widget();
    TBrowserArea &browser = w.form->Web().Browser();
    const struct
    {
        QStringList arguments;
        bool firstRun;
        bool internet;
    } cases[] = {
        {{}, false, true},
        {{"/nowhere/x.torrent"}, false, false},
        {{"magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567"}, false, false},
        {{"/nowhere/x.torrent"}, true, true},
        {{"-HIDE"}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + (c.firstRun ? " first run" : ""));
        ribbon.SetCurrentTab(TRibbonWidget::TabHome);
        w.form->Session().FirstRun = c.firstRun;
        w.form->Session().SetCommandLine(c.arguments);
        w.form->Session().InitSessionTimerTimer();
        ASSERT_EQ(browser.TabCount(), 1);
        EXPECT_EQ(browser.ActiveTab()->Url, VendorService::Url("/search/v3/"));
        EXPECT_EQ(ribbon.CurrentTab(), int(c.internet ? TRibbonWidget::TabInternet : TRibbonWidget::TabHome));
    }
}

TEST(WebWindow, TheFirstShowingOpensTheVendorHomeOrAnEmptyTab)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    server.SetRoute("/", Html("<html><head><title>Home</title></head><body>home</body></html>"));
    {
        // No service configured: one empty tab, nothing fetched.
        Window w;
        w.form->Web().FirstShow();
        ASSERT_EQ(w.form->Web().Browser().TabCount(), 1);
        EXPECT_TRUE(w.form->Web().Browser().ActiveTab()->Url.isEmpty());
    }
    ASSERT_TRUE(VendorService::SetRoot(server.Url("")));
    Window w;
    TBrowserArea &browser = w.form->Web().Browser();
    w.form->Web().FirstShow();
    w.form->Web().FirstShow(); // once only
    ASSERT_EQ(browser.TabCount(), 1);
    const QString home = server.Url("/");
    EXPECT_EQ(browser.ActiveTab()->Url, home);
    ASSERT_TRUE(bwtest::WaitFor([&] { return browser.ActiveTab()->History.contains(home); }, 60000));
}

TEST(WebWindow, TheInternetTabOfTheWindowShowsTheFeedsAndInternetGroupsAndTheSearchBar)
{
    ASSERT_TRUE(Prepared);
    Window w;
    w.form->show();
    TRibbonWidget &ribbon = w.form->Ribbon().Widget();
    ribbon.SetCurrentTab(TRibbonWidget::TabInternet);
    QStringList captions;
    for (const TRibbonGroup *g : ribbon.Groups(TRibbonWidget::TabInternet))
        captions << g->Caption();
    EXPECT_EQ(captions, (QStringList{"Feeds", "Internet", "Search Torrents"}));
    const struct
    {
        const char *group;
        QList<const char *> commands;
    } groups[] = {{"Feeds",
                   {"dxBarLargeButtonAddFeed", "dxBarLargeButtonFeedEdit", "dxBarLargeButtonFeedDelete",
                    "dxBarLargeButtonFeedNext"}},
                  {"Internet",
                   {"dxBarLargeButtonBack", "dxBarLargeButtonForward", "dxBarLargeButtonStop",
                    "dxBarLargeButtonRefresh", "dxBarLargeButtonHome"}}};
    for (const auto &g : groups) {
        SCOPED_TRACE(g.group);
        const TRibbonGroup *group = ribbon.Group(TRibbonWidget::TabInternet, g.group);
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->isVisible());
        for (const char *name : g.commands) {
            const QToolButton *button = group->ButtonFor(w.Action(name));
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisible()) << name;
        }
    }
    EXPECT_EQ(w.Action("dxBarLargeButtonAddFeed")->text(), "Add RSS Feed...");
    EXPECT_EQ(ribbon.SearchBar(), w.form->Web().SearchBar());
    EXPECT_NE(ribbon.Group(TRibbonWidget::TabHome, "Search Torrents"), nullptr);
    // The browser's own strip: the address box and the search image beside it.
    QToolBar *strip = w.form->Web().Browser().ToolBar;
    ASSERT_NE(w.form->Web().hotSearch, nullptr);
    EXPECT_TRUE(strip->actions().contains(w.form->Web().hotSearch.data()));
    ASSERT_NE(strip->widgetForAction(w.form->Web().hotSearch), nullptr);
    EXPECT_TRUE(strip->widgetForAction(w.form->Web().hotSearch)->isVisible());
    EXPECT_EQ(w.form->Web().hotSearch->toolTip(), "Search for torrents on the Net...");
}

// The ribbon's "Close Tab" is enabled exactly while more than one tab is
// open, however tabs come and go, and closes the active one; the ribbon's
// progress item follows the loading of the active tab.
TEST(WebWindow, TheRibbonsCloseTabFollowsTheTabsAndItsProgressItemTheLoading)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    server.SetRoute("/page", Html("<html><head><title>Page</title></head><body>page</body></html>"));
    Window w;
    TBrowserArea &browser = w.form->Web().Browser();
    const TRibbonGroup *group = ShowInternetTab(w);
    ASSERT_EQ(browser.TabCount(), 1);
    ASSERT_NE(group, nullptr);
    QToolButton *newTab = group->ButtonFor(w.Action("NewTab1"));
    QToolButton *closeTab = group->ButtonFor(w.Action("CloseTab1"));
    ASSERT_NE(newTab, nullptr);
    ASSERT_NE(closeTab, nullptr);
    EXPECT_FALSE(closeTab->isEnabled());
    QTest::mouseClick(newTab, Qt::LeftButton);
    ASSERT_EQ(browser.TabCount(), 2);
    EXPECT_TRUE(closeTab->isEnabled());
    // A tab closed by its own close button takes the command back too.
    emit browser.pcEWB->tabCloseRequested(1);
    ASSERT_TRUE(bwtest::WaitFor([&] { return browser.TabCount() == 1; }, 10000));
    EXPECT_FALSE(closeTab->isEnabled());
    QTest::mouseClick(newTab, Qt::LeftButton);
    QTest::mouseClick(newTab, Qt::LeftButton);
    ASSERT_EQ(browser.TabCount(), 3);
    TTabSheetEx *active = browser.ActiveTab();
    QTest::mouseClick(closeTab, Qt::LeftButton);
    EXPECT_EQ(browser.TabCount(), 2);
    EXPECT_EQ(browser.pcEWB->indexOf(active), -1);
    EXPECT_TRUE(closeTab->isEnabled());

    auto *progress = group->findChild<QProgressBar *>("dxBarProgressItemUrlLoading");
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    QList<int> seen;
    QObject::connect(progress, &QProgressBar::valueChanged, progress, [&seen](int v) { seen << v; });
    browser.NavigateTab(server.Url("/page"), true);
    ASSERT_TRUE(
        bwtest::WaitFor([&] { return browser.ActiveTab()->History.contains(server.Url("/page")); }, 60000));
    EXPECT_FALSE(seen.isEmpty());
    // Loaded: the bar is empty again, as the one under the tabs.
    EXPECT_EQ(progress->value(), browser.ProgressBar->value());
}

// The loading bars show the tab in front: a tab still loading, put behind or
// closed, leaves nothing of its progress on the bars.
TEST(WebWindow, TheLoadingBarsFollowTheTabInFront)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    server.SetRoute("/page", Html("<html><head><title>Page</title></head><body>page</body></html>"));
    // A page whose picture never comes: its load stays part way.
    server.SetRoute("/slow", Html("<html><head><title>Slow</title></head><body>slow<img src=\"/stall.png\">"
                                  "</body></html>"));
    bwtest::HttpRoute stall;
    stall.headers = {{"Content-Type", "image/png"}};
    stall.body = QByteArray(4096, 'x');
    stall.stallAfter = 0;
    server.SetRoute("/stall.png", stall);
    Window w;
    TBrowserArea &browser = w.form->Web().Browser();
    const TRibbonGroup *group = ShowInternetTab(w);
    ASSERT_NE(group, nullptr);
    auto *ribbonBar = group->findChild<QProgressBar *>("dxBarProgressItemUrlLoading");
    ASSERT_NE(ribbonBar, nullptr);
    QProgressBar *statusBar = browser.ProgressBar;

    browser.NavigateTab(server.Url("/page"), true);
    TTabSheetEx *loaded = browser.ActiveTab();
    ASSERT_TRUE(bwtest::WaitFor([&] { return loaded->History.contains(server.Url("/page")); }, 60000));
    auto idle = [&] { return ribbonBar->value() == -1 && statusBar->value() == -1; };
    auto partWay = [&] {
        return ribbonBar->value() > 0 && ribbonBar->value() < 100 && statusBar->value() == ribbonBar->value();
    };
    ASSERT_TRUE(idle());

    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "closed" : "put behind");
        TTabSheetEx *slow = browser.NewBrowserTab(server.Url("/slow"));
        ASSERT_EQ(browser.ActiveTab(), slow);
        ASSERT_TRUE(bwtest::WaitFor(partWay, 60000)) << "the bar stays at " << ribbonBar->value();
        if (close) {
            ASSERT_TRUE(browser.CloseTab(slow));
        } else {
            browser.pcEWB->setCurrentWidget(loaded);
        }
        QCoreApplication::processEvents();
        ASSERT_EQ(browser.ActiveTab(), loaded);
        EXPECT_TRUE(idle()) << "the bars show " << ribbonBar->value() << " and " << statusBar->value()
                            << " for a loaded page";
        // Some time later still nothing of the other tab's load.
        bwtest::WaitFor([] { return false; }, 1000);
        EXPECT_TRUE(idle()) << "the bars show " << ribbonBar->value() << " and " << statusBar->value();
        if (!close) {
            // In front again, the loading tab shows where it stands (the
            // engine may have counted all of it by now, the picture still hanging).
            browser.pcEWB->setCurrentWidget(slow);
            QCoreApplication::processEvents();
            EXPECT_GT(slow->LoadProgress, 0) << "the slow page stopped loading";
            EXPECT_EQ(ribbonBar->value(), slow->LoadProgress);
            EXPECT_EQ(statusBar->value(), slow->LoadProgress);
            browser.pcEWB->setCurrentWidget(loaded);
            ASSERT_TRUE(browser.CloseTab(slow));
        }
    }
}

TEST(WebWindow, TheEngineSelectorFollowsTheStoredChoiceAndTheCheckedEngines)
{
    ASSERT_TRUE(Prepared);
    Window w;
    QComboBox *engines = w.form->Web().WebSearch().cxComboBoxEngine;
    EXPECT_EQ(engines->count(), WebEngineCount);
    engines->setCurrentIndex(engines->findText("Ask"));
    EXPECT_EQ(w.form->Options().SearchEngineIndex, 4);
    // The wizard unchecks Google and refills: "Ask" stays chosen at its new place.
    w.form->WebSearchEngines()[1].Checked = false;
    WindowMessageEvent refill(WM_REFILLENGINES, 0, 0, nullptr);
    QCoreApplication::sendEvent(w.form.get(), &refill);
    EXPECT_EQ(engines->count(), WebEngineCount - 1);
    EXPECT_EQ(engines->findText("Google"), -1);
    EXPECT_EQ(engines->currentText(), "Ask");
    EXPECT_EQ(w.form->Options().SearchEngineIndex, 3);
    // An engine the wizard unchecks gives way to the list's first.
    w.form->WebSearchEngines()[4].Checked = false;
    QCoreApplication::sendEvent(w.form.get(), &refill);
    EXPECT_EQ(engines->currentText(), "Brambleworth");
    EXPECT_EQ(w.form->Options().SearchEngineIndex, 0);
    engines->setCurrentIndex(4);
    EXPECT_EQ(w.form->Options().SearchEngineIndex, 4);
}

TEST(WebWindow, TheBrowserPanelAppliesItsChangesToTheTabsOnce)
{
    ASSERT_TRUE(Prepared);
    Window w;
    TBrowserArea &browser = w.form->Web().Browser();
    w.Action("dxBarLargeButtonOptions")->setChecked(true);
    w.form->OptionsPage().dxBarLargeButtonOptionsClick();
    auto *panel = qobject_cast<TEasyTaskPanelForm5 *>(w.form->OptionsPage().PanelOptions()->Panel(4));
    ASSERT_NE(panel, nullptr);
    const int before = browser.ApplyCount();
    panel->chkAllowPopups->toggle();
    panel->chkDisableSounds->toggle();
    ASSERT_TRUE(bwtest::WaitFor([&] { return browser.ApplyCount() > before; }, 30000));
    // Both requests were posted before the first ran: one apply served them.
    QCoreApplication::processEvents();
    EXPECT_EQ(browser.ApplyCount(), before + 1);
    w.form->OptionsPage().CloseOptionsPage();
}

} // namespace

TEST(WebWindow, TheExitHidesFirstAndStopsTheFeedAndSearchPoolsInTurnWithoutWaitingForAStalledServer)
{
    ASSERT_TRUE(Prepared);
    bwtest::LocalHttpServer server;
    bwtest::HttpRoute stalled = bwtest::HttpRoute::Text("never");
    stalled.stallAfter = 0;
    server.SetRoute("/feed", stalled);
    Window w;
    w.form->Navigation().BuildNavBar();
    TFeedsArea &feeds = w.form->FeedReader();
    ASSERT_GE(feeds.Feeds().AddRSSFeed(server.Url("/feed"), "Stalled", true, false, false, false), 0);
    feeds.RefreshFeed(feeds.Feeds().At(0)->Id);
    ASSERT_TRUE(bwtest::WaitFor([&] { return server.RequestCount("/feed") >= 1; }, 30000));
    w.form->show();
    ASSERT_TRUE(bwtest::WaitFor([&] { return w.form->isVisible(); }));
    bool closed = false;
    QObject::connect(w.form.get(), &TBrambleworthForm::Closed, [&] { closed = true; });

    QElapsedTimer exit;
    exit.start();
    w.form->popExitClick();
    EXPECT_FALSE(w.form->isVisible());
    EXPECT_LT(exit.elapsed(), 500) << "the window goes before anything waits";
    // The pause, one second of alerts and the deletion: the stalled fetch adds nothing.
    ASSERT_TRUE(bwtest::WaitFor([&] { return closed; }, 15000));
    const QString log = LogText();
    const qsizetype rss = log.indexOf("[WMShutdownRSS]"), bws = log.indexOf("[WMShutdownBWS]"),
                    app = log.indexOf("[WMShutdownApp]");
    EXPECT_TRUE(rss >= 0 && rss < bws && bws < app) << log.toStdString();
    EXPECT_TRUE(log.contains("aborted")) << log.toStdString();
    THttpClient::AbortAll(false);
}

#include "WebWindowTest.moc"
