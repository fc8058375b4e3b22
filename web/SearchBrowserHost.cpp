#include "SearchBrowserHost.h"

#include "BrowserArea.h"
#include "BrowserProfile.h"
#include "BrowserTab.h"

#include <QPointer>
#include <QWebEngineProfile>
#include <QWebEngineScript>

namespace {
const char *const TabIdProperty = "bwSearchTabId";
}

int TBrowserSearchHost::TabIdOf(TTabSheetEx *tab)
{
    if (!tab) return -1;
    const QVariant have = tab->property(TabIdProperty);
    if (have.isValid()) return have.toInt();
    const int id = m_nextId++;
    tab->setProperty(TabIdProperty, id);
    m_tabs.insert(id, tab);
    return id;
}

TTabSheetEx *TBrowserSearchHost::TabOf(int tabId) const
{
    return m_tabs.value(tabId).data();
}

bool TBrowserSearchHost::HasTab(int tabId) const
{
    return TabOf(tabId) != nullptr;
}

QUrl TBrowserSearchHost::TabUrl(int tabId) const
{
    TTabSheetEx *tab = TabOf(tabId);
    return tab ? tab->Page->url() : QUrl();
}

void TBrowserSearchHost::ShowPage(int tabId, const QUrl &url)
{
    if (TTabSheetEx *tab = TabOf(tabId)) tab->Page->load(url);
}

void TBrowserSearchHost::RunScript(int tabId, const QString &script,
                                   std::function<void(const QVariant &)> done)
{
    TTabSheetEx *tab = TabOf(tabId);
    if (!tab) return;
    const QPointer<TTabSheetEx> guard(tab);
    tab->Page->runJavaScript(script, QWebEngineScript::MainWorld, [guard, done](const QVariant &value) {
        if (guard && done) done(value);
    });
}

void SetSearchPageService(TBrowserServices &services, TBrowserSearchHost *host, TTorrentSearch *search)
{
    const QPointer<TTorrentSearch> guard(search);
    services.searchPage = [host, guard](TTabSheetEx *tab, const QString &url, TSearchPage page) {
        if (!guard || !tab) return false;
        return guard->BrowserBeforeNavigate2(host->TabIdOf(tab), url, page);
    };
}

void ConnectTorrentSearch(TBrowserArea *area, TBrowserSearchHost *host, TTorrentSearch *search)
{
    host->SetArea(area);
    const QPointer<TTorrentSearch> guard(search);
    area->Profile().WhenMade([guard](QWebEngineProfile *profile) {
        if (guard) profile->installUrlSchemeHandler(SearchScheme::Name, guard->SchemeHandler());
    });
    QObject::connect(area, &TBrowserArea::documentCompleted, search,
                     [host, search](TTabSheetEx *tab, const QString &url) {
                         search->BrowserDocumentComplete(host->TabIdOf(tab), url);
                     });
    QObject::connect(area, &TBrowserArea::otherNavigation, search,
                     [host, search](TTabSheetEx *tab, const QString &url) {
                         search->OtherNavigation(host->TabIdOf(tab), url);
                     });
}
