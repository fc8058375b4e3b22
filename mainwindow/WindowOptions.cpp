#include "WindowOptions.h"

#include "GlobalUnit.h"
#include "Registry.h"

TMediaDevices DefaultMediaDevices()
{
    static const char *const names[] = {"PlayStation3",  "XBox-360",       "Media Center",
                                        "HD Television", "Windows Mobile", "3G Phone",
                                        "iPhone",        "iPod",           "Other Media"};
    TMediaDevices d;
    for (size_t i = 0; i < d.size(); ++i)
        d[i].Name = QString::fromLatin1(names[i]);
    return d;
}

namespace {
std::optional<int> ReadNumber(const TRegistry &reg, const QString &name)
{
    if (auto i = reg.ReadInteger(name)) return int(*i);
    if (auto s = reg.ReadString(name)) {
        bool ok = false;
        const int v = s->trimmed().toInt(&ok, 10);
        if (ok) return v;
    }
    return std::nullopt;
}

QString SubKey(const QString &group, int index)
{
    return BrambleworthKey + '\\' + group + '\\' + QString::asprintf("%.2d", index);
}
} // namespace

bool ReadBoolOption(const TRegistry &reg, const QString &name, bool def)
{
    const auto v = ReadNumber(reg, name);
    return v ? *v != 0 : def;
}

int ReadIntOption(const TRegistry &reg, const QString &name, int def)
{
    return ReadNumber(reg, name).value_or(def);
}

