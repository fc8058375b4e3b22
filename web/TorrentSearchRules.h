#pragma once
// The torrent search's texts as plain functions: the site selection and its
// stored form, the query taken from an address, the pages the program builds
// in place of the vendor's search pages, the fixes an index site's feed needs
// before it parses, and the scripts that hand results to the page. Every value
// that came from outside is escaped for the place it goes.
#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

inline constexpr int IndexSiteCount = 23;
using TSiteSelection = std::array<bool, IndexSiteCount>;

// One index site as the search uses it.
struct TSearchSite
{
    QString Name;
    QString SearchUrl; // full address with one "%s" for the query
    QString HomeUrl;   // the site's home page, full address
};

namespace TorrentSearch {

// "engine_1=1&engine_2=2&...&engine_23=23".
QString AllEnginesText();
// Site k (0 to 22) is selected when some item's value (after its first '=',
// non-numbers 0) is k + 1; the empty text selects every site.
TSiteSelection SitesFromEngines(const QString &engines);
// The stored selection of a Save address: its query part without the submit
// item; the 23-item text when nothing else is left.
QString EnginesFromSaveUrl(const QString &url, const QString &setEnginesUrl);

// The query of a query-page address: after "?search=", cut at
// "&search_button=", lower-cased, "%2b" and "%20" become '+'; empty without
// "?search=".
QString QueryFromUrl(const QString &url);
// The query as it goes into a site's address: '+', '%' and unreserved
// characters as they are, anything else percent-encoded, so a query never
// leaves its place in the address.
QString QueryForSiteUrl(const QString &query);

// A double-quoted script string holding text exactly; nothing in it can end
// the string, the script element or the line (quotes, backslash, '<', '>',
// '&', line breaks, U+2028/9 and controls are written as escapes).
QString JsString(const QString &text);
QString HtmlEscape(const QString &text);

// One line per selected site "n:{name:"N", url:"U"}", joined by CR LF,
// without the last comma; empty when none is selected.
QString SiteList(const QList<TSearchSite> &sites, const TSiteSelection &selected);

// The hidden engines block made visible (the first one only).
QString RevealSearchEngines(const QString &page);
// Every query placeholder holds the query escaped for where it stands (script,
// event-handler attribute, other attribute or text); the first sites
// placeholder holds the site list.
QString FillSearchPage(const QString &page, const QString &query, const QString &siteList);
// Every vendor image folder address becomes the program's data address.
QString LocalizeSearchImages(const QString &page, const QString &vendorImageUrl, const QString &dataUrl);

// The engine settings form and the script that shows it.
QString EngineSettingsForm(const QString &setEnginesUrl, const QString &dataUrl,
                           const QList<TSearchSite> &sites, const TSiteSelection &selected);
QString AdvancedScript(const QString &form);

// A feed reply as text: the Content-Type charset, else the declaration's
// encoding, else UTF-8.
QString DecodeReply(const QByteArray &body, const QByteArray &contentType);
// True when the text is worth parsing as a feed.
bool LooksLikeXml(const QString &text);
// The text without a leading XML declaration.
QString DropDeclaration(const QString &text);
// The per-site repairs (k = 0-based site), then the removals every feed gets.
QString ApplySiteFixes(int siteIndex, const QString &text);
// Every '&' that starts no entity or character reference becomes "&amp;".
QString EscapeBareAmpersands(const QString &text);
// The signature some feeds append to their texts; removed.
inline constexpr const char *FeedSignature = "--FeedGen";

// A transform's output read as the results it must be: a JSON array of
// objects whose values are strings or numbers. Anything else is refused, with
// why (when given) saying what was wrong.
std::optional<QJsonArray> ResultsOf(const QString &transformed, QString *why = nullptr);
// The statement that hands results to the page as data: the page parses the
// JSON text itself, so nothing of it runs. For torrentdownloads its home
// address is taken out of every text.
QString ResultScriptOf(int siteIndex, const QJsonArray &results, const QString &homeUrl);
inline constexpr const char *EmptyResultScript = "results = Array();";

// Runs one(n, "<statement>") in the page; evaluates to 'ok' or 'error:...'.
QString ResultCallScript(int siteNumber, const QString &resultScript);
// Evaluates to the value (DOM property) of the last element tag#id in the
// body, "" when there is none.
QString ElementValueScript(const QString &tag, const QString &id);

} // namespace TorrentSearch
