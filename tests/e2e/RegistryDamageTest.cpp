// The real program started over a damaged registry store: the damage reaches
// the program's error log and the store is kept aside.
#include "AppMain.h"
#include "ErrorLogUnit.h"
#include "Registry.h"
#include "Sanitized.h"
#include "SingleInstance.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
// The BW_BIN_DIR environment variable, when set and non-empty, names the folder holding the
// brambleworth binary; otherwise the path built in as BW_PROGRAM_PATH is used.
QString Program()
{
    const QString dir = qEnvironmentVariable("BW_BIN_DIR");
    return dir.isEmpty() ? QStringLiteral(BW_PROGRAM_PATH) : dir + "/brambleworth";
}

TEST(RegistryDamageAtStart, IsWrittenToTheErrorLog)
{
    const QString store = TRegistry::StoreFile(RegistryRoot::CurrentUser);
    QDir().mkpath(QFileInfo(store).path());
    {
        QFile f(store);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A document cut off after its opening brace, so the store cannot be read as JSON when the
        // program starts.
        f.write("{ not json");
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The off-screen platform lets the program start with no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("BRAMBLEWORTH_TEST_PROMPTS", bwtest::TestRoot() + "/prompts");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(Program(), {"-HIDE"});
    ASSERT_TRUE(program.waitForStarted(5000));
    const QString socket = SingleInstance::SocketPath(InstanceSocketName());
    // The instance socket accepting a connection is the sign the program is far enough up to take
    // the terminate request.
    ASSERT_TRUE(bwtest::WaitFor(
        [&] {
            TSingleInstanceClient c;
            return c.ConnectTo(socket, 200) == TSingleInstanceClient::Connect::Connected;
        },
        30000));
    TSingleInstanceClient c;
    ASSERT_EQ(c.ConnectTo(socket, 1000), TSingleInstanceClient::Connect::Connected);
    EXPECT_EQ(c.Request(SingleInstance::KindTerminate, {}, bwtest::Deadline(5000)), 1u);
    c.Disconnect();
    // A program still running after 30 s is killed so it does not outlive the failed test.
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        FAIL() << "the program did not end";
    }
    QFile log(ErrorLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The log is read only after the program has ended, and must carry the registry tag with the
    // damaged store's path.
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("[TRegistry] " + store));
    EXPECT_TRUE(QFile::exists(store + ".bad"));
}
} // namespace
