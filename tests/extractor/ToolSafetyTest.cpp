// Hostile archives: nothing may be written outside the destination, no link
// is created, and the run fails naming the refused item.
#include "ExtractorFixture.h"

#include <QFile>
#include <QFileInfo>

#include <functional>
#include <unistd.h>

using namespace bwtest;

namespace {

// Replaces a placeholder name by a hostile one of the same length, in the
// local and central headers alike (names are outside the checksums).
void RenameInZip(const QString &zipPath, const QByteArray &from, const QByteArray &to)
{
    // The hostile name must be as long as the placeholder so every length field and offset in the
    // zip stays right.
    ASSERT_EQ(from.size(), to.size());
    QByteArray zip = ReadFile(zipPath);
    // There must be at least two hits, because the name appears in the local header and again in
    // the central directory, and both are replaced.
    ASSERT_GE(zip.count(from), 2);
    zip.replace(from, to);
    WriteFile(zipPath, zip);
}

// One hostile archive: its file name in the fixture root, the steps that make it, and the single
// line the refused run must print.
struct HostileCase
{
    const char *name;
    QString archive;
    std::function<void()> make;
    QString expectedLine;
};

class ToolSafety : public ExtractorTest
{
protected:
    // outside is a sibling of out, where an escaping path would land; ok.txt gives some archives
    // an ordinary entry beside the hostile one.
    void SetUp() override
    {
        ExtractorTest::SetUp();
        if (IsSkipped()) return;
        QDir(root()).mkpath("outside");
        WriteFile(src() + "/ok.txt", "ok");
    }
    QString outside() const { return root() + "/outside"; }

    // Everything in the fixture but the destination's contents.
    QStringList TreeOutsideDestination() const
    {
        QStringList entries;
        for (const QString &entry : TreeOf(root()))
            if (!entry.startsWith("out/")) entries << entry;
        return entries;
    }

