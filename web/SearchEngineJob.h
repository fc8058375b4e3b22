#pragma once
// One index site's part of a torrent search, run on the search pool: the
// site's feed for the query, repaired and parsed without outside access,
// turned into the results statement by the site's transform. The job names
// its tab and search generation; the window side decides on arrival whether
// the result still has a page to go to.
#include "HttpClient.h"
#include "TorrentSearchRules.h"
#include "WorkQueueUnit.h"

#include <QUrl>
#include <atomic>
#include <memory>

struct TSearchJobOptions
{
    QString DataFolder; // where "<Name>.xslt.bin" is looked for
    int TimeLimitMs = 10000;
    int ConnectTimeoutMs = 5000;
    int ReadTimeoutMs = 5000;
    // Set when the program shuts down; shared so it outlives every job.
    std::shared_ptr<const std::atomic<bool>> ShuttingDown;
};

class TSearchEngineObject : public TCustomWorkObject
{
public:
    TSearchEngineObject(int tabId, const QUrl &pageUrl, int siteIndex, const QString &searchId,
                        const QString &query, const TSearchSite &site, const TSearchJobOptions &options,
                        TWorkDoneEvent onDone);
    void DoWork() override;

    quint32 StartTick = 0;
    const int SiteIndex; // 0 to 22
    QString ResultScript;
    const QString SearchId;
    const QString Query;
    // The tab and the load of the query page the result belongs to.
    const int TabId;
    const QUrl PageUrl;
    const TSearchSite Site;

private:
    bool ShuttingDown() const;
    THttpResult Fetch();

    const TSearchJobOptions m_options;
};
