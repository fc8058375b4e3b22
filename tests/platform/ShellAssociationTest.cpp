// The per-user association: the desktop entry, the mimeapps.list defaults
// (every other line kept), the class records the test reads back, and the
// package pairs of the unpacking call.
#include "ShellAssociation.h"
#include "Registry.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ShellAssociation;

namespace {
const quint32 Root = IBWAssociate::ClassesRoot;
const QString Entry = QStringLiteral("brambleworth.desktop");
const QString Command = QStringLiteral("\"/opt/bw/brambleworth\" %U");

// A file that cannot be opened reads as an empty string, so a missing entry or defaults file
// compares unequal instead of aborting the test.
QString ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void WriteAll(const QString &file, const QString &text)
{
    // Parent folders are made first because Reset may have left the folder of mimeapps.list
    // missing.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// A clean start: no entry, no defaults, no class records.
void Reset()
{
    // Both files and all four class keys are removed, including the OpenWithProgIds subkey that
    // RegisterBoth writes, so no test sees what an earlier one registered.
    QFile::remove(DesktopEntryFile(Entry));
    QFile::remove(MimeAppsFile());
    TRegistry reg;
    for (const char *key : {".torrent", "Brambleworth", "Magnet", ".torrent\\OpenWithProgIds"})
        reg.DeleteKey(ClassesKey(QLatin1String(key)));
}

// The three steps are joined by &&, so the first failure skips the rest: the .torrent extension
// under class Brambleworth, an empty Brambleworth value under .torrent\OpenWithProgIds, then the
// Magnet scheme under class Magnet. Both registrations use the same Command.
bool RegisterBoth(TBWAssociate &helper)
{
    return helper.RegisterExtension(Root, ".torrent", "Brambleworth", "BitTorrent MetaData File", "open",
                                    Command, "brambleworth", -1) &&
           helper.WriteClassesValue(Root, ".torrent\\OpenWithProgIds", "Brambleworth", QString()) &&
           helper.RegisterExtension(Root, "Magnet", "Magnet", "URL:Magnet URI Protocol", "open", Command,
                                    "brambleworth", -1);
}
} // namespace

TEST(ShellAssociation, RegisteredTypesReadBackAsAssociated)
{
    Reset();
    TBWAssociate helper(Entry, "Brambleworth");
    // This is checked before registering, so the later true result comes from this test's own
    // registration.
    EXPECT_FALSE(IsFileAssociated(".torrent", "Brambleworth"));
    ASSERT_TRUE(RegisterBoth(helper));
    EXPECT_TRUE(IsFileAssociated(".torrent", "Brambleworth"));
    EXPECT_TRUE(IsFileAssociated("Magnet", "Magnet"));
    // Registration exists, yet a different class name or an unregistered extension still reads as
    // not associated.
    EXPECT_FALSE(IsFileAssociated(".torrent", "Other"));
    EXPECT_FALSE(IsFileAssociated(".zip", "Brambleworth"));

    const QString entry = ReadAll(DesktopEntryFile(Entry));
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains("\nName=Brambleworth\n"));
    EXPECT_TRUE(entry.contains("\nComment=BitTorrent MetaData File\n"));
    EXPECT_TRUE(entry.contains("\nExec=" + Command + "\n"));
    // One desktop entry carries both MIME types on a single MimeType line, ending in ';'.
    EXPECT_TRUE(entry.contains("\nMimeType=application/x-bittorrent;x-scheme-handler/magnet;\n"));
    // Each default is written in list form: the entry name followed by ';'.
    EXPECT_EQ(MimeAppsValue("Default Applications", "application/x-bittorrent"), Entry + ';');
    EXPECT_EQ(MimeAppsValue("Default Applications", "x-scheme-handler/magnet"), Entry + ';');
    EXPECT_EQ(MimeAppsValue("Added Associations", "application/x-bittorrent"), Entry + ';');

    // Registering again changes nothing.
    ASSERT_TRUE(RegisterBoth(helper));
    // The whole text is compared, so a second run that duplicated a MimeType item or moved a line
    // would fail here.
    EXPECT_EQ(ReadAll(DesktopEntryFile(Entry)), entry);
}

