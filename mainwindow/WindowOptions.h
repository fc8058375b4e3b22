#pragma once
// The main window's options in the registry store (key "Software\Brambleworth"):
// what is read at creation, what is written at destruction and at shut-down,
// their defaults and their storage forms. Booleans are stored as the texts
// "0"/"1"; integers as 32-bit numbers unless a text value is already there;
// reading accepts either form.
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <optional>

class TRegistry;

inline const QString BrambleworthKey = QStringLiteral("Software\\Brambleworth");

struct TMediaDevice
{
    QString Name;
    bool Checked = false;
};
using TMediaDevices = std::array<TMediaDevice, 9>;
TMediaDevices DefaultMediaDevices();

// One web search engine of the search box; only Checked is read back.
struct TSearchEngineRec
{
    QString Name;
    QString SearchUrl;
    QString Sep;
    QString Url;
    bool Checked = true;
};
constexpr int WebSearchEngineCount = 17;
using TWebSearchEngines = std::array<TSearchEngineRec, WebSearchEngineCount>;

// Valid ranges; anything else read from the store gives the default.
constexpr int NavigationBarViewCount = 4;
constexpr int RibbonColorSchemeCount = 3; // 0 blue, 1 black, 2 silver
constexpr int MinSessionRefreshRate = 1000;
constexpr int MaxSessionRefreshRate = 2000;

struct TWindowOptions
{
    bool CheckUpdatesAtStartup = true;
    bool AssociatePerformCheck = true;
    bool RunAtWindowsStartup = false;
    bool SendToTrayOnMinimize = false;
    bool SendToTrayOnClose = true;
    bool ConfirmOnClose = true;
    bool ShowInfoTips = true;
    bool AbortOnShutdown = false;
    bool AdvancedPageView = false;
    bool SaveWindowLayout = false;
    bool SaveInternalLayout = false;
    bool RibbonMinimized = false;
    bool SplitterSearch = false;
    bool SplitterNavBar = false;
    bool SplitterTorrents = false;
    bool DisplayTimeRemaining = true;
    bool MonitorSavePath = true;
    bool OptimizedSettingsApplied = false;

    // Only with SaveWindowLayout: the stored normal rectangle and state.
    bool WindowMaximized = false;
    std::optional<QRect> WindowRect;

    int NavigationBarView = 1;
    int RibbonColorScheme = 1;
    int SessionRefreshRate = 1000;
    int SearchEngineIndex = 0;
    int LanguageIndex = 0; // 0 en, 1 fr, 2 de, 3 es
    QString Guid;

    TMediaDevices MediaDevices = DefaultMediaDevices();
};

// Typed access with the tolerant reading of the store.
bool ReadBoolOption(const TRegistry &reg, const QString &name, bool def);
int ReadIntOption(const TRegistry &reg, const QString &name, int def);
void WriteBoolOption(TRegistry &reg, const QString &name, bool value);
void WriteIntOption(TRegistry &reg, const QString &name, int value);

int LanguageIndexOf(const QString &code);
QString LanguageCodeOf(int index); // empty outside 0..3

// Everything the creation reads, in its order. currentRect is the window's
// normal rectangle, the default of each placement value. A GUID that is not 32
// characters long is replaced and written at once. engines receives the
// Checked flags of the engine subkeys.
// beforeEngineIndex runs just before the engine index is read, so the engine
// list it selects in can be filled first.
TWindowOptions ReadWindowOptions(const QRect &currentRect, TWebSearchEngines &engines,
                                 const std::function<void()> &beforeEngineIndex = {});
// Everything the destruction writes, in its order.
void WriteWindowOptions(const TWindowOptions &options, const TWebSearchEngines &engines);
// What the shut-down writes: Terminating, SaveWindowLayout, the placement
// when that option is on, SaveInternalLayout. Errors are swallowed.
void WriteShutdownOptions(bool terminating, const TWindowOptions &options, bool maximized,
                          const QRect &normalRect);

// The stored Terminating flag, read-only; false for anything missing or broken.
bool IsOtherInstanceTerminating();
// Written by the first showing.
void WriteTerminating(bool value);

// A stored rectangle moved and cut to fit inside the screen's available area.
QRect ClampToArea(const QRect &rect, const QRect &area);
