// The window options in the registry store: defaults, storage forms, tolerant
// reading, and the autostart entry.
#include "Registry.h"
#include "RunAtLogon.h"
#include "SearchEngines.h"
#include "TestSupport.h"
#include "WindowOptions.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {
// The rectangle given as the window's current placement; its bottom edge, 20 + 600 = 620, fills in
// a missing WindowBottom.
const QRect current(10, 20, 800, 600);

// Reads the options against current and the default search engines.
TWindowOptions ReadNow()
{
    TWebSearchEngines engines = DefaultWebSearchEngines();
    return ReadWindowOptions(current, engines);
}

// Opens the program's key, or a subkey under it joined with a backslash, as in Devices\\00.
TRegistry Key(const QString &sub = {})
{
    TRegistry reg;
    reg.OpenKey(sub.isEmpty() ? BrambleworthKey : BrambleworthKey + '\\' + sub, true);
    return reg;
}
} // namespace

// Reading an empty store gives the defaults and creates a 32-character GUID, which is written at
// once as the key's only value.
TEST(WindowOptions, EmptyStoreGivesTheDefaultsAndANewGuid)
{
    const TWindowOptions o = ReadNow();
    const TWindowOptions d;
    EXPECT_TRUE(o.CheckUpdatesAtStartup && o.AssociatePerformCheck && o.SendToTrayOnClose &&
                o.ConfirmOnClose && o.ShowInfoTips && o.DisplayTimeRemaining && o.MonitorSavePath);
    EXPECT_FALSE(o.RunAtWindowsStartup || o.SendToTrayOnMinimize || o.AbortOnShutdown || o.AdvancedPageView ||
                 o.SaveWindowLayout || o.SaveInternalLayout || o.RibbonMinimized || o.SplitterSearch ||
                 o.SplitterNavBar || o.SplitterTorrents || o.OptimizedSettingsApplied);
    EXPECT_EQ(o.NavigationBarView, 1);
    EXPECT_EQ(o.RibbonColorScheme, 1);
    EXPECT_EQ(o.SessionRefreshRate, 1000);
    EXPECT_EQ(o.SearchEngineIndex, 0);
    EXPECT_EQ(o.LanguageIndex, 0);
    EXPECT_FALSE(o.WindowRect.has_value());
    // The identifier is written during creation, not at exit.
    EXPECT_EQ(o.Guid.size(), 32);
    EXPECT_EQ(Key().ReadString("GUID"), o.Guid);
    EXPECT_EQ(Key().GetValueNames(), QStringList{"GUID"});
}

// Booleans are stored as "1"/"0" text, the four counts and indexes as integers, the language as a
// lower-case code, and one subkey per device and per search engine.
TEST(WindowOptions, WritingStoresEveryValueInItsForm)
{
    TWebSearchEngines engines = DefaultWebSearchEngines();
    WriteWindowOptions(ReadNow(), engines);
    const TRegistry reg = Key();
    for (const char *b :
         {"CheckUpdatesAtStartup", "AssociatePerformCheck", "RunAtWindowsStartup", "SendToTrayOnMinimize",
          "SendToTrayOnClose", "ConfirmOnClose", "ShowInfoTips", "AbortOnShutdown", "MonitorSavePath",
          "AdvancedPageView", "RibbonMinimized", "SplitterSearch", "SplitterNavBar", "SplitterTorrents",
          "DisplayTimeRemaining", "OptimizedSettingsApplied"})
        EXPECT_EQ(reg.GetDataType(b), RegistryDataType::String) << b;
    EXPECT_EQ(reg.ReadString("SendToTrayOnClose"), "1");
    EXPECT_EQ(reg.ReadString("RunAtWindowsStartup"), "0");
    for (const char *i :
         {"NavigationBarView", "RibbonColorScheme", "SearchEngineIndex", "SessionRefreshRate"})
        EXPECT_EQ(reg.GetDataType(i), RegistryDataType::Integer) << i;
    EXPECT_EQ(reg.ReadInteger("SessionRefreshRate"), 1000);
    EXPECT_EQ(reg.ReadString("Language"), "en");
    // %.2d gives two-digit subkey names, 00 to 08 for the nine devices and 00 to 16 for the
    // seventeen engines.
    for (int i = 0; i < 9; ++i) {
        TRegistry sub = Key(QString::asprintf("Devices\\%.2d", i));
        EXPECT_EQ(sub.ReadString("Checked"), "0");
        EXPECT_FALSE(sub.ReadString("Name").value_or("").isEmpty());
    }
    EXPECT_EQ(Key("Devices\\00").ReadString("Name"), "PlayStation3");
    EXPECT_EQ(Key("Devices\\08").ReadString("Name"), "Other Media");
    for (int i = 0; i < 17; ++i)
        EXPECT_EQ(Key(QString::asprintf("Engines\\%.2d", i)).ReadString("Checked"), "1") << i;
    EXPECT_EQ(Key("Engines\\16").ReadString("Name"), "Torrent Downloads");
}

