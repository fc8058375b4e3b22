// The torrent search without WebEngine: its texts as tables, the site jobs
// against a local server posing as the index sites, and the search's state
// and result routing over a recording browser host.
#include "TorrentSearch.h"
#include "SafeXml.h"
#include "SearchCacheRefresher.h"
#include "SearchEngineJob.h"
#include "SearchScheme.h"
#include "SearchTransforms.h"
#include "TorrentSearchRules.h"

#include "ErrorLogUnit.h"
#include "LocalHttpServer.h"
#include "Registry.h"
#include "SearchEngineTable.h"
#include "TestSupport.h"
#include "VendorService.h"
#include "settings/FileProtect.h"
#include "settings/SettingsObjectsUnit.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace TorrentSearch;

namespace {
// The results a statement hands to the page: the JSON text inside
// "results = JSON.parse(...);", read back.
QJsonArray ResultsInStatement(const QString &statement)
{
    // Reads back the statement shape `results = JSON.parse("...");`. The string literal between
    // the parentheses is wrapped in [ ] so QJsonDocument can parse it as a JSON string. That
    // string is then parsed as the results array. Any other shape gives an empty array.
    const QString head = "results = JSON.parse(";
    if (!statement.startsWith(head) || !statement.endsWith(");")) return {};
    const QString literal = statement.mid(head.size()).chopped(2);
    const QString json = QJsonDocument::fromJson(("[" + literal + "]").toUtf8()).array()[0].toString();
    return QJsonDocument::fromJson(json.toUtf8()).array();
}
} // namespace

