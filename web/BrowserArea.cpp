#include "BrowserArea.h"

#include "BrowserProfile.h"
#include "BrowserPrompter.h"
#include "BrowserTab.h"
#include "DialogHost.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "TorrentCatcher.h"
#include "VendorService.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QAuthenticator>
#include <QComboBox>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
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

bool IsWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}
} // namespace

void TUrlComboBox::showPopup()
{
    m_listOpen = true;
    QComboBox::showPopup();
}

void TUrlComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // The choice that closed the list is reported right after this returns.
    QMetaObject::invokeMethod(
        this, [this] { m_listOpen = false; }, Qt::QueuedConnection);
}

TBrowserArea::TBrowserArea(TBrowserServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_profile(new TBrowserProfile(this))
{
    setObjectName(QStringLiteral("BrowserArea"));
    if (!m_services.prompter) m_services.prompter = std::make_shared<TMessageBoxBrowserPrompter>();
    m_catcher = new TTorrentCatcher(*this);
    BuildControls();
    if (TSettingsObjects::Current()) m_options = TBrowserOptionHolders::FromSettings(BrowserSettingsObj());
    m_profile->Apply(m_options);
}

TBrowserArea::~TBrowserArea()
{
    // Pages go before the profile they belong to, and no handler runs for
    // tabs on their way out.
    pcEWB->disconnect(this);
    for (const QPointer<QWebEngineView> &w : std::as_const(m_ownWindows))
        delete w.data();
    while (pcEWB->count() > 0) {
        QWidget *page = pcEWB->widget(0);
        pcEWB->removeTab(0);
        delete page;
    }
}

void TBrowserArea::BuildControls()
{
    ToolBar = new QToolBar(QStringLiteral("Internet"), this);
    ToolBar->setObjectName(QStringLiteral("BrowserToolBar"));
    actBack = ToolBar->addAction(QStringLiteral("Back"), this, &TBrowserArea::BackClick);
    actForward = ToolBar->addAction(QStringLiteral("Forward"), this, &TBrowserArea::ForwardClick);
    actStop = ToolBar->addAction(QStringLiteral("Stop"), this, &TBrowserArea::StopClick);
    actRefresh = ToolBar->addAction(QStringLiteral("Refresh"), this, &TBrowserArea::RefreshClick);
    actHome = ToolBar->addAction(QStringLiteral("Home"), this, &TBrowserArea::HomeClick);
    cxUrl = new TUrlComboBox(ToolBar);
    cxUrl->setObjectName(QStringLiteral("cxUrl"));
    cxUrl->setEditable(true);
    cxUrl->setInsertPolicy(QComboBox::NoInsert);
    cxUrl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Keys reach the box itself while its line edit is edited (the box is the
    // focus widget and hands the edit its keys directly), or the edit when sent
    // to it: Enter is caught on both.
    cxUrl->installEventFilter(this);
    cxUrl->lineEdit()->installEventFilter(this);
    connect(cxUrl, &QComboBox::activated, this, &TBrowserArea::cxUrlClick);
    ToolBar->addWidget(cxUrl);
    actFullScreen =
        ToolBar->addAction(QStringLiteral("Full Screen"), this, &TBrowserArea::fullScreenRequested);
    for (QAction *a : {actBack, actForward, actStop})
        a->setEnabled(false);

    pcEWB = new QTabWidget(this);
    pcEWB->setObjectName(QStringLiteral("pcEWB"));
    pcEWB->setTabsClosable(true);
    pcEWB->setDocumentMode(true);
    connect(pcEWB, &QTabWidget::currentChanged, this, &TBrowserArea::pcEWBChange);
    connect(pcEWB, &QTabWidget::tabCloseRequested, this,
            [this](int index) { CloseTab(qobject_cast<TTabSheetEx *>(pcEWB->widget(index))); });

    popNewTab = new QMenu(this);
    NewTab1 = popNewTab->addAction(QStringLiteral("New Tab"), this, &TBrowserArea::NewTab1Click);
    CloseTab1 = popNewTab->addAction(QStringLiteral("Close Tab"), this, &TBrowserArea::CloseTab1Click);
    pcEWB->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pcEWB->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        CloseTab1->setEnabled(TabCount() > 1);
        popNewTab->popup(pcEWB->tabBar()->mapToGlobal(at));
    });

    StatusText = new QLabel(this);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    StatusText->setTextFormat(Qt::PlainText);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ProgressBar->setMaximumWidth(160);
    ProgressBar->setTextVisible(false);
    auto *status = new QHBoxLayout;
    status->addWidget(StatusText, 1);
    status->addWidget(ProgressBar);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ToolBar);
    layout->addWidget(pcEWB, 1);
    layout->addLayout(status);

    if (const QString why = BrowserEngineUnavailable(); !why.isEmpty()) ShowBrowserOff(why);
}