// Values out of range fall back to their defaults: scheme 7 and view 99 read as 1, and engine
// index 17 reads as 0 because the seventeen engines take indexes 0 to 16. "FR" still matches
// language index 1, and a 31-character GUID is replaced by a new 32-character one.
TEST(WindowOptions, ReadingIsTolerantAndWritingKeepsTheForms)
{
    {
        TRegistry reg = Key();
        reg.WriteInteger("RibbonColorScheme", 7);
        reg.WriteString("Language", "FR");
        reg.WriteString("SessionRefreshRate", "abc");
        reg.WriteInteger("NavigationBarView", 99);
        reg.WriteInteger("SearchEngineIndex", 17);
        reg.WriteInteger("ConfirmOnClose", 0);         // a Boolean stored as a number
        reg.WriteInteger("ShowInfoTips", 1);           // likewise
        reg.WriteString("SessionRefreshRate", "1500"); // an integer stored as text
        reg.WriteString("GUID", QString(31, 'A'));
        reg.WriteInteger("WindowLeft", 5); // ignored while SaveWindowLayout is off
    }
    TWindowOptions o = ReadNow();
    EXPECT_EQ(o.RibbonColorScheme, 1);
    EXPECT_EQ(o.LanguageIndex, 1);
    EXPECT_EQ(o.NavigationBarView, 1);
    EXPECT_EQ(o.SearchEngineIndex, 0);
    EXPECT_FALSE(o.ConfirmOnClose);
    EXPECT_TRUE(o.ShowInfoTips);
    EXPECT_EQ(o.SessionRefreshRate, 1500);
    EXPECT_FALSE(o.WindowRect.has_value());
    EXPECT_EQ(o.Guid.size(), 32);
    EXPECT_NE(o.Guid, QString(31, 'A'));

    TWebSearchEngines engines = DefaultWebSearchEngines();
    // Booleans are written back as "0"/"1" text even when they were stored as numbers, and the
    // language is written in lower case.
    WriteWindowOptions(o, engines);
    const TRegistry reg = Key();
    EXPECT_EQ(reg.ReadInteger("RibbonColorScheme"), 1);
    EXPECT_EQ(reg.ReadString("Language"), "fr");
    EXPECT_EQ(reg.ReadString("ConfirmOnClose"), "0");
    EXPECT_EQ(reg.ReadString("ShowInfoTips"), "1");
    EXPECT_EQ(reg.ReadString("SessionRefreshRate"), "1500") << "a text value stays text";
}

TEST(WindowOptions, InvalidRefreshRatesAndLanguageIndexes)
{
    // Text that is not a number, 50000 and 999 all read as the default 1000, while 1500 above was
    // accepted.
    for (const QString &stored : {QString("abc"), QString("50000"), QString("999")}) {
        Key().WriteString("SessionRefreshRate", stored);
        EXPECT_EQ(ReadNow().SessionRefreshRate, 1000) << stored.toStdString();
    }
    TWindowOptions o = ReadNow();
    // Index 5 is outside the language list, so the value deleted just before is not written again.
    o.LanguageIndex = 5;
    Key().DeleteValue("Language");
    TWebSearchEngines engines = DefaultWebSearchEngines();
    WriteWindowOptions(o, engines);
    EXPECT_FALSE(Key().ValueExists("Language"));
}

TEST(WindowOptions, PlacementOnlyWithSaveWindowLayoutAndKeptOnScreen)
{
    {
        TRegistry reg = Key();
        reg.WriteString("SaveWindowLayout", "1");
        reg.WriteInteger("WindowLeft", 100);
        reg.WriteInteger("WindowTop", 50);
        reg.WriteInteger("WindowRight", 900);
        reg.WriteString("WindowMaximized", "1");
    }
    const TWindowOptions o = ReadNow();
    ASSERT_TRUE(o.WindowRect.has_value());
    // The bottom is missing: it defaults to the current rectangle's.
    EXPECT_EQ(*o.WindowRect, QRect(100, 50, 800, 570));
    EXPECT_TRUE(o.WindowMaximized);

    WriteShutdownOptions(true, o, false, QRect(1, 2, 300, 200));
    const TRegistry reg = Key();
    EXPECT_EQ(reg.ReadString("Terminating"), "1");
    // Right and bottom are written as left + width and top + height: 1 + 300 = 301 and 2 + 200 =
    // 202.
    EXPECT_EQ(reg.ReadInteger("WindowRight"), 301);
    EXPECT_EQ(reg.ReadInteger("WindowBottom"), 202);
    EXPECT_EQ(reg.ReadString("WindowMaximized"), "0");
    EXPECT_TRUE(IsOtherInstanceTerminating());

    const QRect area(0, 0, 1024, 768);
    // A window past the right edge moves left to 1024 - 800 = 224, and one above the top moves
    // down to 0; a window larger than the area becomes the area itself.
    EXPECT_EQ(ClampToArea(QRect(3000, -50, 800, 600), area), QRect(224, 0, 800, 600));
    EXPECT_EQ(ClampToArea(QRect(0, 0, 4000, 3000), area), area);
}

TEST(RunAtLogon, AutostartEntryIsWrittenQuotedAndRemoved)
{
    EXPECT_EQ(AutostartExecLine("/opt/bw/brambleworth"), "\"/opt/bw/brambleworth\" -HIDE");
    EXPECT_EQ(AutostartExecLine("/opt/a$b`c\"d\\e%f/bw"),
              "\"/opt/a\\\\$b\\\\`c\\\\\"d\\\\\\\\e%%f/bw\" -HIDE");

    const QString program = "/opt/bw/brambleworth";
    // Passing false writes the entry under XDG_CONFIG_HOME/autostart and passing true removes the
    // file.
    ASSERT_TRUE(SetRunAtLogon(false, program));
    const QString file = AutostartFileName(program);
    EXPECT_TRUE(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\nExec=\"/opt/bw/brambleworth\" -HIDE\n"));
    f.close();
    ASSERT_TRUE(SetRunAtLogon(true, program));
    EXPECT_FALSE(QFile::exists(file));
}
