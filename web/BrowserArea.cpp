/*
 * Hosts the browser: a toolbar with navigation actions and an editable address box, a tab widget
 * of TTabSheetEx pages, and a status line with a progress bar. The engine is made lazily by
 * Engine() on first need, and work queued in m_whenEngine runs once it exists. If the engine is
 * unavailable or cannot be made, ShowBrowserOff puts a label where the tabs were and disables the
 * commands. Typed or picked addresses pass through NavigateTab, which refuses what IsAddressBoxUrl
 * rejects, and reach the engine through a queued WMUrl bound to its tab. TabLoadProgress,
 * BrowserStatusTextChange and UpdateUrlBox keep the bars and address box following the tab in
 * front.
 */
#include "BrowserArea.h"

#include "BrowserEngine.h"
#include "BrowserPrompter.h"
#include "BrowserStart.h"
#include "BrowserTab.h"
#include "DialogHost.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "LogText.h"
#include "VendorService.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QComboBox>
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

namespace {
// FullyEncoded keeps percent-escapes in the box (a space shows as %20) instead of decoded
// characters.
QString Encoded(const QUrl &url)
{
    return url.toString(QUrl::FullyEncoded);
}

// Only http and https count as web addresses, compared case-insensitively.
bool IsWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The tabs tell when one comes or goes, however that happens (a command, the
// close button, a page that closed itself), so "Close Tab" never goes stale.
class TBrowserTabs : public QTabWidget
{
public:
    using QTabWidget::QTabWidget;
    // Set by BuildControls and called after the base class has inserted or removed the tab, so
    // count() already reflects the change.
    std::function<void()> countChanged;

protected:
    void tabInserted(int index) override
    {
        QTabWidget::tabInserted(index);
        if (countChanged) countChanged();
    }
    void tabRemoved(int index) override
    {
        QTabWidget::tabRemoved(index);
        if (countChanged) countChanged();
    }
};
} // namespace

// m_listOpen tells cxUrlClick that an activation came from the dropdown list.
void TUrlComboBox::showPopup()
{
    m_listOpen = true;
    QComboBox::showPopup();
}

// The reset is queued so that the activation handled right after this (cxUrlClick) still sees the
// list as open.
void TUrlComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // The choice that closed the list is reported right after this returns.
    QMetaObject::invokeMethod(
        this, [this] { m_listOpen = false; }, Qt::QueuedConnection);
}

// Without a prompter service, questions go to message boxes. Options are read only when a settings
// object exists; otherwise m_options keeps its defaults. The proxy is applied before any engine
// exists.
TBrowserArea::TBrowserArea(TBrowserServices services, QWidget *parent)
    : QWidget(parent), m_services(std::move(services))
{
    setObjectName(QStringLiteral("BrowserArea"));
    if (!m_services.prompter) m_services.prompter = std::make_shared<TMessageBoxBrowserPrompter>();
    BuildControls();
    if (TSettingsObjects::Current()) m_options = TBrowserOptionHolders::FromSettings(BrowserSettingsObj());
    ApplyBrowserProxy(m_options);
}

