// The instance socket under a hostile or careless local client, and its
// path when the runtime folder's is too long for a local socket.
#include "SingleInstance.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace SingleInstance;

namespace {

QString UniqueSocket(const char *what)
{
    return SocketPath(QStringLiteral("bwtest-%1-%2").arg(what).arg(::getpid()));
}

// A raw client, so that the test decides exactly which bytes are sent.
int RawConnect(const QString &path, int sendTimeoutMs = 1000)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // SO_SNDTIMEO bounds each blocking send, so a server that stops reading cannot hang the test;
    // for example, 1500 ms becomes {1 s, 500000 µs}.
    timeval tv{sendTimeoutMs / 1000, (sendTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    const QByteArray p = QFile::encodeName(path);
    // At most sizeof sun_path minus one bytes are copied, so the zeroed last byte ends the path; a
    // longer path is cut short.
    std::memcpy(addr.sun_path, p.constData(), std::min<size_t>(p.size(), sizeof addr.sun_path - 1));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        // A failed or short send is not reported; the tests judge the outcome by what the server
        // does instead.
        if (n <= 0) return; // closed by the server, or its buffers are full
        done += n;
    }
}

// True once the server has closed its end.
bool ClosedByServer(int fd)
{
    pollfd p{fd, POLLIN, 0};
    // With a zero timeout the poll only looks; no readable event means the connection is still
    // open.
    if (::poll(&p, 1, 0) <= 0) return false;
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT);
    // A zero-byte read is end of stream, and any error other than would-block, such as a reset,
    // also counts as closed. A byte of real data is consumed and reads as still open.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Asks the running side for its state until it answers; a client refused
// while the queue is full tries again.
bool StateIsAnswered(const QString &path, int timeoutMs)
{
    // Each attempt opens a fresh QLocalSocket, and the outer WaitFor retries until timeoutMs.
    // Success needs exactly EncodeAnswer(0), which the handler installed by Claim returns for
    // KindState.
    return bwtest::WaitFor(
        [&] {
            QLocalSocket s;
            s.connectToServer(path);
            if (!bwtest::WaitFor([&] { return s.state() == QLocalSocket::ConnectedState; }, 2000))
                return false;
            s.write(EncodeFrame(KindState));
            return bwtest::WaitFor([&] { return s.bytesAvailable() >= 4; }, 2000) &&
                   s.read(4) == EncodeAnswer(0);
        },
        timeoutMs);
}

// The fixture makes this process the first instance on a path, answers 0 to KindState and nothing
// else, and gathers the server's error messages. TearDown closes whatever raw descriptors a test
// left in fds.
class InstanceSocket : public ::testing::Test
{
protected:
    void Claim(const QString &path)
    {
        claim = ClaimInstance(path);
        // An ASSERT inside a helper only leaves Claim; the failure is still recorded for the test.
        ASSERT_EQ(claim.role, TInstanceClaim::Role::First) << claim.error.toStdString();
        claim.server->SetHandler([](quint32 kind, const QByteArray &) -> std::optional<quint32> {
            return kind == KindState ? std::optional<quint32>(0) : std::nullopt;
        });
        claim.server->SetErrorHandler([this](const QString &e) { errors << e; });
    }

    void TearDown() override
    {
        for (int fd : fds)
            ::close(fd);
    }

    TInstanceClaim claim;
    QStringList errors;
    std::vector<int> fds;
};

} // namespace

TEST_F(InstanceSocket, IdleAndHalfSentConnectionsAreDroppedAndLogged)
{
    const QString path = UniqueSocket("idle");
    Claim(path);
    claim.server->SetFrameTimeout(300);

    const int idle = RawConnect(path);
    const int half = RawConnect(path);
    ASSERT_GE(idle, 0);
    ASSERT_GE(half, 0);
    fds = {idle, half};
    QByteArray frame = EncodeFrame(KindArgs, QByteArray(100, 'x'));
    // The header and 10 of the 100 payload bytes leave this frame unfinished, while idle sends
    // nothing at all. Each connection should be dropped with its own message.
    SendAll(half, frame.left(HeaderSize + 10));

    EXPECT_TRUE(bwtest::WaitFor([&] { return ClosedByServer(idle) && ClosedByServer(half); }, 30000));
    ASSERT_EQ(errors.size(), 2) << errors.join('\n').toStdString();
    // Sorting removes the dependence on drop order: "left…" sorts before "sent…".
    errors.sort();
    EXPECT_TRUE(errors[0].contains("left a request unfinished")) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains("sent no request")) << errors[1].toStdString();
    EXPECT_TRUE(StateIsAnswered(path, 30000)) << "a whole request is still answered";
}

