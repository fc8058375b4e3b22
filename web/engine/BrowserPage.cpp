#include "BrowserPage.h"

#include "BrowserOptions.h"
#include "BrowserProfile.h"
#include "ErrorLogUnit.h"
#include "LogText.h"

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

TBrowserPage::~TBrowserPage()
{
    EndPageLoad();
}

void TBrowserPage::LogRefusal(const char *where, const QString &address)
{
    if (m_refusals++ == 0) {
        m_refusedOn = ClippedForLog(url().toString(QUrl::FullyEncoded));
        ErrorLog().Log("[%s] refused: %s", QString::fromLatin1(where), ClippedForLog(address));
        return;
    }
    m_refusedWhere = where;
    m_lastRefused = ClippedForLog(address);
}

void TBrowserPage::EndPageLoad()
{
    if (m_refusals > 1)
        ErrorLog().Log("[%s] %d more refused on %s this page load, the last: %s",
                       QString::fromLatin1(m_refusedWhere), m_refusals - 1, m_refusedOn, m_lastRefused);
    m_refusals = 0;
    m_lastRefused.clear();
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
