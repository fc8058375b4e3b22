// The add-on's preparation and database installation against a local vendor
// service, with the real download wizard, extractor and engine library.
#include "AVGPackagesUnit.h"

#include "AVGFlatUnit.h"
#include "AVGSettingsUnit.h"
#include "AVGTestSupport.h"
#include "IsxdlUnit.h"
#include "LocalHttpServer.h"
#include "SpecialFolders.h"
#include "VendorService.h"
#include "VersionInfo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QProcess>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Stands in for the window: it records every question, error, engine start and update; it answers
// warnings with firstAnswer and confirmations always with Yes, and never reports a shutdown.
class ScriptedHost : public IAVGInstallHost
{
public:
    QWidget *Window() override { return nullptr; }
    bool ShuttingDown() override { return false; }
    Answer AskWarning(const QString &text) override
    {
        questions << text;
        return firstAnswer;
    }
    Answer AskConfirmation(const QString &text) override
    {
        questions << text;
        return Answer::Yes;
    }
    void ShowError(const QString &text) override { errors << text; }
    // Keeps the flag of each call, so the number of starts and their arguments can both be
    // checked.
    void StartEngine(bool queueUpdate) override { starts << queueUpdate; }
    void RunUpdate() override { ++updates; }

    Answer firstAnswer = Answer::Yes;
    QStringList questions, errors;
    QList<bool> starts;
    int updates = 0;
};

// A preparation run to its end (the service's replies come through the event
// loop); true when it started the engine.
bool Prepared(TAVGPackageInstaller &installer)
{
    // An empty optional tells "never finished" apart from "finished without starting the engine".
    std::optional<bool> started;
    installer.Prepare([&started](bool s) { started = s; });
    // Events are pumped in 50 ms slices for up to 120 s, because the service's replies reach the
    // installer only through the event loop.
    QDeadlineTimer until(120000);
    while (!started && !until.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(started.has_value()) << "the preparation never ended";
    // A preparation that never finished counts as not started, after the EXPECT above has recorded
    // the failure.
    return started.value_or(false);
}

class AVGPackageInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetAVGFlatFolder(avtest::ProgramFolder());
        SetIsxdlFolder(avtest::ProgramFolder());
        // The system database is looked for only in a test folder, so a database on the machine
        // running the tests cannot satisfy the installer.
        AVGPackages::SetSystemDatabaseFolder(avtest::Folder(QStringLiteral("no-system-db")));
        // The vendor service's root is the local server, so the routes below answer every request.
        ASSERT_TRUE(VendorService::SetRoot(m_server.Url(QString())));
        m_zip = avtest::DatabaseZip();
        ASSERT_FALSE(m_zip.isEmpty());
        // The archive-name reply, the archive, its checksum and the package list; the package list
        // mixes CRLF, quotes, commas and spaces to exercise ParsePackageList.
        m_server.SetRoute("/members/downloads/avg/avgavvdb.asp",
                          bwtest::HttpRoute::Text("avgavvdb-7.zip\r\n"));
        m_server.SetRoute("/members/downloads/avg/avgavvdb-7.zip", bwtest::HttpRoute::Text(m_zip));
        m_server.SetRoute("/members/downloads/avg/avgavvdb-7.zip.sha256",
                          bwtest::HttpRoute::Text(avtest::Sha256Text(m_zip)));
        m_server.SetRoute("/members/downloads/avg/packages.asp",
                          bwtest::HttpRoute::Text(
                              "avgavsdkbin=8.5.1\r\n\"AVGFlat=1.0\", msvc90=9 openssl=0.9.8,wget=1.11"));
    }
    void TearDown() override
    {
        SetAVGFlatFolder(QString());
        SetIsxdlFolder(QString());
        AVGPackages::SetSystemDatabaseFolder(QString());
    }

    static bool Installed(const QString &name) { return QFile::exists(AVGDataFolder() + name); }
    // Lists the archive files and anything starting with an archive name (such as a checksum file)
    // left in the common application-data folder; every test expects none.
    static QStringList DownloadsLeft()
    {
        return QDir(SpecialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("Brambleworth/"))
            .entryList({QStringLiteral("*.zip*")}, QDir::Files);
    }

    bwtest::LocalHttpServer m_server;
    QByteArray m_zip;
    ScriptedHost m_host;
    // Used directly rather than through a TAVGSettings holder, so nothing here is stored between
    // tests.
    TAVGSettingsObj m_settings;
};

