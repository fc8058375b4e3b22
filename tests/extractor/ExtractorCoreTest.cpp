// The extraction core's pure parts: the extension table and item path rules.
#include "ArchiveExtractor.h"
#include "ArchiveFormats.h"
#include "CommandLine.h"
#include "ExtractErrors.h"
#include "SafeDestination.h"
#include "SevenZipLibrary.h"

#include <gtest/gtest.h>

using namespace bw7z;

// Lookups are exact and case-sensitive, except that the gz entry also answers longer extensions
// that start with it.
TEST(ArchiveFormats, ExtensionTableMapsAllTwentyNineEntries)
{
    const QList<QPair<QString, int>> table = {
        {".zip", 0x01}, {".bz2", 0x02},  {".rar", 0x03},   {".arj", 0x04},      {".z", 0x05},
        {".lzh", 0x06}, {".7z", 0x07},   {".cab", 0x08},   {".nsis", 0x09},     {".lzma", 0x0A},
        {".pe", 0xDD},  {".elf", 0xDE},  {".macho", 0xDF}, {".udf", 0xE0},      {".xar", 0xE1},
        {".mub", 0xE2}, {".hfs", 0xE3},  {".dmg", 0xE4},   {".compound", 0xE5}, {".wim", 0xE6},
        {".iso", 0xE7}, {".bkf", 0xE8},  {".chm", 0xE9},   {".split", 0xEA},    {".rpm", 0xEB},
        {".deb", 0xEC}, {".cpio", 0xED}, {".tar", 0xEE},   {".gz", 0xEF},
    };
    ASSERT_EQ(table.size(), 29);
    for (const auto &[extension, id] : table) {
        SCOPED_TRACE(extension.toStdString());
        const auto found = FormatForExtension(extension);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, id);
    }
    // Any extension beginning with .gz maps to the gz id: .gzip, .gz2 and .gzanything all match.
    for (const QString extension : {".gzip", ".gz2", ".gzanything"})
        EXPECT_EQ(FormatForExtension(extension), std::optional<std::uint8_t>(0xEF))
            << extension.toStdString();
    // Upper case, a missing dot and .zipx all miss, so of these only the gz entry matches by
    // prefix.
    for (const QString extension : {".Z", ".ZIP", ".Zip", ".tgz", ".xz", ".g", "", ".", "zip", ".zipx"})
        EXPECT_FALSE(FormatForExtension(extension).has_value()) << extension.toStdString();
}

TEST(ArchiveFormats, ExtensionRunsFromTheLastDotOfTheName)
{
    // The extension runs from the last dot in the whole name; a dot in a folder part gives none
    // when the last part has no dot, a trailing dot yields ".", and a name that is only .zip is
    // all extension.
    const QList<QPair<QString, QString>> cases = {
        {"x.tar.gz", ".gz"}, {".zip", ".zip"},    {"dir.v2/archive", ""},
        {"noext", ""},       {"a/b/c.7z", ".7z"}, {"trailing.", "."},
    };
    for (const auto &[name, extension] : cases)
        EXPECT_EQ(ExtensionOf(name), extension) << name.toStdString();
}

TEST(ArchiveFormats, NamelessItemsTakeTheArchiveNameLessItsExtension)
{
    // Only the folders and the last extension go: x.tar.bz2 leaves x.tar.
    EXPECT_EQ(ArchiveExtractor::DefaultItemName("/some/where/x.tar.bz2"), "x.tar");
    EXPECT_EQ(ArchiveExtractor::DefaultItemName("notes.lzma"), "notes");
    // A name with nothing before its extension still gets some non-empty name; its value is not
    // pinned.
    EXPECT_FALSE(ArchiveExtractor::DefaultItemName("/x/.bz2").isEmpty());
}

TEST(ItemPaths, UnsafePathsAreRefusedAndOthersNormalised)
{
    // Empty and "." segments and a trailing slash are dropped; any ".." segment is refused, even
    // "dir/.." which stays inside; dots within a name are kept; a leading slash is refused; an
    // empty path gives an empty list, not a refusal.
    const QList<QPair<QString, std::optional<QStringList>>> cases = {
        {"dir/a.txt", QStringList{"dir", "a.txt"}},
        {"./dir//a.txt", QStringList{"dir", "a.txt"}},
        {"dir/", QStringList{"dir"}},
        {"", QStringList{}},
        {"a..b/..c", QStringList{"a..b", "..c"}},
        {"../escape.txt", std::nullopt},
        {"dir/../../escape.txt", std::nullopt},
        {"dir/..", std::nullopt},
        {"/abs.txt", std::nullopt},
        {"//abs.txt", std::nullopt},
    };
    for (const auto &[raw, expected] : cases)
        EXPECT_EQ(NormaliseItemPath(raw), expected) << raw.toStdString();
}

TEST(CommandLineParse, NamesIgnoreCaseAndTheFirstInSortOrderWins)
{
    // Switches start with - or / and match in any case; of the two file switches a.zip is kept;
    // quotes are stripped from the path but kept in the password.
    CommandLine line = CommandLine::Parse({"-FILE=b.zip", "/file=a.zip", "-Path=\"my dir\"", "-pass=\"x\""});
    EXPECT_EQ(line.file, "a.zip");
    EXPECT_EQ(line.path, "my dir");
    EXPECT_EQ(line.password, "\"x\"") << "the password is taken as written";
    EXPECT_FALSE(line.compress);

    // A switch with no value sets compress; switches not given stay empty.
    line = CommandLine::Parse({"-file=x.zip", "/Compress"});
    EXPECT_TRUE(line.compress);
    EXPECT_TRUE(line.path.isEmpty());
    EXPECT_TRUE(line.password.isEmpty());
}

TEST(SevenZipLoader, TheInstalledLibraryHasTheDeclaredLayout)
{
    const auto library = SevenZipLibrary::Load({QStringLiteral(BW_SYSTEM_7Z_SO)});
    // The top 16 bits of version() hold the major version.
    EXPECT_GE(library->version() >> 16, 23u) << "7-Zip 23 or later drops the IUnknown destructor";
}

TEST(SevenZipLoader, OtherLayoutsAndMissingFilesAreRefused)
{
    // A library of another interface layout must be refused with a message naming the layout, not
    // be loaded.
    try {
        SevenZipLibrary::Load({QStringLiteral(BW_FAKE_7Z_PATH)});
        ADD_FAILURE() << "a library with a virtual IUnknown destructor was accepted";
    } catch (const ESevenZipError &error) {
        EXPECT_TRUE(error.message().endsWith("has an unsupported interface layout")) << error.what();
    }
    try {
        // When no candidate loads, absolute or relative, the message names only 7z.so.
        SevenZipLibrary::Load({"/nonexistent/7z.so", "relative/7z.so"});
        ADD_FAILURE() << "nothing to load, yet no error";
    } catch (const ESevenZipError &error) {
        EXPECT_EQ(error.message(), "Library 7z.so is missing");
    }
}
