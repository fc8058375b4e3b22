// The anti-virus add-on's install questions as a user meets them at the start
// without a virus database: both offers go ahead on the real Enter key, the
// first as a warning and the last as a confirmation.
#include "Desktop.h"
#include "LocalHttpServer.h"
#include "Registry.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

using namespace bwdesktop;

namespace {
const char Downloads[] = "/members/downloads/avg/";

// A database archive as the vendor publishes it, made with Python's zipfile.
QByteArray DatabaseZip()
{
    const QString zip = bwtest::TestRoot() + "/avgavvdb-7.zip";
    QFile::remove(zip);
    QProcess p;
    p.start("python3", {"-c",
                        "import zipfile,sys\n"
                        "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                        "z.writestr('avgavvdb.xml','<db/>')\n"
                        "z.writestr('incavi.avm','marker')\n"
                        "z.writestr('test.ndb','Bw.Test.Desktop:0:*:4257544553544d41524b4552\\n')\n"
                        "z.close()\n",
                        zip});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return {};
    QFile f(zip);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The question titled title is up and painted; its Yes button is there.
bool QuestionUp(TDesktop &desk, const QString &title)
{
    if (!desk.WaitForWindow(Titled(title), 180000)) return false;
    const auto yes = desk.WaitForWidget(
        [title](const TWidget &w) { return w.windowTitle == title && ButtonText("&Yes")(w); }, 60000);
    return yes && desk.WaitForPainted(yes->rect);
}
} // namespace

TEST(AntivirusInstall, EnterAcceptsBothInstallQuestions)
{
    const QByteArray zip = DatabaseZip();
    ASSERT_FALSE(zip.isEmpty());
    bwtest::LocalHttpServer server;
    const QByteArray base(Downloads);
    server.SetRoute(base + "packages.asp", bwtest::HttpRoute::Text("avgavsdkbin=8.5.1"));
    server.SetRoute(base + "avgavvdb.asp", bwtest::HttpRoute::Text("avgavvdb-7.zip"));
    server.SetRoute(base + "avgavvdb-7.zip", bwtest::HttpRoute::Text(zip));
    server.SetRoute(
        base + "avgavvdb-7.zip.sha256",
        bwtest::HttpRoute::Text(QCryptographicHash::hash(zip, QCryptographicHash::Sha256).toHex() +
                                "  avgavvdb-7.zip\n"));
    ASSERT_TRUE(TDesktop::PassFirstStart());
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
        reg.WriteString("VendorRoot", server.Url(QString()));
    }

    TDesktop desk;
    ASSERT_TRUE(desk.Start()) << desk.Error().toStdString();
    // No system database: the add-on offers to fetch one at the start.
    ASSERT_TRUE(
        desk.StartProgram({}, {{"BRAMBLEWORTH_TEST_SYSTEM_CLAMAV", bwtest::TestRoot() + "/no-system-db"}}))
        << desk.Error().toStdString();

    ASSERT_TRUE(QuestionUp(desk, "Warning")) << "no warning offering the download\n"
                                             << desk.Output().toStdString();
    desk.SaveScreenshot("antivirus-install-warning");
    desk.Key("Return");
    EXPECT_TRUE(TDesktop::Until([&] { return server.RequestCount(base + "avgavvdb-7.zip") == 1; }, 120000))
        << "Enter did not start the download";

    ASSERT_TRUE(QuestionUp(desk, "Confirm")) << "no confirmation once installed\n"
                                             << desk.Output().toStdString();
    desk.SaveScreenshot("antivirus-install-confirm");
    desk.Key("Return");
    EXPECT_TRUE(desk.WaitForNoWidget(
        [](const TWidget &w) { return w.windowTitle == "Confirm" && ButtonText("&Yes")(w); }, 60000))
        << "Enter left the confirmation up";
    // Yes runs the database update, which asks the service for its index.
    EXPECT_TRUE(
        TDesktop::Until([&] { return server.RequestCount("/us-en/apisdk-currentfile-xml") > 0; }, 120000))
        << "Enter did not run the update";
    EXPECT_TRUE(desk.StopProgram());
}
