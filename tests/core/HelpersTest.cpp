/*
 * Table-driven checks of small shared helpers: tick differences that wrap, file extensions, email
 * checks, word joining and GUIDs, percent-variable expansion, the version index table,
 * system-folder refusal, locale-free formatting, language texts, the shared terminating flag,
 * retried deletes and the user data folder. Each case pairs an input with its expected result, and
 * failures print the input.
 */
#include "ErrorLogUnit.h"
#include "FormatText.h"
#include "GlobalUnit.h"
#include "LanguageUnit.h"

#include "TestSupport.h"
#include "settings/PersistentSettingsUnit.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

TEST(Helpers, TickDiffWrapsAround)
{
    // From 0xFFFFFFF0 it takes 16 ticks to wrap to 0 and 16 more to reach 16, giving 32.
    EXPECT_EQ(TickDiff(0xFFFFFFFFu - 15, 16), 32u);
    EXPECT_EQ(TickDiff(1000, 1000), 0u);
    EXPECT_EQ(TickDiff(1000, 1500), 500u);
    const quint32 a = TickCountMs();
    QThread::msleep(20);
    // 19 rather than 20 leaves one millisecond of slack for tick rounding.
    EXPECT_GE(TickDiff(a, TickCountMs()), 19u);
}

TEST(Helpers, ExtractExt)
{
    // The extension is taken only after the last dot of the final part, which ends at '/', '\\' or
    // ':'. So "c:\\dir.d\\x:y" has none, while "C:file.torrent" gives ".torrent".
    const std::pair<const char *, const char *> cases[] = {
        {"http://a.b/c/d", ""},
        {"/x.y/f.txt", ".txt"},
        {"name.", "."},
        {"archive.tar.gz", ".gz"},
        {"http://host.com/file", ""},
        {"C:file.torrent", ".torrent"},
        {"c:\\dir.d\\x:y", ""},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ExtractExt(in), out) << in;
}

TEST(Helpers, IsValidEmail)
{
    // Going by these cases, one-character parts on either side of the domain's dot are rejected,
    // as are spaces, a second '@', an empty local part and a domain without a dot.
    const std::pair<const char *, bool> cases[] = {
        {"a@b.c", false},
        {"a@ab.cd", true},
        {"a@abc.d", false},
        {"a b@ab.cd", false},
        {"a@b@cd.ef", false},
        {"@ab.cd", false},
        {"john.doe_1@mail-x.org", true},
        {"nobody", false},
        {"a@abcde", false},
    };
    for (const auto &[in, ok] : cases)
        EXPECT_EQ(IsValidEmail(in), ok) << in;
}

TEST(Helpers, JoinWordsAndGuids)
{
    EXPECT_EQ(JoinWords("  a   b  c ", '+'), "a+b+c");
    EXPECT_EQ(JoinWords("single", '+'), "single");
    EXPECT_EQ(JoinWords(" \t ", '+'), "");
    EXPECT_EQ(JoinWords("x\t\ty z", ' '), "x\t\ty z");
    const QString g = NewGuidString();
    // The GUID is 32 uppercase hex digits with no dashes or braces, and two calls differ.
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(g).hasMatch()) << g.toStdString();
    EXPECT_NE(g, NewGuidString());
}