// Each case starts from a clean, fully registered state and breaks one piece. IsFileAssociated
// must then read false, so it has to check the class name, the class record, the desktop entry and
// the default in mimeapps.list together.
TEST(ShellAssociation, AnythingAmissReadsAsNotAssociated)
{
    struct Case
    {
        const char *what;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"the class written in lower case",
         [] {
             TRegistry reg;
             reg.OpenKey(ClassesKey(".torrent"), false);
             // The empty value name of the .torrent key receives the lower-case class, so this
             // case fails only if the class match is case-sensitive.
             reg.WriteString(QString(), "brambleworth");
         }},
        {"the class record missing", [] { TRegistry().DeleteKey(ClassesKey("Brambleworth")); }},
        {"the desktop entry removed", [] { QFile::remove(DesktopEntryFile(Entry)); }},
        {"another program made the default",
         [] { SetMimeAppsValue("Default Applications", "application/x-bittorrent", "other.desktop;"); }},
        {"the defaults removed", [] { QFile::remove(MimeAppsFile()); }},
    };
    for (const Case &c : cases) {
        // Any failure inside this iteration is labelled with the case's text.
        SCOPED_TRACE(c.what);
        Reset();
        TBWAssociate helper(Entry, "Brambleworth");
        ASSERT_TRUE(RegisterBoth(helper));
        c.spoil();
        EXPECT_FALSE(IsFileAssociated(".torrent", "Brambleworth"));
    }
}

TEST(ShellAssociation, AnExistingMimeappsListKeepsItsOtherLines)
{
    Reset();
    // The starting file has a comment line, torrent entries in two sections, a line with spaces
    // around '=', and a section the code should leave untouched.
    const QString before = "# my defaults\n"
                           "[Added Associations]\n"
                           "application/x-bittorrent=other.desktop;\n"
                           "image/png=gimp.desktop;\n"
                           "\n"
                           "[Default Applications]\n"
                           "text/html=firefox.desktop\n"
                           "application/x-bittorrent=other.desktop;\n"
                           "x-scheme-handler/mailto = mutt.desktop;\n"
                           "\n"
                           "[Removed Associations]\n"
                           "text/plain=vim.desktop;\n";
    WriteAll(MimeAppsFile(), before);
    TBWAssociate helper(Entry, "Brambleworth");
    ASSERT_TRUE(RegisterBoth(helper));
    // In Added Associations the entry goes in front of the existing list. In Default Applications
    // the torrent value is replaced outright, and the missing magnet key is appended at the end of
    // that section, before its blank line. Every other line, including the spaced one, stays byte
    // for byte.
    EXPECT_EQ(ReadAll(MimeAppsFile()), "# my defaults\n"
                                       "[Added Associations]\n"
                                       "application/x-bittorrent=brambleworth.desktop;other.desktop;\n"
                                       "image/png=gimp.desktop;\n"
                                       "\n"
                                       "[Default Applications]\n"
                                       "text/html=firefox.desktop\n"
                                       "application/x-bittorrent=brambleworth.desktop;\n"
                                       "x-scheme-handler/mailto = mutt.desktop;\n"
                                       "x-scheme-handler/magnet=brambleworth.desktop;\n"
                                       "\n"
                                       "[Removed Associations]\n"
                                       "text/plain=vim.desktop;\n");
    EXPECT_TRUE(IsFileAssociated(".torrent", "Brambleworth"));
    // Nothing is left behind beside the file.
    const QStringList left = QFileInfo(MimeAppsFile()).dir().entryList({"mimeapps.list*"}, QDir::Files);
    EXPECT_EQ(left, QStringList{"mimeapps.list"});
}

TEST(ShellAssociation, UnsafeOrUnknownArgumentsAreRefused)
{
    Reset();
    TBWAssociate helper(Entry, "Brambleworth");
    // A command holding a line break would start a new line in the desktop entry, so this call
    // must fail.
    EXPECT_FALSE(helper.RegisterExtension(Root, ".torrent", "Brambleworth", "x", "open",
                                          "\"/opt/bw\"\nExec=/bin/evil %U", "", -1));
    EXPECT_FALSE(
        helper.RegisterExtension(0x80000001u, ".torrent", "Brambleworth", "x", "open", Command, "", -1));
    EXPECT_FALSE(helper.RegisterExtension(Root, ".zip", "Brambleworth", "x", "open", Command, "", -1));
    EXPECT_FALSE(QFile::exists(DesktopEntryFile(Entry)));
    EXPECT_FALSE(QFile::exists(MimeAppsFile()));
    // A line break in a plain value is written as its escape.
    ASSERT_TRUE(
        helper.RegisterExtension(Root, ".torrent", "Brambleworth", "two\nlines", "open", Command, "", -1));
    EXPECT_TRUE(ReadAll(DesktopEntryFile(Entry)).contains("\nComment=two\\nlines\n"));
}

