// Room on the destination: an archive whose declared sizes do not fit is
// refused before anything is written, a disk that fills up names the item,
// and an item that expands far past its archive stops early.
#include "ExtractorFixture.h"

#include <QFile>
#include <QFileInfo>

using namespace bwtest;

namespace {

constexpr qint64 kSmallDisk = 1 << 20;

class ToolSpace : public ExtractorTest
{
protected:
    // A file of zeros that takes no room on the test's own disk.
    void MakeZeros(const QString &path, qint64 size)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_TRUE(file.resize(size));
    }

    // Runs the tool in the fixture root with "out" covered, in a private
    // mount namespace, by a tmpfs of kSmallDisk bytes. Without the right to
    // mount (neither as root nor in a user namespace) the test is skipped.
    ToolRun ExtractOntoSmallDisk(const QStringList &arguments, QStringList &treeAfter)
    {
        const QString marker = root() + "/mounted";
        const QString script = QStringLiteral("mount -t tmpfs -o size=%1 tmpfs out || exit 97\n"
                                              ": > mounted\n"
                                              "\"$0\" \"$@\"\n"
                                              "rc=$?\n"
                                              "(cd out && find . -mindepth 1 | sort) > tree.txt\n"
                                              "exit $rc\n")
                                   .arg(kSmallDisk);
        const QList<QStringList> launchers = {{"-m", "--propagation", "private"},
                                              {"-r", "-m", "--propagation", "private"}};
        QStringList refusals;
        for (const QStringList &launcher : launchers) {
            QFile::remove(marker);
            const ToolRun run = RunTool(
                "unshare", launcher + QStringList{"sh", "-c", script, ToolPath()} + arguments, root());
            if (QFileInfo::exists(marker)) {
                treeAfter.clear();
                for (const QString &line : QString::fromUtf8(ReadFile(root() + "/tree.txt")).split('\n'))
                    if (!line.isEmpty()) treeAfter << line.mid(2); // drop "./"
                return run;
            }
            refusals << "unshare " + launcher.join(' ') + ": " + run.stderrText.trimmed();
        }
        m_skipReason = ("cannot mount a small tmpfs here (" + refusals.join("; ") + ")").toStdString();
        return {};
    }

    std::string m_skipReason;
};

TEST_F(ToolSpace, DeclaredSizesAreCheckedAgainstTheDestinationsFreeSpace)
{
    if (!HaveProgram("unshare")) GTEST_SKIP() << "unshare (util-linux) is not installed";
    MakeSampleTree();
    MakeWith(src(), SevenZipProgram(), {"a", "-t7z", "../fits.7z", "dir"});
    MakeZeros(src() + "/big.bin", 4 * kSmallDisk);
    MakeWith(src(), SevenZipProgram(), {"a", "-t7z", "../big.7z", "dir", "big.bin"});

    QStringList tree;
    ToolRun run = ExtractOntoSmallDisk({"-file=fits.7z", "-path=out"}, tree);
    if (!m_skipReason.empty()) GTEST_SKIP() << m_skipReason;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{"dir/a.txt (5 bytes)", "dir/b.txt (7 bytes)", "3 file(s) extracted."}));
    EXPECT_EQ(tree, (QStringList{"dir", "dir/a.txt", "dir/b.txt"}));

    run = ExtractOntoSmallDisk({"-file=big.7z", "-path=out"}, tree);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 1) << run.lines.join('\n').toStdString();
    EXPECT_TRUE(run.lines[0].startsWith("Exception: Not enough free space in out: "))
        << run.lines[0].toStdString();
    EXPECT_TRUE(run.lines[0].endsWith(QString(" bytes free"))) << run.lines[0].toStdString();
    EXPECT_TRUE(tree.isEmpty()) << "refused before writing, yet found: " << tree.join(' ').toStdString();
}

TEST_F(ToolSpace, AFullDiskIsReportedWithTheItemsNameAndLeavesNoPartialFile)
{
    if (!HaveProgram("unshare")) GTEST_SKIP() << "unshare (util-linux) is not installed";
    // bzip2 declares no size, so only the writing can find out it does not fit.
    QByteArray noise(3 * kSmallDisk, Qt::Uninitialized);
    quint32 state = 12345;
    for (char &c : noise) {
        state = state * 1103515245u + 12345u;
        c = char(state >> 24);
    }
    WriteFile(src() + "/noise.bin", noise);
    MakeWith(src(), SevenZipProgram(), {"a", "-tbzip2", "../noise.bz2", "noise.bin"});

    QStringList tree;
    const ToolRun run = ExtractOntoSmallDisk({"-file=noise.bz2", "-path=out"}, tree);
    if (!m_skipReason.empty()) GTEST_SKIP() << m_skipReason;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, QStringList{"ESevenZipError: Cannot write noise: No space left on device"});
    EXPECT_TRUE(tree.isEmpty()) << tree.join(' ').toStdString();
}

TEST_F(ToolSpace, AnItemThatExpandsFarPastItsArchiveIsStopped)
{
    // 40 MiB of zeros pack into about a hundred bytes of bzip2.
    MakeZeros(src() + "/zeros.bin", 40 << 20);
    MakeWith(src(), SevenZipProgram(), {"a", "-tbzip2", "../bomb.bz2", "zeros.bin"});
    const qint64 archiveSize = QFileInfo(root() + "/bomb.bz2").size();
    ASSERT_LT(archiveSize, 4096);

    const ToolRun run = Extract({"-file=bomb.bz2", "-path=out"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, QStringList{QString("ESevenZipError: Extraction stopped: bomb expands past 16777216 "
                                             "bytes, too much for an archive of %1 bytes")
                                         .arg(archiveSize)});
    EXPECT_TRUE(TreeOf(out()).isEmpty()) << TreeOf(out()).join(' ').toStdString();
}

} // namespace
