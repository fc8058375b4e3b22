// The torrent search in real WebEngine pages: a query page of our own making
// receives one result per site from a local server posing as the index
// sites, a hostile title arrives as text, and a tab closed mid-search takes
// nothing down.
#include "BrowserProfile.h"
#include "SearchSchemeHandler.h"
#include "TorrentSearch.h"

#include "ErrorLogUnit.h"
#include "LocalHttpServer.h"
#include "Registry.h"
#include "SearchEngineTable.h"
#include "TestSupport.h"
#include "VendorService.h"
#include "settings/FileProtect.h"
#include "settings/SettingsObjectsUnit.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace {

// Before the application object exists.
const bool Prepared = [] {
    // SearchScheme::Register and these environment variables are read once WebEngine starts, so a
    // namespace-scope initializer runs them during static initialization. SetUp asserts Prepared,
    // which keeps this initializer referenced.
    SearchScheme::Register();
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // With these Chromium flags no GPU is needed and the engine makes no background requests of
    // its own.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking --no-first-run");
    return true;
}();

// The query-page template. The search fills @#replaceme#@ with the query and {@#sitesreplaceme#@}
// with the selected sites, and SetUp swaps @ROOT@ for the vendor root. one(n, statement) evals the
// statement a result call carries, keeps its results in window.got under the site number, adds
// each name as textContent, and writes the count of sites heard from into #scriptres. The
// synchronous XHR records whether the page could read a local file.
const QString SearchPage =
    R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>q=@#replaceme#@</title></head>
<body><div id="enginesright" style="visibility:hidden">engines</div>
<input id="scriptres" value=""><ul id="list"></ul><img id="logo" src="@ROOT@search/v3/i/logo.png">
<script>
var sites = {@#sitesreplaceme#@};
var query = "@#replaceme#@";
window.got = {};
try { var x = new XMLHttpRequest(); x.open('GET', 'file:///etc/hostname', false); x.send();
      window.fileRead = x.responseText; } catch (e) { window.fileRead = 'blocked'; }
function one(n, statement) {
  var results;
  eval(statement);
  window.got[n] = results;
  for (var i = 0; i < results.length; i++) {
    var li = document.createElement('li');
    li.textContent = results[i].name;
    document.getElementById('list').appendChild(li);
  }
  document.getElementById('scriptres').value = String(Object.keys(window.got).length);
}
</script></body></html>)";

// Quotes, an entity, a closing script tag, a line break and an img with onerror: each could end a
// JS string or add live markup if any layer left it unescaped. The tests expect it back unchanged
// as text, with window.pwned still unset.
const QString TrickyTitle =
    QString::fromUtf8("Rock 'n' Roll \"Live\" &amp; </script><script>window.pwned=1</script>\nsecond line"
                      "<img src=x onerror=\"window.pwned=2\">");

// A one-item RSS feed. The title is HTML-escaped so the XML parser gives back the exact original
// text. The enclosure length of 2048 turns up as the result's size.
QByteArray Feed(const QString &title)
{
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>x</title><item><title>" +
           title.toHtmlEscaped().toUtf8() +
           "</title><link>http://127.0.0.1/t/1</link><enclosure url=\"http://127.0.0.1/t/1.torrent\" "
           "length=\"2048\"/><seeds>3</seeds></item></channel></rss>";
}

// The browser host over real QWebEnginePages, kept by tab id. It owns the pages and deletes any
// still open when it is destroyed.
class PageHost : public ISearchBrowserHost
{
public:
    explicit PageHost(QWebEngineProfile *profile) : m_profile(profile) {}
    ~PageHost() override { qDeleteAll(m_pages); }

    // Set after construction, because TTorrentSearch takes the host in its constructor. Until it
    // is set, load completions are ignored.
    TTorrentSearch *search = nullptr;

    // The page is created in the test profile, so the scheme handler installed there serves its
    // bwsearch addresses. A successful load is reported to the search with the fully encoded URL,
    // the way a browser reports that a document is complete. Because the page is the connection's
    // context, the connection ends when the page is deleted.
    QWebEnginePage *Open(int id)
    {
        auto *page = new QWebEnginePage(m_profile);
        m_pages.insert(id, page);
        QObject::connect(page, &QWebEnginePage::loadFinished, page, [this, id, page](bool ok) {
            if (ok && search) search->BrowserDocumentComplete(id, page->url().toString(QUrl::FullyEncoded));
        });
        return page;
    }
    // take() removes the id before the page is deleted, so HasTab is false from then on and later
    // ShowPage and RunScript calls for this tab do nothing.
    void Close(int id) { delete m_pages.take(id); }
    QWebEnginePage *Page(int id) const { return m_pages.value(id); }

