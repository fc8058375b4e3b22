// The engine's side of the program's browser: pages, the shared profile, the
// catching of torrents, pop-up windows and the handlers of every page signal.
// Built into the browser's own library; the area reaches it through
// IBrowserEngine only.
#include "BrowserEngine.h"
#include "BrowserArea.h"
#include "BrowserPage.h"
#include "BrowserProfile.h"
#include "BrowserRules.h"
#include "ErrorLogUnit.h"
#include "LogText.h"
#include "SearchSchemeHandler.h"
#include "TorrentCatcher.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QAuthenticator>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QTabWidget>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {
// The settings the tabs read at the moment of use.
struct TUseSettings
{
    bool AllowPopups = true;
    bool RedirectPopups = false;
    bool LaunchDefaultBrowser = false;
    bool DontExecuteScripts = false;
    bool DontDownloadFrame = true;
};

TUseSettings ReadUseSettings()
{
    TUseSettings s;
    if (!TSettingsObjects::Current()) return s;
    const TBrowserSettingsObj &b = BrowserSettingsObj();
    b.Lock();
    s.AllowPopups = b.AllowPopups;
    s.RedirectPopups = b.RedirectPopups;
    s.LaunchDefaultBrowser = b.LaunchDefaultBrowser;
    s.DontExecuteScripts = b.DontExecuteScripts;
    s.DontDownloadFrame = b.DontDownloadFrame;
    b.Unlock();
    return s;
}

QString Encoded(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}
} // namespace

class TBrowserEngine : public IBrowserEngine
{
public:
    explicit TBrowserEngine(TBrowserArea &area) : m_area(area)
    {
        // The catcher asks for the profile while it is made.
        m_area.m_profile = new TBrowserProfile(&m_area);
        m_area.m_catcher = new TTorrentCatcher(m_area);
        m_area.m_profile->Apply(m_area.m_options);
    }

    ~TBrowserEngine() override
    {
        // Runs as the area's destruction begins.
        if (m_area.m_catcher) m_area.m_catcher->AreaEnding();
        for (const QPointer<QWebEngineView> &w : std::as_const(m_ownWindows))
            delete w.data();
    }

    TBrowserProfile &Profile() override { return *m_area.m_profile; }
    TTorrentCatcher &Catcher() override { return *m_area.m_catcher; }
    void Start() override { m_area.m_profile->Profile(); }

    TTabSheetEx *MakeTab(QWidget *parent) override
    {
        QWebEngineProfile *profile = m_area.m_profile->Profile();
        return profile ? MakeBrowserTab(profile, parent) : nullptr;
    }

    void Bind(TTabSheetEx *tab) override
    {
        BindTab(tab);
        ApplyToTab(tab);
    }

    void ApplyOptions() override
    {
        m_area.m_profile->Apply(m_area.m_options);
        for (int i = 0; i < m_area.TabCount(); ++i)
            if (TTabSheetEx *tab = m_area.Tab(i)) ApplyToTab(tab);
    }

    void Trigger(TTabSheetEx *tab, TAction action) override
    {
        static constexpr QWebEnginePage::WebAction actions[] = {QWebEnginePage::Back, QWebEnginePage::Forward,
                                                                QWebEnginePage::Stop, QWebEnginePage::Reload};
        tab->Page->triggerAction(actions[int(action)]);
    }

    void Load(TTabSheetEx *tab, const QUrl &url) override { tab->Page->load(url); }
    void SetHtml(TTabSheetEx *tab, const QString &html, const QUrl &base) override
    {
        tab->Page->setHtml(html, base);
    }
    QString Title(TTabSheetEx *tab) const override { return tab->Page->title(); }
    QUrl Url(TTabSheetEx *tab) const override { return tab->Page->url(); }

    void RunScript(TTabSheetEx *tab, const QString &script,
                   std::function<void(const QVariant &)> done) override
    {
        // The page answers what is still pending from its own destructor,
        // which runs inside the tab's: that answer is dropped.
        tab->Page->runJavaScript(script, QWebEngineScript::MainWorld,
                                 [life = tab->Life(), done](const QVariant &value) {
                                     if (!life.expired() && done) done(value);
                                 });
    }