TEST(AVGPackageTexts, PackageListArchiveNameAndChecksumAreReadStrictly)
{
    // Splits on line breaks, commas and spaces; a quoted entry keeps its inner space, "junk" has
    // no '=' and is dropped, and "e=" is kept with an empty value.
    EXPECT_EQ(AVGPackages::ParsePackageList("a=1,b=2\r\nc=3 \"d=4 5\" junk, e=\n"),
              (QStringList{"a=1", "b=2", "c=3", "d=4 5", "e="}));
    // Surrounding whitespace is trimmed; any name that is empty, holds a path separator or "..",
    // has a space, has another extension, or is only ".zip" gives the fixed "avgavvdb.zip".
    const QList<QPair<QByteArray, QString>> names = {{"avgavvdb-2026.12.zip", "avgavvdb-2026.12.zip"},
                                                     {" db.zip\r\n", "db.zip"},
                                                     {"", "avgavvdb.zip"},
                                                     {"../db.zip", "avgavvdb.zip"},
                                                     {"..\\db.zip", "avgavvdb.zip"},
                                                     {"db.exe", "avgavvdb.zip"},
                                                     {"a b.zip", "avgavvdb.zip"},
                                                     {"dir/db.zip", "avgavvdb.zip"},
                                                     {".zip", "avgavvdb.zip"}};
    for (const auto &n : names)
        EXPECT_EQ(AVGPackages::SafeArchiveName(n.first), n.second) << n.first.constData();
    const QByteArray hex(64, 'A');
    // The first word must be exactly 64 hex digits and comes back in lower case; 63 or 65 digits,
    // or text that is not a sum at all, give an empty string.
    EXPECT_EQ(VendorService::PublishedSha256(hex + "  file\n"), QString(64, u'a'));
    EXPECT_EQ(VendorService::PublishedSha256(hex.left(63)), QString());
    EXPECT_EQ(VendorService::PublishedSha256(hex + "B"), QString());
    EXPECT_EQ(VendorService::PublishedSha256("not a sum"), QString());
    // What was wrong is said.
    QString why;
    EXPECT_EQ(VendorService::PublishedSha256(hex + "B", &why), QString());
    EXPECT_EQ(why, "a checksum must be 64 hexadecimal digits; the published one has 65");
    EXPECT_EQ(VendorService::PublishedSha256(" \n", &why), QString());
    EXPECT_EQ(why, "the published checksum is empty");
}

