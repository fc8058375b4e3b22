// The search-page cache refresher against a local vendor service, and the
// XML/XSLT wrapper it relies on.
#include "SafeXml.h"
#include "SearchCacheRefresher.h"

#include "ErrorLogUnit.h"
#include "LocalHttpServer.h"
#include "Sanitized.h"
#include "TestSupport.h"
#include "VendorService.h"
#include "settings/FileProtect.h"
#include "settings/SettingsObjectsUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

const QByteArray Stylesheet =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
    "<xsl:param name=\"q\"/><xsl:output method=\"text\"/>"
    "<xsl:template match=\"/\"><xsl:value-of select=\"concat($q, ':', /r/t)\"/>"
    "</xsl:template></xsl:stylesheet>";

TEST(SafeXml, TransformsWithLiteralParametersAndRefusesOutsideAccess)
{
    QString error;
    const auto out = SafeXml::Transform(Stylesheet, "<r><t>Rock 'n' Roll &amp; \"more\"</t></r>", &error,
                                        {{"q", "it's \"x\""}});
    ASSERT_TRUE(out) << error.toStdString();
    EXPECT_EQ(*out, QByteArray("it's \"x\":Rock 'n' Roll & \"more\""));

    const QString secret = bwtest::TestRoot() + QStringLiteral("/secret.txt");
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("SECRET");
    f.close();
    // An external entity and document() both stay unread.
    const QByteArray entity =
        "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret.toUtf8() + "\">]><r><t>&e;</t></r>";
    const auto viaEntity = SafeXml::Transform(Stylesheet, entity, &error);
    EXPECT_FALSE(viaEntity && viaEntity->contains("SECRET"));
    const QByteArray reader =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:value-of select=\"document('" +
        secret.toUtf8() + "')\"/></xsl:template></xsl:stylesheet>";
    const auto viaDocument = SafeXml::Transform(reader, "<r/>", &error);
    EXPECT_FALSE(viaDocument && viaDocument->contains("SECRET"));
    const QByteArray writer =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
        "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\"><xsl:template "
        "match=\"/\">"
        "<exsl:document href=\"" +
        bwtest::TestRoot().toUtf8() +
        "/written.txt\">x</exsl:document>"
        "</xsl:template></xsl:stylesheet>";
    SafeXml::Transform(writer, "<r/>", &error);
    EXPECT_FALSE(QFile::exists(bwtest::TestRoot() + QStringLiteral("/written.txt")));

    EXPECT_TRUE(SafeXml::IsStylesheet(Stylesheet));
    EXPECT_FALSE(SafeXml::IsStylesheet("<html><body>Error 500</body></html>", &error));
    EXPECT_FALSE(SafeXml::IsStylesheet("<xsl:stylesheet", &error));
    EXPECT_TRUE(error.startsWith("XML parse error: errorCode=")) << error.toStdString();
}

// Peak memory of this process so far, in bytes.
qint64 PeakMemory()
{
    struct rusage usage
    {
    };
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

TEST(SafeXml, AHostileStylesheetEndsAtItsMemoryAndWorkBoundsAndTheNextOneRuns)
{
    const QByteArray head =
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/>";
    // A string doubled forty times over: a terabyte unbounded.
    QByteArray doubling =
        head + "<xsl:template match=\"/\"><xsl:variable name=\"s0\" select=\"'0123456789'\"/>";
    for (int i = 1; i <= 40; ++i)
        doubling += "<xsl:variable name=\"s" + QByteArray::number(i) + "\" select=\"concat($s" +
                    QByteArray::number(i - 1) + ", $s" + QByteArray::number(i - 1) + ")\"/>";
    doubling += "<xsl:value-of select=\"string-length($s40)\"/></xsl:template></xsl:stylesheet>";
    // Loops within loops over every node: years of work unbounded.
    const QByteArray loops =
        head +
        "<xsl:template match=\"/\"><xsl:for-each select=\"//*\"><xsl:for-each select=\"//*\">"
        "<xsl:for-each select=\"//*\"><xsl:for-each select=\"//*\"><xsl:value-of select=\"count(//*)\"/>"
        "</xsl:for-each></xsl:for-each></xsl:for-each></xsl:for-each></xsl:template></xsl:stylesheet>";
    // A template calling itself without end.
    const QByteArray recursion =
        head + "<xsl:template match=\"/\"><xsl:call-template name=\"r\"/></xsl:template>"
               "<xsl:template name=\"r\"><xsl:call-template name=\"r\"/></xsl:template></xsl:stylesheet>";
    QByteArray many = "<r>";
    for (int i = 0; i < 2000; ++i)
        many += "<i/>";
    many += "</r>";

    const qint64 peakBefore = PeakMemory();
    struct Case
    {
        const char *name;
        QByteArray sheet, xml;
    };
    for (const Case &c : {Case{"doubling", doubling, "<r/>"}, Case{"loops", loops, many},
                          Case{"recursion", recursion, "<r/>"}}) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(SafeXml::Transform(c.sheet, c.xml, &error));
        EXPECT_FALSE(error.isEmpty());
    }
    // AddressSanitizer keeps freed blocks resident in its quarantine (256 MB
    // by default) and pads every block, so there only the hard bound holds.
    EXPECT_LT(PeakMemory() - peakBefore, (bwtest::Sanitized ? 4 : 2) * SafeXml::MaxTransformBytes);
    QString error;
    const auto out = SafeXml::Transform(Stylesheet, "<r><t>fine</t></r>", &error, {{"q", "still"}});
    ASSERT_TRUE(out) << error.toStdString();
    EXPECT_EQ(*out, QByteArray("still:fine"));
}

