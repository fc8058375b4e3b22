#include "BrowserPage.h"

#include "BrowserOptions.h"
#include "BrowserProfile.h"

#include <QLayout>
#include <QWebEngineSettings>
#include <QWebEngineView>

TBrowserPage::TBrowserPage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent), m_interceptor(new TPageRequestInterceptor(this))
{
    setUrlRequestInterceptor(m_interceptor);
    QWebEngineSettings *s = settings();
    // Every scheme WebEngine does not know comes to acceptNavigationRequest,
    // which catches magnet links and refuses the rest, so none reaches the
    // desktop.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

void TBrowserPage::ApplyDownloadOptions(quint32 options)
{
    m_interceptor->SetOptions(options);
    settings()->setAttribute(QWebEngineSettings::AutoLoadImages,
                             HasDownloadOption(options, boDownloadImages));
    settings()->setAttribute(QWebEngineSettings::JavascriptEnabled,
                             !HasDownloadOption(options, boDontExecuteScripts));
}

bool TBrowserPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    return OnNavigate ? OnNavigate(url, type, isMainFrame) : true;
}

TTabSheetEx *MakeBrowserTab(QWebEngineProfile *profile, QWidget *parent)
{
    auto *tab = new TTabSheetEx(parent);
    tab->Browser = new QWebEngineView(tab);
    tab->Page = new TBrowserPage(profile, tab);
    tab->Browser->setPage(tab->Page);
    tab->layout()->addWidget(tab->Browser);
    return tab;
}
