// The browser against a page that tries to fill the disk or the log: nothing
// of a download is written while its question is open, a refused download
// leaves no file, a loop of refused addresses writes a few lines, and a
// download running as the area goes reaches nothing of it.
#include "BrowserFixture.h"
#include "ErrorLogUnit.h"
#include "TorrentCatcher.h"

#include "LibTorrentFlat.h"
#include "Sanitized.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

using namespace browsertest;

namespace {

// Bytes in every file under folder.
qint64 BytesUnder(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

QStringList FilesNamed(const QString &folder, const QString &part)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QString f = it.next(); QFileInfo(f).fileName().contains(part)) files << f;
    return files;
}

TEST_F(BrowserTest, AnOpenDownloadQuestionLetsNothingReachTheDiskAndARefusalLeavesNoFile)
{
    // Announced as 4 GB; the server sends what it has as fast as it can.
    bwtest::HttpRoute big;
    big.body = QByteArray(64 * 1000 * 1000, 'x');
    big.contentLength = 4000000000LL;
    big.headers = {{"Content-Type", "application/x-bittorrent"}};
    server.SetRoute("/files/big.torrent", big);
    big.headers = {{"Content-Type", "application/octet-stream"},
                   {"Content-Disposition", "attachment; filename=\"big.bin\""}};
    server.SetRoute("/files/big.bin", big);
    server.SetRoute("/links.html", Html("<html><body><a id=t href=\"/files/big.torrent\">t</a>"
                                        "<a id=o href=\"/files/big.bin\">o</a></body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    const QString root = bwtest::TestRoot();

    struct Case
    {
        const char *id;
        QByteArray path;
        bool torrentQuestion;
    };
    for (const Case &c : {Case{"t", "/files/big.torrent", true}, Case{"o", "/files/big.bin", false}}) {
        SCOPED_TRACE(c.id);
        const qint64 before = BytesUnder(root);
        qint64 most = 0;
        int questions = 0;
        // The question stays open while the server sends its body.
        const auto whileOpen = [&] {
            ++questions;
            EXPECT_TRUE(bwtest::WaitFor([&] { return server.RequestCount(c.path) >= 1; }, Wait));
            bwtest::WaitFor(
                [&] {
                    most = std::max(most, BytesUnder(root) - before);
                    return false;
                },
                5000);
        };
        prompter->whileAsked = c.torrentQuestion ? std::function<void()>(whileOpen) : nullptr;
        prompter->whileAsking = c.torrentQuestion ? nullptr : std::function<void()>(whileOpen);
        prompter->answers = {TBrowserAnswer::Cancel};
        Run(tab, QString("document.getElementById('%1').click()").arg(c.id));
        ASSERT_TRUE(bwtest::WaitFor([&] { return questions == 1; }, Wait));
        EXPECT_LT(most, qint64(LTF_MAX_TORRENT_FILE_BYTES));
        // Refused: nothing of it anywhere, the engine's own working files included.
        bwtest::WaitFor([&] { return false; }, 1000);
        EXPECT_LT(BytesUnder(root) - before, qint64(LTF_MAX_TORRENT_FILE_BYTES));
        EXPECT_EQ(FilesNamed(root, "big"), QStringList());
        EXPECT_EQ(FilesNamed(root, ".org.chromium.Chromium."), QStringList());
        EXPECT_EQ(server.RequestCount(c.path), 1) << "asked for again although refused";
    }
    EXPECT_TRUE(added.isEmpty());
}

TEST_F(BrowserTest, AnAnsweredDownloadIsFetchedAgainAndSavedAsAnswered)
{
    bwtest::HttpRoute file;
    file.body = "report";
    file.headers = {{"Content-Type", "application/octet-stream"},
                    {"Content-Disposition", "attachment; filename=\"report.bin\""}};
    server.SetRoute("/files/report.bin", file);
    server.SetRoute("/links.html",
                    Html("<html><body><a id=a href=\"/files/report.bin\">a</a></body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    const QString chosen = bwtest::TestRoot() + "/chosen/report.bin";
    prompter->saveAnswers = {chosen};
    Run(tab, "document.getElementById('a').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return QFileInfo(chosen).size() == 6; }, Wait));
    EXPECT_EQ(prompter->saveAsked.size(), 1);
    EXPECT_EQ(server.RequestCount("/files/report.bin"), 2);
}

TEST_F(BrowserTest, ALoopOfRefusedAddressesWritesOneLineAndACountPerPageLoad)
{
    // A page that asks for a refused address of 200,000 characters again and
    // again, as fast as the browser lets it.
    server.SetRoute(
        "/loop.html",
        Html("<html><head><title>loop</title><script>"
             "var big = 'bwrefused:' + 'a'.repeat(200000);"
             "window.onload = function() { setInterval(function() { location.href = big; }, 10); };"
             "</script></head><body>loop</body></html>"));
    server.SetRoute("/next.html", Html("<html><head><title>next</title></head><body>next</body></html>"));
    QSignalSpy refused(area.get(), &TBrowserArea::navigationRefused);
    TTabSheetEx *tab = Open("/loop.html");
    // Each such address costs the engine a while; twenty, unbounded, would
    // already be 4 MB of log.
    ASSERT_TRUE(bwtest::WaitFor([&] { return refused.size() >= 20; }, bwtest::Deadline(Wait)))
        << refused.size();
    QFile log(ErrorLogFileName());
    EXPECT_LT(log.size(), 100 * 1000);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count("[BrowserBeforeNavigate2] refused: bwrefused:aaa"), 1);
    log.close();

    // The page load ends: the rest are one line with their number.
    const int before = int(refused.size());
    area->LoadPage(tab, QUrl(server.Url("/next.html")));
    ASSERT_TRUE(bwtest::WaitFor([&] { return tab->History.contains(server.Url("/next.html")); }, Wait));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_LT(text.size(), 100 * 1000);
    const QRegularExpression more(
        "\\[BrowserBeforeNavigate2\\] (\\d+) more refused on \\S+/loop.html this page load");
    const QRegularExpressionMatch m = more.match(text);
    ASSERT_TRUE(m.hasMatch()) << text.left(2000).toStdString();
    EXPECT_GE(m.captured(1).toInt(), before - 1);
    EXPECT_EQ(text.count("\n"), 2) << text.left(2000).toStdString();
}

TEST_F(BrowserTest, ADownloadRunningAsTheAreaGoesReachesNothingOfItAndLeavesNoFile)
{
    // A torrent that comes slowly: still running when the area goes.
    bwtest::HttpRoute slow = Torrent(QByteArray(200000, 'x'));
    slow.chunkSize = 1000;
    slow.chunkIntervalMs = 50;
    server.SetRoute("/files/slow.torrent", slow);
    server.SetRoute("/links.html",
                    Html("<html><body><a id=s href=\"/files/slow.torrent\">s</a></body></html>"));
    TTabSheetEx *tab = Open("/links.html");
    bool ending = false;
    int reachedWhileEnding = 0;
    QObject::connect(area.get(), &TBrowserArea::downloadStatusChanged, [&] { reachedWhileEnding += ending; });
    QObject::connect(&area->Catcher(), &TTorrentCatcher::caughtDownloadFinished,
                     [&] { reachedWhileEnding += ending; });
    Run(tab, "document.getElementById('s').click()");
    ASSERT_TRUE(bwtest::WaitFor([&] { return area->Catcher().Running() == 1; }, Wait));
    ASSERT_TRUE(bwtest::WaitFor([&] { return !FilesNamed(saveFolder, "slow").isEmpty(); }, Wait));
    ending = true;
    area.reset();
    EXPECT_EQ(reachedWhileEnding, 0);
    bwtest::WaitFor([&] { return false; }, 500);
    EXPECT_EQ(FilesNamed(saveFolder, "slow"), QStringList());
    EXPECT_TRUE(added.isEmpty());
}

} // namespace
