#pragma once
// The commands on torrents and on the files of one torrent: the ribbon's
// torrent buttons (placed by the ribbon by their names), the torrent list's
// menu with its per-torrent limits, the file list's menu, their preparation
// before they open, the fetch, create and search windows, and the replies
// that do more than log.
#include "ReplyDispatch.h"
#include "WindowArea.h"

#include <QStringList>
#include <functional>

class QMenu;
class TCustomWorkObject;
class TDetailsArea;
class TIntakeArea;
class TListArea;
class TTrayArea;

class QUrl;

class TCommandsArea : public TWindowArea
{
    Q_OBJECT

public:
    TCommandsArea(TWindowContext &context, TTrayArea &tray, TListArea &list, TIntakeArea &intake,
                  TDetailsArea &details);
    ~TCommandsArea() override;

    // The actions, the menus and what opens them.
    void Build() override;
    void RegisterReplies();

    // Torrent commands. Each works on the selection as it is at the click,
    // queuing the bottom row's job first.
    void dxBarLargeButtonPauseTorrentClick();
    void dxBarLargeButtonResumeTorrentClick();
    void dxBarLargeButtonUpQueueClick();
    void dxBarLargeButtonDownQueueClick();
    void MoveTopQueue1Click();
    void MoveBottomQueue1Click();
    void Reannounce1Click();
    void Recheck1Click();
    void ScrapeTracker1Click();
    void ClearError1Click();
    void dxBarLargeButtonAutoManagedClick();
    void dxBarLargeButtonDeleteTorrentClick();
    void SequentialDownload1Click();
    void OpenFolder1Click();
    void MoveStorage1Click();
    void SelectAllTorrents1Click();
    void dxBarLargeButtonAddTorrentClick();
    // entry indexes RateEntries.
    void TorrentDownloadLimitClick(int entry);
    void TorrentUploadLimitClick(int entry);
    // File commands: every selected file gets priority (0..7).
    void SetSelectedFilesPriority(int priority);
    void RenameFile1Click();
    // Opens a media player window on the selected files of the shown torrent.
    void PlayMedia1Click();
    // Shows the web search window over the window's own search boxes and
    // engine selector.
    std::function<void()> showSearchWindow;
    // Opens a page in a browser tab (the tracker service's page).
    std::function<void(const QUrl &url)> openInBrowserTab;
    // A torrent's own save folder, empty while it is not known.
    std::function<QString(const QString &hash)> savePathOf;
    // Menu preparation, run when the menus open.
    void popTorrentsPopup();
    void popTorrentFilesPopup();
    // The ribbon's torrent buttons follow the selection.
    void EnableTorrentCommands(bool enabled);
    QMenu *PopTorrents() const { return m_popTorrents; }
    QMenu *PopTorrentFiles() const { return m_popTorrentFiles; }

    // Opens the create-torrent window while the session runs.
    void dxBarLargeButtonCreateTorrentClick();
    // Opens the fetch-from-address window while the session runs.
    void dxBarLargeButtonAddFromUrlClick();
    // Opens the web search window (Ctrl+F) unless it is open.
    void hotSearchClick();

    // Queues a job per selected torrent, the bottom row's first; a null job is skipped.
    void QueueForSelected(const std::function<TCustomWorkObject *(const QString &hash)> &make);

signals:
    // "E&xit": the window runs its exit.
    void exitClicked();

private:
    void BuildTorrentRateMenus();
    QList<int> SelectedFileRows() const;
    void WMRemoveTorrent(TJobPtr &job);
    void WMRenameFile(TJobPtr &job);
    void WMResumeTorrent(TJobPtr &job);
    void DeleteTorrentFiles(const QString &hash);

    TTrayArea &m_tray;
    TListArea &m_list;
    TIntakeArea &m_intake;
    TDetailsArea &m_details;
    QMenu *m_popTorrents = nullptr;
    QMenu *m_popTorrentFiles = nullptr;
    QMenu *m_setDownloadLimit = nullptr;
    QMenu *m_setUploadLimit = nullptr;
    // Indexed like RateEntries; the upload menu has no 1000 KB/s entry (null).
    QAction *m_torrentDownRates[9] = {};
    QAction *m_torrentUpRates[9] = {};
    // A torrent limit that matches no entry shows its own value here, checked.
    QAction *m_torrentDownOwnRate = nullptr;
    QAction *m_torrentUpOwnRate = nullptr;
};