TEST_F(AVGPackageInstall, AFullInstallFetchesChecksUnpacksAndStartsTheEngine)
{
    TAVGPackageInstaller installer(m_host, m_settings);
    ASSERT_TRUE(Prepared(installer));
    EXPECT_EQ(m_host.errors, QStringList());
    // Exactly two questions: the missing-module warning, then the readiness confirmation.
    ASSERT_EQ(m_host.questions.size(), 2);
    EXPECT_TRUE(m_host.questions[0].startsWith("All or part of the AVG SDK Core Module is missing!"));
    EXPECT_TRUE(m_host.questions[1].startsWith("The AVG scanning and update engines are ready to use!"));
    EXPECT_TRUE(Installed("avgavvdb.xml"));
    EXPECT_TRUE(Installed("incavi.avm"));
    EXPECT_TRUE(Installed("test.ndb"));
    // The downloaded archive and its checksum file are removed once the install is done.
    EXPECT_TRUE(DownloadsLeft().isEmpty()) << DownloadsLeft().join(',').toStdString();
    // StartEngine was called once with false, and the update was run once through RunUpdate.
    EXPECT_EQ(m_host.starts, QList<bool>{false});
    EXPECT_EQ(m_host.updates, 1);
    EXPECT_EQ(m_settings.avgavvdb, QStringLiteral("avgavvdb-7.zip"));
    EXPECT_EQ(m_settings.AVGFlat, QStringLiteral(BW_VERSION_TEXT));
    EXPECT_EQ(m_settings.PackageVersion("openssl"), QStringLiteral("0.9.8"));
    // The installed database is usable by the real engine.
    TAVGVdbVersionBuffer version{};
    // The real library reads the installed database and returns 0.
    EXPECT_EQ(GetVDBVersion(AVGPackages::EffectiveDatabaseFile(), &version), 0);

    // The next start finds everything and only starts the engine.
    ScriptedHost again;
    TAVGPackageInstaller second(again, m_settings);
    ASSERT_TRUE(Prepared(second));
    EXPECT_TRUE(again.questions.isEmpty());
    EXPECT_EQ(again.starts, QList<bool>{m_settings.AutoUpdate});
}

