// The HTTP client against the local test server on 127.0.0.1.
#include "HttpClient.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using bwtest::HttpRoute;
using bwtest::LocalHttpServer;

namespace {

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Everything in dir, so a test sees any temporary file left behind.
QStringList Entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

class HttpClientTest : public ::testing::Test
{
protected:
    THttpRequest Request(const QString &path) const
    {
        THttpRequest r;
        r.url = server.Url(path);
        r.timeoutMs = 60000; // a stuck test fails instead of hanging
        return r;
    }

    LocalHttpServer server;
    THttpClient client;
    QTemporaryDir dir{bwtest::TestRoot() + "/http-XXXXXX"};
};

TEST_F(HttpClientTest, GetIntoMemorySendsHeadersAndReturnsBodyAndHeaders)
{
    HttpRoute route = HttpRoute::Text("hello, world");
    route.headers.append(qMakePair(QByteArray("X-Reply"), QByteArray("yes")));
    server.SetRoute("/hello", route);

    THttpRequest request = Request("/hello?x=1");
    request.headers = {{"X-Test", "42"}};
    request.userAgent = "BwTestAgent/1";
    int headersStatus = 0;
    request.onHeaders = [&](int status, const THttpHeaders &) { headersStatus = status; };
    const THttpResult result = client.Perform(request);

    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.error, THttpError::None);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(headersStatus, 200);
    EXPECT_EQ(result.body, "hello, world");
    EXPECT_EQ(HttpHeaderValue(result.headers, "x-reply"), "yes");
    EXPECT_EQ(result.bytesReceived, 12);

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/hello?x=1");
    EXPECT_EQ(requests[0].Header("X-Test"), "42");
    EXPECT_EQ(requests[0].Header("User-Agent"), "BwTestAgent/1");
    EXPECT_TRUE(requests[0].Header("Accept-Encoding").contains("gzip"));
}

TEST_F(HttpClientTest, PostSendsBodyAndContentType)
{
    server.SetRoute("/post", HttpRoute::Text("thanks"));
    const THttpResult result = client.Post(server.Url("/post"), "a=1&b=two", "text/plain");

    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.body, "thanks");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "a=1&b=two");
    EXPECT_EQ(requests[0].Header("Content-Type"), "text/plain");
}

TEST_F(HttpClientTest, GetIntoFileWritesWholeBodyAndLeavesNothingElse)
{
    QByteArray payload;
    for (int i = 0; i < 200000; ++i)
        payload.append(char('a' + i % 26));
    server.SetRoute("/big.bin", HttpRoute::Text(payload));
    const QString target = dir.path() + "/big.bin";
    WriteFile(target, "old contents");

    THttpRequest request = Request("/big.bin");
    request.outputFile = target;
    request.requireContentLength = true;
    qint64 lastReceived = 0, lastTotal = 0;
    request.onProgress = [&](qint64 received, qint64 total) {
        lastReceived = received;
        lastTotal = total;
        return true;
    };
    const THttpResult result = client.Perform(request);

    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_TRUE(result.body.isEmpty());
    EXPECT_EQ(ReadFile(target), payload);
    EXPECT_EQ(Entries(dir.path()), QStringList{"big.bin"});
    EXPECT_EQ(lastTotal, payload.size());
    EXPECT_LE(lastReceived, payload.size());
}

TEST_F(HttpClientTest, ErrorStatusesFailAndNeverTouchTheOutputFile)
{
    server.SetRoute("/boom", HttpRoute::Text("server broke", 500));
    for (const QByteArray &path : {QByteArray("/missing"), QByteArray("/boom")}) {
        SCOPED_TRACE(path.toStdString());
        const QString target = dir.path() + "/keep.txt";
        WriteFile(target, "good file");

        THttpRequest request = Request(QString::fromLatin1(path));
        request.outputFile = target;
        const THttpResult result = client.Perform(request);

        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, THttpError::HttpStatus);
        const int status = path == "/boom" ? 500 : 404;
        EXPECT_EQ(result.status, status);
        EXPECT_TRUE(result.message.contains(QString::number(status))) << result.message.toStdString();
        EXPECT_FALSE(result.body.isEmpty()); // the error page, for the log
        EXPECT_EQ(ReadFile(target), "good file");
        EXPECT_EQ(Entries(dir.path()), QStringList{"keep.txt"});
    }
}

