#include "SearchBrowserHost.h"

#include "BrowserArea.h"
#include "BrowserTab.h"

#include <QPointer>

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
    return tab && m_area ? m_area->PageUrl(tab) : QUrl();
}

void TBrowserSearchHost::ShowPage(int tabId, const QUrl &url)
{
    if (TTabSheetEx *tab = TabOf(tabId); tab && m_area) m_area->LoadPage(tab, url);
}

void TBrowserSearchHost::RunScript(int tabId, const QString &script,
                                   std::function<void(const QVariant &)> done)
{
    if (TTabSheetEx *tab = TabOf(tabId); tab && m_area) m_area->RunScript(tab, script, std::move(done));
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
    area->ServeSearchPages(&search->Store(), search);
    QObject::connect(area, &TBrowserArea::documentCompleted, search,
                     [host, search](TTabSheetEx *tab, const QString &url) {
                         search->BrowserDocumentComplete(host->TabIdOf(tab), url);
                     });
    QObject::connect(area, &TBrowserArea::otherNavigation, search,
                     [host, search](TTabSheetEx *tab, const QString &url) {
                         search->OtherNavigation(host->TabIdOf(tab), url);
                     });
}
