#pragma once
// One browser tab: the engine puts a view over a page of the shared profile
// into it; the tab keeps its own history, command states and caught torrent
// address.
#include <QStringList>
#include <QWidget>
#include <memory>

class QLabel;
class QWebEngineView;
class TBrowserPage;

class TTabSheetEx : public QWidget
{
    Q_OBJECT

public:
    explicit TTabSheetEx(QWidget *parent = nullptr);
    ~TTabSheetEx() override;

    // Set by the engine; the view is made before the page, so as children of
    // the tab the view goes before the page it shows.
    QWebEngineView *Browser = nullptr;
    TBrowserPage *Page = nullptr;
    // Completed top-level addresses, each once, in order; never "about:blank".
    QStringList History;
    bool CanGoForward = false;
    bool Busy = false;
    bool CanGoBack = false;
    // How far the page load has come (0 to 100), -1 while none runs; the
    // loading bars show the active tab's.
    int LoadProgress = -1;
    // The last ".torrent" address navigated to, or the last download address.
    QString TorrentUrl;
    // The address last handed to the tab.
    QString Url;
    // The tab's download-option set (the holders', adjusted per page).
    quint32 DownloadOptions = 0;

    // A line above the page saying why an address was not opened; hidden
    // again by the next page load.
    QLabel *Notice = nullptr;
    void ShowNotice(const QString &text);
    void HideNotice();

    // Expires when the tab's own teardown ends, before its children (the page
    // among them) are deleted. A page that answers its pending calls while it
    // is destroyed checks this, not the half-destroyed tab.
    std::weak_ptr<void> Life() const { return m_life; }

private:
    std::shared_ptr<void> m_life = std::make_shared<char>(0);
};
