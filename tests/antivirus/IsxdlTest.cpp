// The download wizard through its run-time binding, against a local HTTP server.
#include "IsxdlUnit.h"

#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Before each test, points the binding at the program folder named by BW_BIN_DIR and makes a
// downloads folder under the test root. TearDown clears the folder setting again, so no test
// inherits another test's library location.
class IsxdlWizard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetIsxdlFolder(qEnvironmentVariable("BW_BIN_DIR"));
        m_dir = bwtest::TestRoot() + QStringLiteral("/downloads/");
        QDir().mkpath(m_dir);
    }
    void TearDown() override { SetIsxdlFolder(QString()); }

    QString Local(const QString &name) const { return m_dir + name; }
    static QByteArray Read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Wraps DownloadFileList with fixed captions, a null parent and an empty fourth text. Each
    // list entry joins a URL and a local file with '='.
    bool Download(const QStringList &list)
    {
        return DownloadFileList(nullptr, QStringLiteral("Brambleworth"), QStringLiteral("Downloading"),
                                QStringLiteral("Please wait"), QString(), list);
    }
    // Files ending in .part are what a transfer leaves while it is in progress; the cancel test
    // watches slow.zip.part grow. An empty list therefore means no partial file was left behind.
    QStringList LeftOvers() const { return QDir(m_dir).entryList({QStringLiteral("*.part")}, QDir::Files); }

    bwtest::LocalHttpServer m_server;
    QString m_dir;
};

TEST_F(IsxdlWizard, FetchesEveryListedFileInOrderAndReportsSuccess)
{
    // 300 * 1024 = 307,200 bytes. The same size is used later to go past the 100 * 1024 limit.
    const QByteArray big(300 * 1024, 'z');
    m_server.SetRoute("/a.zip", bwtest::HttpRoute::Text("first"));
    m_server.SetRoute("/b.zip", bwtest::HttpRoute::Text(big));
    // A redirect to a.zip on the same server, so c.zip must end up holding a.zip's body.
    m_server.SetRoute("/moved.zip",
                      bwtest::HttpRoute::Redirect(m_server.Url(QStringLiteral("/a.zip")).toUtf8()));

    ASSERT_TRUE(
        Download({m_server.Url(QStringLiteral("/a.zip")) + u'=' + Local(QStringLiteral("a.zip")),
                  m_server.Url(QStringLiteral("/b.zip")) + u'=' + Local(QStringLiteral("b.zip")),
                  m_server.Url(QStringLiteral("/moved.zip")) + u'=' + Local(QStringLiteral("c.zip"))}));
    EXPECT_EQ(Read(Local(QStringLiteral("a.zip"))), QByteArray("first"));
    EXPECT_EQ(Read(Local(QStringLiteral("b.zip"))), big);
    EXPECT_EQ(Read(Local(QStringLiteral("c.zip"))), QByteArray("first"));
    EXPECT_TRUE(LeftOvers().isEmpty());
    const auto requests = m_server.Requests();
    // The redirect adds a request for a.zip after moved.zip. Only the first two positions are
    // checked, and the count is only required to be at least three.
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(requests[0].Path(), QByteArray("/a.zip"));
    EXPECT_EQ(requests[1].Path(), QByteArray("/b.zip"));
}

struct FailureCase
{
    const char *name;
    bwtest::HttpRoute route;
};

TEST_F(IsxdlWizard, AFailedFileFailsTheRunAndLeavesNoPartOrNewFile)
{
    const std::vector<FailureCase> cases = {
        {"404", bwtest::HttpRoute::Text("missing", 404)},
        {"500", bwtest::HttpRoute::Text("oops", 500)},
        {"cut short",
         [] {
             bwtest::HttpRoute r = bwtest::HttpRoute::Text(QByteArray(4000, 'x'));
             // The route announces 9000 bytes but sends 4000, so the body ends short of its
             // announced length.
             r.contentLength = 9000;
             return r;
         }()},
        {"redirect to file", bwtest::HttpRoute::Redirect("file:///etc/passwd")},
        {"redirect off loopback", bwtest::HttpRoute::Redirect("http://192.0.2.7/x.zip")},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first means that "not exists" afterwards proves this case wrote
        // nothing.
        QFile::remove(Local(QStringLiteral("x.zip")));
        m_server.SetRoute("/x.zip", c.route);
        EXPECT_FALSE(
            Download({m_server.Url(QStringLiteral("/x.zip")) + u'=' + Local(QStringLiteral("x.zip"))}));
        EXPECT_FALSE(QFile::exists(Local(QStringLiteral("x.zip"))));
        EXPECT_TRUE(LeftOvers().isEmpty());
    }
}

