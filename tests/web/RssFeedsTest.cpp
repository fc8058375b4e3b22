// The feed list's stored form, the feed page and its safety, and the fetch job
// against a local server.
#include "RssFeeds.h"

#include "ErrorLogUnit.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <QColor>
#include <QFile>
#include <QRegularExpression>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Reads the whole error log as bytes, or gives an empty array when the file cannot be opened, so
// the tests can look for lines the code under test wrote.
QByteArray ReadLog()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(RssFeedList, TheStoredFormRoundTripsTitlesWithCommasAndQuotes)
{
    TRSSFeedObjectList list;
    // An empty list saves as an empty string, and loading an empty string leaves the list with no
    // feeds.
    EXPECT_EQ(list.Save(), QString());
    list.Load(QString());
    EXPECT_EQ(list.Count(), 0);

    // AddRSSFeed returns the index of the new feed, here 0 for the first one.
    ASSERT_EQ(list.AddRSSFeed("http://a.example/rss", "News", false, false, false, false), 0);
    // The whole record is one quoted field with its inner quotes doubled, and each flag is stored
    // as 0 or 1.
    EXPECT_EQ(list.Save(),
              QStringLiteral("\"URL=http://a.example/"
                             "rss,\"\"Title=News\"\",IsCustom=0,Automatic=0,IsFiltered=0,ShowRawXML=0\""));
    // Both the address and the title carry commas, and the title also carries quotes, so the round
    // trip below must keep them apart from the field separators.
    ASSERT_EQ(list.AddRSSFeed("http://b.example/x.xml?a=1,2", "My, \"odd\" feed", true, true, false, true),
              1);
    // Adding an address already in the list returns -1 and writes a line to the error log instead
    // of adding a second entry.
    EXPECT_EQ(list.AddRSSFeed("http://a.example/rss", "Again", false, false, false, false), -1);
    EXPECT_TRUE(
        ReadLog().contains("[TRSSFeedObjectList.AddRSSFeed] Duplicate Feed URL: http://a.example/rss"));
    // An address that differs only in the case of its path is not a duplicate, so it is added at
    // index 2.
    EXPECT_EQ(list.AddRSSFeed("http://a.example/RSS", "", false, false, false, false), 2);

    TRSSFeedObjectList again;
    // Loading the saved text into a fresh list must give back every field, and saving that list
    // again must give the same text.
    again.Load(list.Save());
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.At(1)->URL, QStringLiteral("http://b.example/x.xml?a=1,2"));
    EXPECT_EQ(again.At(1)->Title, QStringLiteral("My, \"odd\" feed"));
    EXPECT_TRUE(again.At(1)->IsCustom && again.At(1)->Automatic && !again.At(1)->IsFiltered &&
                again.At(1)->ShowRawXML);
    EXPECT_EQ(again.Save(), list.Save());
}

TEST(RssFeedList, TitlesFromAddressesAndTheAddressesCase)
{
    // The host's main name becomes the title. The www and feeds prefixes and the ending, co.uk
    // included, are dropped, and the port goes too. A bare example.com or localhost gives no
    // title, while an IP address is kept whole.
    const QList<QPair<QString, QString>> titles = {{"http://www.example.com/rss", "example"},
                                                   {"http://feeds.example.co.uk/x", "example"},
                                                   {"http://feeds.site.org/x", "site"},
                                                   {"http://example.com", ""},
                                                   {"http://localhost/x", ""},
                                                   {"https://feeds.site.org/x", "site"},
                                                   {"http://127.0.0.1:9/rss", "127.0.0.1"}};
    for (const auto &t : titles)
        EXPECT_EQ(RssFeeds::TitleFromAddress(t.first), t.second) << t.first.toStdString();
    // Normalizing trims the spaces and lowercases the scheme and the host, but leaves the path's
    // case alone, so Passkey=AbC survives.
    EXPECT_EQ(RssFeeds::NormalizeUrl(" HTTPS://Feeds.Example.COM/Passkey=AbC/rss.xml "),
              QStringLiteral("https://feeds.example.com/Passkey=AbC/rss.xml"));
}

