// The update check and the online-users count against a local vendor service.
#include "OnlineUsers.h"
#include "UpdateCheck.h"

#include "ErrorLogUnit.h"
#include "HttpClient.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "VendorService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(UpdateVersions, AreComparedAsFourNumbers)
{
    EXPECT_TRUE(UpdateCheck::CompareVersions("1.2.10.0", "1.2.9.9"));
    EXPECT_FALSE(UpdateCheck::CompareVersions("1.2.10.0", "1.3.0.0"));
    EXPECT_FALSE(UpdateCheck::CompareVersions("1.2.3.4", "1.2.3.4"));
    EXPECT_TRUE(UpdateCheck::CompareVersions("2.0.0.0", "1.99.99.99"));
    for (const char *bad : {"1.2.3", "", "1.x.3.4", "1.2.3.4.5", "1.2.3.-4", " 1.2.3.4", "1..3.4"})
        EXPECT_THROW(UpdateCheck::CompareVersions(QString::fromLatin1(bad), "1.0.0.0"), EConvertError) << bad;
}

TEST(UpdateReplies, TheFirstLineGivesVersionAndParameters)
{
    struct Case
    {
        QByteArray body;
        const char *version;
        const char *params;
    };
    const Case cases[] = {{"1.2.10.0=", "1.2.10.0", ""},
                          {"1.2.10.0=/SILENT\r\nignored=x", "1.2.10.0", "/SILENT"},
                          {"9.9.9.9=a=b\n", "9.9.9.9", "a=b"},
                          {"1.2.10.0", "", ""},
                          {"", "", ""}};
    for (const Case &c : cases) {
        const UpdateCheck::TVersionReply r = UpdateCheck::ParseReply(c.body);
        EXPECT_EQ(r.latestVersion, QString::fromLatin1(c.version)) << c.body.constData();
        EXPECT_EQ(r.parameters, QString::fromLatin1(c.params)) << c.body.constData();
    }
}

TEST(UpdateTexts, OfferAndInstallerArgumentsAreExact)
{
    EXPECT_EQ(
        UpdateCheck::OfferText("1.0.0.0", "1.2.10.0"),
        QStringLiteral("Brambleworth has a new version available...\r\nYour current  version number is: "
                       "\"1.0.0.0\".\r\nThe latest version available is: \"1.2.10.0\".\r\n\r\nDo you want "
                       "to download the update now?"));
    EXPECT_EQ(UpdateCheck::LatestText("1.0.0.0"),
              QStringLiteral("You are running the latest version: 1.0.0.0"));
    EXPECT_EQ(UpdateCheck::InstallerArguments(0, 1), (QStringList{"/LANG=en", "/SILENT"}));
    EXPECT_EQ(UpdateCheck::InstallerArguments(1, 1), (QStringList{"/LANG=fr", "/SILENT"}));
    EXPECT_EQ(UpdateCheck::InstallerArguments(2, 2), (QStringList{"/LANG=de", "/VERYSILENT"}));
    EXPECT_EQ(UpdateCheck::InstallerArguments(3, 0), (QStringList{"/LANG=es"}));
    EXPECT_EQ(UpdateCheck::InstallerArguments(9, 1), (QStringList{"/LANG=en", "/SILENT"}));
}

class UpdateService : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(VendorService::SetRoot(m_server.Url(QString()))); }
    bwtest::LocalHttpServer m_server;
};

TEST_F(UpdateService, NoConfiguredServiceMakesNoRequest)
{
    ASSERT_TRUE(VendorService::SetRoot(QString()));
    const UpdateCheck::TCheckResult r = UpdateCheck::FetchLatestVersion(false, 1000, 2000);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("No update service is configured."));
    QString error;
    EXPECT_FALSE(UpdateCheck::VerifyAndStartInstaller(QStringLiteral("/bin/true"), {}, error));
    EXPECT_TRUE(m_server.Requests().isEmpty());
}

TEST_F(UpdateService, TheCheckRunsOffTheWindowThreadAndAStalledServerEndsWithinTheLimit)
{
    bwtest::HttpRoute stalled = bwtest::HttpRoute::Text("9.9.9.9=");
    stalled.stallAfter = 0;
    m_server.SetRoute("/lastversion.asp", stalled);
    TCheckUpdate check;
    check.totalTimeoutMs = 1500;
    QSignalSpy done(&check, &TCheckUpdate::finished);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(check.Start());
    EXPECT_LT(clock.elapsed(), 1000); // Start returned at once
    EXPECT_FALSE(check.Start());      // one at a time
    ASSERT_TRUE(bwtest::WaitFor([&] { return done.size() == 1; }, 30000));
    const auto r = done[0][0].value<UpdateCheck::TCheckResult>();
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(check.Running());
    EXPECT_TRUE(ReadAll(ErrorLogFileName()).contains("[TCheckUpdate.Execute]"));

    m_server.SetRoute("/lastversion.asp", bwtest::HttpRoute::Text("9.9.9.9=/X\r\n"));
    ASSERT_TRUE(check.Start());
    ASSERT_TRUE(bwtest::WaitFor([&] { return done.size() == 2; }, 30000));
    const auto ok = done[1][0].value<UpdateCheck::TCheckResult>();
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.reply.latestVersion, QStringLiteral("9.9.9.9"));
}

