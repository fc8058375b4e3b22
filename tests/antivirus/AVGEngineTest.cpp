// The real engine (AVGFlat.so over libclamav) through the program's binding,
// with signatures and samples the tests write themselves.
#include "AVGTestSupport.h"

#include "GlobalUnit.h"
#include "LocalHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <functional>
#include <gtest/gtest.h>

using namespace avtest;

namespace {

// Every test loads the real library from the program folder and scans against StandardDatabase;
// TearDown clears the terminating flag before finalising, so a stop request set by one test never
// reaches the next.
class AVGEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAVGFlatFolder(ProgramFolder());
        ASSERT_TRUE(LoadAVGFlat());
        database = StandardDatabase();
    }
    void TearDown() override
    {
        Global().SetTerminating(false);
        FinalizeAVGFlat();
        SetAVGFlatFolder(QString());
    }

    // Writes a sample under the test's samples folder; a failed write is reported, but the path is
    // still returned and the test goes on.
    QString Sample(const QString &relative, const QByteArray &data)
    {
        const QString path = Folder("samples") + "/" + relative;
        EXPECT_TRUE(WriteFile(path, data));
        return path;
    }

    QString database;
    TAVGScanResult result;
};

// Shared by the three callbacks below; being global, it is reset to 0 before each scan whose calls
// are counted.
int g_callbackCalls = 0;
void StopAtOnce(int32_t *flag)
{
    ++g_callbackCalls;
    *flag = 1;
}
// Lets scanning go on twice and sets the stop flag on the third call.
void StopOnThirdCall(int32_t *flag)
{
    if (++g_callbackCalls >= 3) *flag = 1;
}
// Counts calls without ever stopping, so a scan runs to its end.
void NeverStop(int32_t *)
{
    ++g_callbackCalls;
}

TEST_F(AVGEngine, CleanFileIsCleanAndItsResultCleared)
{
    const QString file = Sample("clean.txt", "nothing to see here\n");
    // Every byte of the result is set to 0x5A first, so the checks prove the scan writes the
    // verdict, an empty name and the scanned path even when nothing is found.
    std::memset(&result, 0x5A, sizeof result);
    EXPECT_EQ(ScanFile(database, file, nullptr, nullptr, &result), 0);
    EXPECT_EQ(result.Verdict, 0);
    EXPECT_EQ(AVGText(result.Name), QString());
    EXPECT_EQ(AVGText(result.ScanPath), file);
}

TEST_F(AVGEngine, InfectedFileIsFoundWithItsSignatureName)
{
    const QString file = Sample("dir/payload.bin", "head " + MarkerTwo + " tail");
    g_callbackCalls = 0;
    // A single infected file returns 1, the count of threats, with verdict 5; name, location,
    // category and description all come from the marker's signature.
    EXPECT_EQ(ScanFile(database, file, NeverStop, nullptr, &result), 1);
    EXPECT_TRUE(AVGText(result.Name).startsWith(NameTwo)) << AVGText(result.Name).toStdString();
    EXPECT_EQ(result.Verdict, 5);
    EXPECT_EQ(AVGText(result.ScanPath), file);
    EXPECT_EQ(AVGText(result.Location), file);
    EXPECT_FALSE(AVGText(result.Category).isEmpty());
    EXPECT_TRUE(AVGText(result.Description).contains(NameTwo));
    EXPECT_GT(g_callbackCalls, 0);
}

