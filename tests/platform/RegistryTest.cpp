#include "Registry.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const QString Key = QStringLiteral("Software\\Brambleworth");
}

TEST(Registry, ValuesKeepTheirTypeAndNamesAreCaseInsensitive)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    ASSERT_TRUE(reg.WriteString("SavePath", "/home/me/Downloads"));
    ASSERT_TRUE(reg.WriteInteger("SessionRefreshRate", 1500));
    ASSERT_TRUE(reg.WriteString("Number", "12"));

    EXPECT_EQ(reg.ReadString("savepath").value(), "/home/me/Downloads");
    EXPECT_EQ(reg.ReadInteger("SESSIONREFRESHRATE").value(), 1500);
    // A text is never read as a number, nor a number as a text.
    EXPECT_FALSE(reg.ReadInteger("Number").has_value());
    EXPECT_FALSE(reg.ReadString("SessionRefreshRate").has_value());
    EXPECT_EQ(reg.GetDataType("Number"), RegistryDataType::String);
    EXPECT_EQ(reg.GetDataType("Missing"), RegistryDataType::None);
    EXPECT_TRUE(reg.KeyExists("software"));
    EXPECT_FALSE(TRegistry().OpenKey("Software\\Other", false));
}

// Run by the test below in a fresh process: the stored values, read back cold.
TEST(RegistryChild, ReadsWhatTheParentWrote)
{
    if (qEnvironmentVariableIsEmpty("BW_REGISTRY_CHILD"))
        GTEST_SKIP() << "runs only as the child of ValuesSurviveARestart";
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, false));
    EXPECT_EQ(reg.ReadString("Text").value_or("?"), QString::fromUtf8("naïve 'quoted'\r\nline"));
    EXPECT_EQ(reg.ReadInteger("Int").value_or(0), -2147483647 - 1);
    EXPECT_FALSE(reg.ReadString("Int").has_value());
    EXPECT_FALSE(reg.ValueExists("Deleted"));
}

TEST(Registry, ValuesSurviveARestart)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    ASSERT_TRUE(reg.WriteString("Text", QString::fromUtf8("naïve 'quoted'\r\nline")));
    ASSERT_TRUE(reg.WriteInteger("Int", -2147483647 - 1));
    ASSERT_TRUE(reg.WriteInteger("Deleted", 1));
    ASSERT_TRUE(reg.DeleteValue("Deleted"));

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("BW_REGISTRY_CHILD", "1");
    env.insert("BW_TEST_ROOT", bwtest::TestRoot());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=RegistryChild.ReadsWhatTheParentWrote"});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

TEST(Registry, ACrashInTheMiddleOfASaveKeepsTheOldFile)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    ASSERT_TRUE(reg.WriteString("Kept", "old"));
    QFile f(TRegistry::StoreFile(RegistryRoot::CurrentUser));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        RegistryTesting::SetBeforeCommitHook([] { _exit(3); });
        TRegistry child;
        child.OpenKey(Key, true);
        child.WriteString("Kept", QString(100000, 'n'));
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3) << "the save did not reach the point of the crash";

    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(reg.ReadString("Kept").value_or(""), "old");
}

TEST(Registry, ADamagedFileReadsEmptyAndIsReplacedByTheNextWrite)
{
    const QString file = TRegistry::StoreFile(RegistryRoot::LocalMachine);
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();

    TRegistry reg(RegistryRoot::LocalMachine);
    EXPECT_FALSE(reg.OpenKey("Software\\Uninstall", false));
    ASSERT_TRUE(reg.OpenKey("Software\\Uninstall", true));
    ASSERT_TRUE(reg.WriteString("UserName", "me"));
    EXPECT_EQ(reg.ReadString("UserName").value_or(""), "me");
}
