#pragma once
// The RSS feed reader in the window: the user's feed list shown in the
// navigation bar's feed group, the feed commands (add, edit, delete, next),
// the fetch of a feed on a one-worker pool and the page it becomes in the
// browser. The list is loaded when the bar is built and stored after each
// change and at the end of the run.
#include "ReplyDispatch.h"
#include "RssFeeds.h"
#include "WindowArea.h"

#include <QPointer>
#include <memory>

class TAddRSSFeedForm;
class TNavBarArea;
class TNavigationBar;
class TTrayArea;
class TWebArea;
class TWorkThreadPool;

class TFeedsArea : public TWindowArea
{
    Q_OBJECT

public:
    TFeedsArea(TWindowContext &context, TNavBarArea &navigation, TWebArea &web, TTrayArea &tray);
    ~TFeedsArea() override;

    // The commands and the reply route; the bar's feed group is taken over.
    void Build() override;
    // Stores the list and ends the fetches.
    void Stop() override;

    TRSSFeedObjectList &Feeds() { return m_feeds; }
    bool Loaded() const { return m_loaded; }
    // The fetches' worker pool, once a feed was fetched.
    TWorkThreadPool *Pool() const { return m_pool.get(); }

    // Fills the feed group from the stored list (when the bar is built).
    void Load();
    void Save();

    void dxBarLargeButtonAddFeedClick();
    void dxBarLargeButtonFeedEditClick();
    void dxBarLargeButtonFeedDeleteClick();
    void dxBarLargeButtonFeedNextClick();
    // A click on a link of the feed group.
    void FeedLinkClick(int link);
    // Fetches the feed (or, for a raw one, sends the browser to it).
    void RefreshFeed(int id);
    // The open feed dialog, while there is one.
    TAddRSSFeedForm *FeedDialog() const { return m_dialog; }
    // The program's news feed on the vendor's service, which the add dialog
    // offers; empty while no service is configured.
    static QString DefaultFeedUrl();
    // The torrent index site's home page that the dialog's help link opens.
    static QString FeedsHelpUrl();

private:
    // The add and edit dialogs' balloon, help link and banner sound.
    void ConnectDialog(TAddRSSFeedForm *dialog);
    TNavigationBar &Bar() const;
    void LinkAdded(const TRSSFeedPtr &feed);
    void LinkRemoved(const TRSSFeedPtr &feed);
    int SelectedFeedId() const;
    int LinkOf(int id) const;
    void UpdateCommands();
    bool AddressBoxHoldsLocalPath() const;
    void WMRSSFeedData(TJobPtr &job);

    TNavBarArea &m_navigation;
    TWebArea &m_web;
    TTrayArea &m_tray;
    TRSSFeedObjectList m_feeds;
    std::unique_ptr<TWorkThreadPool> m_pool;
    QPointer<TAddRSSFeedForm> m_dialog;
    bool m_loaded = false;
};
