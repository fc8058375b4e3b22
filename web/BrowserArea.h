#pragma once
// The program's web browser: tabs over one shared profile, the address box
// with its history, Back/Forward/Stop/Refresh/Home, a status line with a
// progress bar, the pop-up policy and the catching of magnet links and
// ".torrent" files. The window that hosts it places the widget (or its tool
// bar and tabs separately) and answers through TBrowserServices and the
// signals below.
#include "BrowserOptions.h"
#include "BrowserRules.h"

#include <QComboBox>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class IBrowserEngine;
class IBrowserPrompter;
class QLabel;
class QMenu;
class QProgressBar;
class QTabWidget;
class QToolBar;
class QWebEnginePage;
class QWebEngineView;
class TBrowserEngine;
class TBrowserProfile;
class TSearchPageStore;
class TTabSheetEx;
class TTorrentCatcher;

// The address box: a choice from its list counts only while the list is
// open, not when the typed text happens to equal an entry as focus leaves.
class TUrlComboBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    bool ListOpen() const { return m_listOpen; }
    void showPopup() override;
    void hidePopup() override;

private:
    bool m_listOpen = false;
};

struct TBrowserServices
{
    // An accepted magnet link, as navigated to.
    std::function<void(const QString &magnet)> addMagnet;
    // A caught ".torrent" file now in the save folder (full path).
    std::function<void(const QString &torrentFile)> addTorrentFile;
    // Where caught torrents are saved; unset: the torrent defaults' save path.
    std::function<QString()> savePath;
    // True while the program shuts down; unset: the program-wide flag.
    std::function<bool()> terminating;
    // http/https addresses for the desktop's browser; unset: OpenUrlInBrowser.
    std::function<void(const QUrl &url)> openExternal;
    // The vendor's search pages; true when the page was answered (the
    // navigation is then cancelled). Unset: they load like any page.
    std::function<bool(TTabSheetEx *tab, const QString &url, TSearchPage page)> searchPage;
    // Unset: message boxes.
    std::shared_ptr<IBrowserPrompter> prompter;
};

class TBrowserArea : public QWidget
{
    Q_OBJECT

public:
    explicit TBrowserArea(TBrowserServices services = {}, QWidget *parent = nullptr);
    ~TBrowserArea() override;

    QToolBar *ToolBar = nullptr;
    QAction *actBack = nullptr;
    QAction *actForward = nullptr;
    QAction *actStop = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actHome = nullptr;
    QAction *actFullScreen = nullptr;
    QAction *NewTab1 = nullptr;
    QAction *CloseTab1 = nullptr;
    TUrlComboBox *cxUrl = nullptr;
    QTabWidget *pcEWB = nullptr;
    QMenu *popNewTab = nullptr;
    QLabel *StatusText = nullptr;
    QProgressBar *ProgressBar = nullptr;
    // The ribbon's copy of the progress bar, when the window placed one.
    QPointer<QProgressBar> UrlLoading;
    // In the place of the tabs when the browser engine cannot start or its
    // page process cannot: why.
    QLabel *BrowserOff = nullptr;

    // The engine's side of the browser comes with its library, which is
    // loaded on the first call of these (not before the browser starts).
    TBrowserProfile &Profile() const;
    TTorrentCatcher &Catcher() const;
    // Starts the browser engine unless it cannot run here; logs why once when
    // it cannot.
    void StartEngine();
    const TBrowserServices &Services() const { return m_services; }
    QWidget *DialogParent() const { return window(); }

    int TabCount() const;
    TTabSheetEx *Tab(int index) const;
    TTabSheetEx *ActiveTab() const;
    TTabSheetEx *TabOfPage(const QWebEnginePage *page) const;
    // The browser's own pop-up windows that are open.
    QList<QWebEngineView *> OwnWindows() const;

