// The loopback rule read the same way by every part: a value such as "yes"
// confines the engine exactly as it confines the HTTP client.
#include "EngineFixture.h"
#include "HttpClient.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace enginetest;

namespace {
class LoopbackRuleTest : public ::testing::TestWithParam<const char *>
{
protected:
    void SetUp() override
    {
        m_saved = qgetenv("BRAMBLEWORTH_LOOPBACK_ONLY");
        qputenv("BRAMBLEWORTH_LOOPBACK_ONLY", GetParam());
    }
    void TearDown() override { qputenv("BRAMBLEWORTH_LOOPBACK_ONLY", m_saved); }

private:
    QByteArray m_saved;
};
} // namespace

TEST_P(LoopbackRuleTest, EngineAndHttpClientAreBothConfined)
{
    ASSERT_TRUE(THttpClient::LoopbackOnly());
    const THttpResult refused = THttpClient().Get(QStringLiteral("http://10.1.2.3:8080/"));
    EXPECT_EQ(refused.error, THttpError::RefusedHost);

    UseDataFolder(MakeDir("app"));
    // The session asks for UPnP, NAT-PMP, LSD and DHT on every interface.
    const int32_t session = StartSession();
    ASSERT_NE(session, 0);
    // The listen sockets open in the background: one for TCP, one for uTP.
    const auto has = [](const char *table) {
        for (const std::string &sock : OwnSocketAddresses())
            if (sock.rfind(table, 0) == 0) return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil([&] { return has("tcp") && has("udp"); }));
    const std::vector<std::string> sockets = OwnSocketAddresses();
    for (const std::string &sock : sockets) {
        // 127.0.0.1 is 0100007F in /proc's byte order; no IPv6 socket at all.
        EXPECT_TRUE(sock.rfind("tcp 0100007F:", 0) == 0 || sock.rfind("udp 0100007F:", 0) == 0) << sock;
    }
    DeleteSession(session, 5, 1);
}

INSTANTIATE_TEST_SUITE_P(Values, LoopbackRuleTest, ::testing::Values("1", "yes", "true", "on"));