TEST(SearchCacheLinks, ThreePatternsOnceEachAndOnlyPlainNamesInsideTheFolder)
{
    const QString page = "<div style=\"background:url(http://h/search/v3/i/bg.png)\"></div>"
                         "<INPUT TYPE=\"image\" SRC=\"http://h/search/v3/i/go.png\">"
                         "<link rel=\"shortcut icon\" href=\"http://h/search/v3/i/fav.ico\">"
                         "<p style=\"background:url(http://h/search/v3/i/BG.png)\"></p>"
                         "<p style=\"background:url(http://h/search/v3/i/never-closed.png";
    EXPECT_EQ(SearchCache::ExtractLinks(page),
              (QStringList{"http://h/search/v3/i/bg.png", "http://h/search/v3/i/fav.ico",
                           "http://h/search/v3/i/go.png"}));
    const QString d = bwtest::TestRoot() + QStringLiteral("/d/");
    QDir().mkpath(d);
    const QString folder = QStringLiteral("http://h/search/v3/i/");
    EXPECT_EQ(SearchCache::LocalNameOf(folder + "go.png", folder, d), d + "go.png");
    for (const char *bad : {"../../.profile", "..", "sub/x.png", "", ".hidden", "a\\b.png", "%2e%2e/x"})
        EXPECT_TRUE(SearchCache::LocalNameOf(folder + QString::fromLatin1(bad), folder, d).isEmpty()) << bad;
    EXPECT_TRUE(SearchCache::LocalNameOf(QStringLiteral("http://evil/x.png"), folder, d).isEmpty());
    EXPECT_EQ(SearchCache::ReadVersion("7"), 7);
    EXPECT_EQ(SearchCache::ReadVersion("7\r\n"), -1);
    EXPECT_EQ(SearchCache::ReadVersion("7\n"), -1);
    EXPECT_EQ(SearchCache::ReadVersion("7 "), -1);
    EXPECT_EQ(SearchCache::ReadVersion("-1"), -1);
    EXPECT_EQ(SearchCache::ReadVersion(" 7"), -1);
    EXPECT_EQ(SearchCache::ReadVersion("x"), -1);
}

class SearchCacheRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(VendorService::SetRoot(m_server.Url(QString())));
        m_d = bwtest::TestRoot() + QStringLiteral("/data/");
        QDir().mkpath(m_d);
        const QByteArray img = m_server.Url(QStringLiteral("/search/v3/i/")).toUtf8();
        m_server.SetRoute("/search/v3/search_version.asp", bwtest::HttpRoute::Text("7"));
        m_server.SetRoute("/search/v3/index_version.asp", bwtest::HttpRoute::Text("3\r\n"));
        m_server.SetRoute("/search/v3/search.php",
                          bwtest::HttpRoute::Text("  <INPUT TYPE=\"image\" SRC=\"" + img +
                                                  "go.png\">"
                                                  "<p style=\"background:url(" +
                                                  img +
                                                  "GO.png)\">"
                                                  "<link rel=\"shortcut icon\" href=\"" +
                                                  img + "../../escape.ico\">\r\n"));
        m_server.SetRoute("/search/v3/", bwtest::HttpRoute::Text("<html>index</html>"));
        for (const char *name : {"go.png", "GO.png", "SiteA.png", "SiteB.png", "WizModernSmallImage-IS.bmp"})
            m_server.SetRoute(QByteArray("/search/v3/i/") + name,
                              bwtest::HttpRoute::Text(QByteArray("img:") + name));
        m_server.SetRoute("/search/v3/SiteA.xslt", bwtest::HttpRoute::Text(Stylesheet));
        m_server.SetRoute("/search/v3/SiteB.xslt", bwtest::HttpRoute::Text("<html>500 error page</html>"));
    }
    SearchCache::TResult Run(const SearchCache::TStored &stored = {}, const SearchCache::TLimits &limits = {})
    {
        return SearchCache::Refresh(stored, {QStringLiteral("SiteA"), QStringLiteral("SiteB")}, m_d, m_stop,
                                    2000, 2000, limits);
    }
    bwtest::LocalHttpServer m_server;
    QString m_d;
    std::atomic<bool> m_stop{false};
};

TEST_F(SearchCacheRun, AnEmptyStoreFetchesBothPagesImagesAndGoodTransformsOnly)
{
    const SearchCache::TResult r = Run();
    EXPECT_EQ(r.searchVersion, 7);
    EXPECT_EQ(r.indexVersion, -1);
    EXPECT_TRUE(r.searchPage.startsWith("<INPUT")); // trimmed
    EXPECT_EQ(r.indexPage, QStringLiteral("<html>index</html>"));
    EXPECT_EQ(m_server.RequestCount("/search/v3/i/go.png") + m_server.RequestCount("/search/v3/i/GO.png"),
              1); // two spellings, one fetch
    EXPECT_TRUE(QFile::exists(m_d + "SiteA.png"));
    EXPECT_TRUE(QFile::exists(m_d + "WizModernSmallImage-IS.bmp"));
    EXPECT_TRUE(SafeXml::IsStylesheet(TFileProtect::LoadToString(m_d + "SiteA.xslt.bin")));
    EXPECT_FALSE(QFile::exists(m_d + "SiteB.xslt.bin")); // an error page is not kept
    EXPECT_FALSE(QFile::exists(bwtest::TestRoot() + "/escape.ico"));
    EXPECT_FALSE(QFile::exists(m_d + "../escape.ico"));
    EXPECT_EQ(m_server.RequestCount("/search/v3/i/../../escape.ico") + m_server.RequestCount("/escape.ico"),
              0);
    EXPECT_GE(r.failures.size(), 2); // the refused link and SiteB, and the run went on past both

    TSearchSettingsObj settings;
    SearchCache::StoreResult(settings, r, m_d);
    EXPECT_EQ(settings.SearchVersion, 7);
    EXPECT_EQ(QString::fromUtf8(TFileProtect::LoadToString(m_d + "bw_search.html.bin")), r.searchPage);
}

TEST_F(SearchCacheRun, ACurrentStoreFetchesNoPageAndKeepsWhatIsThere)
{
    const SearchCache::TResult first = Run();
    TSearchSettingsObj settings;
    SearchCache::StoreResult(settings, first, m_d);
    const int before = m_server.Requests().size();
    m_server.SetRoute("/search/v3/SiteB.xslt", bwtest::HttpRoute::Text(Stylesheet));

    const SearchCache::TResult second =
        Run({settings.SearchPage, settings.IndexPage, settings.SearchVersion, 99});
    EXPECT_TRUE(second.searchPage.isEmpty());
    EXPECT_EQ(m_server.RequestCount("/search/v3/search.php"), 1);
    EXPECT_EQ(m_server.RequestCount("/search/v3/i/SiteA.png"), 1); // existing images are not fetched again
    EXPECT_EQ(m_server.RequestCount("/search/v3/SiteA.xslt"), 1);  // a good transform is kept
    EXPECT_EQ(m_server.RequestCount("/search/v3/SiteB.xslt"), 2);  // a bad one is fetched again
    EXPECT_TRUE(QFile::exists(m_d + "SiteB.xslt.bin"));
    EXPECT_GT(m_server.Requests().size(), before);

    SearchCache::StoreResult(settings, second, m_d);
    EXPECT_EQ(settings.SearchVersion, -1);
    EXPECT_EQ(settings.SearchPage, first.searchPage); // reloaded from its cache
}