TEST_F(UpdateService, TheInstallerStartsOnlyWhenItMatchesItsPublishedChecksum)
{
    const QString record = bwtest::TestRoot() + QStringLiteral("/argv.txt");
    const QByteArray stub =
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() + "'\n";
    const QString installer = bwtest::TestRoot() + QStringLiteral("/BrambleworthSetup.exe");
    const auto writeInstaller = [&] {
        QFile f(installer);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stub);
    };
    writeInstaller();
    const QByteArray good =
        QCryptographicHash::hash(stub, QCryptographicHash::Sha256).toHex() + "  BrambleworthSetup.exe\n";
    const QByteArray sumPath = "/members/downloads/BrambleworthSetup.exe.sha256";

    // A file that differs from its published checksum is not the update:
    // it goes. One that could not be checked stays for a later try.
    struct Case
    {
        const char *name;
        bwtest::HttpRoute route;
        bool kept;
    };
    for (const Case &c : {Case{"missing", bwtest::HttpRoute::Text("no", 404), true},
                          Case{"different", bwtest::HttpRoute::Text(QByteArray(64, 'a')), false},
                          Case{"garbage", bwtest::HttpRoute::Text("<html>error</html>"), true}}) {
        SCOPED_TRACE(c.name);
        writeInstaller();
        m_server.SetRoute(sumPath, c.route);
        QString error;
        EXPECT_FALSE(
            UpdateCheck::VerifyAndStartInstaller(installer, UpdateCheck::InstallerArguments(0, 1), error));
        EXPECT_FALSE(error.isEmpty());
        QThread::msleep(200);
        EXPECT_FALSE(QFile::exists(record));
        EXPECT_EQ(QFile::exists(installer), c.kept);
    }
    writeInstaller();

    m_server.SetRoute(sumPath, bwtest::HttpRoute::Text(good));
    QString error;
    ASSERT_TRUE(UpdateCheck::VerifyAndStartInstaller(installer, UpdateCheck::InstallerArguments(0, 1), error))
        << error.toStdString();
    ASSERT_TRUE(
        bwtest::WaitFor([&] { return ReadAll(record).endsWith("\n") && ReadAll(record).count('\n') == 2; }));
    EXPECT_EQ(ReadAll(record), QByteArray("/LANG=en\n/SILENT\n"));
}

TEST(OnlineUsersTexts, AnswersAndIntervals)
{
    struct Case
    {
        QByteArray body;
        bool ok;
        int a, b;
    };
    const Case cases[] = {{"12|345", true, 12, 345}, {"12|345\r\n7|8", true, 12, 345},
                          {"12345", false, 0, 0},    {"12|x", false, 0, 0},
                          {"", false, 0, 0},         {"\n12|345", false, 0, 0}};
    for (const Case &c : cases) {
        int a = -1, b = -1;
        EXPECT_EQ(OnlineUsers::ParseAnswer(c.body, a, b), c.ok) << c.body.constData();
        if (c.ok) {
            EXPECT_EQ(std::make_pair(a, b), std::make_pair(c.a, c.b));
        }
    }
    EXPECT_EQ(OnlineUsers::LabelText(12, 345), QStringLiteral("Online Users: 12 / 345"));
    int interval = OnlineUsers::FirstInterval;
    QList<int> seen;
    for (int i = 0; i < 6; ++i)
        seen << (interval = OnlineUsers::NextInterval(interval));
    EXPECT_EQ(seen, (QList<int>{300000, 600000, 900000, 1800000, 1800000, 1800000}));
}

TEST(OnlineUsersBlink, TwentyTogglesThenExactlyOneRequest)
{
    TOnlineBlink blink;
    blink.Start();
    int toggles = 0, requests = 0, last = blink.Image();
    for (int step = 0; step < 40; ++step) {
        if (step == 5) {
            EXPECT_FALSE(blink.StartIfIdle()); // a click during a blink adds nothing
        }
        if (blink.Step()) ++requests;
        if (blink.Image() != last) ++toggles;
        last = blink.Image();
    }
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(toggles, 20);
    EXPECT_EQ(blink.Image(), TOnlineBlink::ImageOff);
    EXPECT_FALSE(blink.Running());
    EXPECT_TRUE(blink.StartIfIdle());
}

TEST_F(UpdateService, OnlineUsersAsksWithTheIdAndReportsOrLogs)
{
    const QString id = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    m_server.SetRoute("/users/onlineusers.asp", bwtest::HttpRoute::Text("12|345\r\n"));
    TCheckOnlineUsers users(id);
    QSignalSpy counts(&users, &TCheckOnlineUsers::onlineUsers);
    users.RequestCount(); // before the thread runs
    QThread::msleep(100);
    EXPECT_TRUE(m_server.Requests().isEmpty());
    users.Start();
    ASSERT_TRUE(bwtest::WaitFor([&] { return counts.size() == 1; }));
    EXPECT_EQ(counts[0][0].toInt(), 12);
    EXPECT_EQ(counts[0][1].toInt(), 345);
    ASSERT_EQ(m_server.Requests().size(), 1);
    EXPECT_EQ(m_server.Requests()[0].target, "/users/onlineusers.asp?id=" + id.toLatin1());

    m_server.SetRoute("/users/onlineusers.asp", bwtest::HttpRoute::Text("12345"));
    users.RequestCount();
    ASSERT_TRUE(bwtest::WaitFor([&] { return ReadAll(ErrorLogFileName()).contains("(Response=200)"); }));
    EXPECT_EQ(counts.size(), 1);
    users.StopLoop();
}

} // namespace
