#pragma once
// The browser's engine side as the rest of the program sees it. Everything
// that calls the browser engine lives in a library of its own beside the
// program ("libbwbrowser.so"), loaded when the browser starts; the program
// reaches it only through this interface, so a run whose browser never starts
// never maps the engine's libraries.
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QObject;
class QWidget;
class TBrowserArea;
class TBrowserProfile;
class TSearchPageStore;
class TTabSheetEx;
class TTorrentCatcher;

class IBrowserEngine
{
public:
    enum class TAction
    {
        Back,
        Forward,
        Stop,
        Reload
    };

    virtual ~IBrowserEngine() = default;

    virtual TBrowserProfile &Profile() = 0;
    // Starts the engine itself (its profile), which takes a noticeable while.
    virtual void Start() = 0;
    virtual TTorrentCatcher &Catcher() = 0;
    // A tab with its view and page on parent; null when the engine cannot
    // start. Bind connects it to the area once the area holds it.
    virtual TTabSheetEx *MakeTab(QWidget *parent) = 0;
    virtual void Bind(TTabSheetEx *tab) = 0;
    // The area's options, as it last read them, to the profile and every tab.
    virtual void ApplyOptions() = 0;
    virtual void Trigger(TTabSheetEx *tab, TAction action) = 0;
    virtual void Load(TTabSheetEx *tab, const QUrl &url) = 0;
    virtual void SetHtml(TTabSheetEx *tab, const QString &html, const QUrl &base) = 0;
    virtual QString Title(TTabSheetEx *tab) const = 0;
    virtual QUrl Url(TTabSheetEx *tab) const = 0;
    virtual void RunScript(TTabSheetEx *tab, const QString &script,
                           std::function<void(const QVariant &)> done) = 0;
    virtual void SetContextMenu(TTabSheetEx *tab, bool on) = 0;
    virtual void ServeSearchPages(TSearchPageStore *store, QObject *owner) = 0;
};

// The engine library's one entry point.
struct TBrowserEngineEntry
{
    // WebEngine's URL schemes, before it makes its first profile.
    void (*registerSchemes)();
    IBrowserEngine *(*make)(TBrowserArea &area);
};

extern "C" const TBrowserEngineEntry *BrambleworthBrowserEngine();
