#pragma once
// The torrent search's view of the program's browser: tabs get ids of their
// own (kept on the tab, never reused), pages are loaded and scripts run in
// the tab only while it exists.
#include "TorrentSearch.h"

#include <QHash>
#include <QPointer>

class TBrowserArea;
class TTabSheetEx;
struct TBrowserServices;

class TBrowserSearchHost : public ISearchBrowserHost
{
public:
    explicit TBrowserSearchHost(TBrowserArea *area = nullptr) : m_area(area) {}
    void SetArea(TBrowserArea *area) { m_area = area; }

    // The tab's id, given on first use.
    int TabIdOf(TTabSheetEx *tab);
    TTabSheetEx *TabOf(int tabId) const;

    bool HasTab(int tabId) const override;
    QUrl TabUrl(int tabId) const override;
    void ShowPage(int tabId, const QUrl &url) override;
    void RunScript(int tabId, const QString &script, std::function<void(const QVariant &)> done) override;

private:
    QPointer<TBrowserArea> m_area;
    QHash<int, QPointer<TTabSheetEx>> m_tabs;
    int m_nextId = 1;
};

// The browser's answer to the vendor's search pages, for TBrowserServices.
void SetSearchPageService(TBrowserServices &services, TBrowserSearchHost *host, TTorrentSearch *search);
// Connects the browser's completions and navigations to the search and
// installs the search's pages on the browser's profile.
void ConnectTorrentSearch(TBrowserArea *area, TBrowserSearchHost *host, TTorrentSearch *search);