    void SetContextMenu(TTabSheetEx *tab, bool on) override
    {
        tab->Browser->setContextMenuPolicy(on ? Qt::DefaultContextMenu : Qt::NoContextMenu);
    }

    void ServeSearchPages(TSearchPageStore *store, QObject *owner) override
    {
        const QPointer<TSearchSchemeHandler> handler(new TSearchSchemeHandler(store, owner));
        m_area.m_profile->WhenMade([handler](QWebEngineProfile *profile) {
            if (handler) profile->installUrlSchemeHandler(SearchScheme::Name, handler.data());
        });
    }

    QList<QWebEngineView *> OwnWindows() const
    {
        QList<QWebEngineView *> windows;
        for (const QPointer<QWebEngineView> &w : m_ownWindows)
            if (w) windows.append(w.data());
        return windows;
    }

private:
    void RenderProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode);
    void BindTab(TTabSheetEx *tab);
    void ApplyToTab(TTabSheetEx *tab);
    bool BrowserBeforeNavigate2(TTabSheetEx *tab, TBrowserPage *page, const QUrl &url,
                                QWebEnginePage::NavigationType type, bool isMainFrame);
    void BrowserNewWindow3(TTabSheetEx *tab, TBrowserPage &opener, QWebEngineNewWindowRequest &request);
    void OpenOwnWindow(QWebEngineNewWindowRequest &request);
    void BrowserCommandStateChange(TTabSheetEx *tab);
    void BrowserDocumentComplete(TTabSheetEx *tab, bool ok);
    void BrowserTitleChange(TTabSheetEx *tab);

    TBrowserArea &m_area;
    QList<QPointer<QWebEngineView>> m_ownWindows;
};

void TBrowserEngine::RenderProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    // A page process that cannot even start leaves every page blank: the
    // engine runs but cannot draw here (no display or graphics it accepts).
    // Once a page was drawn, an end is that page's own crash.
    if (status == QWebEnginePage::NormalTerminationStatus || m_area.m_pageDrawn || m_area.BrowserOff ||
        m_area.Terminating())
        return;
    const QString why =
        QStringLiteral("The browser is off because its engine's page process could not start.");
    MarkBrowserEngineUnavailable(why);
    ErrorLog().Log("[TBrowserArea] %s (termination status %d, code %d)", why, int(status), exitCode);
    // The tabs' pages are dead: they go once this signal has returned.
    QTabWidget *tabs = m_area.pcEWB;
    while (tabs->count() > 0) {
        QWidget *tab = tabs->widget(0);
        tabs->removeTab(0);
        tab->deleteLater();
    }
    m_area.ShowBrowserOff(why);
}

void TBrowserEngine::BindTab(TTabSheetEx *tab)
{
    TBrowserArea *area = &m_area;
    TBrowserPage *page = tab->Page;
    page->OnNavigate = [this, tab, life = tab->Life(),
                        page](const QUrl &url, QWebEnginePage::NavigationType type, bool mainFrame) {
        return BrowserBeforeNavigate2(life.expired() ? nullptr : tab, page, url, type, mainFrame);
    };
    QObject::connect(
        page, &QWebEnginePage::newWindowRequested, area,
        [this, tab, page](QWebEngineNewWindowRequest &request) { BrowserNewWindow3(tab, *page, request); });
    for (QWebEnginePage::WebAction action :
         {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Stop})
        QObject::connect(page->action(action), &QAction::changed, area,
                         [this, tab] { BrowserCommandStateChange(tab); });
    QObject::connect(page, &QWebEnginePage::loadStarted, area, [this, tab, page] {
        // A new page load: its own pop-up allowance, and the last refusal's
        // notice goes.
        page->PopupsOpened = 0;
        page->PopupRefusalLogged = false;
        tab->HideNotice();
        BrowserCommandStateChange(tab);
    });
    QObject::connect(page, &QWebEnginePage::loadFinished, area, [this, tab, page](bool ok) {
        m_area.m_pageDrawn = m_area.m_pageDrawn || ok;
        // A refused address ends only its own navigation; a page load ends
        // once another document has come.
        if (ok) page->EndPageLoad();
        BrowserDocumentComplete(tab, ok);
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, area,
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                         RenderProcessEnded(status, exitCode);
                     });
    QObject::connect(page, &QWebEnginePage::loadProgress, area,
                     [area, tab](int progress) { area->TabLoadProgress(tab, progress); });
    QObject::connect(page, &QWebEnginePage::linkHovered, area,
                     [area, tab](const QString &text) { area->BrowserStatusTextChange(tab, text); });
    QObject::connect(page, &QWebEnginePage::titleChanged, area, [this, tab] { BrowserTitleChange(tab); });
    QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, area,
                     [area](const QUrl &, QAuthenticator *auth, const QString &) {
                         auth->setUser(area->m_options.Proxy.UserName);
                         auth->setPassword(area->m_options.Proxy.Password);
                     });
}