TEST_F(InstanceSocket, ARequestThatArrivedWhileTheProgramWasBusyIsServedNotDropped)
{
    const QString path = UniqueSocket("busy");
    Claim(path);
    claim.server->SetFrameTimeout(200);
    const int fd = RawConnect(path);
    ASSERT_GE(fd, 0);
    fds = {fd};
    // Bytes are collected without blocking until four arrive or the server closes. Whatever
    // arrived is returned, which is empty on timeout.
    auto nextAnswer = [&] {
        QByteArray got;
        bwtest::WaitFor(
            [&] {
                char buf[4];
                const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) got.append(buf, n);
                return got.size() >= 4 || n == 0;
            },
            10000);
        return got;
    };
    SendAll(fd, EncodeFrame(KindState));
    ASSERT_EQ(nextAnswer(), EncodeAnswer(0));
    // The window thread is held up past the deadline while the next request
    // arrives.
    SendAll(fd, EncodeFrame(KindState));
    ::usleep(800 * 1000);
    EXPECT_EQ(nextAnswer(), EncodeAnswer(0));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(InstanceSocket, ManyHalfSentFramesHoldLittleAndLaterRequestsAreStillServed)
{
    const QString path = UniqueSocket("flood");
    Claim(path);
    claim.server->SetFrameTimeout(500);

    // Each announces the largest frame and sends up to a quarter of it; the
    // listener reads them on this thread while the flood runs on another.
    constexpr int count = 100;
    // The flood thread sets this flag after its last send, and the main thread polls it while
    // sampling the buffer size.
    std::atomic<bool> done{false};
    std::thread flood([&] {
        QByteArray header = EncodeFrame(KindArgs).left(HeaderSize);
        // The frame's length field, at bytes 4 to 7 in little-endian order, is overwritten to
        // announce MaxPayload.
        qToLittleEndian<quint32>(MaxPayload, header.data() + 4);
        const QByteArray part(MaxPayload / 4, 'x');
        for (int i = 0; i < count; ++i) {
            // A 50 ms send timeout keeps a connection the server no longer reads from stalling the
            // flood thread.
            const int fd = RawConnect(path, 50);
            if (fd < 0) continue;
            fds.push_back(fd);
            SendAll(fd, header);
        }
        for (int fd : fds)
            SendAll(fd, part);
        done = true;
    });
    qint64 most = 0;
    bwtest::WaitFor(
        [&] {
            most = std::max(most, claim.server->BufferedBytes());
            return done.load();
        },
        120000);
    flood.join();
    // More connections than the reading slots plus the waiting queue are needed, so that refusal
    // actually happens.
    ASSERT_GT(fds.size(), size_t(MaxConnections + MaxWaiting)) << "the flood never got going";

    // Each reading connection may hold one whole frame plus one read chunk; each waiting
    // connection may hold one chunk.
    const qint64 bound = MaxConnections * (HeaderSize + MaxPayload + ReadChunk) + MaxWaiting * ReadChunk;
    EXPECT_LE(most, bound) << "held " << most << " bytes for " << fds.size() << " connections";
    EXPECT_TRUE(StateIsAnswered(path, 60000)) << "the flood starves later starts";
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                            [](const QString &e) { return e.contains("Too many connections"); }));
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                            [](const QString &e) { return e.contains("left a request unfinished"); }));
}

TEST_F(InstanceSocket, WhatAClientSentBeforeItLeftIsHandledWhenItsTurnComes)
{
    const QString path = UniqueSocket("queue");
    Claim(path);
    QList<QStringList> handed;
    // This handler replaces the fixture's: it records each decoded argument list (or "<bad>" when
    // decoding fails) and answers 1 to every kind.
    claim.server->SetHandler([&](quint32 kind, const QByteArray &payload) -> std::optional<quint32> {
        if (kind == KindArgs) handed << DecodeArgsBlock(payload).value_or(QStringList{"<bad>"});
        return 1;
    });
    // Every reading place taken by a silent client...
    for (int i = 0; i < MaxConnections; ++i) {
        const int fd = RawConnect(path);
        ASSERT_GE(fd, 0);
        fds.push_back(fd);
    }
    // ...so a second start's request waits, even after it has gone.
    const int late = RawConnect(path);
    ASSERT_GE(late, 0);
    // The whole frame is sent, then the client closes before any reading slot is free. Closing the
    // silent clients frees the slots, and the request must be handed over exactly once.
    SendAll(late, EncodeFrame(KindArgs, EncodeArgsBlock({"/x/a.torrent"})));
    ::close(late);
    for (int fd : fds)
        ::close(fd);
    fds.clear();

    ASSERT_TRUE(bwtest::WaitFor([&] { return !handed.isEmpty(); }, 30000));
    EXPECT_EQ(handed, QList<QStringList>{{"/x/a.torrent"}});
}