TEST_F(SearchCacheRun, AnImagePastItsCapIsStoppedAndLeavesNothing)
{
    // 50 MB, once with its length announced and once streamed without one,
    // so the cap has to stop the transfer while it runs.
    const QByteArray huge(50 * 1000 * 1000, 'i');
    for (const qint64 announced : {qint64(-1), qint64(-2)}) {
        SCOPED_TRACE(announced == -1 ? "announced" : "streamed");
        QDir(m_d).removeRecursively();
        QDir().mkpath(m_d);
        bwtest::HttpRoute route = bwtest::HttpRoute::Text(huge);
        route.contentLength = announced;
        m_server.SetRoute("/search/v3/i/SiteA.png", route);
        // Time enough for a busy machine: the cap, not a time-out, must stop it.
        const SearchCache::TResult r = SearchCache::Refresh(
            {}, {QStringLiteral("SiteA"), QStringLiteral("SiteB")}, m_d, m_stop, 30000, 30000);
        EXPECT_FALSE(QFile::exists(m_d + "SiteA.png"));
        EXPECT_EQ(r.failures.filter("SiteA.png").size(), 1) << r.failures.join('|').toStdString();
        EXPECT_TRUE(r.failures.filter("SiteA.png").value(0).contains("TooLarge"))
            << r.failures.join('|').toStdString();
        // Nothing half-written under another name either, and the run went on.
        for (const QString &name : QDir(m_d).entryList(QDir::Files | QDir::Hidden))
            EXPECT_LE(QFileInfo(m_d + name).size(), SearchCache::MaxImageBytes) << name.toStdString();
        EXPECT_TRUE(QFile::exists(m_d + "SiteB.png"));
        EXPECT_TRUE(QFile::exists(m_d + "SiteA.xslt.bin"));
    }
}

TEST_F(SearchCacheRun, TheCacheAsAWholeHasItsCap)
{
    // Room for what is already there and one more image: the others are
    // refused before any request.
    QDir(m_d).removeRecursively();
    QDir().mkpath(m_d);
    QFile old(m_d + "old.bin");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100, 'o'));
    old.close();
    SearchCache::TLimits limits;
    limits.cache = 100 + 10; // the page's image "img:GO.png" is 10 bytes
    const SearchCache::TResult r = Run({}, limits);
    EXPECT_EQ(r.failures.filter("the search cache is full").size(), 3) << r.failures.join('|').toStdString();
    int images = 0;
    for (const char *name : {"go.png", "GO.png", "SiteA.png", "SiteB.png", "WizModernSmallImage-IS.bmp"})
        images += QFile::exists(m_d + name);
    EXPECT_EQ(images, 1);
    EXPECT_EQ(
        m_server.RequestCount("/search/v3/i/SiteA.png") + m_server.RequestCount("/search/v3/i/SiteB.png") +
            m_server.RequestCount("/search/v3/i/go.png") + m_server.RequestCount("/search/v3/i/GO.png") +
            m_server.RequestCount("/search/v3/i/WizModernSmallImage-IS.bmp"),
        1);
}

TEST_F(SearchCacheRun, NoServiceOrAStopMakesNoFurtherRequest)
{
    m_stop = true;
    Run();
    EXPECT_EQ(m_server.RequestCount("/search/v3/i/SiteA.png"), 0);
    EXPECT_EQ(m_server.RequestCount("/search/v3/SiteA.xslt"), 0);

    ASSERT_TRUE(VendorService::SetRoot(QString()));
    const int before = m_server.Requests().size();
    m_stop = false;
    const SearchCache::TResult r = Run();
    EXPECT_EQ(m_server.Requests().size(), before);
    EXPECT_EQ(r.searchVersion, -1);
}

TEST_F(SearchCacheRun, TheThreadReportsOnTheWindowThread)
{
    TCheckSearchVersions check({}, m_d);
    QSignalSpy done(&check, &TCheckSearchVersions::finished);
    check.Start();
    ASSERT_TRUE(bwtest::WaitFor([&] { return done.size() == 1; }, 60000));
    EXPECT_EQ(done[0][0].value<SearchCache::TResult>().searchVersion, 7);
}

} // namespace