TBrowserArea::~TBrowserArea()
{
    // The controls outlive this body (QWidget deletes them later): none may
    // reach a handler of the half-destroyed area, as the address box would
    // when it loses focus as the window closes.
    for (QObject *child : findChildren<QObject *>())
        child->disconnect(this);
    // eventFilter reads cxUrl, so the filters go before the box outlives this body.
    cxUrl->removeEventFilter(this);
    cxUrl->lineEdit()->removeEventFilter(this);
    // Pages go before the profile they belong to (a child of this area, so
    // it goes last), and no handler runs for tabs on their way out. The
    // engine takes its own pop-up windows with it.
    m_engine.reset();
    // Each page is taken out of the tab widget before it is deleted, after the engine is gone.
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
    // Back, Forward and Stop stay off until UpdateUrlBox finds a tab that allows them.
    for (QAction *a : {actBack, actForward, actStop})
        a->setEnabled(false);

    auto *tabs = new TBrowserTabs(this);
    tabs->countChanged = [this] { UpdateTabCommands(); };
    pcEWB = tabs;
    pcEWB->setObjectName(QStringLiteral("pcEWB"));
    pcEWB->setTabsClosable(true);
    pcEWB->setDocumentMode(true);
    connect(pcEWB, &QTabWidget::currentChanged, this, &TBrowserArea::pcEWBChange);
    // The close button goes through CloseTab, which may refuse, for instance for the last tab.
    connect(pcEWB, &QTabWidget::tabCloseRequested, this,
            [this](int index) { CloseTab(qobject_cast<TTabSheetEx *>(pcEWB->widget(index))); });

    popNewTab = new QMenu(this);
    NewTab1 = popNewTab->addAction(QStringLiteral("New Tab"), this, &TBrowserArea::NewTab1Click);
    CloseTab1 = popNewTab->addAction(QStringLiteral("Close Tab"), this, &TBrowserArea::CloseTab1Click);
    pcEWB->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pcEWB->tabBar(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { popNewTab->popup(pcEWB->tabBar()->mapToGlobal(at)); });
    UpdateTabCommands();

    StatusText = new QLabel(this);
    StatusText->setObjectName(QStringLiteral("StatusText"));
    // Plain text, so status text coming from a page is never read as rich text.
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

    // An engine known to be unavailable while the controls are built turns the browser off at
    // once, with the reason logged.
    if (const QString why = BrowserEngineUnavailable(); !why.isEmpty()) {
        ErrorLog().Log("[TBrowserArea] %s", why);
        ShowBrowserOff(why);
    }
}

// Also reached later, when NewBrowserTab or StartEngine fails to make the engine. The label takes
// pcEWB's place in the layout with the same stretch of 1.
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

void TBrowserArea::UpdateTabCommands()
{
    // The last tab cannot be closed; without the engine there are no tabs.
    CloseTab1->setEnabled(!BrowserOff && TabCount() > 1);
}

void TBrowserArea::SetLoadProgress(int progress)
{
    ProgressBar->setValue(progress);
    // UrlLoading is an optional second indicator; it follows the bar only when set.
    if (UrlLoading) UrlLoading->setValue(progress);
}

void TBrowserArea::ResetLoadProgress()
{
    ProgressBar->reset();
    if (UrlLoading) UrlLoading->reset();
}

// Progress is kept on each tab, so switching back restores it, but only the tab in front moves the
// bars.
void TBrowserArea::TabLoadProgress(TTabSheetEx *tab, int progress)
{
    if (!tab) return;
    tab->LoadProgress = progress;
    if (tab == ActiveTab()) ShowActiveTabProgress();
}

void TBrowserArea::ShowActiveTabProgress()
{
    const TTabSheetEx *tab = ActiveTab();
    // A negative LoadProgress means no load is being tracked, so the bars are reset instead.
    if (tab && tab->LoadProgress >= 0)
        SetLoadProgress(tab->LoadProgress);
    else
        ResetLoadProgress();
}