void TBrowserArea::ShowBrowserOff(const QString &why)
{
    // Without its engine the browser says why where its pages would be, and
    // nothing here can start it.
    BrowserOff = new QLabel(why, this);
    BrowserOff->setObjectName(QStringLiteral("BrowserOff"));
    BrowserOff->setTextFormat(Qt::PlainText);
    BrowserOff->setWordWrap(true);
    BrowserOff->setAlignment(Qt::AlignCenter);
    BrowserOff->setMargin(24);
    pcEWB->hide();
    auto *box = static_cast<QVBoxLayout *>(layout());
    box->insertWidget(box->indexOf(pcEWB), BrowserOff, 1);
    BrowserOff->show(); // a child made once the area is shown stays hidden otherwise
    for (QAction *a : {actBack, actForward, actStop, actRefresh, actHome, actFullScreen, NewTab1, CloseTab1})
        a->setEnabled(false);
    cxUrl->setEnabled(false);
}

void TBrowserArea::RenderProcessEnded(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    // A page process that cannot even start leaves every page blank: the
    // engine runs but cannot draw here (no display or graphics it accepts).
    // Once a page was drawn, an end is that page's own crash.
    if (status == QWebEnginePage::NormalTerminationStatus || m_pageDrawn || BrowserOff || Terminating())
        return;
    const QString why =
        QStringLiteral("The browser is off because its engine's page process could not start.");
    MarkBrowserEngineUnavailable(why);
    ErrorLog().Log("[TBrowserArea] %s (termination status %d, code %d)", why, int(status), exitCode);
    // The tabs' pages are dead: they go once this signal has returned.
    while (pcEWB->count() > 0) {
        QWidget *tab = pcEWB->widget(0);
        pcEWB->removeTab(0);
        tab->deleteLater();
    }
    ShowBrowserOff(why);
}

bool TBrowserArea::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == cxUrl || watched == cxUrl->lineEdit()) && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            cxUrlKeyDown(key->modifiers() & Qt::ControlModifier);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString TBrowserArea::VendorRoot()
{
    const QString root = VendorService::Root();
    return root.isEmpty() ? QString() : root + QLatin1Char('/');
}

bool TBrowserArea::Terminating() const
{
    return m_services.terminating ? m_services.terminating() : Global().GetTerminating();
}

int TBrowserArea::TabCount() const
{
    return pcEWB->count();
}

TTabSheetEx *TBrowserArea::Tab(int index) const
{
    return qobject_cast<TTabSheetEx *>(pcEWB->widget(index));
}

TTabSheetEx *TBrowserArea::ActiveTab() const
{
    return qobject_cast<TTabSheetEx *>(pcEWB->currentWidget());
}

TTabSheetEx *TBrowserArea::TabOfPage(const QWebEnginePage *page) const
{
    for (int i = 0; i < pcEWB->count(); ++i)
        if (TTabSheetEx *tab = Tab(i); tab && tab->Page == page) return tab;
    return nullptr;
}

QList<QWebEngineView *> TBrowserArea::OwnWindows() const
{
    QList<QWebEngineView *> windows;
    for (const QPointer<QWebEngineView> &w : m_ownWindows)
        if (w) windows.append(w.data());
    return windows;
}

bool TBrowserArea::IsLocalPath(const QString &url) const
{
    return url.startsWith(QLatin1Char('/')) || url.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}

