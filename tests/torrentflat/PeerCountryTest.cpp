// Peer countries from the installed GeoIP country databases: known public addresses,
// addresses that have no country, the flag index, and a missing or unusable database.
#include "PeerCountry.h"

#include <GeoIP.h>
#include <TestSupport.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string>

namespace lt = libtorrent;
using ltflat::CountryOf;
using ltflat::PeerCountry;

namespace {

const char *const kV4Database = "/usr/share/GeoIP/GeoIP.dat";
const char *const kV6Database = "/usr/share/GeoIP/GeoIPv6.dat";

std::string Code(const PeerCountry &c)
{
    return std::string(c.code, c.code[0] ? 2 : 0);
}

PeerCountry Lookup(const char *text)
{
    return CountryOf(lt::make_address(text));
}

class PeerCountryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(kV4Database) || !QFile::exists(kV6Database))
            GTEST_SKIP() << "the GeoIP country databases are not installed";
        ltflat::SetCountryDatabases(kV4Database, kV6Database);
    }
    void TearDown() override { ltflat::SetCountryDatabases(kV4Database, kV6Database); }
};

TEST_F(PeerCountryTest, PublicAddressesGiveTheirCountryAndAMatchingFlagIndex)
{
    const struct
    {
        const char *address;
        const char *code;
    } cases[] = {
        {"8.8.8.8", "US"},        {"193.0.6.139", "NL"},          {"133.242.0.3", "JP"},
        {"::ffff:8.8.8.8", "US"}, {"2001:4860:4860::8888", "US"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        PeerCountry got = Lookup(c.address);
        EXPECT_EQ(Code(got), c.code);
        ASSERT_GT(got.id, 0);
        EXPECT_STREQ(GeoIP_code_by_id(got.id), c.code);
    }
    // One country has one flag index, whichever database answered.
    EXPECT_EQ(Lookup("8.8.8.8").id, Lookup("2001:4860:4860::8888").id);
    EXPECT_NE(Lookup("8.8.8.8").id, Lookup("193.0.6.139").id);
}

TEST_F(PeerCountryTest, PrivateLoopbackAndSpecialAddressesGiveNothing)
{
    for (const char *address :
         {"127.0.0.1", "127.5.6.7", "10.0.0.1", "172.16.5.4", "192.168.1.1", "169.254.1.1", "100.64.0.1",
          "0.0.0.0", "224.0.0.1", "255.255.255.255", "::1", "::", "fe80::1", "fd00::1", "ff02::1",
          "::ffff:10.0.0.1", "::ffff:127.0.0.1"}) {
        SCOPED_TRACE(address);
        PeerCountry got = Lookup(address);
        EXPECT_EQ(Code(got), "");
        EXPECT_EQ(got.code[1], '\0');
        EXPECT_EQ(got.id, 0);
    }
}

TEST_F(PeerCountryTest, MissingOrUnusableDatabaseGivesNothingQuietly)
{
    const QString dir = bwtest::TestRoot();
    QDir().mkpath(dir);
    const std::string notADatabase = QDir(dir).filePath("GeoIP.dat").toStdString();
    {
        QFile f(QString::fromStdString(notADatabase));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a country database\n");
    }
    const struct
    {
        std::string v4, v6;
    } cases[] = {
        {QDir(dir).filePath("missing/GeoIP.dat").toStdString(),
         QDir(dir).filePath("missing/GeoIPv6.dat").toStdString()},
        {"", ""},
        {notADatabase, notADatabase},
        // The v6 database holds no IPv4 country data; the kind of file is checked.
        {kV6Database, kV4Database},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.v4);
        ltflat::SetCountryDatabases(c.v4, c.v6);
        ::testing::internal::CaptureStderr();
        PeerCountry v4 = Lookup("8.8.8.8");
        PeerCountry v6 = Lookup("2001:4860:4860::8888");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(Code(v4), "");
        EXPECT_EQ(v4.id, 0);
        EXPECT_EQ(Code(v6), "");
        EXPECT_EQ(v6.id, 0);
    }
    // Pointing back at the real files opens them again.
    ltflat::SetCountryDatabases(kV4Database, kV6Database);
    EXPECT_EQ(Code(Lookup("8.8.8.8")), "US");
}

} // namespace
