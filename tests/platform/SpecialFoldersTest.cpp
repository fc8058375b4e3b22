/*
 * Checks that SpecialFolder maps CSIDL codes to XDG folders under the test root with a trailing
 * slash, returns an empty string for an unknown code, and creates a missing folder only when
 * CSIDL_FLAG_CREATE is set.
 */
#include "SpecialFolders.h"

#include "TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(SpecialFolders, MapToTheXdgFoldersWithATrailingSlash)
{
    const QString root = bwtest::TestRoot();
    struct Case
    {
        int csidl;
        QString expected;
    } cases[] = {
        {CSIDL_APPDATA, root + "/data/"},
        {CSIDL_COMMON_APPDATA, root + "/data/"},
        {CSIDL_PERSONAL, root + "/docs/"},
        {CSIDL_PROFILE, root + "/home/"},
        {CSIDL_APPDATA | CSIDL_FLAG_CREATE, root + "/data/"},
        {12345, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SpecialFolder(c.csidl), c.expected) << c.csidl;
}

TEST(SpecialFolders, TheCreateFlagMakesAMissingFolder)
{
    const QString data = bwtest::TestRoot() + "/data-new";
    // This environment change is not undone after the test.
    qputenv("XDG_DATA_HOME", data.toUtf8());
    EXPECT_EQ(SpecialFolder(CSIDL_APPDATA), data + "/");
    EXPECT_FALSE(QDir(data).exists());
    EXPECT_EQ(SpecialFolder(CSIDL_APPDATA | CSIDL_FLAG_CREATE), data + "/");
    EXPECT_TRUE(QDir(data).exists());
    // XDG ignores relative values.
    qputenv("XDG_DATA_HOME", "relative/path");
    // The relative value is ignored, so the result falls back to .local/share under the test's
    // home folder.
    EXPECT_EQ(SpecialFolder(CSIDL_APPDATA), bwtest::TestRoot() + "/home/.local/share/");
}