void TBrowserArea::Explore(const QString &url)
{
    const QString path = url.startsWith(QLatin1Char('/')) ? url : QUrl(url).toLocalFile();
    if (m_services.explore)
        m_services.explore(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TBrowserArea::OpenExternal(const QString &url)
{
    const QUrl target(url);
    if (!IsWebUrl(target)) {
        emit navigationRefused(url);
        return;
    }
    if (m_services.openExternal)
        m_services.openExternal(target);
    else
        OpenUrlInBrowser(target);
}

TTabSheetEx *TBrowserArea::NewBrowserTab(const QString &url)
{
    if (BrowserOff) return nullptr;
    QWebEngineProfile *profile = m_profile->Profile();
    if (!profile) return nullptr;
    auto *tab = new TTabSheetEx(profile, pcEWB);
    const int index = pcEWB->addTab(tab, QStringLiteral("Loading..."));
    pcEWB->setCurrentIndex(index);
    SetTabUrl(tab, url);
    BindTab(tab);
    ApplyToTab(tab);
    if (IsLocalPath(url)) {
        Explore(url);
    } else if (!url.trimmed().isEmpty()) {
        PostUrl(tab, url);
    }
    return tab;
}

void TBrowserArea::NavigateTab(const QString &url, bool showInternetTab)
{
    if (url.trimmed().isEmpty()) return;
    if (ActiveTab() && IsLocalPath(url)) {
        Explore(url);
        return;
    }
    if (showInternetTab) emit showInternetTabRequested();
    TTabSheetEx *tab = ActiveTab();
    if (!tab) {
        NewBrowserTab(url);
        return;
    }
    SetTabUrl(tab, url);
    PostUrl(tab, url);
}

void TBrowserArea::SetTabUrl(TTabSheetEx *tab, const QString &url)
{
    tab->Url = url;
    const QString prefix = VendorSearchPrefix(VendorRoot());
    const bool searchPage = !prefix.isEmpty() && url.startsWith(prefix);
    tab->Browser->setContextMenuPolicy(searchPage ? Qt::NoContextMenu : Qt::DefaultContextMenu);
}

void TBrowserArea::PostUrl(TTabSheetEx *tab, const QString &url)
{
    // Bound to its tab: a tab switch before it runs cannot send another tab there.
    QMetaObject::invokeMethod(
        this, [this, url, target = QPointer<TTabSheetEx>(tab)] { WMUrl(url, target); }, Qt::QueuedConnection);
}

void TBrowserArea::WMUrl(const QString &url, const QPointer<TTabSheetEx> &tab)
{
    if (!tab) {
        if (BrowserOff) return; // the browser went off with its tabs
        ErrorLog().Log("[WMUrl] %s: %s", QStringLiteral("ETabClosed"),
                       QStringLiteral("the tab was closed: ") + url);
        return;
    }
    tab->Page->load(QUrl::fromUserInput(url.trimmed()));
}

void TBrowserArea::BindTab(TTabSheetEx *tab)
{
    TBrowserPage *page = tab->Page;
    const QPointer<TTabSheetEx> guard(tab);
    page->OnNavigate = [this, guard, page](const QUrl &url, QWebEnginePage::NavigationType type,
                                           bool mainFrame) {
        return BrowserBeforeNavigate2(guard.data(), page, url, type, mainFrame);
    };
    connect(
        page, &QWebEnginePage::newWindowRequested, this,
        [this, tab, page](QWebEngineNewWindowRequest &request) { BrowserNewWindow3(tab, page, request); });
    for (QWebEnginePage::WebAction action :
         {QWebEnginePage::Back, QWebEnginePage::Forward, QWebEnginePage::Stop})
        connect(page->action(action), &QAction::changed, this,
                [this, tab] { BrowserCommandStateChange(tab); });
    connect(page, &QWebEnginePage::loadStarted, this, [this, tab] { BrowserCommandStateChange(tab); });
    connect(page, &QWebEnginePage::loadFinished, this, [this, tab](bool ok) {
        m_pageDrawn = m_pageDrawn || ok;
        BrowserDocumentComplete(tab, ok);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                RenderProcessEnded(status, exitCode);
            });
    connect(page, &QWebEnginePage::loadProgress, this, [this, tab](int progress) {
        if (tab == ActiveTab()) ProgressBar->setValue(progress);
    });
    connect(page, &QWebEnginePage::linkHovered, this,
            [this, tab](const QString &text) { BrowserStatusTextChange(tab, text); });
    connect(page, &QWebEnginePage::titleChanged, this, [this, tab] { BrowserTitleChange(tab); });
    connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl &, QAuthenticator *auth, const QString &) {
                auth->setUser(m_options.Proxy.UserName);
                auth->setPassword(m_options.Proxy.Password);
            });
}

void TBrowserArea::ApplyToTab(TTabSheetEx *tab)
{
    tab->DownloadOptions = m_options.DownloadOptions;
    tab->Page->ApplyDownloadOptions(tab->DownloadOptions);
    tab->Page->setAudioMuted(m_options.VisualEffects.DisableSounds);
    tab->Page->setZoomFactor(TextSizeZoom(m_options.VisualEffects.TextSize));
}

void TBrowserArea::PostApplyBrowserOptions()
{
    if (m_applyPending) return;
    m_applyPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_applyPending = false;
            ApplyBrowserOptions();
        },
        Qt::QueuedConnection);
}

