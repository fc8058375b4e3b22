// The single-instance channel: the argument block, the frames, the socket's
// claim with its stale-file recovery, and the stale-process search.
#include "SingleInstance.h"
#include "StaleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace SingleInstance;

namespace {
template <size_t N> QByteArray Bytes(const char (&s)[N])
{
    return QByteArray(s, N - 1);
}
} // namespace

TEST(ArgsBlock, EncodesEachArgumentWithItsNulAndAFinalNul)
{
    struct Case
    {
        QStringList args;
        QByteArray bytes;
    };
    const Case cases[] = {
        {{}, Bytes("\0")},
        {{"/tmp/a.torrent", "magnet:?xt=urn:btih:ab"}, Bytes("/tmp/a.torrent\0magnet:?xt=urn:btih:ab\0\0")},
        {{"/home/u/my file.torrent"}, Bytes("/home/u/my file.torrent\0\0")},
        {{QString::fromUtf8("/tmp/\xC3\xA9t\xC3\xA9.torrent")}, Bytes("/tmp/\xC3\xA9t\xC3\xA9.torrent\0\0")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeArgsBlock(c.args), c.bytes);
        EXPECT_EQ(DecodeArgsBlock(c.bytes), c.args);
    }
}

TEST(ArgsBlock, DecodingStopsAtAnEmptyTextAndRefusesAnUnterminatedBlock)
{
    EXPECT_EQ(DecodeArgsBlock(QByteArray("a\0\0b\0\0", 6)), QStringList{"a"});
    // A block that does not end in NUL would make a reader run past it.
    EXPECT_EQ(DecodeArgsBlock(QByteArray("a\0b", 3)), std::nullopt);
    EXPECT_EQ(DecodeArgsBlock(QByteArray()), std::nullopt);
}

TEST(Frames, ReaderSplitsAStreamAndRefusesAnOversizedLength)
{
    TFrameReader reader;
    const QByteArray stream = EncodeFrame(KindShow) + EncodeFrame(KindArgs, Bytes("x\0\0"));
    quint32 kind = 0;
    QByteArray payload;
    reader.Append(stream.left(5));
    EXPECT_EQ(reader.Next(kind, payload), TFrameReader::Result::NeedMore);
    reader.Append(stream.mid(5));
    ASSERT_EQ(reader.Next(kind, payload), TFrameReader::Result::Frame);
    EXPECT_EQ(kind, KindShow);
    EXPECT_TRUE(payload.isEmpty());
    ASSERT_EQ(reader.Next(kind, payload), TFrameReader::Result::Frame);
    EXPECT_EQ(kind, KindArgs);
    EXPECT_EQ(payload, Bytes("x\0\0"));
    EXPECT_EQ(reader.Next(kind, payload), TFrameReader::Result::NeedMore);

    TFrameReader bad;
    QByteArray header = EncodeFrame(KindArgs);
    header[4] = char(0xFF);
    header[7] = char(0x7F);
    bad.Append(header);
    EXPECT_EQ(bad.Next(kind, payload), TFrameReader::Result::Bad);
}

namespace {
QString TestSocket()
{
    return SocketPath(QStringLiteral("bwtest-channel"));
}
} // namespace

TEST(Claim, FirstListensUserOnlyAndASecondStartConnects)
{
    TInstanceClaim first = ClaimInstance(TestSocket());
    ASSERT_EQ(first.role, TInstanceClaim::Role::First) << first.error.toStdString();
    EXPECT_TRUE(TestSocket().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(TestSocket()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "others may reach the socket";

    TInstanceClaim second = ClaimInstance(TestSocket());
    EXPECT_EQ(second.role, TInstanceClaim::Role::Second);
}

TEST(Claim, AStaleSocketFileLeftByACrashIsTakenOver)
{
    // What a killed first instance leaves: a bound socket file nobody listens on.
    ASSERT_TRUE(bwtest::LeaveStaleSocket(TestSocket()));
    ASSERT_TRUE(QFileInfo::exists(TestSocket()));

    TInstanceClaim claim = ClaimInstance(TestSocket());
    EXPECT_EQ(claim.role, TInstanceClaim::Role::First) << claim.error.toStdString();
}

TEST(Claim, RequestsAreAnsweredInOrderAndAnOversizedFrameGetsZero)
{
    TInstanceClaim first = ClaimInstance(TestSocket());
    ASSERT_EQ(first.role, TInstanceClaim::Role::First);
    QList<quint32> kinds;
    QStringList errors;
    first.server->SetHandler([&](quint32 kind, const QByteArray &) -> std::optional<quint32> {
        kinds << kind;
        return kind == KindShow ? std::nullopt : std::optional<quint32>(kind == KindArgs ? 1 : 0);
    });
    first.server->SetErrorHandler([&](const QString &e) { errors << e; });

    QLocalSocket s;
    s.connectToServer(TestSocket());
    ASSERT_TRUE(s.waitForConnected(1000));
    s.write(EncodeFrame(KindShow) + EncodeFrame(KindArgs, QByteArray("\0", 1)) + EncodeFrame(77));
    ASSERT_TRUE(bwtest::WaitFor([&] { return s.bytesAvailable() >= 8; }));
    const QByteArray answers = s.readAll();
    EXPECT_EQ(answers, EncodeAnswer(1) + EncodeAnswer(0));
    EXPECT_EQ(kinds, (QList<quint32>{KindShow, KindArgs, 77}));

    QByteArray huge = EncodeFrame(KindArgs);
    huge[7] = char(0x10); // 256 MiB announced
    s.write(huge);
    ASSERT_TRUE(bwtest::WaitFor([&] { return s.bytesAvailable() >= 4; }));
    EXPECT_EQ(s.read(4), EncodeAnswer(0));
    EXPECT_EQ(errors, QStringList{"Invalid data structure passed in WM_COPYDATA"});
    EXPECT_TRUE(bwtest::WaitFor([&] { return s.state() == QLocalSocket::UnconnectedState; }));
}

TEST(StaleInstance, FindsTheOtherProcessOfTheSameProgramAndUser)
{
    const QString exe = "/opt/bw/brambleworth";
    const pid_t self = 100;
    const uid_t uid = 1000;
    struct Case
    {
        const char *what;
        QList<ProcessEntry> list;
        std::optional<pid_t> want;
    };
    const Case cases[] = {
        {"own entry first, then the older", {{100, uid, exe}, {42, uid, exe}}, 42},
        {"only its own entry", {{100, uid, exe}, {7, uid, "/usr/bin/other"}}, std::nullopt},
        {"unreadable executable never matches", {{100, uid, exe}, {7, uid, ""}}, std::nullopt},
        {"another user's instance is not ours", {{100, uid, exe}, {8, 0, exe}}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindStaleInstance(c.list, self, uid, exe), c.want) << c.what;
    EXPECT_EQ(
        FindStaleInstance({{100, uid, exe}, {42, uid, exe}}, self, uid, exe, [](pid_t) { return false; }),
        std::nullopt)
        << "another session's process";
}
