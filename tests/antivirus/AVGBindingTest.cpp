// The binding's own rules: load from the program folder on first use, try
// again while it cannot load, demand all thirteen entry points, unload after
// finalisation even when it raised, and pass update texts exactly.
#include "AVGTestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace avtest;

namespace {

// TearDown unloads the library and sets an empty folder after every test, so each test starts
// unloaded and with the default folder that DefaultFolderIsTheProgramFolder expects.
class AVGBinding : public ::testing::Test
{
protected:
    void TearDown() override
    {
        UnloadAVGFlat();
        SetAVGFlatFolder(QString());
    }
};

// The folder is empty, so every call must fail softly: those returning a value give -1, the void
// ones just return. The failure is not remembered: once the library file is copied in, the next
// GetAVGVersion loads it and returns 0.
TEST_F(AVGBinding, WithoutTheLibraryFunctionsReturnMinusOneAndLoadingIsRetried)
{
    const QString empty = Folder("noprogram");
    SetAVGFlatFolder(empty);
    TAVGVersionBuffer v;
    TAVGVdbVersionBuffer d;
    TAVGScanResult r;
    EXPECT_EQ(GetAVGVersion(&v), -1);
    EXPECT_EQ(GetVDBVersion("x", &d), -1);
    EXPECT_EQ(ScanFile("x", "y", nullptr, nullptr, &r), -1);
    EXPECT_EQ(ScanPath("x", "y", nullptr, nullptr, &r), -1);
    // Count 1 with one text is a valid request, so this -1 comes from the missing library, not
    // from the count check tested below.
    EXPECT_EQ(UpdVdbIncremental(nullptr, 1, {"-path=/tmp"}), -1);
    InitializeAVGFlat(QString(), 1, 0);
    SetEventTerminated();
    FinalizeAVGFlat();
    EXPECT_FALSE(AVGFlatLoaded());

    // The library appears: the next call loads it.
    QFile::copy(ProgramFolder() + "/AVGFlat.so", empty + "/AVGFlat.so");
    EXPECT_EQ(GetAVGVersion(&v), 0);
    EXPECT_TRUE(AVGFlatLoaded());
}

TEST_F(AVGBinding, NeverLoadsFromTheCurrentDirectoryOrARelativeFolder)
{
    // A library in the current directory is not the program's.
    const QString cwd = Folder("cwd");
    // The real library sits in the working directory, yet a folder elsewhere, a relative folder
    // and "." must all fail, so no lookup falls back to or resolves against the current directory.
    QFile::copy(ProgramFolder() + "/AVGFlat.so", cwd + "/AVGFlat.so");
    const QString old = QDir::currentPath();
    QDir::setCurrent(cwd);
    SetAVGFlatFolder(Folder("elsewhere"));
    EXPECT_FALSE(LoadAVGFlat());
    SetAVGFlatFolder("relative/folder");
    EXPECT_FALSE(LoadAVGFlat());
    SetAVGFlatFolder(".");
    EXPECT_FALSE(LoadAVGFlat());
    // EXPECT failures do not return early, so the working directory is always restored for later
    // tests.
    QDir::setCurrent(old);
}

TEST_F(AVGBinding, DefaultFolderIsTheProgramFolder)
{
    EXPECT_EQ(AVGFlatFolder(), QCoreApplication::applicationDirPath());
}

TEST_F(AVGBinding, ALibraryLackingOneEntryPointCountsAsMissing)
{
    // A library lacking one entry point is refused as a whole and calls still return -1; the full
    // fake loading right after shows the refusal is not sticky.
    SetAVGFlatFolder(AV_FAKE_PARTIAL_DIR);
    EXPECT_FALSE(LoadAVGFlat());
    EXPECT_FALSE(AVGFlatLoaded());
    TAVGVersionBuffer v;
    EXPECT_EQ(GetAVGVersion(&v), -1);
    SetAVGFlatFolder(AV_FAKE_FULL_DIR);
    EXPECT_TRUE(LoadAVGFlat());
}

TEST_F(AVGBinding, FinalizeUnloadsEvenWhenTheCallRaises)
{
    SetAVGFlatFolder(AV_FAKE_FULL_DIR);
    ASSERT_TRUE(LoadAVGFlat());
    // (1, 0) is the setting this test pairs with a throwing finalisation; the exception reaches
    // the caller, yet the library ends unloaded.
    FakeEntry<void (*)(int, int)>("FakeSetThrow")(1, 0);
    EXPECT_THROW(FinalizeAVGFlat(), std::runtime_error);
    EXPECT_FALSE(AVGFlatLoaded());
    // Loaded again by the next call, with fresh state.
    TAVGVersionBuffer v;
    // The reload starts clean: the throw setting is gone, and the fake reports its own SdkVersion
    // of 7.
    EXPECT_EQ(GetAVGVersion(&v), 0);
    EXPECT_EQ(v.SdkVersion, 7);
    FinalizeAVGFlat();
    EXPECT_FALSE(AVGFlatLoaded());
}

TEST_F(AVGBinding, ExceptionsInsideACallPassToTheCaller)
{
    SetAVGFlatFolder(AV_FAKE_FULL_DIR);
    ASSERT_TRUE(LoadAVGFlat());
    // With (0, 1) the scan throws instead; unlike finalisation, a throwing call leaves the library
    // loaded.
    FakeEntry<void (*)(int, int)>("FakeSetThrow")(0, 1);
    TAVGScanResult r;
    EXPECT_THROW(ScanFile("db", "t", nullptr, nullptr, &r), std::runtime_error);
    EXPECT_TRUE(AVGFlatLoaded());
}

TEST_F(AVGBinding, UpdatePassesExactlyCountTextsAndRefusesBadCounts)
{
    SetAVGFlatFolder(AV_FAKE_FULL_DIR);
    ASSERT_TRUE(LoadAVGFlat());
    const auto count = FakeEntry<int32_t (*)()>("FakeUpdateCount");
    const auto text = FakeEntry<const char16_t *(*)(int)>("FakeUpdateText");
    const auto calls = FakeEntry<int (*)()>("FakeCalls");
    QStringList options;
    // Seventeen texts with a non-ASCII word, so the checks cover the count limits and exact UTF-16
    // passing.
    for (int i = 0; i < 17; ++i)
        options << QString("-opt%1=värde").arg(i);

    const int before = calls();
    // Counts 0 and 17, and a count above the number of texts, are refused before the library is
    // reached, as the unchanged call counter shows; 16 is the largest count that passes.
    EXPECT_EQ(UpdVdbIncremental(nullptr, 0, options), -1);
    EXPECT_EQ(UpdVdbIncremental(nullptr, 17, options), -1);
    EXPECT_EQ(UpdVdbIncremental(nullptr, 3, options.mid(0, 2)), -1); // fewer texts than the count
    EXPECT_EQ(calls(), before);

    EXPECT_EQ(UpdVdbIncremental(nullptr, 7, options), 0);
    EXPECT_EQ(count(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Text(text(i)), options[i]);
    // Only the first count texts are handed over: the fake reports null past index 6.
    EXPECT_EQ(text(7), nullptr);

    EXPECT_EQ(UpdVdbIncremental(nullptr, 16, options), 0);
    EXPECT_EQ(count(), 16);
    EXPECT_EQ(Text(text(15)), options[15]);

    // An empty text arrives as an empty string, never as null.
    EXPECT_EQ(UpdVdbIncremental(nullptr, 2, {QString(), QStringLiteral("-pass=")}), 0);
    ASSERT_NE(text(0), nullptr);
    EXPECT_EQ(Text(text(0)), QString());
}

TEST_F(AVGBinding, UpdateOptionsFollowTheFoldersInOrder)
{
    // Seven options in fixed order: data folder, index address, temp folder, the unzip and wget
    // programs beside the executable, then empty user and password; the data folder ends in a
    // slash, so the database file is that folder plus its name.
    const QStringList o = AVGUpdateOptions("https://updates.example/us-en/apisdk-currentfile-xml");
    ASSERT_EQ(o.size(), 7);
    EXPECT_EQ(o[0], "-path=" + AVGDataFolder());
    EXPECT_TRUE(AVGDataFolder().endsWith("/Brambleworth/avgx/"));
    EXPECT_EQ(o[1], "-http=https://updates.example/us-en/apisdk-currentfile-xml");
    EXPECT_EQ(o[2], "-temp=" + AVGTempFolder());
    EXPECT_TRUE(AVGTempFolder().endsWith("/Brambleworth/temp/"));
    EXPECT_EQ(o[3], "-unzip=" + QCoreApplication::applicationDirPath() + "/bw7zip");
    EXPECT_EQ(o[4], "-wget=" + QCoreApplication::applicationDirPath() + "/wget");
    EXPECT_EQ(o[5], "-user=");
    EXPECT_EQ(o[6], "-pass=");
    EXPECT_EQ(AVGDatabaseFile(), AVGDataFolder() + "incavi.avm");
}

} // namespace