TEST_F(HttpClientTest, RedirectsAreFollowedWithinTheLimit)
{
    server.SetRoute("/old", HttpRoute::Redirect("/middle", 301));
    server.SetRoute("/middle", HttpRoute::Redirect(server.Url("/new").toUtf8(), 307));
    server.SetRoute("/new", HttpRoute::Text("moved here"));

    const THttpResult result = client.Perform(Request("/old"));

    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.body, "moved here");
    EXPECT_EQ(result.redirects, 2);
    EXPECT_EQ(result.finalUrl, server.Url("/new"));

    server.SetRoute("/loop", HttpRoute::Redirect("/loop"));
    THttpRequest loop = Request("/loop");
    loop.maxRedirects = 3;
    const THttpResult looped = client.Perform(loop);
    EXPECT_FALSE(looped.ok);
    EXPECT_EQ(looped.error, THttpError::TooManyRedirects);
    EXPECT_EQ(server.RequestCount("/loop"), 4);
}

TEST_F(HttpClientTest, PostRedirectedBy303ContinuesAsGet)
{
    server.SetRoute("/form", HttpRoute::Redirect("/done", 303));
    server.SetRoute("/done", HttpRoute::Text("ok"));
    const THttpResult result = client.Post(server.Url("/form"), "x=1");
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].method, "GET");
}

TEST_F(HttpClientTest, RedirectsToOtherSchemesAreRefused)
{
    const QByteArray targets[] = {"ftp://127.0.0.1/file", "file:///etc/passwd", "javascript:alert(1)"};
    for (const QByteArray &location : targets) {
        SCOPED_TRACE(location.toStdString());
        server.SetRoute("/elsewhere", HttpRoute::Redirect(location));
        const QString target = dir.path() + "/out.txt";
        THttpRequest request = Request("/elsewhere");
        request.outputFile = target;
        const THttpResult result = client.Perform(request);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, THttpError::RefusedScheme);
        EXPECT_FALSE(QFile::exists(target));
    }
}

TEST_F(HttpClientTest, InvalidAddressesFailClearly)
{
    for (const QString &url : {QStringLiteral("ftp://127.0.0.1/x"), QStringLiteral("not an address"),
                               QStringLiteral("file:///etc/hostname"), QString()}) {
        SCOPED_TRACE(url.toStdString());
        const THttpResult result = client.Get(url);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, THttpError::InvalidUrl);
        EXPECT_FALSE(result.message.isEmpty());
    }
}

TEST_F(HttpClientTest, LoopbackOnlyRefusesOutsideHostsWithoutTryingThem)
{
    ASSERT_TRUE(THttpClient::LoopbackOnly()); // the test main sets it
    // A name that would need DNS, public and private literals, IPv6: all
    // refused before curl sees them, so the error is ours, not a failed
    // look-up or connection.
    for (const QString &url :
         {QStringLiteral("http://brambleworth-test.invalid/x"), QStringLiteral("https://example.com/"),
          QStringLiteral("http://10.1.2.3:8080/"), QStringLiteral("http://[2001:db8::1]/"),
          QStringLiteral("http://localhost.example.com/")}) {
        SCOPED_TRACE(url.toStdString());
        const THttpResult result = client.Get(url);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, THttpError::RefusedHost);
        EXPECT_TRUE(result.message.contains("BRAMBLEWORTH_LOOPBACK_ONLY")) << result.message.toStdString();
    }

    // A redirect to such a host is refused the same way: only the first hop reached a server.
    server.SetRoute("/out", HttpRoute::Redirect("http://brambleworth-test.invalid/next"));
    const THttpResult redirected = client.Perform(Request("/out"));
    EXPECT_EQ(redirected.error, THttpError::RefusedHost);
    EXPECT_EQ(server.Requests().size(), 1);
}