TEST_F(AVGPackageInstall, ABadDownloadLeavesNothingInstalledAndSaysSo)
{
    struct Case
    {
        const char *name;
        const char *path;
        bwtest::HttpRoute route;
        const char *error;
    };
    // Its third entry's path climbs two folders up, out of the extraction folder.
    const QByteArray evil = avtest::MakeZip({{QStringLiteral("avgavvdb.xml"), "<db/>"},
                                             {QStringLiteral("incavi.avm"), "m"},
                                             {QStringLiteral("../../escaped.ndb"), "x"}});
    const std::vector<Case> cases = {
        {"wrong checksum", "/members/downloads/avg/avgavvdb-7.zip.sha256",
         bwtest::HttpRoute::Text(QByteArray(64, '0')),
         "The AVG SDK Core installation was aborted or an error occured!"},
        {"no checksum", "/members/downloads/avg/avgavvdb-7.zip.sha256", bwtest::HttpRoute::Text("gone", 404),
         "The AVG SDK Core installation was aborted or an error occured!"},
        {"archive 404", "/members/downloads/avg/avgavvdb-7.zip", bwtest::HttpRoute::Text("gone", 404),
         "The AVG SDK Core installation was aborted or an error occured!"},
        {"escaping entry", "/members/downloads/avg/avgavvdb-7.zip", bwtest::HttpRoute::Text(evil),
         "The AVG antivirus package could not be extracted!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs again for each case to restore the routes that the previous case changed; the
        // server itself persists.
        SetUp();
        m_server.SetRoute(c.path, c.route);
        // The escaping-entry case publishes the correct checksum of its archive, so the failure
        // must come from extraction and not from the checksum.
        if (QByteArray(c.name) == "escaping entry")
            m_server.SetRoute("/members/downloads/avg/avgavvdb-7.zip.sha256",
                              bwtest::HttpRoute::Text(avtest::Sha256Text(evil)));
        ScriptedHost host;
        TAVGPackageInstaller installer(host, m_settings);
        EXPECT_FALSE(Prepared(installer));
        // Each failure shows exactly one error, and no engine start follows.
        EXPECT_EQ(host.errors, QStringList{QString::fromLatin1(c.error)});
        EXPECT_TRUE(host.starts.isEmpty());
        EXPECT_FALSE(Installed("avgavvdb.xml"));
        EXPECT_FALSE(Installed("incavi.avm"));
        EXPECT_TRUE(DownloadsLeft().isEmpty());
        // Neither place the escaping entry could land in may hold the file.
        EXPECT_FALSE(QFile::exists(SpecialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("escaped.ndb")));
        EXPECT_FALSE(
            QFile::exists(SpecialFolder(CSIDL_COMMON_APPDATA) + QStringLiteral("Brambleworth/escaped.ndb")));
    }
}

TEST_F(AVGPackageInstall, NoToTheQuestionOrNoServiceFetchesNothingAndStartsNothing)
{
    // The first warning is answered No, so the archive is never requested.
    m_host.firstAnswer = IAVGInstallHost::Answer::No;
    TAVGPackageInstaller installer(m_host, m_settings);
    EXPECT_FALSE(Prepared(installer));
    EXPECT_EQ(m_host.questions.size(), 1);
    EXPECT_TRUE(m_host.starts.isEmpty());
    EXPECT_EQ(m_server.RequestCount("/members/downloads/avg/avgavvdb-7.zip"), 0);

    // An empty root means no service: the installer makes no request and asks nothing.
    ASSERT_TRUE(VendorService::SetRoot(QString()));
    const int before = m_server.Requests().size();
    ScriptedHost quiet;
    TAVGPackageInstaller offline(quiet, m_settings);
    EXPECT_FALSE(Prepared(offline));
    EXPECT_TRUE(quiet.questions.isEmpty());
    EXPECT_EQ(m_server.Requests().size(), before);
    // An offline start never empties what was stored.
    EXPECT_EQ(m_settings.AVGFlat, QStringLiteral(BW_VERSION_TEXT));
}

TEST_F(AVGPackageInstall, AStalledServiceHoldsNobodyAndAGoneInstallerDropsItsRequest)
{
    bwtest::HttpRoute stalled = bwtest::HttpRoute::Text("avgavsdkbin=8.5.1");
    // The package-list route is made to stall, so its reply never arrives within the test.
    stalled.stallAfter = 0;
    m_server.SetRoute("/members/downloads/avg/packages.asp", stalled);
    bool ended = false;
    {
        TAVGPackageInstaller installer(m_host, m_settings);
        // A long timeout keeps the request outstanding until the installer is destroyed; with a
        // short one the timeout would end the preparation first.
        installer.requestTimeoutMs = 600000;
        installer.Prepare([&ended](bool) { ended = true; });
        // Prepare came back while the request waits.
        EXPECT_TRUE(installer.Waiting());
        QDeadlineTimer asked(60000);
        while (m_server.RequestCount("/members/downloads/avg/packages.asp") == 0 && !asked.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(m_server.RequestCount("/members/downloads/avg/packages.asp"), 1);
        EXPECT_FALSE(ended);
    }
    // Events processed after the installer is gone must not run its callback, ask anything or
    // start the engine.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
    EXPECT_TRUE(m_host.questions.isEmpty());
    EXPECT_TRUE(m_host.starts.isEmpty());
}

TEST_F(AVGPackageInstall, TheSystemDatabaseServesWhileTheUserHasNoneOfHisOwn)
{
    const QString system = avtest::Folder(QStringLiteral("system-clamav"));
    // A file named main.cvd is enough for VirusDbPresent; its content is not read.
    ASSERT_TRUE(avtest::WriteFile(system + QStringLiteral("/main.cvd"), "not read by this check"));
    AVGPackages::SetSystemDatabaseFolder(system);
    EXPECT_TRUE(AVGPackages::VirusDbPresent());
    // While the user has no database of his own, the file used is incavi.avm in the system folder.
    EXPECT_EQ(AVGPackages::EffectiveDatabaseFile(), system + QStringLiteral("/incavi.avm"));
    TAVGPackageInstaller installer(m_host, m_settings);
    EXPECT_TRUE(Prepared(installer));
    EXPECT_TRUE(m_host.questions.isEmpty());

    // Once the user's data folder holds both files, they take over from the system database.
    ASSERT_TRUE(avtest::WriteFile(AVGDataFolder() + QStringLiteral("avgavvdb.xml"), "<db/>"));
    ASSERT_TRUE(avtest::WriteFile(AVGDataFolder() + QStringLiteral("incavi.avm"), "m"));
    EXPECT_EQ(AVGPackages::EffectiveDatabaseFile(), AVGDatabaseFile());
}

} // namespace