void TBrowserArea::ApplyBrowserOptions()
{
    ++m_applyCount;
    if (TSettingsObjects::Current()) m_options = TBrowserOptionHolders::FromSettings(BrowserSettingsObj());
    m_profile->Apply(m_options);
    for (int i = 0; i < TabCount(); ++i)
        if (TTabSheetEx *tab = Tab(i)) ApplyToTab(tab);
}

bool TBrowserArea::BrowserBeforeNavigate2(TTabSheetEx *tab, TBrowserPage *page, const QUrl &url,
                                          QWebEnginePage::NavigationType type, bool isMainFrame)
{
    const QString address = Encoded(url);
    const TUseSettings settings = ReadUseSettings();
    TNavigationContext context;
    context.vendorRoot = VendorRoot();
    context.launchDefaultBrowser = settings.LaunchDefaultBrowser;
    const TNavigationDecision d = ClassifyNavigation(address, context);

    if (d.action == TNavigationAction::AddMagnet) {
        // Asked after WebEngine's call has returned: no modal loop inside it.
        QMetaObject::invokeMethod(
            this, [this, address] { OfferMagnet(address); }, Qt::QueuedConnection);
        return false;
    }
    if (d.action == TNavigationAction::Refuse) {
        ErrorLog().Log("[BrowserBeforeNavigate2] refused: %s", address);
        emit navigationRefused(address);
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
        if (m_services.searchPage && m_services.searchPage(tab, address, d.searchPage)) return false;
        return true;
    }
    if (tab) emit otherNavigation(tab, address);
    if (d.action == TNavigationAction::OpenExternal) {
        OpenExternal(address);
        return false;
    }
    Q_UNUSED(type);
    return true;
}

void TBrowserArea::OfferMagnet(const QString &url)
{
    const TBrowserAnswer answer = m_services.prompter->Ask(AddTorrentQuestion(url), false, DialogParent());
    if (answer == TBrowserAnswer::Yes && m_services.addMagnet) m_services.addMagnet(url);
}

void TBrowserArea::BrowserNewWindow3(TTabSheetEx *tab, QWebEnginePage *opener,
                                     QWebEngineNewWindowRequest &request)
{
    const TUseSettings settings = ReadUseSettings();
    TPopupContext c;
    c.terminating = Terminating();
    c.allowPopups = settings.AllowPopups;
    c.redirectPopups = settings.RedirectPopups;
    c.launchDefaultBrowser = settings.LaunchDefaultBrowser;
    c.openerUrl = Encoded(opener->url());
    c.tabUrl = tab ? tab->Url : QString();
    c.vendorSearchPrefix = VendorSearchPrefix(VendorRoot());
    const QString target = Encoded(request.requestedUrl());
    TNavigationContext navigation;
    navigation.vendorRoot = VendorRoot();
    navigation.launchDefaultBrowser = settings.LaunchDefaultBrowser;
    switch (ClassifyPopupTarget(c, target, navigation)) {
    case TPopupAction::Ignore:
        break;
    case TPopupAction::RefuseTarget:
        ErrorLog().Log("[BrowserNewWindow3] refused: %s", target);
        emit navigationRefused(target);
        break;
    case TPopupAction::OfferMagnet:
        QMetaObject::invokeMethod(
            this, [this, target] { OfferMagnet(target); }, Qt::QueuedConnection);
        break;
    case TPopupAction::RefuseShown:
        SetStatusText(QString::fromLatin1(PopupRefusedText));
        break;
    case TPopupAction::OpenExternal:
        OpenExternal(target);
        break;
    case TPopupAction::NewTab:
        NewBrowserTab(target);
        break;
    case TPopupAction::OwnWindow:
        OpenOwnWindow(request);
        break;
    }
}

void TBrowserArea::OpenOwnWindow(QWebEngineNewWindowRequest &request)
{
    auto *view = new QWebEngineView;
    view->setAttribute(Qt::WA_DeleteOnClose);
    auto *page = new TBrowserPage(m_profile->Profile(), view);
    page->ApplyDownloadOptions(m_options.DownloadOptions);
    page->OnNavigate = [this, page](const QUrl &url, QWebEnginePage::NavigationType type, bool mainFrame) {
        return BrowserBeforeNavigate2(nullptr, page, url, type, mainFrame);
    };
    connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    connect(page, &QWebEnginePage::titleChanged, view, &QWidget::setWindowTitle);
    view->setPage(page);
    view->resize(800, 600);
    m_ownWindows.append(view);
    request.openIn(page);
    view->show();
}