TEST(HttpClientHosts, LoopbackHosts)
{
    const struct
    {
        const char *host;
        bool loopback;
    } cases[] = {{"localhost", true},   {"LocalHost", true},  {"127.0.0.1", true},    {"127.5.6.7", true},
                 {"::1", true},         {"128.0.0.1", false}, {"10.0.0.1", false},    {"example.com", false},
                 {"localhost.", false}, {"0.0.0.0", false},   {"2001:db8::1", false}, {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(THttpClient::IsLoopbackHost(QString::fromLatin1(c.host)), c.loopback) << c.host;
}

TEST(HttpClientHosts, LoopbackOnlyFollowsTheVariable)
{
    const QByteArray saved = qgetenv("BRAMBLEWORTH_LOOPBACK_ONLY");
    for (const auto &[value, on] :
         {std::pair{"1", true}, std::pair{"yes", true}, std::pair{"0", false}, std::pair{"", false}}) {
        qputenv("BRAMBLEWORTH_LOOPBACK_ONLY", value);
        EXPECT_EQ(THttpClient::LoopbackOnly(), on) << value;
    }
    qputenv("BRAMBLEWORTH_LOOPBACK_ONLY", saved);
    EXPECT_TRUE(THttpClient::LoopbackOnly());
}

TEST_F(HttpClientTest, LocalhostNameIsAllowed)
{
    server.SetRoute("/here", HttpRoute::Text("local"));
    const THttpResult result = client.Get(QStringLiteral("http://localhost:%1/here").arg(server.Port()));
    // localhost may resolve to ::1 first, where nothing listens; curl then tries 127.0.0.1.
    ASSERT_TRUE(result.ok) << result.message.toStdString();
    EXPECT_EQ(result.body, "local");
}

TEST_F(HttpClientTest, ProgressCallbackAborts)
{
    HttpRoute slow = HttpRoute::Text(QByteArray(64 * 1024, 'x'));
    slow.chunkSize = 1024;
    slow.chunkIntervalMs = 50;
    server.SetRoute("/slow", slow);
    const QString target = dir.path() + "/slow.bin";

    THttpRequest request = Request("/slow");
    request.outputFile = target;
    request.onProgress = [](qint64 received, qint64) { return received == 0; };
    const THttpResult result = client.Perform(request);

    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, THttpError::Aborted);
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
}

TEST_F(HttpClientTest, AbortFlagStopsATransferFromAnotherThread)
{
    HttpRoute stalled = HttpRoute::Text(QByteArray(1000, 'x'));
    stalled.stallAfter = 10;
    server.SetRoute("/stalled", stalled);

    std::atomic<bool> abort = false;
    std::atomic<bool> started = false;
    THttpRequest request = Request("/stalled");
    request.abortFlag = &abort;
    request.onHeaders = [&](int, const THttpHeaders &) { started = true; };
    THttpResult result;
    std::thread worker([&] { result = client.Perform(request); });
    ASSERT_TRUE(bwtest::WaitFor([&] { return started.load(); }, 30000));
    abort = true;
    worker.join();

    EXPECT_EQ(result.error, THttpError::Aborted);
}

TEST_F(HttpClientTest, AbortAllEndsEveryRequestWaitingOnASilentServerWithinTwoSeconds)
{
    // A server that takes the request and never answers, with every limit
    // far away: only the abort can end these.
    HttpRoute silent = HttpRoute::Text("never");
    silent.stallAfter = 0;
    server.SetRoute("/silent", silent);
    THttpRequest request = Request("/silent");
    request.connectTimeoutMs = 60000;
    request.stallTimeoutSec = 0;
    std::vector<THttpResult> results(3);
    std::vector<std::thread> workers;
    for (THttpResult &r : results)
        workers.emplace_back([&] { r = client.Perform(request); });
    ASSERT_TRUE(bwtest::WaitFor([&] { return server.RequestCount("/silent") >= 3; }, 30000));
    QElapsedTimer waited;
    waited.start();
    THttpClient::AbortAll();
    for (std::thread &w : workers)
        w.join();
    EXPECT_LT(waited.elapsed(), 2000);
    for (const THttpResult &r : results)
        EXPECT_EQ(r.error, THttpError::Aborted) << r.message.toStdString();
    // Later requests fail at once, until the abort is lifted.
    const THttpResult after = client.Get(server.Url("/silent"));
    EXPECT_EQ(after.error, THttpError::Aborted);
    THttpClient::AbortAll(false);
    server.SetRoute("/ok", HttpRoute::Text("fine"));
    EXPECT_TRUE(client.Get(server.Url("/ok")).ok);
}

TEST_F(HttpClientTest, StalledServerTimesOut)
{
    HttpRoute silent = HttpRoute::Text("never");
    silent.stallAfter = 0;
    server.SetRoute("/silent", silent);

    THttpRequest whole = Request("/silent");
    whole.timeoutMs = 300;
    const THttpResult total = client.Perform(whole);
    EXPECT_FALSE(total.ok);
    EXPECT_EQ(total.error, THttpError::Timeout) << total.message.toStdString();

    THttpRequest idle = Request("/silent");
    idle.stallTimeoutSec = 1;
    const THttpResult stalled = client.Perform(idle);
    EXPECT_FALSE(stalled.ok);
    EXPECT_EQ(stalled.error, THttpError::Timeout) << stalled.message.toStdString();
}

TEST_F(HttpClientTest, CompressedBodiesAreDecoded)
{
    const QByteArray text = QByteArray("compressed text, ").repeated(100);
    HttpRoute gzip;
    gzip.body = bwtest::Gzip(text);
    gzip.headers = {{"Content-Encoding", "gzip"}};
    server.SetRoute("/gzip", gzip);
    HttpRoute deflate;
    deflate.body = qCompress(text).mid(4); // zlib stream without Qt's length prefix
    deflate.headers = {{"Content-Encoding", "deflate"}};
    server.SetRoute("/deflate", deflate);

    for (const QString &path : {QStringLiteral("/gzip"), QStringLiteral("/deflate")}) {
        SCOPED_TRACE(path.toStdString());
        const THttpResult result = client.Perform(Request(path));
        ASSERT_TRUE(result.ok) << result.message.toStdString();
        EXPECT_EQ(result.body, text);
    }

    HttpRoute broken;
    broken.body = "this is not gzip";
    broken.headers = {{"Content-Encoding", "gzip"}};
    server.SetRoute("/broken", broken);
    const THttpResult bad = client.Perform(Request("/broken"));
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.message.isEmpty());
}

