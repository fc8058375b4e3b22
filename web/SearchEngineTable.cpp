#include "SearchEngineTable.h"

#include "Registry.h"
#include "SearchDlgUnit.h"
#include "VendorService.h"

TSearchTable DefaultSearchTable()
{
    struct Row
    {
        const char *name, *search, *sep, *url;
    };
    static const Row rows[SearchTableCount] = {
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
        {"alivetorrents", "/rss/search/%s/date", " ", "/"},
        {"btjunkie", "/rss.xml?query=%s", " ", "/"},
        {"btmon", "/rss/torrent/0/%s", " ", "/"},
        {"btscene", "/rss/type/search/x/%s/", " ", "/"},
        {"bushtorrent", "/rss_search/%s/", " ", "/"},
        {"extratorrent", "/rss.xml?type=search&search=%s", " ", "/"},
        {"eztv", "/search/index.php?xml&show_name=%s&mode=rss", " ", "/"},
        {"fenopy", "/rss.xml?keyword=%s", " ", "/"},
        {"fulldls", "/searchrss.php?search=%s", " ", "/"},
        {"isohunt", "/js/rss/%s?iht=", " ", "/"},
        {"kickasstorrents", "/search/%s/?rss=11", " ", "/"},
        {"mininova", "/rss/%s", " ", "/"},
        {"monova", "/rss.php?type=search&term=%s", " ", "/"},
        {"seedpeer", "/searchfeed/%s.xml", " ", "/"},
        {"torrent2crazy", "/rss/search/%s/date", " ", "/"},
        {"torrentbit", "/search/?torrent=%s&xml&order=seeds", " ", "/"},
        {"torrents", "/rss/%s.xml", " ", "/"},
        {"torrentreactor", "/rss.php?search=%s", " ", "/"},
        {"torrentreactor_to", "/torrents_search_rss.php?q=%s&o=ul", " ", "/"},
        {"torrentsphere", "/rss/search/%s/date", " ", "/"},
        {"torrentzap", "/searchrss/%s", " ", "/"},
        {"vertor", "/index.php?mod=rss_search&words=%s&search=1", " ", "/"},
        {"torrentdownloads", "/rss.xml?type=search&search=%s", " ", "/"},
    };
    TSearchTable table;
    for (int i = 0; i < SearchTableCount; ++i)
        table[i] = TSearchTableRec{QString::fromLatin1(rows[i].name), QString::fromLatin1(rows[i].search),
                                   QString::fromLatin1(rows[i].sep), QString::fromLatin1(rows[i].url), true};
    return table;
}

QString SearchEntryHost(int index)
{
    static const char *const hosts[SearchTableCount] = {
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
        "http://www.alivetorrents.com",
        "http://btjunkie.org",
        "http://www.btmon.com",
        "http://www.btscene.eu",
        "http://www.bushtorrent.com",
        "http://extratorrent.com",
        "http://www.ezrss.it",
        "http://fenopy.com",
        "http://www.fulldls.com",
        "http://isohunt.com",
        "http://kickasstorrents.com",
        "http://www.mininova.org",
        "http://www.monova.org",
        "http://www.seedpeer.com",
        "http://www.torrent2crazy.com",
        "http://www.torrentbit.net",
        "http://www.torrents.net",
        "http://www.torrentreactor.net",
        "http://www.torrentreactor.to",
        "http://www.torrentsphere.com",
        "http://www.torrentzap.com",
        "http://www.vertor.com",
        "http://www.torrentdownloads.net",
    };
    if (index < 0 || index >= SearchTableCount) return {};
    if (index == 0) return VendorService::Root();
    TRegistry reg(RegistryRoot::CurrentUser);
    if (reg.OpenKeyReadOnly(
            QStringLiteral("Software\\Brambleworth\\Engines\\%1").arg(index, 2, 10, QLatin1Char('0')))) {
        const QString host = reg.ReadString(QStringLiteral("Host")).value_or(QString()).trimmed();
        if (!host.isEmpty()) return host;
    }
    return QString::fromLatin1(hosts[index]);
}

TWebSearchEntry WebSearchEntryOf(const TSearchTable &table, int index)
{
    if (index < 0 || index >= SearchTableCount) return {};
    const TSearchTableRec &e = table[size_t(index)];
    return TWebSearchEntry{e.Name, e.SearchUrl, e.Sep, e.Url, SearchEntryHost(index)};
}