void TBrowserArea::BrowserCommandStateChange(TTabSheetEx *tab)
{
    tab->CanGoBack = tab->Page->action(QWebEnginePage::Back)->isEnabled();
    tab->CanGoForward = tab->Page->action(QWebEnginePage::Forward)->isEnabled();
    tab->Busy = tab->Page->action(QWebEnginePage::Stop)->isEnabled();
    if (tab == ActiveTab()) UpdateUrlBox();
}

void TBrowserArea::BrowserDocumentComplete(TTabSheetEx *tab, bool ok)
{
    const QString url = Encoded(tab->Page->url());
    if (tab == ActiveTab()) ProgressBar->reset();
    if (ok) {
        emit documentCompleted(tab, url);
        AddToHistory(tab->History, url);
    }
    BrowserCommandStateChange(tab);
}

void TBrowserArea::BrowserStatusTextChange(TTabSheetEx *tab, const QString &text)
{
    if (tab != ActiveTab()) return;
    const QString prefix = VendorSearchPrefix(VendorRoot());
    SetStatusText(!prefix.isEmpty() && tab->Url.contains(prefix) ? QString() : text);
}

void TBrowserArea::BrowserTitleChange(TTabSheetEx *tab)
{
    const int index = pcEWB->indexOf(tab);
    if (index < 0) return;
    const QString title = tab->Page->title();
    if (!title.isEmpty()) pcEWB->setTabText(index, title);
}

void TBrowserArea::SetStatusText(const QString &text)
{
    StatusText->setText(text);
}

void TBrowserArea::UpdateUrlBox()
{
    TTabSheetEx *tab = ActiveTab();
    if (!tab) return;
    const int index = pcEWB->indexOf(tab);
    const QString title = tab->Page->title();
    if (!title.isEmpty()) pcEWB->setTabText(index, title);
    const QString prefix = VendorSearchPrefix(VendorRoot());
    {
        const QSignalBlocker detached(cxUrl);
        cxUrl->clear();
        cxUrl->addItems(tab->History);
        cxUrl->setCurrentIndex(-1);
        cxUrl->setEditText(AddressBoxText(Encoded(tab->Page->url()), tab->Url, prefix));
    }
    actBack->setEnabled(tab->CanGoBack);
    actForward->setEnabled(tab->CanGoForward);
    actStop->setEnabled(tab->Busy);
    actRefresh->setEnabled(prefix.isEmpty() || !tab->Url.contains(prefix));
}

void TBrowserArea::pcEWBChange()
{
    if (Terminating()) return;
    UpdateUrlBox();
}

bool TBrowserArea::CloseTab(TTabSheetEx *tab)
{
    if (!tab || !CanCloseTab(TabCount(), Terminating())) return false;
    tab->Page->triggerAction(QWebEnginePage::Stop);
    pcEWB->removeTab(pcEWB->indexOf(tab));
    tab->deleteLater();
    return true;
}

void TBrowserArea::StopAll()
{
    for (int i = 0; i < TabCount(); ++i)
        if (TTabSheetEx *tab = Tab(i)) tab->Page->triggerAction(QWebEnginePage::Stop);
}

void TBrowserArea::cxUrlKeyDown(bool control)
{
    QString text = cxUrl->currentText();
    if (control && !text.isEmpty()) text = CompleteTypedAddress(text);
    NavigateTab(text, true);
}

void TBrowserArea::cxUrlClick(int index)
{
    if (index > -1 && cxUrl->ListOpen()) NavigateTab(cxUrl->itemText(index), true);
}

void TBrowserArea::BackClick()
{
    if (TTabSheetEx *tab = ActiveTab()) tab->Page->triggerAction(QWebEnginePage::Back);
}

void TBrowserArea::ForwardClick()
{
    if (TTabSheetEx *tab = ActiveTab()) tab->Page->triggerAction(QWebEnginePage::Forward);
}

void TBrowserArea::StopClick()
{
    if (TTabSheetEx *tab = ActiveTab()) tab->Page->triggerAction(QWebEnginePage::Stop);
}

void TBrowserArea::RefreshClick()
{
    if (TTabSheetEx *tab = ActiveTab()) tab->Page->triggerAction(QWebEnginePage::Reload);
}

void TBrowserArea::HomeClick()
{
    const QString root = VendorRoot();
    if (root.isEmpty()) {
        SetStatusText(QStringLiteral("No web service is configured."));
        return;
    }
    NavigateTab(root, true);
}

void TBrowserArea::NewTab1Click()
{
    NewBrowserTab(QStringLiteral("about:blank"));
}

void TBrowserArea::CloseTab1Click()
{
    CloseTab(ActiveTab());
}