    // The root is compared with a snapshot taken just before the run. TreeOf marks links with "@",
    // so any link created in out fails.
    void ExpectNothingOutside(const QStringList &rootBefore)
    {
        EXPECT_TRUE(TreeOf(outside()).isEmpty()) << TreeOf(outside()).join(' ').toStdString();
        EXPECT_EQ(TreeOutsideDestination(), rootBefore);
        for (const QString &entry : TreeOf(out()))
            EXPECT_FALSE(entry.endsWith('@')) << "link created: " << entry.toStdString();
    }
};

TEST_F(ToolSafety, EscapingAbsoluteAndLinkedItemsAreRefused)
{
    const QString sevenZip = SevenZipProgram();
    // /abs.txt may already exist on the host, so its absence is checked only when it was absent
    // before.
    const bool absExisted = QFileInfo::exists("/abs.txt");
    const QList<HostileCase> cases = {
        {"zip with ../escape.txt", "escape.zip",
         [&] {
             // "zzzescape.txt" and "../escape.txt" are both 13 bytes, so the renamed archive keeps
             // its layout. The file is removed afterwards so the name exists only inside the
             // archive.
             WriteFile(src() + "/zzzescape.txt", "escaped");
             MakeWith(src(), sevenZip, {"a", "-tzip", "../escape.zip", "ok.txt", "zzzescape.txt"});
             QFile::remove(src() + "/zzzescape.txt");
             RenameInZip(root() + "/escape.zip", "zzzescape.txt", "../escape.txt");
         },
         "ESevenZipError: Unsafe path refused: ../escape.txt"},
        {"zip with /abs.txt", "abs.zip",
         [&] {
             // "zabs.txt" and "/abs.txt" are both 8 bytes.
             WriteFile(src() + "/zabs.txt", "absolute");
             MakeWith(src(), sevenZip, {"a", "-tzip", "../abs.zip", "zabs.txt"});
             QFile::remove(src() + "/zabs.txt");
             RenameInZip(root() + "/abs.zip", "zabs.txt", "/abs.txt");
         },
         "ESevenZipError: Unsafe path refused: /abs.txt"},
        {"tar with a .. component inside", "dotdot.tar",
         [&] {
             WriteFile(src() + "/sub/x.txt", "x");
             WriteFile(root() + "/escape.txt", "escaped");
             // tar's P flag keeps the ".." and leading "/" that tar would otherwise strip.
             // escape.txt exists only while tar reads it, so its later absence means the tool
             // never wrote it.
             MakeWith(src() + "/sub", "tar", {"cPf", "../../dotdot.tar", "x.txt", "../sub/../../escape.txt"});
             QFile::remove(root() + "/escape.txt");
         },
         "ESevenZipError: Unsafe path refused: ../sub/../../escape.txt"},
        {"tar with an absolute path", "absolute.tar",
         [&] {
             WriteFile(root() + "/gone/abs.txt", "absolute");
             MakeWith(src(), "tar", {"cPf", "../absolute.tar", root() + "/gone/abs.txt"});
             QDir(root() + "/gone").removeRecursively();
         },
         "ESevenZipError: Unsafe path refused: " + root() + "/gone/abs.txt"},
        {"tar with a symlink and a file through it", "symlink.tar",
         [&] {
             // The archive first stores link as a symlink to ../outside, then gains a real
             // link/f.txt appended with rf. Extracting in order would write through the link, so
             // the run must stop at the link itself.
             ASSERT_EQ(::symlink("../outside", QFile::encodeName(src() + "/link").constData()), 0);
             MakeWith(src(), "tar", {"cf", "../symlink.tar", "link"});
             QFile::remove(src() + "/link");
             WriteFile(src() + "/link/f.txt", "through the link");
             MakeWith(src(), "tar", {"rf", "../symlink.tar", "link/f.txt"});
             QDir(src() + "/link").removeRecursively();
         },
         "ESevenZipError: Link refused: link"},
        {"tar with a hard link", "hardlink.tar",
         [&] {
             // tar stores the second name of the same file, hard.txt, as a hard-link entry
             // pointing at ok.txt.
             ASSERT_EQ(::link(QFile::encodeName(src() + "/ok.txt").constData(),
                              QFile::encodeName(src() + "/hard.txt").constData()),
                       0);
             MakeWith(src(), "tar", {"cf", "../hardlink.tar", "ok.txt", "hard.txt"});
             QFile::remove(src() + "/hard.txt");
         },
         "ESevenZipError: Link refused: hard.txt"},
        {"7z with a symlink", "symlink.7z",
         [&] {
             ASSERT_EQ(::symlink("/etc/passwd", QFile::encodeName(src() + "/plink").constData()), 0);
             // -snl stores the symlink itself instead of the file it points to.
             MakeWith(src(), sevenZip, {"a", "-snl", "../symlink.7z", "plink"});
             QFile::remove(src() + "/plink");
         },
         "ESevenZipError: Link refused: plink"},
    };
    // Archives pile up in the root from case to case, so the snapshot is taken per case, after the
    // archive is made.
    for (const HostileCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        ASSERT_TRUE(QFileInfo::exists(root() + "/" + c.archive));
        const QStringList rootBefore = TreeOutsideDestination();
        const ToolRun run = Extract({"-file=" + c.archive, "-path=out"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.lines, QStringList{c.expectedLine});
        ExpectNothingOutside(rootBefore);
        EXPECT_FALSE(QFileInfo::exists(root() + "/escape.txt"));
        // Checked after every case, so an escape left by an earlier archive is still caught by the
        // later cases.
        EXPECT_FALSE(QFileInfo::exists(root() + "/gone"));
        if (!absExisted) {
            EXPECT_FALSE(QFileInfo::exists("/abs.txt"));
        }
    }
}

TEST_F(ToolSafety, LinksAlreadyInTheDestinationAreNotFollowed)
{
    WriteFile(src() + "/dir/a.txt", "hello");
    MakeWith(src(), SevenZipProgram(), {"a", "../t.7z", "dir"});

    // A folder link planted where the archive has a folder.
    ASSERT_EQ(::symlink("../outside", QFile::encodeName(out() + "/dir").constData()), 0);
    const QStringList rootBefore = TreeOutsideDestination();
    ToolRun run = Extract({"-file=t.7z", "-path=out"});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 1);
    // Only the start of the message is fixed: the run must fail on opening the folder, naming dir.
    EXPECT_TRUE(run.lines.first().startsWith("ESevenZipError: Cannot open folder dir"))
        << run.lines.first().toStdString();
    EXPECT_TRUE(TreeOf(outside()).isEmpty());
    EXPECT_EQ(TreeOutsideDestination(), rootBefore);

    // A file link planted where the archive has a file: the link is replaced,
    // its target left alone.
    QFile::remove(out() + "/dir");
    QDir(out()).mkpath("dir");
    WriteFile(outside() + "/target.txt", "keep");
    ASSERT_EQ(::symlink(QFile::encodeName(outside() + "/target.txt").constData(),
                        QFile::encodeName(out() + "/dir/a.txt").constData()),
              0);
    run = Extract({"-file=t.7z", "-path=out"});
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    // The target still reads "keep", so the new content went into a fresh file and not through the
    // link.
    EXPECT_EQ(ReadFile(outside() + "/target.txt"), "keep");
    EXPECT_FALSE(QFileInfo(out() + "/dir/a.txt").isSymLink());
    EXPECT_EQ(ReadFile(out() + "/dir/a.txt"), "hello");
}

} // namespace