namespace {

// Returns empty when the log cannot be opened.
QByteArray ReadLog()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Turns the 0-based selection into 1-based site numbers. For example, flag k = 1 gives site 2.
QList<int> SelectedNumbers(const TSiteSelection &s)
{
    QList<int> out;
    for (int k = 0; k < IndexSiteCount; ++k)
        if (s[size_t(k)]) out << k + 1;
    return out;
}

TEST(TorrentSearchRules, EnginesSelectionAndItsSavedForm)
{
    // An empty engines text selects every site.
    EXPECT_EQ(SelectedNumbers(SitesFromEngines("")).size(), IndexSiteCount);
    EXPECT_EQ(SelectedNumbers(SitesFromEngines("engine_3=3&engine_20=20")), (QList<int>{3, 20}));
    EXPECT_EQ(SelectedNumbers(SitesFromEngines("engine_1=x")), QList<int>{});
    // The cases show that the value, not the parameter name, picks the site: "foo=5" selects 5,
    // and "engine_1=x" selects nothing.
    EXPECT_EQ(SelectedNumbers(SitesFromEngines("foo=5")), QList<int>{5});
    EXPECT_TRUE(AllEnginesText().startsWith("engine_1=1&engine_2=2&"));
    EXPECT_TRUE(AllEnginesText().endsWith("&engine_23=23"));

    const QString base = "http://127.0.0.1:1/search/v3/setengines.php";
    // The submit parameter is dropped wherever it stands and the engine parameters keep their
    // order. A save with no engine parameters selects all sites.
    const QList<QPair<QString, QString>> saves = {
        {base + "?submit=Save+Settings&engine_2=2", "engine_2=2"},
        {base + "?engine_2=2&submit=Save+Settings&engine_4=4", "engine_2=2&engine_4=4"},
        {base + "?engine_2=2&submit=Save+Settings", "engine_2=2"},
        {base + "?submit=Save+Settings", AllEnginesText()},
    };
    for (const auto &s : saves)
        EXPECT_EQ(EnginesFromSaveUrl(s.first, base), s.second) << s.first.toStdString();
}

TEST(TorrentSearchRules, QueryFromTheAddress)
{
    // The query is lowercased, %20 becomes +, and %2B in either case becomes +. A literal + stays.
    const QList<QPair<QString, QString>> cases = {
        {"http://h/search/v3/search.php", ""},
        {"http://h/search/v3/search.php?search=Ubuntu%20ISO&search_button=Go", "ubuntu+iso"},
        {"http://h/search/v3/search.php?search=C%2B%2b&search_button=Go", "c++"},
        {"http://h/search/v3/search.php?search=a+b", "a+b"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QueryFromUrl(c.first), c.second) << c.first.toStdString();
    // In a site's address the query cannot reach the path or another parameter.
    EXPECT_EQ(QueryForSiteUrl("ubuntu+iso%27"), "ubuntu+iso%27");
    // /, ?, =, & and # are percent-escaped so the query stays one parameter value, while + and an
    // existing %27 pass through.
    EXPECT_EQ(QueryForSiteUrl("a/../b?x=1&y#z'"), "a%2F..%2Fb%3Fx%3D1%26y%23z%27");
}

TEST(TorrentSearchRules, SiteListAndPagePlaceholders)
{
    QList<TSearchSite> sites;
    for (int k = 0; k < IndexSiteCount; ++k)
        sites << TSearchSite{QString("site%1").arg(k), QString(), QString("http://s%1/").arg(k)};
    TSiteSelection none{};
    EXPECT_EQ(SiteList(sites, none), QString());
    TSiteSelection two{};
    two[1] = two[4] = true;
    // Each entry is n:{name, url} with n 1-based, and entries are joined by ",\r\n". With flags 1
    // and 4 set this gives entries 2 and 5.
    EXPECT_EQ(SiteList(sites, two),
              "2:{name:\"site1\", url:\"http://s1/\"},\r\n5:{name:\"site4\", url:\"http://s4/\"}");

    const QString hidden = "<div id=\"enginesright\" style=\"visibility:hidden\">";
    // Only the first hidden div is made visible.
    EXPECT_EQ(RevealSearchEngines(hidden + "a" + hidden), "<div id=\"enginesright\">a" + hidden);

    const QString page = "<title>@#replaceme#@</title>"
                         "<input value=\"@#replaceme#@\" onclick=\"go('@#replaceme#@')\">"
                         "<script>var q = '@#replaceme#@'; var s = {@#sitesreplaceme#@};</script>"
                         "<p>@#sitesreplaceme#@</p>";
    const QString q = "x'\"<b>&";
    EXPECT_EQ(FillSearchPage(page, q, "LIST"),
              "<title>x&#39;&quot;&lt;b&gt;&amp;</title>"
              "<input value=\"x&#39;&quot;&lt;b&gt;&amp;\" "
              "onclick=\"go('x\\u0027\\&quot;\\u003cb\\u003e\\u0026')\">"
              "<script>var q = 'x\\u0027\\\"\\u003cb\\u003e\\u0026'; var s = {LIST};</script>"
              "<p>@#sitesreplaceme#@</p>");
    // A query with nothing to escape appears unchanged in all four places.
    EXPECT_EQ(FillSearchPage(page, "ubuntu+iso", "").count("ubuntu+iso"), 4);

    EXPECT_EQ(LocalizeSearchImages("<img src=\"http://v/search/v3/i/a.png\">", "http://v/search/v3/i/",
                                   "bwsearch:/search/v3/i/"),
              "<img src=\"bwsearch:/search/v3/i/a.png\">");
    // The form's attributes are unquoted. Selected sites' checkboxes carry "checked", and images
    // come from the scheme prefix.
    const QString form =
        EngineSettingsForm("http://v/search/v3/setengines.php", "bwsearch:/search/v3/i/", sites, two);
    EXPECT_TRUE(form.startsWith("<form name=engines method=GET action=http://v/search/v3/setengines.php "
                                "class=form_search><div id=pop_title><img "
                                "src=bwsearch:/search/v3/i/favicon.ico alt= />   Torrent Search "
                                "Engines</div><hr/>"));
    EXPECT_TRUE(form.contains("<input type=checkbox name=engine_2 value=2 checked /></span><img "
                              "src=bwsearch:/search/v3/i/site1.png alt= /> site1</div>"));
    EXPECT_TRUE(form.contains("name=engine_3 value=3 /></span>"));
    EXPECT_TRUE(form.endsWith("<input type=submit value=Close name=submit></form>"));
    EXPECT_TRUE(AdvancedScript(form).startsWith("advanced(\"\\u003cform name=engines"));
    EXPECT_FALSE(AdvancedScript(form).contains('\''));
}

TEST(TorrentSearchRules, ScriptStringsHoldAnyTextInertly)
{
    EXPECT_EQ(JsString("Rock 'n' Roll \"Live\" &amp; </script>\nx\\y\u2028"),
              "\"Rock \\u0027n\\u0027 Roll \\\"Live\\\" \\u0026amp; \\u003c/script\\u003e\\nx\\\\y\\u2028\"");
    // The statement goes in as a string argument to one(n, ...) inside try. The whole script
    // evaluates to 'ok', or to 'error:' plus the exception, and that value is what a delivery
    // reports.
    EXPECT_EQ(ResultCallScript(3, "results = Array({name:\"a'b\"});"),
              "try{one(3,\"results = Array({name:\\\"a\\u0027b\\\"});\");'ok'}catch(e){'error:'+e}");
}

TEST(TorrentSearchRules, SiteFixesAndTheResultStatement)
{
    struct Case
    {
        int site;
        QString in, out;
    };
    // Fixes applied by site index before parsing. Index 1 turns &nbsp; into a space and escapes
    // bare ampersands. Index 2 turns single-quoted attributes into double-quoted ones but leaves
    // the apostrophe in the text. Index 0 turns both nbsp forms into spaces. Index 7 drops the two
    // entities and the trailing marker.
    const QList<Case> cases = {
        // Bare ampersands escaped once; entities already escaped stay.
        {1, "<t>A&nbsp;&amp;&lt;B & C&#39;</t>", "<t>A &amp;&lt;B &amp; C&#39;</t>"},
        {18, "a&b", "a&amp;b"},
        {2, "<rss version='2.0'><x version='1.0' encoding='iso-8859-1'/>it's",
         "<rss version=\"2.0\"><x version=\"1.0\" encoding=\"iso-8859-1\"/>it's"},
        {0, "Don't&nbsp;x&amp;nbsp;y", "Don't x y"},
        {7, "a&acirc;b&trade;c--FeedGen", "abc"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ApplySiteFixes(c.site, c.in), c.out) << c.site << " " << c.in.toStdString();

    // Only a declaration at the very start is dropped. With a leading space the text is left as
    // is.
    EXPECT_EQ(DropDeclaration("<?xml version=\"1.0\"?><rss/>"), "<rss/>");
    EXPECT_EQ(DropDeclaration(" <rss/>"), " <rss/>");
    EXPECT_TRUE(LooksLikeXml("<rss version=\"2.0\">"));
    EXPECT_FALSE(LooksLikeXml("<html><body>"));
    // A charset in the content type wins. Without one, the encoding in the XML declaration is
    // used. Either way the Latin-1 byte comes out as its two-byte UTF-8 form.
    EXPECT_EQ(DecodeReply("caf\xe9", "text/xml; charset=ISO-8859-1"), QString::fromUtf8("caf\xc3\xa9"));
    EXPECT_EQ(DecodeReply("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\xe9", ""),
              QString::fromUtf8("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\xc3\xa9"));
}

TEST(TorrentSearchRules, ATransformsOutputIsTakenOnlyAsResultsData)
{
    struct Case
    {
        QString output;
        int results; // -1: refused
        QString why;
    };
    // ResultsOf accepts only a JSON array of objects whose name and seeds values are text or
    // numbers. Anything else is refused, and why begins with the reason the case gives.
    const QList<Case> cases = {
        {"[]", 0, ""},
        {" [{\"name\":\"a<b>\",\"size\":12,\"seeds\":0}]\n", 1, ""},
        {"[{\"name\":\"a\"},{\"url\":\"http://x/\"}]", 2, ""},
        // The old script form, code after the array, markup, anything but flat data.
        {"{name:\"a\",seeds:1}", -1, "not JSON"},
        {"[{\"name\":\"a\"}]); window.pwned=1; ([", -1, "not JSON"},
        {"<script>window.pwned=1</script>", -1, "not JSON"},
        {"{\"name\":\"a\"}", -1, "not a JSON array"},
        {"[\"a\"]", -1, "result 1 is not an object"},
        {"[{\"name\":\"a\"},{\"name\":{\"x\":1}}]", -1, "result 2: \"name\" is neither text nor a number"},
        {"[{\"seeds\":[1]}]", -1, "result 1: \"seeds\" is neither text nor a number"},
        {"[{\"seeds\":true}]", -1, "result 1: \"seeds\" is neither text nor a number"},
        {"", -1, "not JSON"},
    };
    for (const Case &c : cases) {
        QString why;
        const std::optional<QJsonArray> results = ResultsOf(c.output, &why);
        EXPECT_EQ(results ? int(results->size()) : -1, c.results) << c.output.toStdString();
        EXPECT_TRUE(c.why.isEmpty() ? why.isEmpty() : why.startsWith(c.why))
            << c.output.toStdString() << ": " << why.toStdString();
    }

    // The statement hands the page JSON text to parse; nothing in it can end
    // the string it travels in.
    const QJsonArray tricky = *ResultsOf("[{\"name\":\"</script><script>x=1</script>'\\n\",\"size\":2}]");
    // The statement must start and end as a JSON.parse of a double-quoted literal, and must
    // contain no '<', single quote or line break, so nothing inside can end the string or the
    // surrounding script.
    const QString statement = ResultScriptOf(0, tricky, "");
    EXPECT_TRUE(statement.startsWith("results = JSON.parse(\"")) << statement.toStdString();
    EXPECT_TRUE(statement.endsWith("\");"));
    EXPECT_FALSE(statement.contains('<') || statement.contains('\'') || statement.contains('\n'));
    EXPECT_EQ(ResultsInStatement(statement), tricky);
    // torrentdownloads loses its home address from every text.
    const QJsonArray td = *ResultsOf("[{\"url\":\"http://td/x\",\"name\":\"http://td/\",\"size\":1}]");
    EXPECT_EQ(ResultsInStatement(ResultScriptOf(22, td, "http://td/")),
              *ResultsOf("[{\"url\":\"x\",\"name\":\"\",\"size\":1}]"));
    EXPECT_EQ(ResultsInStatement(ResultScriptOf(21, td, "http://td/")), td);
}

// ---------------------------------------------------------------------------
// The site jobs against a local server.

// The results a call of one() hands to the page, read back through its string layer.
QJsonArray ResultsInCall(const QString &call)
{
    // A call looks like try{one(n,"...");'ok'}.... The text from the first comma to ");'ok'}" is
    // the statement's string literal. It is read as JSON through an array wrapper, and the
    // statement inside is then parsed by ResultsInStatement.
    const qsizetype from = call.indexOf(',') + 1;
    const QString literal = call.mid(from, call.lastIndexOf(");'ok'}") - from);
    return ResultsInStatement(QJsonDocument::fromJson(("[" + literal + "]").toUtf8()).array()[0].toString());
}

// The title as written into a raw feed, already XML-escaped. &amp;amp; parses to &amp; and &#10;
// to a line break, which gives TrickyTitleText.
const QByteArray TrickyTitle = "Rock 'n' Roll \"Live\" &amp;amp; &lt;/script&gt;&lt;script&gt;window.pwned=1"
                               "&lt;/script&gt;&#10;second line";
const QString TrickyTitleText =
    QString::fromUtf8("Rock 'n' Roll \"Live\" &amp; </script><script>window.pwned=1</script>\nsecond line");

// One item with a 1048576-byte enclosure, 12 seeds and an empty peers element, which the expected
// results show as 0 peers.
QByteArray Feed(const QByteArray &title = "Ubuntu ISO", const QByteArray &prolog = "<?xml version=\"1.0\"?>")
{
    return prolog + "<rss version=\"2.0\"><channel><title>x</title><item><title>" + title +
           "</title><link>http://127.0.0.1/t/1</link><enclosure url=\"http://127.0.0.1/t/1.torrent\" "
           "length=\"1048576\" type=\"application/x-bittorrent\"/><pubDate>Sun, 13 Dec 2026</pubDate>"
           "<seeds>12</seeds><peers></peers></item></channel></rss>";
}

struct JobRun
{
    QString error;
    QString result;
};

// Runs one site job synchronously on the calling thread through DoWork. The site's search address
// is path plus "?q=%s", with the query "ubuntu+iso". An exception becomes the error text with no
// result.
JobRun RunJob(const bwtest::LocalHttpServer &server, const QString &path, int site = 0,
              const QString &dataFolder = QString(), int timeLimitMs = 10000,
              std::shared_ptr<std::atomic<bool>> shuttingDown = nullptr)
{
    TSearchJobOptions options;
    options.DataFolder = dataFolder.isEmpty() ? bwtest::TestRoot() + "/nodata/" : dataFolder;
    options.TimeLimitMs = timeLimitMs;
    options.ShuttingDown = shuttingDown;
    // The fields in order are name, search address and home address.
    const TSearchSite s{QString("site%1").arg(site), server.Url(path + "?q=%s"), server.Url("/")};
    TSearchEngineObject job(1, QUrl("bwsearch:/search/v3/p.html"), site, "id", "ubuntu+iso", s, options,
                            nullptr);
    try {
        job.DoWork();
    } catch (const std::exception &e) {
        return {QString::fromUtf8(e.what()), QString()};
    }
    return {QString(), job.ResultScript};
}

TEST(TorrentSearchJob, TurnsASiteFeedIntoItsResultStatement)
{
    bwtest::LocalHttpServer server;
    server.SetRoute("/ok", bwtest::HttpRoute::Text(Feed()));
    const JobRun run = RunJob(server, "/ok");
    ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString();
    EXPECT_EQ(ResultsInStatement(run.result),
              QJsonDocument::fromJson(R"([{"name":"Ubuntu ISO","url":"http://127.0.0.1/t/1",
                  "torrent":"http://127.0.0.1/t/1.torrent","size":1048576,"date":"Sun, 13 Dec 2026",
                  "seeds":12,"peers":0}])")
                  .array());
    ASSERT_EQ(server.Requests().size(), 1);
    // %s was replaced by the query, and the request went out exactly once.
    EXPECT_EQ(server.Requests()[0].target, QByteArray("/ok?q=ubuntu+iso"));

    // Compressed replies are decoded.
    bwtest::HttpRoute gz = bwtest::HttpRoute::Text(bwtest::Gzip(Feed("Zipped")));
    // The route gzips the feed and says so in Content-Encoding, so the job has to inflate the
    // reply before parsing it.
    gz.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip")));
    server.SetRoute("/gz", gz);
    EXPECT_EQ(ResultsInStatement(RunJob(server, "/gz").result)[0].toObject()["name"].toString(), "Zipped");

    // The tricky title stays whole and every character that could end the
    // string or the script is escaped.
    server.SetRoute("/tricky", bwtest::HttpRoute::Text(Feed(TrickyTitle)));
    const JobRun tricky = RunJob(server, "/tricky");
    ASSERT_TRUE(tricky.error.isEmpty()) << tricky.error.toStdString();
    EXPECT_EQ(ResultsInStatement(tricky.result)[0].toObject()["name"].toString(), TrickyTitleText);
    // The statement carries no raw '<' or line break even though the title holds both.
    EXPECT_FALSE(tricky.result.contains('<') || tricky.result.contains('\n'));
}

TEST(TorrentSearchJob, EachFailureHasItsText)
{
    bwtest::LocalHttpServer server;
    server.SetRoute("/html", bwtest::HttpRoute::Text("<html><body>no</body></html>"));
    server.SetRoute("/bad", bwtest::HttpRoute::Text("<rss version=\"2.0\"><channel><item></channel></rss>"));
    bwtest::HttpRoute slow = bwtest::HttpRoute::Text(Feed());
    slow.delayMs = 4000;
    server.SetRoute("/slow", slow);
    server.SetRoute("/ok", bwtest::HttpRoute::Text(Feed()));

    // A non-XML reply fails with an error that names a file built from the site number and name,
    // here 3_site3.xml.
    EXPECT_TRUE(RunJob(server, "/html", 3).error.startsWith("Not an xml file "));
    EXPECT_TRUE(RunJob(server, "/html", 3).error.endsWith("/Brambleworth/3_site3.xml"));
    EXPECT_TRUE(RunJob(server, "/bad").error.startsWith("XML parse error: errorCode="));
    // A 500 ms limit against a 4000 ms delay makes the job abort.
    EXPECT_TRUE(RunJob(server, "/slow", 4, QString(), 500).error.startsWith("[DoOnStatus] site4 aborted  ("));
    // The shutting-down flag is already true, so the job aborts even though the reply is
    // immediate.
    auto flag = std::make_shared<std::atomic<bool>>(true);
    EXPECT_TRUE(
        RunJob(server, "/ok", 5, QString(), 10000, flag).error.startsWith("[DoOnStatus] site5 aborted  ("));

    // A cached transform that is no stylesheet.
    QTemporaryDir data;
    // A cached file that is not a stylesheet fails the load instead of falling back.
    TFileProtect::SaveFromStream(data.path() + "/site6.xslt.bin", "<not-xslt/>");
    EXPECT_EQ(RunJob(server, "/ok", 6, data.path() + "/").error, "Failed to load site6.xslt.bin");
}

TEST(TorrentSearchJob, FeedsAndTransformsReachNoFileOrNetwork)
{
    bwtest::LocalHttpServer server;
    const QString secret = bwtest::TestRoot() + "/secret.txt";
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SECRET-CONTENT");
    f.close();
    // An external entity in the feed stays unexpanded.
    server.SetRoute(
        "/xxe", bwtest::HttpRoute::Text(
                    "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY e SYSTEM \"file://" + secret.toUtf8() +
                    "\">]><rss version=\"2.0\"><channel><item><title>&e;</title></item></channel></rss>"));
    // The entity points at a file holding SECRET-CONTENT. The text must not appear in either the
    // result or the error.
    const JobRun xxe = RunJob(server, "/xxe");
    EXPECT_FALSE(xxe.result.contains("SECRET")) << xxe.result.toStdString();
    EXPECT_FALSE(xxe.error.contains("SECRET")) << xxe.error.toStdString();

    // A cached transform that reads a file or the network, or writes a file.
    server.SetRoute("/ok", bwtest::HttpRoute::Text(Feed()));
    server.SetRoute("/leak", bwtest::HttpRoute::Text("<r>LEAKED</r>"));
    QTemporaryDir data;
    const QByteArray head =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
        "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\">";
    const QByteArray tail = "</xsl:template></xsl:stylesheet>";
    // Reading a local file, fetching from the server, and writing a file: each must make the
    // transform fail.
    const QList<QByteArray> bodies = {
        "<xsl:value-of select=\"document('file://" + secret.toUtf8() + "')\"/>",
        "<xsl:value-of select=\"document('" + server.Url("/leak").toUtf8() + "')\"/>",
        "<exsl:document href=\"" + bwtest::TestRoot().toUtf8() + "/written.txt\">x</exsl:document>",
    };
    for (const QByteArray &body : bodies) {
        TFileProtect::SaveFromStream(data.path() + "/site7.xslt.bin", head + body + tail);
        const JobRun run = RunJob(server, "/ok", 7, data.path() + "/");
        EXPECT_EQ(run.error, "Failed to transformNode site7") << body.toStdString();
        EXPECT_FALSE(run.result.contains("SECRET") || run.result.contains("LEAKED"));
    }
    // No request reached /leak, so document() never fetched anything, and the written file does
    // not exist.
    EXPECT_EQ(server.RequestCount("/leak"), 0);
    EXPECT_FALSE(QFile::exists(bwtest::TestRoot() + "/written.txt"));
}

TEST(TorrentSearchJob, EveryShippedTransformIsAStylesheet)
{
    // Each shipped transform must be a valid stylesheet, and must write results data both for a
    // feed with an item and for an empty channel.
    SearchTransforms::Init();
    int own = 0;
    for (const QString &name : SearchCache::IndexSiteNames()) {
        QString error;
        EXPECT_TRUE(SafeXml::IsStylesheet(SearchTransforms::Default(name), &error))
            << name.toStdString() << error.toStdString();
        // Counts the sites with a transform of their own. The final check needs at least one.
        own += SearchTransforms::HasOwnDefault(name);
        // And each writes results data, for a feed with items and for one without.
        for (const QByteArray &feed :
             {Feed(), QByteArray("<rss version=\"2.0\"><channel><title>x</title></channel></rss>")}) {
            const std::optional<QByteArray> out =
                SafeXml::Transform(SearchTransforms::Default(name), feed, &error);
            ASSERT_TRUE(out) << name.toStdString() << error.toStdString();
            EXPECT_TRUE(ResultsOf(QString::fromUtf8(*out), &error))
                << name.toStdString() << error.toStdString();
        }
    }
    EXPECT_GT(own, 0);
}

TEST(TorrentSearchJob, ACachedTransformThatWritesAnythingButResultsGivesWayToTheShippedOne)
{
    bwtest::LocalHttpServer server;
    server.SetRoute("/ok", bwtest::HttpRoute::Text(Feed()));
    // Without a data folder, site 8 runs the shipped transform. Its result is the reference for
    // the refused cases.
    const JobRun shipped = RunJob(server, "/ok", 8);
    ASSERT_TRUE(shipped.error.isEmpty()) << shipped.error.toStdString();

    QTemporaryDir data;
    const QByteArray head =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">";
    const QByteArray tail = "</xsl:template></xsl:stylesheet>";
    struct Case
    {
        const char *what;
        QByteArray body;
        QString name; // of the first result; empty: the shipped transform's
    };
    const Case cases[] = {
        {"a script element",
         "<xsl:output method=\"html\"/><xsl:template match=\"/\"><script>window.pwned=1</script>", ""},
        {"code after the data",
         "<xsl:output method=\"text\"/><xsl:template match=\"/\">[{\"name\":\"a\"}]); window.pwned=1; ([",
         ""},
        {"the old script form", "<xsl:output method=\"text\"/><xsl:template match=\"/\">{name:\"a\",seeds:1}",
         ""},
        {"results data",
         "<xsl:output method=\"text\"/><xsl:template match=\"/\">[{\"name\":\"&lt;b&gt;cached&lt;/b&gt;\"}]",
         "<b>cached</b>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TFileProtect::SaveFromStream(data.path() + "/site8.xslt.bin", head + c.body + tail);
        // The log size is taken first so that only this run's lines are counted.
        const qint64 logBefore = ReadLog().size();
        const JobRun run = RunJob(server, "/ok", 8, data.path() + "/");
        ASSERT_TRUE(run.error.isEmpty()) << run.error.toStdString();
        const QString log = QString::fromUtf8(ReadLog().mid(logBefore));
        if (c.name.isEmpty()) {
            // A refused cached transform gives exactly the shipped transform's result and one
            // refusal line.
            EXPECT_EQ(run.result, shipped.result);
            EXPECT_EQ(log.count("site8.xslt.bin refused, the shipped transform is used: not JSON"), 1)
                << log.toStdString();
        } else {
            // Valid results data is used as written. The &lt;b&gt; entities come out as the name
            // <b>cached</b>.
            EXPECT_EQ(ResultsInStatement(run.result)[0].toObject()["name"].toString(), c.name);
            EXPECT_FALSE(log.contains("refused"));
        }
    }
}

// ---------------------------------------------------------------------------
// The search's state and routing over a recording host.

class RecordingHost : public ISearchBrowserHost
{
public:
    // Tab id to current URL. Only tabs present here count as open.
    QHash<int, QUrl> tabs;
    QList<QPair<int, QUrl>> shown;
    QList<QPair<int, QString>> scripts;

    bool HasTab(int tabId) const override { return tabs.contains(tabId); }
    QUrl TabUrl(int tabId) const override { return tabs.value(tabId); }
    // Every ShowPage is recorded, but only an open tab's URL changes.
    void ShowPage(int tabId, const QUrl &url) override
    {
        shown.append({tabId, url});
        if (tabs.contains(tabId)) tabs[tabId] = url;
    }
    // Answers synchronously: result calls get "ok" and any other script gets "2". A closed tab
    // records nothing and gets no answer.
    void RunScript(int tabId, const QString &script, std::function<void(const QVariant &)> done) override
    {
        if (!tabs.contains(tabId)) return;
        scripts.append({tabId, script});
        if (done) done(script.startsWith("try{one(") ? QVariant("ok") : QVariant("2"));
    }
    // Only the scripts that are calls of one().
    QStringList ResultCalls() const
    {
        QStringList out;
        for (const auto &s : scripts)
            if (s.second.startsWith("try{one(")) out << s.second;
        return out;
    }
};

class TorrentSearchArea : public ::testing::Test
{
protected:
    // As in the WebEngine test: the vendor root and every index site's Host point at the local
    // server, site N under /siteN.
    void SetUp() override
    {
        ASSERT_TRUE(VendorService::SetRoot(server.Url("")));
        root = VendorService::Url("/");
        // Every index site is the local server, each under its own path.
        for (int i = WebEngineCount; i < SearchTableCount; ++i) {
            TRegistry reg(RegistryRoot::CurrentUser);
            ASSERT_TRUE(
                reg.OpenKey(QString("Software\\Brambleworth\\Engines\\%1").arg(i, 2, 10, QChar('0')), true));
            ASSERT_TRUE(reg.WriteString("Host", server.Url("/site%1").arg(i - WebEngineCount + 1)));
        }
        // A minimal query page with both placeholders and a logo under root, so localizing the
        // images can be checked.
        settings.SearchPage = "<html><body>@#replaceme#@ <script>var sites={@#sitesreplaceme#@};</script>"
                              "<img src=\"" +
                              root + "search/v3/i/logo.png\"></body></html>";
        settings.IndexPage = "<html><body>index</body></html>";
        settings.Engines = "engine_2=2&engine_5=5";
        host.tabs = {{1, QUrl("about:blank")}, {2, QUrl("about:blank")}};
        // A fresh data folder for each test, so cached transforms from one test never reach
        // another.
        data.reset(new QTemporaryDir);
    }

    // The path site n asks for with query.
    static QByteArray SitePath(int site, const QString &query)
    {
        const TSearchTable table = DefaultSearchTable();
        QString path = table[size_t(WebEngineCount + site - 1)].SearchUrl;
        path.replace("%s", query);
        if (path.contains('?')) path.truncate(path.indexOf('?'));
        return QString("/site%1%2").arg(site).arg(path).toUtf8();
    }

    void Route(int site, const QString &query, const QByteArray &title, int delayMs = 0)
    {
        bwtest::HttpRoute r = bwtest::HttpRoute::Text(Feed(title));
        r.delayMs = delayMs;
        server.SetRoute(SitePath(site, query), r);
    }

    // Two workers, so both selected sites' jobs can run at once.
    std::unique_ptr<TTorrentSearch> Make()
    {
        TTorrentSearch::TOptions o;
        o.DataFolder = data->path() + "/";
        o.Workers = 2;
        return std::make_unique<TTorrentSearch>(&host, settings, o);
    }

    // Answers the query address and completes the page's load.
    void Query(TTorrentSearch &search, int tab, const QString &words)
    {
        ASSERT_TRUE(search.BrowserBeforeNavigate2(tab, root + "search/v3/search.php?search=" + words,
                                                  TSearchPage::Search));
        search.BrowserDocumentComplete(tab, host.tabs.value(tab).toString(QUrl::FullyEncoded));
    }

    bwtest::LocalHttpServer server;
    QString root;
    TSearchSettingsObj settings;
    RecordingHost host;
    std::unique_ptr<QTemporaryDir> data;
};

TEST_F(TorrentSearchArea, TheDispatcherAnswersEachSearchAddress)
{
    auto search = Make();
    const QUrl blank("about:blank");
    // The index page.
    EXPECT_TRUE(search->BrowserBeforeNavigate2(1, root + "search/v3/", TSearchPage::Index));
    // The index page starts no search. It is served from the store under a scheme address.
    EXPECT_FALSE(search->SearchPending());
    ASSERT_EQ(host.shown.size(), 1);
    EXPECT_TRUE(SearchScheme::IsSearchUrl(host.shown[0].second));
    EXPECT_EQ(search->Store().Resolve(host.shown[0].second)->body, settings.IndexPage.toUtf8());

    // The engine settings form goes into our own page only.
    const QString before = search->CurrentSearchId();
    // The engine form is injected only into a tab showing the query page, and it leaves the search
    // id alone. Tab 2 still shows about:blank, so the second request adds no script.
    EXPECT_TRUE(search->BrowserBeforeNavigate2(1, root + "search/v3/engines.php", TSearchPage::Engines));
    ASSERT_EQ(host.scripts.size(), 1);
    EXPECT_TRUE(host.scripts[0].second.startsWith("advanced(\"\\u003cform name=engines"));
    EXPECT_EQ(search->CurrentSearchId(), before);
    EXPECT_TRUE(search->BrowserBeforeNavigate2(2, root + "search/v3/engines.php", TSearchPage::Engines));
    EXPECT_EQ(host.scripts.size(), 1);

    // A query page: the query escaped, the sites listed, images from our scheme.
    EXPECT_TRUE(search->BrowserBeforeNavigate2(
        1, root + "search/v3/search.php?search=A'%3Cb%3E&search_button=Go", TSearchPage::Search));
    EXPECT_TRUE(search->SearchPending());
    // The query is lowercased but not percent-decoded.
    EXPECT_EQ(search->SearchQuery(), "a'%3cb%3e");
    EXPECT_NE(search->CurrentSearchId(), before);
    const QString page = QString::fromUtf8(search->Store().Resolve(host.tabs[1])->body);
    // In HTML text the apostrophe becomes &#39;.
    EXPECT_TRUE(page.contains("a&#39;%3cb%3e <script>"));
    EXPECT_TRUE(
        page.contains("var sites={2:{name:\"btjunkie\", url:\"" + server.Url("/site2") + "/\"},\r\n5:"));
    EXPECT_TRUE(page.contains("<img src=\"bwsearch:/search/v3/i/logo.png\">"));

    // Saving the settings: the selection is stored, the query page shown again.
    const QString id = search->CurrentSearchId();
    // Saving stores the new selection in the settings, rebuilds the query page with a new search
    // id, and the page then lists only site 7.
    EXPECT_TRUE(search->BrowserBeforeNavigate2(
        1, root + "search/v3/setengines.php?engine_7=7&submit=Save+Settings", TSearchPage::SetEnginesSave));
    EXPECT_EQ(settings.Engines, "engine_7=7");
    EXPECT_EQ(SelectedNumbers(search->Selected()), QList<int>{7});
    EXPECT_NE(search->CurrentSearchId(), id);
    EXPECT_TRUE(QString::fromUtf8(search->Store().Resolve(host.tabs[1])->body).contains("{7:{name:"));
    // A save with no engine parameters selects every site again.
    EXPECT_TRUE(search->BrowserBeforeNavigate2(1, root + "search/v3/setengines.php?submit=Save+Settings",
                                               TSearchPage::SetEnginesSave));
    EXPECT_EQ(SelectedNumbers(search->Selected()).size(), IndexSiteCount);
    EXPECT_TRUE(search->BrowserBeforeNavigate2(1, root + "search/v3/setengines.php?submit=Close",
                                               TSearchPage::SetEnginesClose));
    EXPECT_TRUE(search->SearchPending());

    // Leaving the query page in another tab keeps the search; in its own tab ends it.
    search->OtherNavigation(2, "http://127.0.0.1/elsewhere");
    EXPECT_TRUE(search->SearchPending());
    // Tab 1's own query-page address counts as the page loading, not as leaving it.
    search->OtherNavigation(1, host.tabs[1].toString()); // our own page loading
    EXPECT_TRUE(search->SearchPending());
    search->OtherNavigation(1, "http://127.0.0.1/elsewhere");
    EXPECT_FALSE(search->SearchPending());

    // Any other vendor search address shows the index page.
    EXPECT_TRUE(search->BrowserBeforeNavigate2(1, root + "searchfoo", TSearchPage::OtherSearchAddress));
    EXPECT_FALSE(search->SearchPending());
    EXPECT_FALSE(search->BrowserBeforeNavigate2(1, "http://127.0.0.1/x", TSearchPage::None));
    Q_UNUSED(blank);
}

TEST_F(TorrentSearchArea, AQueryDeliversOneResultCallPerSelectedSite)
{
    Route(2, "ubuntu", "From two");
    Route(5, "ubuntu", TrickyTitle);
    auto search = Make();
    QSignalSpy delivered(search.get(), &TTorrentSearch::resultDelivered);
    Query(*search, 1, "Ubuntu");
    // One delivery for each of sites 2 and 5.
    ASSERT_TRUE(bwtest::WaitFor([&] { return delivered.size() == 2; }, 30000));
    const QStringList calls = host.ResultCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls.filter("try{one(2,").size() == 1 && calls.filter("try{one(5,").size() == 1);
    EXPECT_EQ(ResultsInCall(calls.filter("try{one(2,")[0])[0].toObject()["name"].toString(), "From two");
    // The tricky title arrives whole, and the call holds no quote, '<' or
    // line break that could end anything.
    const QString five = calls.filter("try{one(5,")[0];
    EXPECT_EQ(ResultsInCall(five)[0].toObject()["name"].toString(), TrickyTitleText);
    // "try{one(5," is 10 characters, so mid(10) starts at the literal's opening quote.
    const QString literal = five.mid(10, five.lastIndexOf(");'ok'}") - 10);
    EXPECT_TRUE(literal.startsWith('"') && literal.endsWith('"'));
    EXPECT_FALSE(literal.contains('<') || literal.contains('\'') || literal.contains('\n'));
    // Each site was asked exactly once.
    EXPECT_EQ(server.RequestCount(SitePath(2, "ubuntu")), 1);
    EXPECT_EQ(server.RequestCount(SitePath(5, "ubuntu")), 1);
    EXPECT_TRUE(ReadLog().contains("[WMTrackerData] 2 = btjunkie"));

    // A site that fails sends the empty array and logs why.
    server.SetRoute(SitePath(2, "again"), bwtest::HttpRoute::Text("<html>"));
    host.scripts.clear();
    Query(*search, 1, "again");
    // Deliveries accumulate: 2 from the first query plus 2 from this one.
    ASSERT_TRUE(bwtest::WaitFor([&] { return delivered.size() == 4; }, 30000));
    EXPECT_TRUE(host.ResultCalls().contains(ResultCallScript(2, EmptyResultScript)));
    EXPECT_TRUE(
        ReadLog().contains("[WMTrackerData] btjunkie (TSearchEngineObject) Exception: Not an xml file "));
}

TEST_F(TorrentSearchArea, AStaleBatchAndAClosedTabGetNothing)
{
    // Every route is delayed by 1500 ms, so each batch is still running when the next step
    // happens.
    for (const char *query : {"first", "second", "third"}) {
        Route(2, query, "Slow two", 1500);
        Route(5, query, "Slow five", 1500);
    }
    auto search = Make();
    QSignalSpy delivered(search.get(), &TTorrentSearch::resultDelivered);
    QSignalSpy dropped(search.get(), &TTorrentSearch::resultDropped);
    QSignalSpy queued(search.get(), &TTorrentSearch::batchQueued);

    // A new query while the first is under way: the first batch is dropped.
    Query(*search, 1, "first");
    const QString firstId = search->CurrentSearchId();
    Query(*search, 1, "second");
    ASSERT_TRUE(bwtest::WaitFor([&] { return delivered.size() == 2; }, 30000));
    // The first batch's jobs that were already running arrive too, and only
    // to be dropped (the queued ones were taken out of the queue).
    bwtest::WaitFor([&] { return dropped.size() == 2; }, 5000);
    for (const auto &d : dropped)
        EXPECT_EQ(d[1].toString(), firstId);
    EXPECT_EQ(host.ResultCalls().size(), 2);
    EXPECT_EQ(delivered.size(), 2);

    // The search tab closes mid-search: the results are dropped, nothing runs.
    host.scripts.clear();
    dropped.clear();
    Query(*search, 2, "third");
    // Removing the tab makes HasTab false while its jobs run, so their results are dropped and no
    // script is sent.
    host.tabs.remove(2);
    ASSERT_TRUE(bwtest::WaitFor([&] { return dropped.size() == 2; }, 30000));
    EXPECT_TRUE(host.scripts.isEmpty());

    // A load the feed reader marked starts no searches; a reload of the query
    // page is a new load with its own generation.
    host.tabs[3] = QUrl("about:blank");
    const int batches = queued.size();
    ASSERT_TRUE(
        search->BrowserBeforeNavigate2(3, root + "search/v3/search.php?search=x", TSearchPage::Search));
    // The next completion on tab 3 only clears the flag. A completion whose URL differs from the
    // tab's URL starts nothing either.
    search->SetSearchSkipOnce(3);
    search->BrowserDocumentComplete(3, "http://127.0.0.1/feed");
    EXPECT_FALSE(search->SearchSkipOnce());
    EXPECT_EQ(queued.size(), batches);
    search->BrowserDocumentComplete(3, "http://127.0.0.1/other");
    EXPECT_EQ(queued.size(), batches);
    // Only a completion with the tab's own URL starts a batch. A second identical completion
    // counts as a reload and starts another batch with a new id, giving batches + 2.
    search->BrowserDocumentComplete(3, host.tabs[3].toString());
    const QString id = search->CurrentSearchId();
    search->BrowserDocumentComplete(3, host.tabs[3].toString());
    EXPECT_EQ(queued.size(), batches + 2);
    EXPECT_NE(search->CurrentSearchId(), id);
    // Destroying the search with jobs under way is clean.
    search.reset();
}

} // namespace