    bool HasTab(int tabId) const override { return m_pages.contains(tabId); }
    // An unknown tab gives an empty QUrl.
    QUrl TabUrl(int tabId) const override { return HasTab(tabId) ? m_pages[tabId]->url() : QUrl(); }
    void ShowPage(int tabId, const QUrl &url) override
    {
        if (HasTab(tabId)) m_pages[tabId]->load(url);
    }
    // Does nothing for a tab that is gone. The QPointer guard drops the callback when the page is
    // deleted before the script answers, so done never runs for a closed tab.
    void RunScript(int tabId, const QString &script, std::function<void(const QVariant &)> done) override
    {
        if (!HasTab(tabId)) return;
        const QPointer<QWebEnginePage> guard(m_pages[tabId]);
        m_pages[tabId]->runJavaScript(script, QWebEngineScript::MainWorld, [guard, done](const QVariant &v) {
            if (guard && done) done(v);
        });
    }

private:
    QWebEngineProfile *m_profile;
    QHash<int, QWebEnginePage *> m_pages;
};

// Runs a script and blocks until it answers by spinning the event loop in WaitFor. If there is no
// answer within 30000 ms, it returns an invalid QVariant.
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

class TorrentSearchPage : public ::testing::Test
{
protected:
    // The vendor root points at the local server, so the addresses the search intercepts live
    // under root. Each index-site entry i, from WebEngineCount up to SearchTableCount-1, gets the
    // Host /siteN with N = i - WebEngineCount + 1 under a two-digit zero-padded key. For example i
    // = 7 writes key "07".
    void SetUp() override
    {
        ASSERT_TRUE(Prepared);
        ASSERT_TRUE(VendorService::SetRoot(server.Url("")));
        root = VendorService::Url("/");
        for (int i = WebEngineCount; i < SearchTableCount; ++i) {
            TRegistry reg(RegistryRoot::CurrentUser);
            ASSERT_TRUE(
                reg.OpenKey(QString("Software\\Brambleworth\\Engines\\%1").arg(i, 2, 10, QChar('0')), true));
            ASSERT_TRUE(reg.WriteString("Host", server.Url("/site%1").arg(i - WebEngineCount + 1)));
        }
        // Sites 2 and 5 are selected. These are the only sites the tests route.
        settings.SearchPage = QString(SearchPage).replace("@ROOT@", root);
        settings.Engines = "engine_2=2&engine_5=5";
        // A 4x3 image in the data folder. A naturalWidth of 4 in the page shows the logo came from
        // there through the scheme, not from the server.
        QImage logo(4, 3, QImage::Format_RGB32);
        logo.fill(Qt::red);
        ASSERT_TRUE(logo.save(data.path() + "/logo.png"));

        // The order matters: the profile, then the host over it, then the search over the host,
        // then the host's back-link to the search, and last the scheme handler reading the
        // search's store.
        profile = std::make_unique<TBrowserProfile>();
        host = std::make_unique<PageHost>(profile->Profile());
        TTorrentSearch::TOptions o;
        o.DataFolder = data.path() + "/";
        o.Workers = 2;
        search = std::make_unique<TTorrentSearch>(host.get(), settings, o);
        host->search = search.get();
        profile->Profile()->installUrlSchemeHandler(SearchScheme::Name,
                                                    new TSearchSchemeHandler(&search->Store(), search.get()));
    }

    // The host goes first. Its pages belong to the profile and must be deleted before it, and once
    // they are gone no loadFinished can reach the search being destroyed.
    void TearDown() override
    {
        host.reset();
        search.reset();
        profile.reset();
    }

