#pragma once
// The torrent search across index sites: it answers the vendor's search
// addresses with pages of its own, runs one job per selected site for the
// query page a tab shows, and hands each result to that tab and load only.
// The browser is reached through a small host interface, so the search works
// (and is tested) without knowing the browser's widgets.
#include "BrowserRules.h"
#include "SearchEngineJob.h"
#include "SearchScheme.h"
#include "TorrentSearchRules.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>

class TSearchSettingsObj;
class TWorkThreadPool;

// What the search needs of the browser. Tabs are named by ids that stay
// unique for the run; a closed tab's id is never reused.
class ISearchBrowserHost
{
public:
    virtual ~ISearchBrowserHost() = default;
    virtual bool HasTab(int tabId) const = 0;
    // The address the tab shows now (empty when the tab is gone).
    virtual QUrl TabUrl(int tabId) const = 0;
    // Sends the tab to one of the search's own pages.
    virtual void ShowPage(int tabId, const QUrl &url) = 0;
    // Runs script in the tab's page; done gets its value on the window thread,
    // and is never called when the tab has gone.
    virtual void RunScript(int tabId, const QString &script, std::function<void(const QVariant &)> done) = 0;
};

class TTorrentSearch : public QObject
{
    Q_OBJECT

public:
    struct TOptions
    {
        QString DataFolder; // empty: SearchCache::DataFolder()
        int Workers = 0;    // 0: the program's search pool size
        int TimeLimitMs = 10000;
        int ConnectTimeoutMs = 5000;
        int ReadTimeoutMs = 5000;
    };

    TTorrentSearch(ISearchBrowserHost *host, TSearchSettingsObj &settings, TOptions options,
                   QObject *parent = nullptr);
    TTorrentSearch(ISearchBrowserHost *host, TSearchSettingsObj &settings, QObject *parent = nullptr)
        : TTorrentSearch(host, settings, TOptions(), parent)
    {
    }
    ~TTorrentSearch() override;

    // The browser's hook for the vendor's search pages: true when the address
    // was answered (the browser then cancels the navigation).
    bool BrowserBeforeNavigate2(int tabId, const QString &url, TSearchPage page);
    // Any other top-level navigation of a tab: the search of that tab ends.
    void OtherNavigation(int tabId, const QString &url);
    // A tab's top-level document completed: the query page's load starts its
    // site searches.
    void BrowserDocumentComplete(int tabId, const QString &url);
    // The next completed load of this tab starts no searches (a feed page).
    void SetSearchSkipOnce(int tabId);
    // Stops everything: queued searches dropped, running ones abort, no
    // result is delivered any more.
    void Shutdown();
    // The searches' worker pool (the exit stops it in its turn).
    TWorkThreadPool *Pool() const { return m_pool.get(); }

    bool SearchPending() const { return m_pending; }
    QString CurrentSearchId() const { return m_searchId; }
    QString SearchQuery() const { return m_query; }
    bool SearchSkipOnce() const { return m_skipOnceTab >= 0; }
    int SearchTabId() const { return m_searchTab; }
    QUrl SearchPageUrl() const { return m_searchPage; }
    const TSiteSelection &Selected() const { return m_selected; }
    // The 23 index sites, their addresses built from the hosts of the table.
    static QList<TSearchSite> Sites();

    TSearchPageStore &Store() { return m_store; }

signals:
    // A load of the query page started jobs for the selected sites.
    void batchQueued(int tabId, const QString &searchId, int jobs);
    // A site's result ran in its page ("ok" or the error), and the page's
    // outcome field read back.
    void resultDelivered(int tabId, int siteNumber, const QString &outcome, const QString &scriptres);
    // A result that had no page to go to any more.
    void resultDropped(int siteNumber, const QString &searchId);

protected:
    void customEvent(QEvent *event) override;

private:
    void NewGeneration();
    void ShowPageText(int tabId, const QString &html);
    void ShowSearchPage(int tabId);
    void ShowIndexPage(int tabId);
    void ShowEngineSettings(int tabId);
    void QueueSearches();
    void WMTrackerData(std::unique_ptr<TSearchEngineObject> job);
    bool ShowsSearchPage(int tabId, const QUrl &page) const;
    QString Localize(const QString &page) const;

    ISearchBrowserHost *m_host;
    TSearchSettingsObj &m_settings;
    TOptions m_options;
    std::shared_ptr<std::atomic<bool>> m_shuttingDown;
    TSearchPageStore m_store;
    std::unique_ptr<TWorkThreadPool> m_pool;
    TSiteSelection m_selected{};

    bool m_pending = false;
    QString m_searchId;
    QString m_query;
    int m_skipOnceTab = -1;
    // The tab and load of the query page.
    int m_searchTab = -1;
    QUrl m_searchPage;
    bool m_batchQueued = false;
};