void TBrowserEngine::ApplyToTab(TTabSheetEx *tab)
{
    const TBrowserOptionHolders &options = m_area.m_options;
    tab->DownloadOptions = options.DownloadOptions;
    tab->Page->ApplyDownloadOptions(tab->DownloadOptions);
    tab->Page->setAudioMuted(options.VisualEffects.DisableSounds);
    tab->Page->setZoomFactor(TextSizeZoom(options.VisualEffects.TextSize));
}

bool TBrowserEngine::BrowserBeforeNavigate2(TTabSheetEx *tab, TBrowserPage *page, const QUrl &url,
                                            QWebEnginePage::NavigationType type, bool isMainFrame)
{
    TBrowserArea *area = &m_area;
    const QString address = Encoded(url);
    const TUseSettings settings = ReadUseSettings();
    TNavigationContext context;
    context.vendorRoot = TBrowserArea::VendorRoot();
    context.launchDefaultBrowser = settings.LaunchDefaultBrowser;
    const TNavigationDecision d = ClassifyNavigation(address, context);

    if (d.action == TNavigationAction::AddMagnet) {
        // Asked after WebEngine's call has returned: no modal loop inside it.
        QMetaObject::invokeMethod(
            area, [area, address] { area->OfferMagnet(address); }, Qt::QueuedConnection);
        return false;
    }
    if (d.action == TNavigationAction::Refuse) {
        page->LogRefusal("BrowserBeforeNavigate2", address);
        emit area->navigationRefused(address);
        return false;
    }
    if (tab && d.torrentAddress) tab->TorrentUrl = address;
    // Frames load within their page's rules; only the page itself is sent
    // elsewhere.
    if (!isMainFrame) return true;

    if (tab) {
        tab->DownloadOptions = PerPageDownloadOptions(
            tab->DownloadOptions, d.vendorPage, settings.DontDownloadFrame, settings.DontExecuteScripts);
        page->ApplyDownloadOptions(tab->DownloadOptions);
    }
    if (d.action == TNavigationAction::SearchPage) {
        const TBrowserServices &services = area->Services();
        if (services.searchPage && services.searchPage(tab, address, d.searchPage)) return false;
        return true;
    }
    if (tab) emit area->otherNavigation(tab, address);
    if (d.action == TNavigationAction::OpenExternal) {
        area->OpenExternal(address);
        return false;
    }
    Q_UNUSED(type);
    return true;
}