    // Opens a tab and sends it to url (posted, bound to the new tab; the
    // pages' navigation rules apply). Null when the browser engine cannot
    // start.
    TTabSheetEx *NewBrowserTab(const QString &url);
    // Sends the active tab to url, opening a tab when there is none. Only
    // what the address box may load (IsAddressBoxUrl) goes; anything else is
    // refused with a log line and a notice in the tab.
    void NavigateTab(const QString &url, bool showInternetTab = true);
    void UpdateUrlBox();

    // Asks for one apply of the stored browser options to every tab; several
    // requests before it runs make one apply.
    void PostApplyBrowserOptions();
    void ApplyBrowserOptions();
    const TBrowserOptionHolders &Options() const { return m_options; }
    int ApplyCount() const { return m_applyCount; }

    // Closes a tab when allowed (never the last one outside shut-down); true
    // when it was closed.
    bool CloseTab(TTabSheetEx *tab);
    // Stops every tab (shut-down).
    void StopAll();
    void StopTab(TTabSheetEx *tab);
    // What a tab's page shows, and loading into it.
    QUrl PageUrl(TTabSheetEx *tab) const;
    void LoadPage(TTabSheetEx *tab, const QUrl &url);
    void ShowHtml(TTabSheetEx *tab, const QString &html, const QUrl &base);
    // Runs script in the tab's page; done gets its value while the tab exists.
    void RunScript(TTabSheetEx *tab, const QString &script, std::function<void(const QVariant &)> done);
    // Serves store's pages under the program's own scheme once the engine runs.
    void ServeSearchPages(TSearchPageStore *store, QObject *owner);
    void SetStatusText(const QString &text);
    // The active tab's loading progress (0 to 100), or none.
    void SetLoadProgress(int progress);
    void ResetLoadProgress();
    // A tab's load went on (0 to 100) or ended (-1): kept with the tab, shown
    // while it is the active one.
    void TabLoadProgress(TTabSheetEx *tab, int progress);
    // The loading bars as the active tab stands.
    void ShowActiveTabProgress();

    // "http://host/" of the vendor's service, empty when none is configured.
    static QString VendorRoot();
    bool Terminating() const;

    // Handlers.
    void cxUrlKeyDown(bool control);
    void cxUrlClick(int index);
    void BackClick();
    void ForwardClick();
    void StopClick();
    void RefreshClick();
    void HomeClick();
    void NewTab1Click();
    void CloseTab1Click();

signals:
    // The Internet tab of the window should come to the front.
    void showInternetTabRequested();
    void fullScreenRequested();
    // Text for the window's status bar (download progress and results).
    void downloadStatusChanged(const QString &text);
    // A tab's top-level document completed.
    void documentCompleted(TTabSheetEx *tab, const QString &url);
    // A navigation to an address outside the vendor's search pages.
    void otherNavigation(TTabSheetEx *tab, const QString &url);
    // A navigation or an address handed to NavigateTab was refused (scheme
    // not allowed).
    void navigationRefused(const QString &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TBrowserEngine;

    IBrowserEngine *Engine() const;
    void BuildControls();
    void ShowBrowserOff(const QString &why);
    void UpdateTabCommands();
    void SetTabUrl(TTabSheetEx *tab, const QString &url);
    void PostUrl(TTabSheetEx *tab, const QString &url);
    void WMUrl(const QString &url, const QPointer<TTabSheetEx> &tab);
    void RefuseAddress(const QString &typed);
    void OpenExternal(const QString &url);
    void OfferMagnet(const QString &url);
    void BrowserStatusTextChange(TTabSheetEx *tab, const QString &text);
    void pcEWBChange();

    TBrowserServices m_services;
    mutable std::unique_ptr<IBrowserEngine> m_engine;
    mutable bool m_engineFailed = false;
    std::vector<std::function<void(IBrowserEngine &)>> m_whenEngine;
    // Set by the engine when it is made.
    TBrowserProfile *m_profile = nullptr;
    TTorrentCatcher *m_catcher = nullptr;
    TBrowserOptionHolders m_options;
    bool m_applyPending = false;
    bool m_pageDrawn = false;
    int m_applyCount = 0;
    // When the address box last saw Enter let go (the key's own time).
    quint64 m_enterReleasedAt = 0;
};