TEST_F(AVGEngine, ScanOptionsRecordIsAccepted)
{
    const QString file = Sample("opt.bin", MarkerOne);
    TAVGScanOptions o{};
    o.sp = 2;
    o.dd = 1;
    // Setting these fields only shows the record is accepted; the scan still finds the marker.
    o.u = o.h = o.m = o.d = 1;
    EXPECT_EQ(ScanFile(database, file, nullptr, &o, &result), 1);
    EXPECT_TRUE(AVGText(result.Name).startsWith(NameOne));
    // A file-size limit below the sample's size leaves it unscanned.
    o.maxsize = 4;
    // The sample is 64 bytes plus the marker, far above a limit of 4, so it is skipped and
    // reported as 0 rather than as an error.
    const QString big = Sample("big.bin", QByteArray(64, 'x') + MarkerOne);
    EXPECT_EQ(ScanFile(database, big, nullptr, &o, &result), 0);
    // Without options the engine's own limits apply again.
    EXPECT_EQ(ScanFile(database, big, nullptr, nullptr, &result), 1);
}

TEST_F(AVGEngine, FolderScanCountsEveryThreatAndNamesTheFirst)
{
    Sample("tree/a-clean.txt", "clean");
    const QString first = Sample("tree/b/one.bin", MarkerOne);
    Sample("tree/c/two.bin", MarkerTwo);
    Sample("tree/d/deeper/again.bin", "x" + MarkerOne);
    // Going up from b and cleaning the path gives the tree folder itself, which is also what
    // ScanPath must echo back.
    const QString folder = QFileInfo(first).absolutePath() + "/..";
    const QString tree = QDir::cleanPath(folder);
    // Three of the four files carry a marker, so the return is 3; the location is b/one.bin, the
    // first infected file in name order, and the name is its signature.
    EXPECT_EQ(ScanPath(database, tree, nullptr, nullptr, &result), 3);
    EXPECT_EQ(AVGText(result.Location), first);
    EXPECT_EQ(AVGText(result.ScanPath), tree);
    EXPECT_TRUE(AVGText(result.Name).startsWith(NameOne));
    EXPECT_EQ(result.Verdict, 5);

    const QString cleanTree = Folder("cleantree");
    WriteFile(cleanTree + "/x.txt", "x");
    EXPECT_EQ(ScanPath(database, cleanTree, nullptr, nullptr, &result), 0);
}

TEST_F(AVGEngine, CallbackStopsAScanWhichIsNotReportedClean)
{
    for (int i = 0; i < 6; ++i)
        Sample(QString("many/f%1.txt").arg(i), "clean");
    const QString infected = Sample("many/z.bin", MarkerOne);
    const QString folder = QFileInfo(infected).absolutePath();

    g_callbackCalls = 0;
    // Stopping at the first callback call returns AVG_E_STOPPED with verdict 0 although the folder
    // holds an infected file: a stopped scan reports neither clean nor infected.
    EXPECT_EQ(ScanPath(database, folder, StopAtOnce, nullptr, &result), AVG_E_STOPPED);
    EXPECT_EQ(g_callbackCalls, 1);
    EXPECT_EQ(result.Verdict, 0);

    g_callbackCalls = 0;
    EXPECT_EQ(ScanPath(database, folder, StopOnThirdCall, nullptr, &result), AVG_E_STOPPED);
    // Exactly three calls show the flag is checked after every callback call, not only at the end.
    EXPECT_EQ(g_callbackCalls, 3);

    g_callbackCalls = 0;
    EXPECT_EQ(ScanFile(database, infected, StopAtOnce, nullptr, &result), AVG_E_STOPPED);
    EXPECT_EQ(result.Verdict, 0);
}

