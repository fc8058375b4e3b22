#include "SearchEngines.h"

#include "DialogHost.h"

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

QString WebSearchHost(int index)
{
    static const char *const hosts[WebSearchEngineCount] = {
        nullptr,
        "http://www.google.com",
        "http://search.yahoo.com",
        "http://www.bing.com",
        "http://www.ask.com",
        "http://isohunt.com",
        "http://www.torrentreactor.net",
        "http://www.onlytorrents.com",
        "http://btjunkie.org",
        "http://www.torrentportal.com",
        "http://thepiratebay.org",
        "http://www.btmon.com",
        "http://www.mininova.org",
        "http://www.torrentz.com",
        "http://www.torrentfly.com",
        "http://extratorrent.com",
        "http://www.torrentdownloads.net",
    };
    if (index < 0 || index >= WebSearchEngineCount) return {};
    if (index == 0) return DialogHost().ServiceRoot;
    return QString::fromLatin1(hosts[index]);
}