    // Site n is table entry WebEngineCount + n - 1. Its SearchUrl gets the query for %s and loses
    // everything from '?' on, so the route key is /siteN followed by the path part only. The reply
    // is a one-item feed, held back by delayMs when that is given.
    void Route(int site, const QString &query, const QString &title, int delayMs = 0)
    {
        QString path = DefaultSearchTable()[size_t(WebEngineCount + site - 1)].SearchUrl;
        path.replace("%s", query);
        if (path.contains('?')) path.truncate(path.indexOf('?'));
        bwtest::HttpRoute r = bwtest::HttpRoute::Text(Feed(title));
        r.delayMs = delayMs;
        server.SetRoute(QString("/site%1%2").arg(site).arg(path).toUtf8(), r);
    }

    bwtest::LocalHttpServer server;
    QString root;
    // The search's data folder, holding the logo and any cached transforms.
    QTemporaryDir data;
    TSearchSettingsObj settings;
    std::unique_ptr<TBrowserProfile> profile;
    std::unique_ptr<PageHost> host;
    std::unique_ptr<TTorrentSearch> search;
};

TEST_F(TorrentSearchPage, EachSiteResultReachesTheQueryPageIntactAndInert)
{
    Route(2, "rock", "Plain title");
    Route(5, "rock", TrickyTitle);
    QWebEnginePage *page = host->Open(1);
    QSignalSpy delivered(search.get(), &TTorrentSearch::resultDelivered);
    // The search answers the search.php address itself. When the real page finishes loading,
    // PageHost's loadFinished handler calls BrowserDocumentComplete, and that starts one job for
    // each selected site.
    ASSERT_TRUE(search->BrowserBeforeNavigate2(1, root + "search/v3/search.php?search=Rock&search_button=Go",
                                               TSearchPage::Search));
    // One resultDelivered per selected site. Argument 2 is what the wrapped one() call evaluated
    // to, 'ok' when it threw nothing.
    ASSERT_TRUE(bwtest::WaitFor([&] { return delivered.size() == 2; }, 60000));
    for (const auto &d : delivered)
        EXPECT_EQ(d[2].toString(), "ok");

    const QJsonObject got =
        QJsonDocument::fromJson(Evaluate(page, "JSON.stringify(window.got)").toString().toUtf8()).object();
    // window.got keys are the site numbers one() was called with.
    ASSERT_EQ(got.keys(), (QStringList{"2", "5"}));
    EXPECT_EQ(got["2"].toArray()[0].toObject()["name"].toString(), "Plain title");
    // The tricky title survives the feed, the transform, the JSON text, the script string and the
    // eval unchanged.
    EXPECT_EQ(got["5"].toArray()[0].toObject()["name"].toString(), TrickyTitle);
    EXPECT_EQ(got["5"].toArray()[0].toObject()["size"].toInt(), 2048);
    // Neither the script tag nor the onerror in the title ran, because names reach the DOM only as
    // textContent.
    EXPECT_EQ(Evaluate(page, "typeof window.pwned").toString(), "undefined");
    EXPECT_EQ(Evaluate(page, "document.getElementById('list').children.length").toInt(), 2);
    EXPECT_EQ(Evaluate(page, "document.getElementById('scriptres').value").toString(), "2");
    // The query reaches the page lowercased: "Rock" from the address becomes "rock".
    EXPECT_EQ(Evaluate(page, "document.title").toString(), "q=rock");
    EXPECT_EQ(Evaluate(page, "Object.keys(sites).join(',')").toString(), "2,5");
    // Images come from the data folder through the scheme; local files stay shut.
    EXPECT_EQ(Evaluate(page, "document.getElementById('logo').naturalWidth").toInt(), 4);
    // The XHR either threw or read nothing, so the file's contents never reached the page.
    EXPECT_TRUE(Evaluate(page, "window.fileRead").toString().isEmpty() ||
                Evaluate(page, "window.fileRead").toString() == "blocked");
    QFile log(ErrorLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The search logs each selected site's number and name. This looks for site 5's entry.
    EXPECT_TRUE(log.readAll().contains("= bushtorrent"));

    // Under a real display (xvfb-run) the page can be kept as a picture.
    const QString shots = qEnvironmentVariable("BW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QWebEngineView view;
        view.setPage(page);
        view.resize(900, 600);
        view.show();
        // The predicate never holds, so this simply waits the full 1500 ms.
        bwtest::WaitFor([] { return false; }, 1500); // let the compositor paint
        EXPECT_TRUE(view.grab().save(shots + "/torrent-search-results.png"));
    }
}

TEST_F(TorrentSearchPage, WhateverATransformWritesThePageHoldsOnlyText)
{
    Route(2, "rock", "Plain title");
    Route(5, "rock", "Five title");
    // Sites() is indexed from 0, so sites[1] is site 2 and sites[4] is site 5. A site's cached
    // transform is its name plus ".xslt.bin" in the data folder.
    const QList<TSearchSite> sites = TTorrentSearch::Sites();
    const QByteArray head =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
    const QByteArray tail = "</xsl:template></xsl:stylesheet>";
    // Site 2's cached transform emits a script element: refused, the shipped one is used.
    TFileProtect::SaveFromStream(data.path() + "/" + sites[1].Name + ".xslt.bin",
                                 head +
                                     "<xsl:output method=\"html\"/><xsl:template match=\"/\">"
                                     "<script>window.pwned=1</script>" +
                                     tail);
    // Site 5's writes results whose text is markup.
    const QString markup = "<script>window.pwned=2</script><img src=x onerror=\"window.pwned=3\">";
    // toHtmlEscaped turns each " into &quot;, which the stylesheet parser reads back as ", and the
    // backslash added in front makes it \" in the JSON the transform writes. So the result's name
    // decodes to markup exactly.
    TFileProtect::SaveFromStream(
        data.path() + "/" + sites[4].Name + ".xslt.bin",
        head + "<xsl:output method=\"text\"/><xsl:template match=\"/\">[{\"name\":\"" +
            markup.toHtmlEscaped().replace("&quot;", "\\&quot;").toUtf8() + "\"}]" + tail);
    QWebEnginePage *page = host->Open(1);
    QSignalSpy delivered(search.get(), &TTorrentSearch::resultDelivered);
    ASSERT_TRUE(
        search->BrowserBeforeNavigate2(1, root + "search/v3/search.php?search=rock", TSearchPage::Search));
    ASSERT_TRUE(bwtest::WaitFor([&] { return delivered.size() == 2; }, 60000));
    for (const auto &d : delivered)
        EXPECT_EQ(d[2].toString(), "ok");

    // The texts are sorted so that arrival order does not matter. markup sorts before "Plain
    // title" because '<' (0x3C) comes before 'P' (0x50).
    const QStringList shown =
        Evaluate(page,
                 "Array.from(document.querySelectorAll('#list li')).map(function(l){return l.textContent})"
                 ".sort().join('\\n')")
            .toString()
            .split('\n');
    EXPECT_EQ(shown, (QStringList{markup, "Plain title"}));
    // Only the two li elements: the markup in site 5's name created no elements.
    EXPECT_EQ(Evaluate(page, "document.querySelectorAll('#list *').length").toInt(), 2); // the two items
    EXPECT_EQ(Evaluate(page, "document.scripts.length").toInt(), 1);                     // the page's own
    EXPECT_EQ(Evaluate(page, "typeof window.pwned").toString(), "undefined");
    QFile log(ErrorLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Site 2's refusal is logged exactly once.
    EXPECT_EQ(QString::fromUtf8(log.readAll())
                  .count(sites[1].Name + ".xslt.bin refused, the shipped transform is used: not JSON"),
              1);
}

TEST_F(TorrentSearchPage, ClosingTheSearchTabMidSearchIsClean)
{
    // The 1500 ms delay keeps both jobs running long enough for the tab to close under them.
    Route(2, "slow", "Two", 1500);
    Route(5, "slow", "Five", 1500);
    host->Open(1);
    QSignalSpy queued(search.get(), &TTorrentSearch::batchQueued);
    QSignalSpy dropped(search.get(), &TTorrentSearch::resultDropped);
    QSignalSpy delivered(search.get(), &TTorrentSearch::resultDelivered);
    ASSERT_TRUE(
        search->BrowserBeforeNavigate2(1, root + "search/v3/search.php?search=slow", TSearchPage::Search));
    // batchQueued means the jobs are queued, so closing now happens mid-search.
    ASSERT_TRUE(bwtest::WaitFor([&] { return queued.size() == 1; }, 60000));
    // Deleting the page makes HasTab false, so both results are dropped rather than run.
    host->Close(1);
    ASSERT_TRUE(bwtest::WaitFor([&] { return dropped.size() == 2; }, 30000));
    EXPECT_EQ(delivered.size(), 0);
}

} // namespace