void WriteBoolOption(TRegistry &reg, const QString &name, bool value)
{
    reg.WriteString(name, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void WriteIntOption(TRegistry &reg, const QString &name, int value)
{
    if (reg.GetDataType(name) == RegistryDataType::String)
        reg.WriteString(name, QString::number(value));
    else
        reg.WriteInteger(name, value);
}

int LanguageIndexOf(const QString &code)
{
    const QString c = code.toLower();
    if (c == QLatin1String("fr")) return 1;
    if (c == QLatin1String("de")) return 2;
    if (c == QLatin1String("es")) return 3;
    return 0;
}

QString LanguageCodeOf(int index)
{
    static const char *const codes[] = {"en", "fr", "de", "es"};
    return index >= 0 && index < 4 ? QString::fromLatin1(codes[index]) : QString();
}

TWindowOptions ReadWindowOptions(const QRect &currentRect, TWebSearchEngines &engines,
                                 const std::function<void()> &beforeEngineIndex)
{
    TWindowOptions o;
    TRegistry reg;
    reg.OpenKey(BrambleworthKey, true);
    struct BoolItem
    {
        const char *name;
        bool TWindowOptions::*field;
    };
    static const BoolItem bools[] = {
        {"CheckUpdatesAtStartup", &TWindowOptions::CheckUpdatesAtStartup},
        {"AssociatePerformCheck", &TWindowOptions::AssociatePerformCheck},
        {"RunAtWindowsStartup", &TWindowOptions::RunAtWindowsStartup},
        {"SendToTrayOnMinimize", &TWindowOptions::SendToTrayOnMinimize},
        {"SendToTrayOnClose", &TWindowOptions::SendToTrayOnClose},
        {"ConfirmOnClose", &TWindowOptions::ConfirmOnClose},
        {"ShowInfoTips", &TWindowOptions::ShowInfoTips},
        {"AbortOnShutdown", &TWindowOptions::AbortOnShutdown},
        {"AdvancedPageView", &TWindowOptions::AdvancedPageView},
        {"SaveWindowLayout", &TWindowOptions::SaveWindowLayout},
        {"SaveInternalLayout", &TWindowOptions::SaveInternalLayout},
        {"RibbonMinimized", &TWindowOptions::RibbonMinimized},
        {"SplitterSearch", &TWindowOptions::SplitterSearch},
        {"SplitterNavBar", &TWindowOptions::SplitterNavBar},
        {"SplitterTorrents", &TWindowOptions::SplitterTorrents},
        {"DisplayTimeRemaining", &TWindowOptions::DisplayTimeRemaining},
        {"MonitorSavePath", &TWindowOptions::MonitorSavePath},
    };
    for (const BoolItem &b : bools)
        o.*b.field = ReadBoolOption(reg, QLatin1String(b.name), o.*b.field);

    if (o.SaveWindowLayout) {
        const int left = ReadIntOption(reg, "WindowLeft", currentRect.left());
        const int top = ReadIntOption(reg, "WindowTop", currentRect.top());
        const int right = ReadIntOption(reg, "WindowRight", currentRect.left() + currentRect.width());
        const int bottom = ReadIntOption(reg, "WindowBottom", currentRect.top() + currentRect.height());
        o.WindowRect = QRect(left, top, right - left, bottom - top);
        o.WindowMaximized = ReadBoolOption(reg, "WindowMaximized", false);
    }

    o.LanguageIndex = LanguageIndexOf(reg.ReadString("Language").value_or(QStringLiteral("en")));
    const int nav = ReadIntOption(reg, "NavigationBarView", 1);
    o.NavigationBarView = nav >= 0 && nav < NavigationBarViewCount ? nav : 1;
    const int scheme = ReadIntOption(reg, "RibbonColorScheme", 1);
    o.RibbonColorScheme = scheme >= 0 && scheme < RibbonColorSchemeCount ? scheme : 1;
    const int rate = ReadIntOption(reg, "SessionRefreshRate", 1000);
    o.SessionRefreshRate = rate >= MinSessionRefreshRate && rate <= MaxSessionRefreshRate ? rate : 1000;

    for (int i = 0; i < int(o.MediaDevices.size()); ++i) {
        TRegistry sub;
        if (sub.OpenKeyReadOnly(SubKey("Devices", i)))
            o.MediaDevices[i].Checked = ReadBoolOption(sub, "Checked", false);
    }
    o.OptimizedSettingsApplied = ReadBoolOption(reg, "OptimizedSettingsApplied", false);
    for (int i = 0; i < WebSearchEngineCount; ++i) {
        TRegistry sub;
        engines[i].Checked =
            sub.OpenKeyReadOnly(SubKey("Engines", i)) ? ReadBoolOption(sub, "Checked", true) : true;
    }

    if (beforeEngineIndex) beforeEngineIndex();
    const int engine = ReadIntOption(reg, "SearchEngineIndex", 0);
    o.SearchEngineIndex = engine >= 0 && engine < WebSearchEngineCount ? engine : 0;

    o.Guid = reg.ReadString("GUID").value_or(QString());
    if (o.Guid.size() != 32) {
        o.Guid = NewGuidString();
        reg.WriteString("GUID", o.Guid);
    }
    return o;
}

void WriteWindowOptions(const TWindowOptions &o, const TWebSearchEngines &engines)
{
    // Written at every exit: one save for all of them.
    TRegistry::TBatch batch;
    TRegistry reg;
    if (!reg.OpenKey(BrambleworthKey, true)) return;
    WriteBoolOption(reg, "CheckUpdatesAtStartup", o.CheckUpdatesAtStartup);
    WriteBoolOption(reg, "AssociatePerformCheck", o.AssociatePerformCheck);
    WriteBoolOption(reg, "RunAtWindowsStartup", o.RunAtWindowsStartup);
    WriteBoolOption(reg, "SendToTrayOnMinimize", o.SendToTrayOnMinimize);
    WriteBoolOption(reg, "SendToTrayOnClose", o.SendToTrayOnClose);
    WriteBoolOption(reg, "ConfirmOnClose", o.ConfirmOnClose);
    WriteBoolOption(reg, "ShowInfoTips", o.ShowInfoTips);
    WriteBoolOption(reg, "AbortOnShutdown", o.AbortOnShutdown);
    WriteBoolOption(reg, "MonitorSavePath", o.MonitorSavePath);
    WriteBoolOption(reg, "AdvancedPageView", o.AdvancedPageView);
    WriteIntOption(reg, "NavigationBarView", o.NavigationBarView);
    WriteIntOption(reg, "RibbonColorScheme", o.RibbonColorScheme);
    WriteIntOption(reg, "SearchEngineIndex", o.SearchEngineIndex);
    WriteIntOption(reg, "SessionRefreshRate", o.SessionRefreshRate);
    WriteBoolOption(reg, "RibbonMinimized", o.RibbonMinimized);
    WriteBoolOption(reg, "SplitterSearch", o.SplitterSearch);
    WriteBoolOption(reg, "SplitterNavBar", o.SplitterNavBar);
    WriteBoolOption(reg, "SplitterTorrents", o.SplitterTorrents);
    WriteBoolOption(reg, "DisplayTimeRemaining", o.DisplayTimeRemaining);
    WriteBoolOption(reg, "OptimizedSettingsApplied", o.OptimizedSettingsApplied);
    const QString language = LanguageCodeOf(o.LanguageIndex);
    if (!language.isEmpty()) reg.WriteString("Language", language);
    for (int i = 0; i < int(o.MediaDevices.size()); ++i) {
        TRegistry sub;
        if (!sub.OpenKey(SubKey("Devices", i), true)) continue;
        sub.WriteString("Name", o.MediaDevices[i].Name);
        WriteBoolOption(sub, "Checked", o.MediaDevices[i].Checked);
    }
    for (int i = 0; i < WebSearchEngineCount; ++i) {
        TRegistry sub;
        if (!sub.OpenKey(SubKey("Engines", i), true)) continue;
        sub.WriteString("Name", engines[i].Name);
        sub.WriteString("SearchUrl", engines[i].SearchUrl);
        sub.WriteString("Sep", engines[i].Sep);
        sub.WriteString("Url", engines[i].Url);
        WriteBoolOption(sub, "Checked", engines[i].Checked);
    }
}

void WriteShutdownOptions(bool terminating, const TWindowOptions &o, bool maximized, const QRect &r)
{
    TRegistry::TBatch batch;
    TRegistry reg;
    if (!reg.OpenKey(BrambleworthKey, true)) return;
    WriteBoolOption(reg, "Terminating", terminating);
    WriteBoolOption(reg, "SaveWindowLayout", o.SaveWindowLayout);
    if (o.SaveWindowLayout) {
        WriteBoolOption(reg, "WindowMaximized", maximized);
        WriteIntOption(reg, "WindowLeft", r.left());
        WriteIntOption(reg, "WindowTop", r.top());
        WriteIntOption(reg, "WindowRight", r.left() + r.width());
        WriteIntOption(reg, "WindowBottom", r.top() + r.height());
    }
    WriteBoolOption(reg, "SaveInternalLayout", o.SaveInternalLayout);
}

bool IsOtherInstanceTerminating()
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(BrambleworthKey)) return false;
    return ReadBoolOption(reg, "Terminating", false);
}

void WriteTerminating(bool value)
{
    TRegistry reg;
    if (reg.OpenKey(BrambleworthKey, true)) WriteBoolOption(reg, "Terminating", value);
}

QRect ClampToArea(const QRect &rect, const QRect &area)
{
    if (!area.isValid()) return rect;
    QRect r = rect;
    r.setWidth(qBound(1, r.width(), area.width()));
    r.setHeight(qBound(1, r.height(), area.height()));
    if (r.right() > area.right()) r.moveRight(area.right());
    if (r.bottom() > area.bottom()) r.moveBottom(area.bottom());
    if (r.left() < area.left()) r.moveLeft(area.left());
    if (r.top() < area.top()) r.moveTop(area.top());
    return r;
}