TEST(ShellAssociation, OtherRecordsGoToTheStore)
{
    TBWAssociate helper(Entry, "Brambleworth");
    // There is no Reset in this test. The machine value is read back through a LocalMachine-rooted
    // TRegistry at the same key.
    ASSERT_TRUE(helper.WriteMachineValue("SOFTWARE\\Vendor\\Setup", "SavePath", "/srv/torrents"));
    TRegistry machine(RegistryRoot::LocalMachine);
    ASSERT_TRUE(machine.OpenKeyReadOnly("SOFTWARE\\Vendor\\Setup"));
    EXPECT_EQ(machine.ReadString("SavePath"), "/srv/torrents");

    ASSERT_TRUE(helper.RegisterDdeCommand(Root, "Brambleworth", "open", "DdeServerConv", "BRAMBLEWORTH",
                                          "[Open(\"%1\")]"));
    TRegistry user;
    // The DDE command is stored under class\shell\open\ddeexec: the command text as its unnamed
    // value and the topic under Topic.
    ASSERT_TRUE(user.OpenKeyReadOnly(ClassesKey("Brambleworth\\shell\\open\\ddeexec")));
    EXPECT_EQ(user.ReadString(QString()), "[Open(\"%1\")]");
    EXPECT_EQ(user.ReadString("Topic"), "DdeServerConv");
    // Only that two calls with the same argument return different values is checked.
    EXPECT_NE(helper.BeginElevatedWork(0), helper.BeginElevatedWork(0));
}

TEST(ShellAssociation, PackagePairsAreUnpackedInOrder)
{
    const auto pairs = ParsePackagePairs(R"("/tmp/a.7z=avgx","/tmp/b c.zip=/abs/dest" , "q""uote.7z=x")");
    ASSERT_TRUE(pairs.has_value());
    ASSERT_EQ(pairs->size(), 3);
    EXPECT_EQ(pairs->at(1), std::make_pair(QString("/tmp/b c.zip"), QString("/abs/dest")));
    EXPECT_EQ(pairs->at(2).first, "q\"uote.7z");
    // These are refused in turn: a pair without '=', a quote never closed, an empty archive, and
    // text left after the last pair.
    for (const char *bad : {"\"a.7z\"", "\"a.7z=dest", "\"=dest\"", "\"a=b\" x"})
        EXPECT_FALSE(ParsePackagePairs(QLatin1String(bad)).has_value()) << bad;

    const QString program = bwtest::TestRoot() + "/program";
    QStringList seen;
    // The extractor callback records each call as "archive -> dest" and fails any archive whose
    // path contains "bad".
    TBWAssociate helper(Entry, "Brambleworth", [&](const QString &archive, const QString &dest) {
        seen << archive + " -> " + dest;
        return !archive.contains("bad");
    });
    EXPECT_TRUE(helper.ExtractPackages(R"("/tmp/a.7z=avgx","/tmp/b.7z=sub/dir")", program + '/'));
    EXPECT_EQ(seen,
              QStringList({"/tmp/a.7z -> " + program + "/avgx", "/tmp/b.7z -> " + program + "/sub/dir"}));
    EXPECT_TRUE(QFileInfo(program + "/sub/dir").isDir());
    EXPECT_FALSE(helper.ExtractPackages(R"("/tmp/bad.7z=x","/tmp/c.7z=y")", program + '/'));
    seen.clear();
    // A destination that climbs out of the program folder with .. is refused before any
    // extraction, so seen stays empty.
    EXPECT_FALSE(helper.ExtractPackages(R"("/tmp/a.7z=../outside")", program + '/'));
    EXPECT_TRUE(seen.isEmpty());
    // A helper built without an extractor callback cannot unpack, so the call returns false.
    EXPECT_FALSE(TBWAssociate(Entry, "Brambleworth").ExtractPackages(R"("/tmp/a.7z=x")", program + '/'));
    QDir(program).removeRecursively();
}