TEST(RssFeedList, RemovingMarksTheFeedSoAFetchInFlightIsDropped)
{
    TRSSFeedObjectList list;
    QStringList events;
    list.onAdded = [&](const TRSSFeedPtr &f) { events << "+" + f->Title; };
    list.onRemoved = [&](const TRSSFeedPtr &f) { events << "-" + f->Title; };
    list.AddRSSFeed("http://a.example/rss", "A", false, false, false, false);
    const TRSSFeedPtr held = list.At(0); // what a queued job holds
    // Remove takes the feed's Id and sets Deleted on the shared object itself, so any other holder
    // of the pointer sees the mark after the list lets go of it.
    EXPECT_TRUE(list.Remove(held->Id));
    EXPECT_TRUE(held->Deleted);
    EXPECT_EQ(list.Count(), 0);
    // Each callback fires once, the add before the remove.
    EXPECT_EQ(events, (QStringList{"+A", "-A"}));
}

// The sample feed has an escaped channel title, a javascript: item link and a 524288-byte
// enclosure. It also has a description of escaped HTML carrying handlers, and a CDATA description
// carrying a style and a handler.
const QByteArray Feed = R"FEED(<?xml version="1.0"?>
<rss version="2.0"><channel><title>Rock 'n' Roll &amp; "Friends" &lt;/script&gt;</title>
<link>http://127.0.0.1/</link><pubDate>Sun, 13 Dec 2026</pubDate>
<item><title>Item &lt;one&gt;</title><link>javascript:alert(1)</link><pubDate>Mon</pubDate>
<enclosure url="http://127.0.0.1/a.torrent" length="524288" type="application/x-bittorrent"/>
<description>&lt;b&gt;Bold&lt;/b&gt; &lt;img src=x onerror="alert(2)"&gt;&lt;script&gt;alert(3)&lt;/script&gt;&lt;a href="javascript:alert(4)"&gt;bad&lt;/a&gt; &lt;a href="magnet:?xt=urn:btih:abc" onclick="x()"&gt;good&lt;/a&gt;</description></item>
<item><title>Two</title><link>https://127.0.0.1/two</link><description><![CDATA[<p style="x" onmouseover="y()">Plain <i>text</i></p>]]></description></item>
</channel></rss>)FEED";

TEST(RssFeedPage, ShowsTheChannelAndItemsIntactAndInert)
{
    QString error;
    const QString page = RssFeeds::Render(Feed, &error);
    ASSERT_FALSE(page.isEmpty()) << error.toStdString();
    // The channel title's entities stay escaped in the page, so the text </script> cannot close
    // anything.
    EXPECT_TRUE(page.contains("<title>Rock 'n' Roll &amp; \"Friends\" &lt;/script&gt;</title>"))
        << page.toStdString();
    EXPECT_TRUE(page.contains("Item &lt;one&gt;"));
    EXPECT_TRUE(page.contains("Published on: Mon"));
    EXPECT_TRUE(page.contains("href=\"http://127.0.0.1/a.torrent\">Download</a>"));
    // 524288 bytes divided by 1048576 gives 0.5, shown with three decimals.
    EXPECT_TRUE(page.contains("(0.500 MB)"));
    EXPECT_TRUE(page.contains("<b>Bold</b>"));
    // The magnet link keeps its href, loses its onclick and gains rel="noopener noreferrer".
    EXPECT_TRUE(page.contains("<a href=\"magnet:?xt=urn:btih:abc\" rel=\"noopener noreferrer\">good</a>"));
    // The CDATA paragraph keeps its markup but loses both its style and its onmouseover.
    EXPECT_TRUE(page.contains("<p>Plain <i>text</i></p>"));
    // None of these may appear anywhere in the page, whatever their case.
    for (const char *bad :
         {"<script", "onerror", "onclick", "onmouseover", "javascript:", "<img", "alert(3)"})
        EXPECT_FALSE(page.contains(QLatin1String(bad), Qt::CaseInsensitive)) << bad;
}

