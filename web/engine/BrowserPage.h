#pragma once
// A browser tab's page (pop-up windows of the browser's own use the same
// class without a tab), and the making of a tab's view and page.
#include "BrowserTab.h"

#include <QWebEnginePage>
#include <functional>

class QWebEngineProfile;
class TPageRequestInterceptor;

class TBrowserPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit TBrowserPage(QWebEngineProfile *profile, QObject *parent = nullptr);
    ~TBrowserPage() override;

    // Decides every navigation; unset: everything loads.
    std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)> OnNavigate;
    TPageRequestInterceptor *Interceptor() const { return m_interceptor; }
    // Applies a download-option set to this page's settings and requests.
    void ApplyDownloadOptions(quint32 options);

    // Pop-ups of the current page load: how many it opened, and whether its
    // refusals were logged (once per page load, however many it asks for).
    int PopupsOpened = 0;
    bool PopupRefusalLogged = false;

    // A refused address: the first of a page load is logged as it comes, the
    // rest are counted (a page may ask for them in a loop) and logged as one
    // line once the page load ends (EndPageLoad) or the page goes.
    void LogRefusal(const char *where, const QString &address);
    void EndPageLoad();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    TPageRequestInterceptor *m_interceptor;
    int m_refusals = 0;
    const char *m_refusedWhere = "";
    QString m_refusedOn, m_lastRefused;
};

// A tab on parent with a view over a new page of profile.
TTabSheetEx *MakeBrowserTab(QWebEngineProfile *profile, QWidget *parent);
