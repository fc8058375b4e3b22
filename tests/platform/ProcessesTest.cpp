/*
 * These tests cover three helpers. FindProcessesOf lists the running processes of an executable
 * path and leaves out the caller. TerminateProcessGracefully ends a process and refuses bad
 * targets. LauncherOf maps a "-bin" program to the launcher file next to it. The process test
 * starts a real detached sleep and ends it itself.
 */
#include "Processes.h"
#include "ProgramFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

TEST(Processes, FindsAndEndsAnotherProcessOfTheSameExecutable)
{
    qint64 started = 0;
    // startDetached hands back the child's PID through the qint64 out parameter. Sixty seconds
    // keeps the sleep alive until the test ends it.
    ASSERT_TRUE(QProcess::startDetached("/bin/sleep", {"60"}, QString(), &started));
    const pid_t pid = pid_t(started);

    const QList<pid_t> found = FindProcessesOf("/bin/sleep");
    EXPECT_TRUE(found.contains(pid));
    // /proc/self/exe is the running test binary, so this test's PID would match if the caller were
    // not excluded.
    EXPECT_FALSE(FindProcessesOf("/proc/self/exe").contains(getpid())) << "never lists itself";

    EXPECT_TRUE(TerminateProcessGracefully(pid, 2000));
    // The PID must be gone from the list once the call returns true.
    EXPECT_FALSE(FindProcessesOf("/bin/sleep").contains(pid));
}

TEST(Processes, RefusesToEndItselfOrNothing)
{
    EXPECT_FALSE(TerminateProcessGracefully(getpid()));
    EXPECT_FALSE(TerminateProcessGracefully(0));
}

// The desktop, autostart and help know the program by its launcher's name.
TEST(ProgramFile, TheRealProgramIsKnownByTheLauncherBesideIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString launcher = dir.filePath("brambleworth");
    const QString real = dir.filePath("brambleworth-bin");
    // Only an empty file is created; the temporary QFile closes it at the end of the statement.
    // Until the launcher exists, the real program maps to itself.
    QFile(real).open(QIODevice::WriteOnly);
    EXPECT_EQ(LauncherOf(real), real) << "no launcher beside it";
    QFile(launcher).open(QIODevice::WriteOnly);
    // The "tool" entry is a directory, so "tool-bin" must not map to it.
    QDir(dir.path()).mkdir("tool");
    const struct
    {
        QString path, want;
    } cases[] = {{real, launcher},
                 {launcher, launcher},
                 {dir.filePath("other"), dir.filePath("other")},
                 {dir.filePath("tool-bin"), dir.filePath("tool-bin")}};
    for (const auto &c : cases)
        EXPECT_EQ(LauncherOf(c.path), c.want) << c.path.toStdString();
}