TEST_F(AVGEngine, AbortRequestedStopsOnlyWhileTheProgramShutsDown)
{
    const QString infected = Sample("ab.bin", MarkerOne);
    int32_t flag = 0;
    // Until the program is terminating, AbortRequested leaves the flag at 0 and a scan using it
    // finishes normally.
    AbortRequested(&flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(ScanFile(database, infected, AbortRequested, nullptr, &result), 1);

    Global().SetTerminating(true);
    AbortRequested(&flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ScanFile(database, infected, AbortRequested, nullptr, &result), AVG_E_STOPPED);
}

TEST_F(AVGEngine, SetEventTerminatedStopsScansUntilTheNextInitialisation)
{
    const QString infected = Sample("t.bin", MarkerOne);
    // SetEventTerminated stops the next scan without any callback; the InitializeAVGFlat call
    // below clears it.
    SetEventTerminated();
    EXPECT_EQ(ScanFile(database, infected, nullptr, nullptr, &result), AVG_E_STOPPED);
    InitializeAVGFlat(QFileInfo(database).absolutePath(), 1, 0);
    EXPECT_EQ(ScanFile(database, infected, nullptr, nullptr, &result), 1);
}

TEST_F(AVGEngine, DefaultDataFolderIsTheProgramsAntivirusFolder)
{
    // With an empty database name the library looks in AVGDataFolder, which holds no signatures
    // yet, so the first scan fails with AVG_E_DATABASE.
    const QString infected = Sample("d.bin", MarkerTwo);
    // Nothing there yet.
    EXPECT_EQ(ScanFile(QString(), infected, nullptr, nullptr, &result), AVG_E_DATABASE);
    ASSERT_TRUE(WriteFile(AVGDataFolder() + "own.ndb", NdbLine(NameTwo, MarkerTwo)));
    // Initialising again after writing the signature file lets the same empty name find it;
    // AVGDatabaseFile names a file in that same folder.
    InitializeAVGFlat(QString(), 1, 0);
    // An empty database file names the library's own default folder.
    EXPECT_EQ(ScanFile(QString(), infected, nullptr, nullptr, &result), 1);
    EXPECT_EQ(ScanFile(AVGDatabaseFile(), infected, nullptr, nullptr, &result), 1);
    EXPECT_TRUE(AVGText(result.Name).startsWith(NameTwo));
}

TEST_F(AVGEngine, VersionsAreRead)
{
    TAVGVersionBuffer v;
    // Filled with 0x5A first so the checks prove the fields are written; the real library reports
    // SdkVersion 1, unlike the fake's 7.
    std::memset(&v, 0x5A, sizeof v);
    EXPECT_EQ(GetAVGVersion(&v), 0);
    EXPECT_EQ(v.SdkVersion, 1);
    EXPECT_GT(v.CoreVersion, 0);

    TAVGVdbVersionBuffer d;
    std::memset(&d, 0x5A, sizeof d);
    EXPECT_EQ(GetVDBVersion(database, &d), 0);
    // The standard database is expected to hold exactly two signatures.
    EXPECT_EQ(d.Signatures, 2);
    EXPECT_EQ(d.Version, 0); // no signed database among ours
}

TEST_F(AVGEngine, MissingEmptyOrGarbledSignaturesAreReportedNotCrashed)
{
    const QString infected = Sample("g.bin", MarkerOne);
    const struct
    {
        const char *what;
        QString database;
    } cases[] = {
        {"missing folder", Folder("nowhere") + "/gone/incavi.avm"},
        {"empty folder", Folder("emptysigs") + "/incavi.avm"},
        {"garbled", SignatureFolder("garbled", "this is : not a : signature\n\x01\x02\x03")},
        {"not a signature file",
         [] {
             // The folder exists and holds a file, but nothing in it is a signature.
             const QString f = Folder("other");
             WriteFile(f + "/readme.txt", "hello");
             return f + "/incavi.avm";
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each bad database fails both the scan and the version query with AVG_E_DATABASE and
        // leaves verdict 0; the good scan afterwards shows the failures leave no broken state
        // behind.
        EXPECT_EQ(ScanFile(c.database, infected, nullptr, nullptr, &result), AVG_E_DATABASE);
        EXPECT_EQ(result.Verdict, 0);
        TAVGVdbVersionBuffer d;
        EXPECT_EQ(GetVDBVersion(c.database, &d), AVG_E_DATABASE);
    }
    // The good database still works afterwards.
    EXPECT_EQ(ScanFile(database, infected, nullptr, nullptr, &result), 1);
}

TEST_F(AVGEngine, MissingTargetIsAnError)
{
    EXPECT_EQ(ScanFile(database, Folder("t") + "/none.bin", nullptr, nullptr, &result), AVG_E_TARGET);
    EXPECT_EQ(ScanPath(database, Folder("t") + "/nofolder", nullptr, nullptr, &result), AVG_E_TARGET);
    // A folder given to ScanFile counts as a missing target, like a file or folder that does not
    // exist.
    EXPECT_EQ(ScanFile(database, Folder("t"), nullptr, nullptr, &result), AVG_E_TARGET);
}

TEST_F(AVGEngine, UpdateTakesOnlySignaturesThatLoadAndNoNativeCode)
{
    const QString dataFolder = QFileInfo(database).absolutePath();
    const QString fresh = Sample("fresh.bin", "new threat " + QByteArray("BRAMBLEWORTH-FRESH-MARKER"));
    // The marker is not yet known, so the scan is clean before the update.
    EXPECT_EQ(ScanFile(database, fresh, nullptr, nullptr, &result), 0);

    const QString source = Folder("updates");
    WriteFile(source + "/fresh.ndb", NdbLine("Bw.Test.Fresh", "BRAMBLEWORTH-FRESH-MARKER"));
    WriteFile(source + "/plugin.so", "\x7f"
                                     "ELF not really");
    // Builds the seven texts in the order AVGUpdateOptions uses; unzip and wget point nowhere, so
    // a folder source must need neither program.
    const auto options = [&](const QString &http) {
        return QStringList{"-path=" + dataFolder + "/",
                           "-http=" + http,
                           "-temp=" + Folder("tmp") + "/",
                           "-unzip=/nonexistent/bw7zip",
                           "-wget=/nonexistent/wget",
                           "-user=",
                           "-pass="};
    };
    // From a file URL source only the .ndb file is copied into the data folder, the .so file is
    // left out, and no .update entry remains afterwards.
    EXPECT_EQ(UpdVdbIncremental(nullptr, 7, options("file://" + source)), 0);
    EXPECT_TRUE(QFile::exists(dataFolder + "/fresh.ndb"));
    EXPECT_FALSE(QFile::exists(dataFolder + "/plugin.so"));
    EXPECT_FALSE(QFile::exists(dataFolder + "/.update"));
    EXPECT_EQ(ScanFile(database, fresh, nullptr, nullptr, &result), 1);
    EXPECT_TRUE(AVGText(result.Name).startsWith("Bw.Test.Fresh"));

    // A source whose files do not load changes nothing.
    const QString bad = Folder("badupdates");
    WriteFile(bad + "/broken.ndb", "garbage without fields\n");
    // bad and noupdates are passed as plain paths, not file URLs; broken.ndb does not load, so the
    // update fails with AVG_E_DATABASE, copies nothing and keeps the earlier signature working.
    EXPECT_EQ(UpdVdbIncremental(nullptr, 7, options(bad)), AVG_E_DATABASE);
    EXPECT_FALSE(QFile::exists(dataFolder + "/broken.ndb"));
    EXPECT_EQ(ScanFile(database, fresh, nullptr, nullptr, &result), 1);

    // A source without any signature file gives AVG_E_UPDATE.
    EXPECT_EQ(UpdVdbIncremental(nullptr, 7, options(Folder("noupdates"))), AVG_E_UPDATE);
    // Without "-path=" the call is refused.
    EXPECT_EQ(UpdVdbIncremental(nullptr, 1, {"-http=" + source}), AVG_E_GENERIC);
    // A stop request is honoured.
    Global().SetTerminating(true);
    // The terminating flag stays set when the test ends; TearDown clears it.
    EXPECT_EQ(UpdVdbIncremental(AbortRequested, 7, options(source)), AVG_E_STOPPED);
}

// Every scan and database update leaves one line in the log the anti-virus
// page's "Scan && Update Log" tab shows, saying what was done and how it went.
TEST_F(AVGEngine, ScansAndUpdatesWriteTheLogThePageShows)
{
    // The log sits in the generic data folder; removing it first gives a known start, and lines()
    // returns an empty list while the file is missing.
    const QString log = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                            .filePath("Brambleworth/bw_avgsdk.log");
    QFile::remove(log);
    const auto lines = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)
                                           : QStringList();
    };
    const QString clean = Sample("log/clean.txt", "nothing\n");
    const QString infected = Sample("log/tree/bad.bin", MarkerOne);
    const QString tree = QFileInfo(infected).absolutePath();
    const QString source = Folder("logupdates");
    WriteFile(source + "/more.ndb", NdbLine("Bw.Test.More", "BRAMBLEWORTH-LOG-MARKER"));
    const QString dataFolder = QFileInfo(database).absolutePath();
    struct Case
    {
        const char *what;
        std::function<int32_t()> run;
        QString line; // what the new line says after its time stamp
    };
    const Case cases[] = {
        {"clean file", [&] { return ScanFile(database, clean, nullptr, nullptr, &result); },
         "Scan file " + clean + ": clean"},
        {"infected folder", [&] { return ScanPath(database, tree, nullptr, nullptr, &result); },
         "Scan folder " + tree + ": 1 threat, " + NameOne},
        {"missing target", [&] { return ScanFile(database, clean + ".gone", nullptr, nullptr, &result); },
         "Scan file " + clean + ".gone: failed: the target cannot be read"},
        {"update",
         [&] {
             // Count 2 with only the data folder and source: an update needs no other option.
             return UpdVdbIncremental(nullptr, 2, {"-path=" + dataFolder + "/", "-http=" + source});
         },
         "Database update from " + source + ": 1 signature file updated"},
        {"update from nowhere",
         [&] {
             return UpdVdbIncremental(nullptr, 2, {"-path=" + dataFolder + "/", "-http=" + source + "-gone"});
         },
         "Database update from " + source +
             "-gone: failed: the update source is missing, refused or unusable"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must add exactly one line, counted against the lines present before it runs.
        const qsizetype before = lines().size();
        c.run();
        const QStringList now = lines();
        ASSERT_EQ(now.size(), before + 1);
        // "yyyy-MM-dd hh:mm:ss " and then the text.
        const QString last = now.last();
        // The time stamp takes 19 characters and index 19 is a space, so the text starts at index
        // 20; startsWith leaves room for more after the expected words.
        EXPECT_TRUE(QDateTime::fromString(last.left(19), "yyyy-MM-dd hh:mm:ss").isValid())
            << last.toStdString();
        EXPECT_TRUE(last.mid(20).startsWith(c.line)) << last.toStdString();
    }
    // A name with a line break stays on one line.
    const QString odd = Sample("log/two\nlines.txt", "x");
    // The line break in the file name is logged as a question mark.
    ScanFile(database, odd, nullptr, nullptr, &result);
    EXPECT_TRUE(lines().last().contains("two?lines.txt: clean")) << lines().last().toStdString();
}

TEST_F(AVGEngine, UpdateOverHttpFetchesTheIndexedSignatures)
{
    const QString dataFolder = QFileInfo(database).absolutePath();
    const QString fresh = Sample("web.bin", QByteArray("BRAMBLEWORTH-WEB-MARKER"));
    bwtest::LocalHttpServer server;
    // The index lists web.ndb among a comment, a CRLF ending and a blank line; the file is fetched
    // from the index's own folder, /us-en/web.ndb.
    server.SetRoute("/us-en/apisdk-currentfile-xml", bwtest::HttpRoute::Text("# signatures\nweb.ndb\r\n\n"));
    server.SetRoute("/us-en/web.ndb",
                    bwtest::HttpRoute::Text(NdbLine("Bw.Test.Web", "BRAMBLEWORTH-WEB-MARKER")));
    // Both program options are empty: an HTTP source needs neither unzip nor wget.
    const auto options = [&](const QString &index) {
        return QStringList{"-path=" + dataFolder + "/",
                           "-http=" + index,
                           "-temp=" + Folder("tmp") + "/",
                           "-unzip=",
                           "-wget=",
                           "-user=",
                           "-pass="};
    };
    EXPECT_EQ(UpdVdbIncremental(nullptr, 7, options(server.Url("/us-en/apisdk-currentfile-xml"))), 0);
    // The listed file is requested exactly once.
    EXPECT_EQ(server.RequestCount("/us-en/web.ndb"), 1);
    EXPECT_TRUE(QFile::exists(dataFolder + "/web.ndb"));
    EXPECT_EQ(ScanFile(database, fresh, nullptr, nullptr, &result), 1);
    EXPECT_TRUE(AVGText(result.Name).startsWith("Bw.Test.Web"));

    // Indexes naming paths or files that are no signatures, a missing file or
    // garbled signatures change nothing.
    const struct
    {
        const char *what;
        QByteArray index;
        int32_t expected;
    } cases[] = {
        {"path", "../evil.ndb\n", AVG_E_UPDATE},      {"absolute", "/etc/evil.ndb\n", AVG_E_UPDATE},
        {"native code", "engine.so\n", AVG_E_UPDATE}, {"missing file", "absent.ndb\n", AVG_E_UPDATE},
        {"garbled", "garbled.ndb\n", AVG_E_DATABASE}, {"empty", "# nothing\n", AVG_E_UPDATE},
    };
    server.SetRoute("/bad/garbled.ndb", bwtest::HttpRoute::Text("no fields at all\n"));
    server.SetRoute("/bad/absent.ndb", bwtest::HttpRoute::Text("gone", 404));
    // Hidden entries and folders are listed too, so a leftover temporary or staging entry after a
    // failed case would show as a difference.
    const QStringList before =
        QDir(dataFolder).entryList(QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot);
    // Names resolve against /bad/, the index's folder; only the garbled file downloads and fails
    // to load, hence AVG_E_DATABASE, while each other case yields AVG_E_UPDATE.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.SetRoute("/bad/index", bwtest::HttpRoute::Text(c.index));
        EXPECT_EQ(UpdVdbIncremental(nullptr, 7, options(server.Url("/bad/index"))), c.expected);
        EXPECT_EQ(
            QDir(dataFolder).entryList(QDir::Files | QDir::Hidden | QDir::AllDirs | QDir::NoDotAndDotDot),
            before);
    }
    // The earlier good update survives all the failed ones.
    EXPECT_EQ(ScanFile(database, fresh, nullptr, nullptr, &result), 1);
}

TEST_F(AVGEngine, UpdateRefusesHostsOutsideLoopback)
{
    // The loopback-only setting must be on in the environment; ASSERT stops the test when it is
    // not.
    ASSERT_EQ(qgetenv("BRAMBLEWORTH_LOOPBACK_ONLY"), "1");
    const QString dataFolder = QFileInfo(database).absolutePath();
    // Refused before any connection is tried, so no name is even looked up.
    for (const QString &index :
         {QStringLiteral("https://updates.example.invalid/us-en/apisdk-currentfile-xml"),
          QStringLiteral("http://10.0.0.1/index"), QStringLiteral("ftp://127.0.0.1/index")}) {
        SCOPED_TRACE(index.toStdString());
        // An unresolvable host, a private-range address and an ftp URL on loopback all give
        // AVG_E_UPDATE, so the scheme is checked as well as the host.
        EXPECT_EQ(UpdVdbIncremental(nullptr, 2, {"-path=" + dataFolder, "-http=" + index}), AVG_E_UPDATE);
    }
}
} // namespace