namespace {
// Environment values set for one test and put back after it.
class ScopedEnv
{
public:
    void Set(const char *name, const QByteArray &value)
    {
        // The old value and whether it was set are saved before overwriting. Restoring in reverse
        // order means a name set twice ends with its earliest value.
        m_saved.emplace_back(name, qgetenv(name), qEnvironmentVariableIsSet(name));
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            const auto &[name, value, wasSet] = *it;
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

private:
    std::vector<std::tuple<const char *, QByteArray, bool>> m_saved;
};

struct LongRuntimeDir
{
    ScopedEnv env;
    // TMPDIR points here, and the fallback folder brambleworth-<euid> is expected inside it.
    QString tmp = bwtest::TestRoot() + "/tmp";
    LongRuntimeDir()
    {
        // An 80-character folder name makes any socket path under the runtime folder longer than a
        // local socket can hold.
        const QString runtime = bwtest::TestRoot() + '/' + QString(80, 'r');
        QDir().mkpath(runtime);
        QDir().mkpath(tmp);
        env.Set("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        env.Set("TMPDIR", QFile::encodeName(tmp));
    }
    QString ShortFolder() const { return tmp + QStringLiteral("/brambleworth-%1").arg(::geteuid()); }
};
} // namespace

TEST(InstanceSocketPath, ATooLongRuntimeFolderFallsBackToAShortPrivateFolder)
{
    LongRuntimeDir dirs;
    const QString path = UniqueSocket("long");
    EXPECT_EQ(QFileInfo(path).path(), dirs.ShortFolder());
    EXPECT_LE(QFile::encodeName(path).size(), MaxSocketPathBytes);
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(dirs.ShortFolder()).constData(), &st), 0);
    // A mode of 0700 lets only the owner read, write and enter the fallback folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    TInstanceClaim first = ClaimInstance(path);
    ASSERT_EQ(first.role, TInstanceClaim::Role::First) << first.error.toStdString();
    // UniqueSocket("long") yields the same path again, since the name and pid are unchanged, so
    // this claim finds the first listener.
    TInstanceClaim second = ClaimInstance(UniqueSocket("long"));
    EXPECT_EQ(second.role, TInstanceClaim::Role::Second) << second.error.toStdString();
}

TEST(InstanceSocketPath, AStartThatCannotListenSaysWhyInWords)
{
    struct Case
    {
        const char *what;
        std::function<void(const QString &shortFolder)> prepare;
        QStringList wanted;
    };
    // Each error must name both the too-long runtime path and the specific reason the fallback
    // folder is refused.
    const Case cases[] = {
        {"the short folder is open to others",
         [](const QString &f) {
             QDir().mkpath(f);
             QFile::setPermissions(f, QFileDevice::Permissions(0x7777));
         },
         {"bytes long, more than the 106 a local socket allows", "is open to other users"}},
        {"a file stands where the short folder belongs",
         [](const QString &f) {
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         {"Set XDG_RUNTIME_DIR to a shorter folder", "is not a folder"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LongRuntimeDir dirs;
        QDir(dirs.ShortFolder()).removeRecursively();
        // Both kinds of removal are needed, since the previous case may have left either a folder
        // or a file here.
        QFile::remove(dirs.ShortFolder());
        c.prepare(dirs.ShortFolder());
        const TInstanceClaim claim = ClaimInstance(UniqueSocket("refused"));
        ASSERT_EQ(claim.role, TInstanceClaim::Role::Error);
        for (const QString &w : c.wanted)
            EXPECT_TRUE(claim.error.contains(w)) << claim.error.toStdString();
        EXPECT_TRUE(claim.error.startsWith("Brambleworth cannot listen on its instance socket "))
            << claim.error.toStdString();
        QFile::remove(dirs.ShortFolder());
        QDir(dirs.ShortFolder()).removeRecursively();
    }
}