TEST_F(HttpClientTest, IncompleteBodiesFail)
{
    HttpRoute shortBody = HttpRoute::Text("12345");
    shortBody.contentLength = 6; // one byte promised but never sent
    server.SetRoute("/short", shortBody);
    HttpRoute unsized = HttpRoute::Text("no length");
    unsized.contentLength = -2;
    server.SetRoute("/unsized", unsized);

    const QString target = dir.path() + "/f.bin";
    THttpRequest request = Request("/short");
    request.outputFile = target;
    const THttpResult cut = client.Perform(request);
    EXPECT_FALSE(cut.ok);
    EXPECT_EQ(cut.error, THttpError::Incomplete);
    EXPECT_FALSE(QFile::exists(target));

    // Without a length the body ends with the connection: fine, unless a length is required.
    const THttpResult plain = client.Perform(Request("/unsized"));
    ASSERT_TRUE(plain.ok) << plain.message.toStdString();
    EXPECT_EQ(plain.body, "no length");
    THttpRequest strict = Request("/unsized");
    strict.outputFile = target;
    strict.requireContentLength = true;
    const THttpResult refused = client.Perform(strict);
    EXPECT_EQ(refused.error, THttpError::Incomplete);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(HttpClientTest, OversizedBodyInMemoryFails)
{
    server.SetRoute("/huge", HttpRoute::Text(QByteArray(100000, 'z')));
    THttpRequest request = Request("/huge");
    request.maxBodyBytes = 1000;
    const THttpResult result = client.Perform(request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, THttpError::TooLarge);
    EXPECT_TRUE(result.body.size() <= 1000);

    // A file is not limited.
    request.outputFile = dir.path() + "/huge.bin";
    const THttpResult toFile = client.Perform(request);
    ASSERT_TRUE(toFile.ok) << toFile.message.toStdString();
    EXPECT_EQ(QFileInfo(request.outputFile).size(), 100000);
}

TEST_F(HttpClientTest, AFileBodyPastItsLimitFailsAndLeavesNothing)
{
    const QByteArray big(100000, 'z');
    HttpRoute announced = HttpRoute::Text(big);
    HttpRoute unsized = HttpRoute::Text(big);
    unsized.contentLength = -2;
    HttpRoute chunked = HttpRoute::Text(big);
    chunked.contentLength = -2;
    chunked.chunkSize = 4096;
    server.SetRoute("/announced", announced);
    server.SetRoute("/unsized", unsized);
    server.SetRoute("/chunked", chunked);
    const QString target = dir.path() + "/big.bin";
    for (const char *path : {"/announced", "/unsized", "/chunked"}) {
        SCOPED_TRACE(path);
        THttpRequest request = Request(path);
        request.outputFile = target;
        request.maxFileBytes = 1000;
        const THttpResult result = client.Perform(request);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, THttpError::TooLarge);
        EXPECT_TRUE(result.message.contains("larger than 1000 bytes")) << result.message.toStdString();
        EXPECT_TRUE(Entries(dir.path()).isEmpty()) << Entries(dir.path()).join(',').toStdString();

        // Up to the limit is fine.
        request.maxFileBytes = big.size();
        const THttpResult fits = client.Perform(request);
        ASSERT_TRUE(fits.ok) << fits.message.toStdString();
        EXPECT_EQ(QFileInfo(target).size(), big.size());
        QFile::remove(target);
    }
    // A file already there is not touched by a refused download.
    QFile existing(target);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();
    THttpRequest request = Request("/unsized");
    request.outputFile = target;
    request.maxFileBytes = 1000;
    EXPECT_EQ(client.Perform(request).error, THttpError::TooLarge);
    EXPECT_EQ(Entries(dir.path()), QStringList{"big.bin"});
    EXPECT_EQ(QFileInfo(target).size(), 4);
}