// WCAG's contrast of two colours.
double Contrast(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        // Converts an sRGB channel in 0..1 to linear light, using the 0.03928 threshold.
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance goes on top, so the ratio is at least 1. For example, white on black
    // gives (1 + 0.05) / (0 + 0.05) = 21.
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The page's own colours, read from the rendered page: the channel's title
// and the text read on the page's ground (4.5:1).
TEST(RssFeedPage, TheTitleAndTextReadOnThePage)
{
    QString error;
    const QString page = RssFeeds::Render(Feed, &error);
    ASSERT_FALSE(page.isEmpty()) << error.toStdString();
    // Finds the rule at the start of a line, then the property inside its braces after a space,
    // semicolon or brace, and captures a hex colour of 3 to 6 digits. With no match the QColor is
    // invalid, which the check below catches.
    auto colourOf = [&](const char *rule, const char *property) {
        const QRegularExpression re(
            QStringLiteral("(^|\\n)%1 \\{[^}]*[ ;{]%2: *(#[0-9A-Fa-f]{3,6})")
                .arg(QRegularExpression::escape(QLatin1String(rule)), QLatin1String(property)));
        return QColor(re.match(page).captured(2));
    };
    const QColor ground = colourOf("body", "background"), text = colourOf("body", "color"),
                 title = colourOf(".title", "color");
    ASSERT_TRUE(ground.isValid() && text.isValid() && title.isValid()) << page.toStdString();
    // The title class must be in use, or the title's colour would not matter.
    EXPECT_TRUE(page.contains("class=\"title\""));
    EXPECT_GE(Contrast(text, ground), 4.5) << text.name().toStdString();
    EXPECT_GE(Contrast(title, ground), 4.5) << title.name().toStdString();
}

TEST(RssFeedPage, ABrokenFeedGivesTheParseErrorAndNbspIsForgiven)
{
    QString error;
    // An unclosed title fails the parse, so the page is empty and the error names the parser's
    // code.
    EXPECT_TRUE(RssFeeds::Render("<rss><channel><title>x</channel>", &error).isEmpty());
    EXPECT_TRUE(error.startsWith("XML parse error: errorCode=")) << error.toStdString();
    // &nbsp; is not an XML entity, yet the page still renders instead of failing.
    const QString page = RssFeeds::Render("<rss><channel><title>a&nbsp;b</title></channel></rss>", &error);
    EXPECT_TRUE(page.contains("<title>a b</title>")) << error.toStdString();
    // The message is escaped into the page body, and the class and error names are placed in the
    // title.
    const QString errorPage = RssFeeds::ErrorPage("TRSSFeedObject", "ERssFeedError", "<b>&\"x\"");
    EXPECT_EQ(errorPage, QStringLiteral("<html><title>RSS Feed Error: (TRSSFeedObject) ERssFeedError</title>"
                                        "&lt;b&gt;&amp;&quot;x&quot;</html>"));
}

TEST(RssFeedJob, FetchesAndRendersAndTheRawOrBrokenCasesSaySo)
{
    bwtest::LocalHttpServer server;
    server.SetRoute("/feed.xml", bwtest::HttpRoute::Text(Feed));
    server.SetRoute("/broken.xml", bwtest::HttpRoute::Text("<rss><channel>"));
    auto feed = [&](const char *path, bool raw) {
        auto f = std::make_shared<TRSSFeed>();
        f->URL = server.Url(QString::fromLatin1(path));
        f->Title = QStringLiteral("T");
        f->ShowRawXML = raw;
        return f;
    };
    TRSSFeedObject good(feed("/feed.xml", false), {});
    good.DoWork();
    EXPECT_TRUE(good.HTML.contains("<b>Bold</b>"));

    TRSSFeedObject raw(feed("/feed.xml", true), {});
    raw.DoWork();
    // With ShowRawXML set, no HTML is produced, and the request count of 1 shows this job fetched
    // nothing.
    EXPECT_TRUE(raw.HTML.isEmpty());
    EXPECT_EQ(server.RequestCount("/feed.xml"), 1);

    TRSSFeedObject broken(feed("/broken.xml", false), {});
    // A feed that fails to parse makes DoWork throw.
    EXPECT_THROW(broken.DoWork(), std::exception);

    bwtest::HttpRoute stalled = bwtest::HttpRoute::Text(Feed);
    stalled.stallAfter = 10;
    server.SetRoute("/slow.xml", stalled);
    TRSSFeedObject slow(feed("/slow.xml", false), {});
    // The route stalls partway through, so the 1.5-second timeout aborts the fetch. The abort
    // message starts with the method's tag and the feed's title.
    slow.timeoutMs = 1500;
    try {
        slow.DoWork();
        ADD_FAILURE() << "a stalled feed must fail";
    } catch (const std::exception &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("[TRSSFeedObject.DoOnStatus] T aborted ("))
            << e.what();
    }
}

