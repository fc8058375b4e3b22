#include "VendorService.h"

#include <gtest/gtest.h>

namespace {

struct RootCase
{
    const char *stored;
    const char *root;
    const char *url;
};

class VendorRootTable : public ::testing::TestWithParam<RootCase>
{
};

TEST_P(VendorRootTable, BuildsAddressesOnlyFromAPlainWebRoot)
{
    const RootCase c = GetParam();
    ASSERT_TRUE(VendorService::SetRoot(QString::fromUtf8(c.stored)));
    EXPECT_EQ(VendorService::Root(), QString::fromUtf8(c.root));
    EXPECT_EQ(VendorService::IsConfigured(), *c.root != '\0');
    EXPECT_EQ(VendorService::Url(QStringLiteral("/lastversion.asp")), QString::fromUtf8(c.url));
}

INSTANTIATE_TEST_SUITE_P(
    Roots, VendorRootTable,
    ::testing::Values(
        RootCase{"", "", ""},
        RootCase{"http://127.0.0.1:8080", "http://127.0.0.1:8080", "http://127.0.0.1:8080/lastversion.asp"},
        RootCase{" https://updates.example.org/// ", "https://updates.example.org",
                 "https://updates.example.org/lastversion.asp"},
        RootCase{"https://h.example/svc/", "https://h.example/svc", "https://h.example/svc/lastversion.asp"},
        RootCase{"ftp://h.example", "", ""}, RootCase{"file:///etc", "", ""},
        RootCase{"javascript:alert(1)", "", ""}, RootCase{"not a url", "", ""},
        RootCase{"https://h.example/?q=1", "", ""},
        // As the browser writes addresses: lower-case scheme and host, no default port.
        RootCase{"HTTP://LocalHost:80/", "http://localhost", "http://localhost/lastversion.asp"},
        RootCase{"HTTPS://Updates.Example.ORG:443/Svc//", "https://updates.example.org/Svc",
                 "https://updates.example.org/Svc/lastversion.asp"},
        RootCase{"http://LOCALHOST:443", "http://localhost:443", "http://localhost:443/lastversion.asp"},
        RootCase{"https://h.example:80/", "https://h.example:80", "https://h.example:80/lastversion.asp"}));

TEST(VendorService, NothingStoredMeansNotConfigured)
{
    EXPECT_FALSE(VendorService::IsConfigured());
    EXPECT_TRUE(VendorService::Url(QStringLiteral("/users/onlineusers.asp")).isEmpty());
}

TEST(VendorService, APathWithoutLeadingSlashGetsOne)
{
    ASSERT_TRUE(VendorService::SetRoot(QStringLiteral("http://localhost:1")));
    EXPECT_EQ(VendorService::Url(QStringLiteral("users/sendmail.asp")),
              QStringLiteral("http://localhost:1/users/sendmail.asp"));
}

} // namespace