TEST(Helpers, ExpandPercentVar)
{
    qputenv("BW_TEST_VAR", "/home/me");
    const std::pair<const char *, const char *> cases[] = {
        {"%BW_TEST_VAR%/Downloads", "/home/me/Downloads"},
        {"%BW_TEST_VAR%\\Downloads", "/home/me\\Downloads"},
        {"%BW_TEST_VAR%", "/home/me"},
        {"/plain/path", "/plain/path"},
        {"%UNSET_BW_VAR%", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(ExpandPercentVar(in), out) << in;
}

TEST(Helpers, WindowsVersionTableAndFixedIndex)
{
    // csd is passed as text and sp as a number. The same triple can map to different indexes by
    // sp: 2/5/0 gives 8 with sp 0 and 11 with sp 0x300.
    struct Case
    {
        int platform, major, minor;
        const char *csd;
        int sp, index;
    } cases[] = {
        {1, 4, 0, "B", 0, 2},     {1, 4, 0, "", 0, 1},      {1, 4, 10, "A", 0, 4},
        {1, 4, 90, "", 0, 5},     {2, 4, 0, "", 0, 7},      {2, 5, 0, "", 0, 8},
        {2, 5, 0, "", 0x300, 11}, {2, 5, 1, "", 0x200, 15}, {2, 5, 1, "", 0x500, 17},
        {2, 5, 2, "", 0, 18},     {2, 6, 0, "", 0, 19},     {2, 6, 0, "", 0x200, 21},
        {2, 6, 0, "", 0x300, 0},  {2, 6, 1, "", 0x100, 22}, {2, 6, 2, "", 0, 0},
        {2, 10, 0, "", 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowsVersionIndex(c.platform, c.major, c.minor, c.csd, c.sp), c.index)
            << c.platform << " " << c.major << "." << c.minor << " sp " << c.sp;
    // On the test host the live query must give 22, the same index as case 2/6/1 with sp 0x100.
    EXPECT_EQ(GetWindowsVersionIndex(), 22);
}

TEST(Helpers, SystemFoldersAreRefusedAndHomeIsNot)
{
    // Matching is by whole path component, so "/library" and "/variant" pass although they begin
    // with "/lib" and "/var". The empty path is refused.
    const std::pair<QString, bool> cases[] = {
        {"/", true},         {"/usr", true},      {"/usr/local/share", true},
        {"/etc/", true},     {"/lib64", true},    {"/var/tmp", true},
        {"/proc/1", true},   {"", true},          {"/home/me/Downloads", false},
        {"/library", false}, {"/variant", false}, {"/mnt/data", false},
    };
    for (const auto &[path, refused] : cases)
        EXPECT_EQ(IsSystemPath(path), refused) << path.toStdString();
    const QString link = bwtest::TestRoot() + "/to-etc";
    ASSERT_TRUE(QFile::link("/etc", link));
    // The link is resolved before checking, so pointing at /etc from the test root is still
    // refused.
    EXPECT_TRUE(IsSystemPath(link)) << "a link into a system tree is refused too";
}

TEST(Helpers, FixedFormatsIgnoreTheUserLocale)
{
    // A German default locale would write a decimal comma; the fixed formats must still use '.'.
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(FormatAppDateTime(QDateTime(QDate(2009, 5, 31), QTime(13, 45, 10))), "2009-05-31 13:45:10");
    EXPECT_EQ(Format("%.2f MB", 1.5), "1.50 MB");
    EXPECT_EQ(Format("%5d|%-4s|%05d|%x|%%|%s", 42, "ab", -42, 255, "last"), "   42|ab  |-0042|ff|%|last");
    // A missing argument becomes empty text, and a trailing lone '%' is kept.
    EXPECT_EQ(Format("%s and %s", "one"), "one and ");
    EXPECT_EQ(Format("100%"), "100%");
    QLocale::setDefault(QLocale::c());
}

TEST(Helpers, LanguageTexts)
{
    struct Case
    {
        int item;
        const char *texts[4];
    } cases[] = {
        {3,
         {"Product information:", "Description du produit:", "Produktinformation:", "Product information:"}},
        {6,
         {"Bandwidth Scheduler", "Gestionnaire de bande passante", "Bandwidth Scheduler",
          "Bandwidth Scheduler"}},
        {12, {"Français", "Français", "Français", "Français"}},
        {14, {"Español", "Español", "Español", "Español"}},
        {32, {"Language", "Langue", "Sprache", "Idioma"}},
        {39, {"About", "À Propos", "Über uns", "A propósito de"}},
        {0, {"", "", "", ""}},
    };
    // Languages 0 to 3 are checked for each item, and item 0 gives empty text in all of them.
    for (const Case &c : cases)
        for (int lang = 0; lang < 4; ++lang)
            EXPECT_EQ(LanguageText(c.item, lang), QString::fromUtf8(c.texts[lang])) << c.item << "/" << lang;
    // Language 9, outside 0 to 3, falls back to the language-0 text.
    EXPECT_EQ(LanguageText(39, 9), "About");
    EXPECT_EQ(LanguageText(102, 0), "");
}

TEST(Helpers, TerminatingFlagIsShared)
{
    EXPECT_FALSE(Global().GetTerminating());
    // Set on the main thread and read on another. It is reset at the end so later tests start with
    // false.
    Global().SetTerminating(true);
    std::atomic<bool> seen{false};
    QThread *t = QThread::create([&] { seen = Global().GetTerminating(); });
    t->start();
    t->wait();
    delete t;
    EXPECT_TRUE(seen);
    Global().SetTerminating(false);
}

TEST(Helpers, DeleteFileRetryStopsOnAMissingFileOrFolder)
{
    const QString file = bwtest::TestRoot() + "/gone.txt";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    DeleteFileRetry(file, 3);
    EXPECT_FALSE(QFile::exists(file));
    QElapsedTimer t;
    t.start();
    DeleteFileRetry(bwtest::TestRoot() + "/no/such/folder/x", 5);
    // The 200 ms bound shows a missing folder returns at once instead of retrying five times.
    EXPECT_LT(t.elapsed(), 200) << "no retries for a missing path";
}

TEST(Helpers, OneUserDataFolderHoldsTheSettingsAndTheErrorLog)
{
    // XDG_DATA_HOME is saved and restored at the end. A trailing slash gives the same folder, and
    // a relative or empty value falls back to ~/.local/share.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString home = QDir::homePath();
    const struct
    {
        QByteArray dataHome;
        QString expected;
    } cases[] = {
        {"/srv/data", "/srv/data/Brambleworth/"},
        {"/srv/data/", "/srv/data/Brambleworth/"},
        {"relative/data", home + "/.local/share/Brambleworth/"}, // XDG: a relative value is ignored
        {"", home + "/.local/share/Brambleworth/"},
    };
    for (const auto &c : cases) {
        qputenv("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(UserDataFolder(), c.expected) << c.dataHome.constData();
        EXPECT_EQ(TPersistentSettingsObj::SettingsFolder(), c.expected + "settings/");
        EXPECT_EQ(ErrorLogFileName(), c.expected + "bw_error.log");
    }
    qputenv("XDG_DATA_HOME", saved);
    // With true, the folder exists after the call.
    EXPECT_TRUE(QDir(UserDataFolder(true)).exists());
}