TEST(RssFeedJob, AHostileBrokenFeedReachesTheLogEscapedAndCut)
{
    // A feed of one line with terminal control sequences and a long tail,
    // cut off so that the parser quotes that line back.
    bwtest::LocalHttpServer server;
    // The title is never closed, so the parser reports an error on this single long line.
    server.SetRoute("/hostile.xml", bwtest::HttpRoute::Text("<rss><channel><title>\x1b]0;owned\x07\x1b[2J" +
                                                            QByteArray(5000, 'A')));
    auto feed = std::make_shared<TRSSFeed>();
    feed->URL = server.Url("/hostile.xml");
    feed->Title = QStringLiteral("T");
    TRSSFeedObject job(feed, {});
    QString message;
    try {
        job.DoWork();
        ADD_FAILURE() << "a broken feed must fail";
    } catch (const std::exception &e) {
        message = QString::fromUtf8(e.what());
    }
    const qsizetype at = message.indexOf("srcText=");
    ASSERT_GE(at, 0) << message.toStdString();
    // The quoted source after srcText= is cut to under 300 characters and ends with a note of how
    // many more there were.
    EXPECT_LT(message.size() - at, 300) << "the quoted source is cut";
    EXPECT_TRUE(message.contains("more characters)")) << message.toStdString();

    // The message is logged the way the feed window logs a failed fetch.
    ErrorLog().Log("[WMRSSFeedData] (%s) %s: %s", job.ClassName(), QStringLiteral("ERssFeedError"), message);
    const QString log = QString::fromUtf8(ReadLog());
    const qsizetype entry = log.lastIndexOf("[WMRSSFeedData]");
    ASSERT_GE(entry, 0);
    // A log entry runs up to its CRLF.
    const QString written = log.mid(entry, log.indexOf("\r\n", entry) - entry);
    // ESC and BEL are written as \x1B and \x07 escapes, so they no longer work on a terminal.
    EXPECT_TRUE(written.contains("\\x1B]0;owned\\x07\\x1B[2J")) << written.toStdString();
    for (const QChar c : written)
        EXPECT_NE(c.category(), QChar::Other_Control) << written.toStdString();
}

// The edit dialog changes a feed on the window thread while its fetch runs:
// the worker reads only what the job copied when it was queued.
TEST(RssFeedJob, TheJobKeepsTheFeedAsItWasWhenQueued)
{
    bwtest::LocalHttpServer server;
    bwtest::HttpRoute stalled = bwtest::HttpRoute::Text(Feed);
    stalled.stallAfter = 10;
    server.SetRoute("/slow.xml", stalled);
    auto feed = std::make_shared<TRSSFeed>();
    feed->URL = server.Url(QStringLiteral("/slow.xml"));
    feed->Title = QStringLiteral("Before");
    // The job copies URL, Title and ShowRawXML when it is built, so the changes to the feed below
    // do not reach it.
    TRSSFeedObject job(feed, {});
    job.timeoutMs = 1500;
    feed->Title = QStringLiteral("After");
    feed->ShowRawXML = true;
    EXPECT_EQ(job.Title, QStringLiteral("Before"));
    EXPECT_FALSE(job.ShowRawXML);
    EXPECT_EQ(job.URL, feed->URL);
    try {
        job.DoWork();
        ADD_FAILURE() << "a stalled feed must fail";
    } catch (const std::exception &e) {
        // The abort message carries the title as it was when the job was queued.
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("[TRSSFeedObject.DoOnStatus] Before aborted ("))
            << e.what();
    }
    // Raw when queued would have fetched nothing.
    EXPECT_EQ(server.RequestCount("/slow.xml"), 1);
}

} // namespace
