// The one table of the messages the main window receives: each number with
// the handler name the error log writes, and the standard routes they start with.
#include "ReplyDispatch.h"

#include "Messages.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"

namespace {
struct MessageRow
{
    int msg;
    const char *name;
    bool event; // carries no job of the window's (pool ends, application events)
};

const MessageRow messageRows[] = {
    {WM_SHUTDOWNAPP, "WMShutdownApp", true},
    {WM_CREATESESSION, "WMCreateSession", false},
    {WM_DELETESESSION, "WMDeleteSession", false},
    {WM_PAUSESESSION, "WMPauseSession", false},
    {WM_RESUMESESSION, "WMResumeSession", false},
    {WM_DOWNLOADRATE, "WMDownloadRate", false},
    {WM_UPLOADRATE, "WMUploadRate", false},
    {WM_SESSIONSETTINGS, "WMSessionSettings", false},
    {WM_PROXYSETTINGS, "WMProxySettings", false},
    {WM_DHTSETTINGS, "WMDhtSettings", false},
    {WM_PESETTINGS, "WMPeSettings", false},
    {WM_IPFILTER, "WMIpFilter", false},
    {WM_ACTIVELIMITS, "WMActiveLimits", false},
    {WM_PROCESSALERTS, "WMProcessAlerts", false},
    {WM_POPALERTS, "WMPopAlerts", false},
    {WM_SESSIONSTATUS, "WMSessionStatus", false},
    {WM_TORRENTSTATUS, "WMTorrentStatus", false},
    {WM_QUEUEDOWN, "WMQueueDown", false},
    {WM_QUEUEUP, "WMQueueUp", false},
    {WM_DOWNLOADLIMIT, "WMDownloadLimit", false},
    {WM_UPLOADLIMIT, "WMUploadLimit", false},
    {WM_REANNOUNCE, "WMReannounce", false},
    {WM_RECHECK, "WMRecheck", false},
    {WM_AUTOMANAGED, "WMAutoManaged", false},
    {WM_ADDTORRENT, "WMAddTorrent", false},
    {WM_ADDMAGNET, "WMAddMagnet", false},
    {WM_ADDINFOHASH, "WMAddInfoHash", false},
    {WM_REMOVETORRENT, "WMRemoveTorrent", false},
    {WM_RESUMETORRENT, "WMResumeTorrent", false},
    {WM_PAUSETORRENT, "WMPauseTorrent", false},
    {WM_TORRENTINFO, "WMTorrentInfo", false},
    {WM_TORRENTFILES, "WMTorrentFiles", false},
    {WM_TORRENTPIECES, "WMTorrentPieces", false},
    {WM_ALERTCATEGORY, "WMAlertCategory", false},
    {WM_INITSESSION, "WMInitSession", false},
    {WM_QUEUETOP, "WMQueueTop", false},
    {WM_QUEUEBOTTOM, "WMQueueBottom", false},
    {WM_CLEARERROR, "WMClearError", false},
    {WM_SCRAPETRACKER, "WMScrapeTracker", false},
    {WM_GETFILEPRIORITY, "WMGetFilePriority", false},
    {WM_SETFILEPRIORITY, "WMSetFilePriority", false},
    {WM_SETSEQUENTIAL, "WMSetSequential", false},
    {WM_CONNECTEDPEERS, "WMConnectedPeers", false},
    {WM_FULLPEERLIST, "WMFullPeerList", false},
    {WM_GETTRACKERS, "WMGetTrackers", false},
    {WM_SETTRACKERS, "WMSetTrackers", false},
    {WM_RENAMEFILE, "WMRenameFile", false},
    {WM_MOVESTORAGE, "WMMoveStorage", false},
    {WM_SAVEPATH, "WMSavePath", false},
    {WM_CHANGEDSTATUS, "WMChangedStatus", false},
    {WM_ADDTORRENTS, "WMAddTorrents", false},
    {WM_LAYOUTMODE, "WMLayoutMode", true},
    {WM_INSTALLUPDATE, "WMInstallUpdate", true},
    {WM_SORTTORRENTSTATS, "WMSortTorrentStats", true},
    {WM_URL, "WMUrl", true},
    {WM_APPLYBROWSEROPTIONS, "WMApplyBrowserOptions", true},
    {WM_LOWDISKSPACE, "WMLowDiskSpace", true},
    {WM_FOLDERCHANGED1, "WMFolderChanged1", true},
    {WM_FOLDERCHANGED2, "WMFolderChanged2", true},
    {WM_WAITFAILED, "WMWaitFailed", true},
    {WM_REBUILDDEVICES, "WMRebuildDevices", true},
    {WM_REFILLENGINES, "WMRefillEngines", true},
    {WM_DETAILTABS, "WMDetailTabs", true},
    {WM_ONLINEUSERS, "WMOnlineUsers", true},
    {WM_SAVERESUMEDATA, "WMSaveResumeData", false},
    {WM_SHUTDOWNRSS, "WMShutdownRSS", true},
    {WM_RSSFEEDDATA, "WMRSSFeedData", true}, // the feed list owns its jobs
    {WM_SHUTDOWNBWS, "WMShutdownBWS", true},
    {WM_TRACKERDATA, "WMTrackerData", false},
    {WM_AVGINITIALIZE, "WMAVGInitialize", false},
    {WM_AVGFINALIZE, "WMAVGFinalize", false},
    {WM_AVGVERSION, "WMAVGVersion", false},
    {WM_VDBVERSION, "WMVDBVersion", false},
    {WM_AVGSCANFILE, "WMAVGScanFile", false},
    {WM_AVGSCANPATH, "WMAVGScanPath", false},
    {WM_UPDSINGLEFILE, "WMUpdSingleFile", false},
    {WM_UPDMULTIFILE, "WMUpdMultiFile", false},
    {WM_UPDINCREMENTAL, "WMUpdIncremental", false},
};

static_assert(WM_SHUTDOWNAPP == 0x07E8 && WM_MOVESTORAGE == 0x0817);
static_assert(WM_LAYOUTMODE == 0x0BD0 && WM_UPDINCREMENTAL == 0x0BEB);
static_assert(WM_PIECEPROGRESS == 0x8BB8 && WM_FILEPROGRESS == 0x8BB9 && WM_TRAYICON == 0x0464);

template <class... J> void RouteForListedTorrent(TReplyDispatcher &replies)
{
    (replies.OnStandard<J>(TReplyDispatcher::ForListedTorrent), ...);
}
} // namespace

QString MessageName(int msg)
{
    for (const MessageRow &r : messageRows)
        if (r.msg == msg) return QLatin1String(r.name);
    return QString();
}

void TReplyDispatcher::RouteStandard()
{
    for (const MessageRow &r : messageRows) {
        if (r.event)
            RouteEvent(r.msg, QLatin1String(r.name), [](WindowMessageEvent &) {});
        else
            Route(r.msg, QLatin1String(r.name), {});
    }
    RouteForListedTorrent<TGetTorrentStatus, TQueueDownTorrent, TQueueUpTorrent, TDownLimitTorrent,
                          TUpLimitTorrent, TReannounceTorrent, TRecheckTorrent, TAutoManagedTorrent,
                          TRemoveTorrent, TResumeTorrent, TPauseTorrent, TTorrentInfo, TTorrentFiles,
                          TTorrentPieces, TQueueTopTorrent, TQueueBottomTorrent, TClearError, TScrapeTracker,
                          TSetFilePriority, TSetSequential, TGetConnectedPeers, TGetFullPeerList, TRenameFile,
                          TMoveStorage>(*this);
}