TEST_F(HttpClientTest, UnwritableOutputFileFails)
{
    server.SetRoute("/f", HttpRoute::Text("data"));
    THttpRequest request = Request("/f");
    request.outputFile = dir.path() + "/no/such/folder/f.bin";
    const THttpResult result = client.Perform(request);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, THttpError::File);
    EXPECT_FALSE(result.message.isEmpty());
}

TEST_F(HttpClientTest, ConnectionRefusedIsATransferError)
{
    // A port bound but not listening: held by this test, so nobody else takes it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length), 0);
    const quint16 closedPort = ntohs(address.sin_port);
    const THttpResult result = client.Get(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, THttpError::Transfer);
    EXPECT_FALSE(result.message.isEmpty());
    ::close(fd);
}

TEST_F(HttpClientTest, ManyThreadsAtOnce)
{
    server.SetRoute("/n", HttpRoute::Text("same answer"));
    constexpr int count = 8;
    std::vector<THttpResult> results(count);
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back([&, i] { results[size_t(i)] = THttpClient().Perform(Request("/n")); });
    for (auto &t : threads)
        t.join();
    for (const THttpResult &r : results) {
        EXPECT_TRUE(r.ok) << r.message.toStdString();
        EXPECT_EQ(r.body, "same answer");
    }
    EXPECT_EQ(server.RequestCount("/n"), count);
}

} // namespace
