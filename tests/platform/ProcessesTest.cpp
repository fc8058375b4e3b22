#include "Processes.h"

#include <QProcess>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(Processes, FindsAndEndsAnotherProcessOfTheSameExecutable)
{
    qint64 started = 0;
    ASSERT_TRUE(QProcess::startDetached("/bin/sleep", {"60"}, QString(), &started));
    const pid_t pid = pid_t(started);

    const QList<pid_t> found = FindProcessesOf("/bin/sleep");
    EXPECT_TRUE(found.contains(pid));
    EXPECT_FALSE(FindProcessesOf("/proc/self/exe").contains(getpid())) << "never lists itself";

    EXPECT_TRUE(TerminateProcessGracefully(pid, 2000));
    EXPECT_FALSE(FindProcessesOf("/bin/sleep").contains(pid));
}

TEST(Processes, RefusesToEndItselfOrNothing)
{
    EXPECT_FALSE(TerminateProcessGracefully(getpid()));
    EXPECT_FALSE(TerminateProcessGracefully(0));
}