void TBrowserEngine::BrowserNewWindow3(TTabSheetEx *tab, TBrowserPage &opener,
                                       QWebEngineNewWindowRequest &request)
{
    TBrowserArea *area = &m_area;
    const TUseSettings settings = ReadUseSettings();
    TPopupContext c;
    c.terminating = area->Terminating();
    c.allowPopups = settings.AllowPopups;
    c.redirectPopups = settings.RedirectPopups;
    c.launchDefaultBrowser = settings.LaunchDefaultBrowser;
    c.openerUrl = Encoded(opener.url());
    c.userGesture = request.isUserInitiated();
    c.openedThisLoad = opener.PopupsOpened;
    c.tabUrl = tab ? tab->Url : QString();
    c.vendorSearchPrefix = VendorSearchPrefix(TBrowserArea::VendorRoot());
    const QString target = Encoded(request.requestedUrl());
    TNavigationContext navigation;
    navigation.vendorRoot = TBrowserArea::VendorRoot();
    navigation.launchDefaultBrowser = settings.LaunchDefaultBrowser;
    const TPopupAction action = ClassifyPopupTarget(c, target, navigation);
    if (action != TPopupAction::Ignore && action != TPopupAction::RefuseShown &&
        action != TPopupAction::RefuseUnasked && action != TPopupAction::RefuseTarget)
        ++opener.PopupsOpened;
    switch (action) {
    case TPopupAction::Ignore:
        break;
    case TPopupAction::RefuseUnasked:
        if (!opener.PopupRefusalLogged) {
            opener.PopupRefusalLogged = true;
            ErrorLog().Log("[BrowserNewWindow3] pop-ups refused for %s: only %d per page load, each on a "
                           "click or key",
                           ClippedForLog(c.openerUrl), MaxPopupsPerPageLoad);
        }
        area->SetStatusText(QString::fromLatin1(PopupRefusedText));
        break;
    case TPopupAction::RefuseTarget:
        opener.LogRefusal("BrowserNewWindow3", target);
        emit area->navigationRefused(target);
        break;
    case TPopupAction::OfferMagnet:
        QMetaObject::invokeMethod(
            area, [area, target] { area->OfferMagnet(target); }, Qt::QueuedConnection);
        break;
    case TPopupAction::RefuseShown:
        area->SetStatusText(QString::fromLatin1(PopupRefusedText));
        break;
    case TPopupAction::OpenExternal:
        area->OpenExternal(target);
        break;
    case TPopupAction::NewTab:
        area->NewBrowserTab(target);
        break;
    case TPopupAction::OwnWindow:
        OpenOwnWindow(request);
        break;
    }
}

void TBrowserEngine::OpenOwnWindow(QWebEngineNewWindowRequest &request)
{
    auto *view = new QWebEngineView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    auto *page = new TBrowserPage(m_area.m_profile->Profile(), view);
    page->ApplyDownloadOptions(m_area.m_options.DownloadOptions);
    page->OnNavigate = [this, page](const QUrl &url, QWebEnginePage::NavigationType type, bool mainFrame) {
        return BrowserBeforeNavigate2(nullptr, page, url, type, mainFrame);
    };
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    QObject::connect(page, &QWebEnginePage::titleChanged, view, &QWidget::setWindowTitle);
    view->setPage(page);
    view->resize(800, 600);
    m_ownWindows.append(view);
    request.openIn(page);
    view->show();
}

void TBrowserEngine::BrowserCommandStateChange(TTabSheetEx *tab)
{
    tab->CanGoBack = tab->Page->action(QWebEnginePage::Back)->isEnabled();
    tab->CanGoForward = tab->Page->action(QWebEnginePage::Forward)->isEnabled();
    tab->Busy = tab->Page->action(QWebEnginePage::Stop)->isEnabled();
    if (tab == m_area.ActiveTab()) m_area.UpdateUrlBox();
}

void TBrowserEngine::BrowserDocumentComplete(TTabSheetEx *tab, bool ok)
{
    const QString url = Encoded(tab->Page->url());
    m_area.TabLoadProgress(tab, -1);
    if (ok) {
        emit m_area.documentCompleted(tab, url);
        AddToHistory(tab->History, url);
    }
    BrowserCommandStateChange(tab);
}

void TBrowserEngine::BrowserTitleChange(TTabSheetEx *tab)
{
    const int index = m_area.pcEWB->indexOf(tab);
    if (index < 0) return;
    const QString title = tab->Page->title();
    if (!title.isEmpty()) m_area.pcEWB->setTabText(index, title);
}

TTabSheetEx *TBrowserArea::TabOfPage(const QWebEnginePage *page) const
{
    for (int i = 0; i < pcEWB->count(); ++i)
        if (TTabSheetEx *tab = Tab(i); tab && tab->Page == page) return tab;
    return nullptr;
}

QList<QWebEngineView *> TBrowserArea::OwnWindows() const
{
    return m_engine ? static_cast<const TBrowserEngine *>(m_engine.get())->OwnWindows()
                    : QList<QWebEngineView *>();
}

extern "C" const TBrowserEngineEntry *BrambleworthBrowserEngine()
{
    static const TBrowserEngineEntry entry{
        &SearchScheme::Register,
        [](TBrowserArea &area) -> IBrowserEngine * { return new TBrowserEngine(area); },
    };
    return &entry;
}