TEST_F(IsxdlWizard, AFilePastItsLimitFailsTheRunAndLeavesNothing)
{
    // Announced past the limit, and sent past it without an announcement.
    bwtest::HttpRoute announced = bwtest::HttpRoute::Text(QByteArray(300 * 1024, 'z'));
    bwtest::HttpRoute unannounced = announced;
    // Per the comment above, this copy is the unannounced case. The limit must therefore be
    // enforced while bytes arrive, not only from the header.
    unannounced.contentLength = -2;
    for (const FailureCase &c :
         {FailureCase{"announced", announced}, FailureCase{"unannounced", unannounced}}) {
        SCOPED_TRACE(c.name);
        m_server.SetRoute("/capped.zip", c.route);
        const QString line =
            m_server.Url(QStringLiteral("/capped.zip")) + u'=' + Local(QStringLiteral("capped.zip"));
        // The last argument is the limit: 102,400 bytes, below the 307,200-byte body. Both cases
        // must fail.
        EXPECT_FALSE(DownloadFileList(nullptr, QStringLiteral("Brambleworth"), QStringLiteral("Downloading"),
                                      QStringLiteral("Please wait"), QString(), {line}, 100 * 1024));
        EXPECT_FALSE(QFile::exists(Local(QStringLiteral("capped.zip"))));
        EXPECT_TRUE(LeftOvers().isEmpty());
    }
    // The limit is the run's own: the next run without one takes the file.
    EXPECT_TRUE(
        Download({m_server.Url(QStringLiteral("/capped.zip")) + u'=' + Local(QStringLiteral("capped.zip"))}));
    // All 307,200 bytes arrive once no limit is passed.
    EXPECT_EQ(QFileInfo(Local(QStringLiteral("capped.zip"))).size(), 300 * 1024);
}

TEST_F(IsxdlWizard, AnAddressOffLoopbackIsRefusedBeforeAnyConnection)
{
    // The test requires BRAMBLEWORTH_LOOPBACK_ONLY to be set in the environment and stops here if
    // it is not.
    ASSERT_FALSE(qEnvironmentVariable("BRAMBLEWORTH_LOOPBACK_ONLY").isEmpty());
    EXPECT_FALSE(Download({QStringLiteral("http://192.0.2.7/db.zip=") + Local(QStringLiteral("db.zip"))}));
    // A loopback host with a non-HTTP scheme is refused too, so the scheme is checked as well as
    // the host.
    EXPECT_FALSE(Download({QStringLiteral("ftp://127.0.0.1/db.zip=") + Local(QStringLiteral("db.zip"))}));
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("db.zip"))));
}

TEST_F(IsxdlWizard, AMissingLibraryOrAnEmptyListIsAFailureNotSuccess)
{
    // An empty list fails while the real library is still reachable.
    EXPECT_FALSE(Download({}));
    SetIsxdlFolder(bwtest::TestRoot()); // holds no library
    // Drops any library already loaded from BW_BIN_DIR, so the calls that follow depend on the
    // empty folder just set.
    UnloadIsxdl();
    m_server.SetRoute("/a.zip", bwtest::HttpRoute::Text("first"));
    EXPECT_EQ(IsxdlDownloadFiles(nullptr), -1);
    EXPECT_FALSE(Download({m_server.Url(QStringLiteral("/a.zip")) + u'=' + Local(QStringLiteral("a.zip"))}));
    // No request reached the server, so the failure came before any connection.
    EXPECT_EQ(m_server.RequestCount("/a.zip"), 0);
}

TEST_F(IsxdlWizard, CancelStopsAStalledDownloadAndRemovesItsPartialFile)
{
    bwtest::HttpRoute stalled = bwtest::HttpRoute::Text(QByteArray(100000, 'y'));
    // The route stops sending after stallAfter bytes, leaving the transfer hanging mid-file so
    // that only Cancel can end it.
    stalled.stallAfter = 5000;
    m_server.SetRoute("/slow.zip", stalled);
    bool pressed = false;
    QTimer presser;
    // The timer fires only while DownloadFileList runs an event loop; pressed then proves the
    // dialog was cancelled during the run.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        // Cancel once the wizard shows and part of the file has arrived.
        if (pressed || !QFile::exists(Local(QStringLiteral("slow.zip.part"))) ||
            QFileInfo(Local(QStringLiteral("slow.zip.part"))).size() == 0)
            return;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Looks for a visible top-level window that has a child button named cancelButton.
            if (auto *b = w->findChild<QPushButton *>(QStringLiteral("cancelButton")); b && w->isVisible()) {
                b->click();
                pressed = true;
            }
        }
    });
    presser.start(20);
    EXPECT_FALSE(
        Download({m_server.Url(QStringLiteral("/slow.zip")) + u'=' + Local(QStringLiteral("slow.zip"))}));
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(QFile::exists(Local(QStringLiteral("slow.zip"))));
    EXPECT_TRUE(LeftOvers().isEmpty());
}

} // namespace