bool TBrowserArea::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((watched == cxUrl || watched == cxUrl->lineEdit()) &&
        (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (type == QEvent::KeyRelease) {
                // The release's time is kept to spot a press stamped with that same time. A zero
                // value means no release has been seen yet.
                m_enterReleasedAt = key->timestamp();
                return QWidget::eventFilter(watched, event);
            }
            // One address per press. Enter held down repeats, and an Enter
            // that closed a question elsewhere repeats into this box, where
            // the focus goes back: X sends each repeat as a release and a
            // press of the same time, which Qt marks as a repeat only when it
            // finds both waiting at once.
            const bool repeat =
                key->isAutoRepeat() || (m_enterReleasedAt != 0 && key->timestamp() == m_enterReleasedAt);
            // Ctrl+Enter asks for the typed text to be completed. A repeat is still consumed
            // below, so the combo box never handles it either.
            if (!repeat) cxUrlKeyDown(key->modifiers() & Qt::ControlModifier);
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
    // A terminating service, when supplied, takes the place of the global flag.
    return m_services.terminating ? m_services.terminating() : Global().GetTerminating();
}

int TBrowserArea::TabCount() const
{
    return pcEWB->count();
}

TTabSheetEx *TBrowserArea::Tab(int index) const
{
    // Null for an index out of range or a page that is not a TTabSheetEx.
    return qobject_cast<TTabSheetEx *>(pcEWB->widget(index));
}

TTabSheetEx *TBrowserArea::ActiveTab() const
{
    return qobject_cast<TTabSheetEx *>(pcEWB->currentWidget());
}

// Non-web schemes are refused through the signal and never opened. The openExternal service, when
// set, is used instead of OpenUrlInBrowser.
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

void TBrowserArea::RefuseAddress(const QString &typed)
{
    ErrorLog().Log("[NavigateTab] refused: %s", ClippedForLog(typed));
    if (TTabSheetEx *tab = ActiveTab()) {
        tab->ShowNotice(RefusedAddressNotice());
        // The box is refreshed only if that tab is still in front after the notice.
        if (tab == ActiveTab()) UpdateUrlBox(); // the address box shows the tab's page again
    } else {
        SetStatusText(RefusedAddressNotice());
    }
    emit navigationRefused(typed);
}

// The engine is made once; a failure sets m_engineFailed, and every later call returns null
// without retrying. Queued work is swapped out before it runs, so each item runs exactly once and
// the list is left empty.
IBrowserEngine *TBrowserArea::Engine() const
{
    if (!m_engine && !m_engineFailed) {
        auto *self = const_cast<TBrowserArea *>(this);
        m_engine.reset(MakeBrowserEngine(*self));
        if (!m_engine) {
            m_engineFailed = true;
            return nullptr;
        }
        for (const auto &ready : std::exchange(self->m_whenEngine, {}))
            ready(*m_engine);
    }
    return m_engine.get();
}

TBrowserProfile &TBrowserArea::Profile() const
{
    // Profile and Catcher call Engine when their member is unset and then dereference it.
    if (!m_profile) Engine();
    return *m_profile;
}

TTorrentCatcher &TBrowserArea::Catcher() const
{
    if (!m_catcher) Engine();
    return *m_catcher;
}

void TBrowserArea::StartEngine()
{
    // Nothing starts while the browser is off or the program is terminating.
    if (BrowserOff || Terminating()) return;
    if (IBrowserEngine *engine = Engine())
        engine->Start();
    else
        ShowBrowserOff(BrowserEngineUnavailable());
}

// Returns null when the browser is off, no engine can be made, or MakeTab fails. The tab is added
// and made current before its address is set and it is bound. A blank address ("  ") leaves it
// unloaded.
TTabSheetEx *TBrowserArea::NewBrowserTab(const QString &url)
{
    if (BrowserOff) return nullptr;
    IBrowserEngine *engine = Engine();
    if (!engine) {
        ShowBrowserOff(BrowserEngineUnavailable());
        return nullptr;
    }
    TTabSheetEx *tab = engine->MakeTab(pcEWB);
    if (!tab) return nullptr;
    const int index = pcEWB->addTab(tab, QStringLiteral("Loading..."));
    pcEWB->setCurrentIndex(index);
    SetTabUrl(tab, url);
    engine->Bind(tab);
    if (!url.trimmed().isEmpty()) PostUrl(tab, url);
    return tab;
}

void TBrowserArea::NavigateTab(const QString &url, bool showInternetTab)
{
    const QString typed = url.trimmed();
    // The address is checked before the Internet tab is asked for, so a refused one never brings
    // it forward. Without a tab in front, a new one is made with the untrimmed text.
    if (typed.isEmpty()) return;
    if (!IsAddressBoxUrl(QUrl::fromUserInput(typed))) {
        RefuseAddress(typed);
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

// Pages under the vendor's search prefix get no context menu. m_engine must exist here: callers
// pass a tab, and tabs are made only through the engine.
void TBrowserArea::SetTabUrl(TTabSheetEx *tab, const QString &url)
{
    tab->Url = url;
    const QString prefix = VendorSearchPrefix(VendorRoot());
    const bool searchPage = !prefix.isEmpty() && url.startsWith(prefix);
    m_engine->SetContextMenu(tab, !searchPage);
}

void TBrowserArea::PostUrl(TTabSheetEx *tab, const QString &url)
{
    // Bound to its tab: a tab switch before it runs cannot send another tab there.
    QMetaObject::invokeMethod(
        this, [this, url, target = QPointer<TTabSheetEx>(tab)] { WMUrl(url, target); }, Qt::QueuedConnection);
}

// A tab closed before this runs is only logged, and not even that once the browser is off.
void TBrowserArea::WMUrl(const QString &url, const QPointer<TTabSheetEx> &tab)
{
    if (!tab) {
        if (BrowserOff) return; // the browser went off with its tabs
        ErrorLog().Log("[WMUrl] %s: %s", QStringLiteral("ETabClosed"),
                       QStringLiteral("the tab was closed: ") + url);
        return;
    }
    m_engine->Load(tab, QUrl::fromUserInput(url.trimmed()));
}

// Calls made before the event loop runs again collapse into one ApplyBrowserOptions.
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

// Settings are reread when they exist. Without an engine, only the proxy can be applied.
void TBrowserArea::ApplyBrowserOptions()
{
    ++m_applyCount;
    if (TSettingsObjects::Current()) m_options = TBrowserOptionHolders::FromSettings(BrowserSettingsObj());
    if (m_engine)
        m_engine->ApplyOptions();
    else
        ApplyBrowserProxy(m_options);
}

void TBrowserArea::OfferMagnet(const QString &url)
{
    // The magnet is added only on Yes, and only when an addMagnet service exists.
    const TBrowserAnswer answer = m_services.prompter->Ask(AddTorrentQuestion(url), false, DialogParent());
    if (answer == TBrowserAnswer::Yes && m_services.addMagnet) m_services.addMagnet(url);
}

void TBrowserArea::BrowserStatusTextChange(TTabSheetEx *tab, const QString &text)
{
    // Text from a tab not in front is ignored. On vendor search pages the status line is blanked.
    if (tab != ActiveTab()) return;
    const QString prefix = VendorSearchPrefix(VendorRoot());
    SetStatusText(!prefix.isEmpty() && tab->Url.contains(prefix) ? QString() : text);
}

void TBrowserArea::SetStatusText(const QString &text)
{
    StatusText->setText(text);
}

// Signals are blocked so refilling the box cannot fire activated and navigate. The index is set to
// -1 so no history item stays selected over the address text. A page without a title keeps its old
// tab text. Refresh is disabled on vendor search pages.
void TBrowserArea::UpdateUrlBox()
{
    TTabSheetEx *tab = ActiveTab();
    if (!tab) return;
    const int index = pcEWB->indexOf(tab);
    const QString title = m_engine->Title(tab);
    if (!title.isEmpty()) pcEWB->setTabText(index, title);
    const QString prefix = VendorSearchPrefix(VendorRoot());
    {
        const QSignalBlocker detached(cxUrl);
        cxUrl->clear();
        cxUrl->addItems(tab->History);
        cxUrl->setCurrentIndex(-1);
        cxUrl->setEditText(AddressBoxText(Encoded(m_engine->Url(tab)), tab->Url, prefix));
    }
    actBack->setEnabled(tab->CanGoBack);
    actForward->setEnabled(tab->CanGoForward);
    actStop->setEnabled(tab->Busy);
    actRefresh->setEnabled(prefix.isEmpty() || !tab->Url.contains(prefix));
}

void TBrowserArea::pcEWBChange()
{
    // Nothing is refreshed while the program is terminating.
    if (Terminating()) return;
    UpdateUrlBox();
    // Another tab in front (or the one in front closed): the bars follow it.
    ShowActiveTabProgress();
}

// CanCloseTab decides from the tab count and the terminating flag. The tab's load is stopped
// before removal, and deleteLater leaves its destruction to the event loop.
bool TBrowserArea::CloseTab(TTabSheetEx *tab)
{
    if (!tab || !CanCloseTab(TabCount(), Terminating())) return false;
    StopTab(tab);
    pcEWB->removeTab(pcEWB->indexOf(tab));
    tab->deleteLater();
    return true;
}

void TBrowserArea::StopAll()
{
    for (int i = 0; i < TabCount(); ++i)
        StopTab(Tab(i));
}

void TBrowserArea::StopTab(TTabSheetEx *tab)
{
    if (tab && m_engine) m_engine->Trigger(tab, IBrowserEngine::TAction::Stop);
}

// These pass-throughs do nothing, or give an empty URL, for a null tab or before the engine
// exists.
QUrl TBrowserArea::PageUrl(TTabSheetEx *tab) const
{
    return tab && m_engine ? m_engine->Url(tab) : QUrl();
}

void TBrowserArea::LoadPage(TTabSheetEx *tab, const QUrl &url)
{
    if (tab && m_engine) m_engine->Load(tab, url);
}

void TBrowserArea::ShowHtml(TTabSheetEx *tab, const QString &html, const QUrl &base)
{
    if (tab && m_engine) m_engine->SetHtml(tab, html, base);
}

void TBrowserArea::RunScript(TTabSheetEx *tab, const QString &script,
                             std::function<void(const QVariant &)> done)
{
    if (tab && m_engine) m_engine->RunScript(tab, script, std::move(done));
}

// The pages are served at once if the engine exists, otherwise when Engine() makes it. The guard
// skips serving if owner is destroyed first.
void TBrowserArea::ServeSearchPages(TSearchPageStore *store, QObject *owner)
{
    const QPointer<QObject> guard(owner);
    auto serve = [store, guard](IBrowserEngine &engine) {
        if (guard) engine.ServeSearchPages(store, guard.data());
    };
    if (m_engine)
        serve(*m_engine);
    else
        m_whenEngine.push_back(std::move(serve));
}

void TBrowserArea::cxUrlKeyDown(bool control)
{
    QString text = cxUrl->currentText();
    if (control && !text.isEmpty()) text = CompleteTypedAddress(text);
    NavigateTab(text, true);
}

void TBrowserArea::cxUrlClick(int index)
{
    // Only choices made from the open list navigate.
    if (index > -1 && cxUrl->ListOpen()) NavigateTab(cxUrl->itemText(index), true);
}

void TBrowserArea::BackClick()
{
    // m_engine is used directly: a tab in front exists only once the engine has made it.
    if (TTabSheetEx *tab = ActiveTab()) m_engine->Trigger(tab, IBrowserEngine::TAction::Back);
}

void TBrowserArea::ForwardClick()
{
    if (TTabSheetEx *tab = ActiveTab()) m_engine->Trigger(tab, IBrowserEngine::TAction::Forward);
}

void TBrowserArea::StopClick()
{
    if (TTabSheetEx *tab = ActiveTab()) m_engine->Trigger(tab, IBrowserEngine::TAction::Stop);
}

void TBrowserArea::RefreshClick()
{
    if (TTabSheetEx *tab = ActiveTab()) m_engine->Trigger(tab, IBrowserEngine::TAction::Reload);
}

void TBrowserArea::HomeClick()
{
    const QString root = VendorRoot();
    // Without a vendor service, Home only says so in the status line.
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
