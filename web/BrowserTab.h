#pragma once
// One browser tab: a WebEngine view over a page of the shared profile, with
// the tab's own history, command states and caught torrent address. Pop-up
// windows of the browser's own use the same page class without a tab.
#include <QStringList>
#include <QWebEnginePage>
#include <QWidget>
#include <functional>

class QWebEngineProfile;
class QWebEngineView;
class TPageRequestInterceptor;

class TBrowserPage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit TBrowserPage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // Decides every navigation; unset: everything loads.
    std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)> OnNavigate;
    TPageRequestInterceptor *Interceptor() const { return m_interceptor; }
    // Applies a download-option set to this page's settings and requests.
    void ApplyDownloadOptions(quint32 options);

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    TPageRequestInterceptor *m_interceptor;
};

class TTabSheetEx : public QWidget
{
    Q_OBJECT

public:
    TTabSheetEx(QWebEngineProfile *profile, QWidget *parent = nullptr);
    ~TTabSheetEx() override;

    QWebEngineView *Browser = nullptr;
    TBrowserPage *Page = nullptr;
    // Completed top-level addresses, each once, in order; never "about:blank".
    QStringList History;
    bool CanGoForward = false;
    bool Busy = false;
    bool CanGoBack = false;
    // The last ".torrent" address navigated to, or the last download address.
    QString TorrentUrl;
    // The address last handed to the tab.
    QString Url;
    // The tab's download-option set (the holders', adjusted per page).
    quint32 DownloadOptions = 0;
};
