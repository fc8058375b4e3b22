#pragma once
// The fixed table of search entries: 17 web search engines (0 to 16), through
// which the user searches the web in a browser tab, and 23 torrent index sites
// (17 to 39) whose feeds the torrent search merges. Addresses are paths with
// one "%s" for the query; the host of each entry comes from SearchEntryHost.
#include <QString>
#include <array>

struct TWebSearchEntry;

struct TSearchTableRec
{
    QString Name;
    QString SearchUrl;
    QString Sep;
    QString Url; // the home page's path
    bool Checked = true;
};

inline constexpr int SearchTableCount = 40;
inline constexpr int WebEngineCount = 17;
using TSearchTable = std::array<TSearchTableRec, SearchTableCount>;

// The table as it starts: every entry checked.
TSearchTable DefaultSearchTable();

// "http://host[:port]" of an entry: the vendor's web service for entry 0
// (empty while none is configured), else the text value "Host" under
// "Software\Brambleworth\Engines\NN" when set, else the site's own host.
QString SearchEntryHost(int index);

// Entry index as the search window and the search boxes use it.
TWebSearchEntry WebSearchEntryOf(const TSearchTable &table, int index);
