#include "SearchEngines.h"

TWebSearchEngines DefaultWebSearchEngines()
{
    struct Row
    {
        const char *name, *search, *sep, *url;
    };
    static const Row rows[WebSearchEngineCount] = {
        {"Brambleworth", "/search/v3/search.php?search=%s", "+", "/search/v3/"},
        {"Google", "/search?q=filetype:torrent&q=%s", "+", "/"},
        {"Yahoo", "/search?p=%s+torrent", "+", "/"},
        {"Bing", "/search?q=%s torrent", " ", "/"},
        {"Ask", "/web?q=%s+torrent", "+", "/"},
        {"isoHunt", "/torrents/?ihq=%s", "+", "/"},
        {"Torrent Reactor", "/search.php?words=%s", "+", "/"},
        {"Only Torrents", "/search/%s", " ", "/"},
        {"btjunkie", "/search?q=%s", "+", "/"},
        {"Torrent Portal", "/torrents-search.php?search=%s", "+", "/"},
        {"The Pirate Bay", "/search/%s/0/99/0", " ", "/"},
        {"BitTorrent Monster", "/torrent/%s", "+", "/"},
        {"Mininova", "/search/?search=%s&cat=0", "+", "/"},
        {"Torrentz", "/search?q=%s", "+", "/"},
        {"TorrentFly", "/torrents/%s.html", "-", "/"},
        {"Extra Torrent", "/search/?search=%s", "+", "/"},
        {"Torrent Downloads", "/searches/%s", " ", "/"},
    };
    TWebSearchEngines engines;
    for (int i = 0; i < WebSearchEngineCount; ++i)
        engines[i] =
            TSearchEngineRec{QString::fromLatin1(rows[i].name), QString::fromLatin1(rows[i].search),
                             QString::fromLatin1(rows[i].sep), QString::fromLatin1(rows[i].url), true};
    return engines;
}
