// Extraction through the real 7z.so: each format the table maps, made with the
// real archivers, gives the exact per-file lines and count and equal files.
#include "ExtractorFixture.h"

#include <QFile>
#include <QFileInfo>

#include <functional>

using namespace bwtest;

namespace {

// The two files are listed with their sizes, then a count of three that includes the folder entry
// dir.
const QStringList kSampleLines = {"dir/a.txt (5 bytes)", "dir/b.txt (7 bytes)", "3 file(s) extracted."};
const QMap<QString, QByteArray> kSampleFiles = {{"dir/a.txt", "hello"}, {"dir/b.txt", "world!!"}};

// 500 lines of 19 fixed characters plus the number's digits: 500×19 + (10×1 + 90×2 + 400×3) =
// 10890 bytes. The content is rebuilt identically on each call, so expected sizes agree.
QByteArray Notes()
{
    QByteArray notes;
    for (int i = 0; i < 500; ++i)
        notes += "line " + QByteArray::number(i) + " of the notes\n";
    return notes;
}

// For example "notes.txt (10890 bytes)", the line printed for a single decompressed notes file.
QString NotesLine(const QString &name)
{
    return QString("%1 (%2 bytes)").arg(name).arg(Notes().size());
}

struct FormatCase
{
    const char *name;
    QString archive;                              // made in the fixture root
    std::function<void(const QString &src)> make; // run in "src"
    QStringList expectedLines;
    QMap<QString, QByteArray> expectedFiles; // empty: checked by `check`
    std::function<void(const QString &out)> check = {};
};

// Every case archives from the same src: dir with a.txt and b.txt, plus notes.txt for the
// single-file compressors.
class ToolExtract : public ExtractorTest
{
protected:
    void SetUp() override
    {
        ExtractorTest::SetUp();
        if (IsSkipped()) return;
        MakeSampleTree();
        WriteFile(src() + "/notes.txt", Notes());
    }

    // Extracts `archive` into a fresh folder and returns the run.
    ToolRun ExtractInto(const QString &archive, const QString &folder, const QStringList &more = {})
    {
        // The destination is created first because the tool refuses a missing path with "Path not
        // found" rather than creating it.
        QDir().mkpath(out() + "/" + folder);
        return Extract(QStringList{"-file=" + archive, "-path=out/" + folder} + more);
    }
};

TEST_F(ToolExtract, EachMappedFormatGivesItsLinesAndEqualFiles)
{
    const QString sevenZip = SevenZipProgram();
    // --no-recursion with each member named sets tar's member order, so the per-file lines come
    // out as dir/a.txt, then dir/b.txt.
    const QStringList sampleOrder = {"--no-recursion", "dir", "dir/a.txt", "dir/b.txt"};
    // The gzip handler only removes the gzip layer. The result must be the whole tar: 10240 bytes,
    // one record of 20 blocks of 512 bytes, with "ustar" at offset 257 of its first header and a
    // first name starting with "dir/".
    auto tarStartsAt = [](const QString &path) {
        const QByteArray tar = ReadFile(path);
        EXPECT_EQ(tar.size(), 10240);
        EXPECT_EQ(tar.mid(257, 5), QByteArray("ustar")) << "the inner tar stays whole";
        EXPECT_TRUE(tar.startsWith("dir/"));
    };
    const QList<FormatCase> cases = {
        {"zip", "t.zip",
         [&](const QString &s) {
             if (HaveProgram("zip"))
                 MakeWith(s, "zip", {"-q", "../t.zip", "dir/", "dir/a.txt", "dir/b.txt"});
             else
                 MakeWith(s, sevenZip, {"a", "-tzip", "../t.zip", "dir"});
         },
         kSampleLines, kSampleFiles},
        {"7z", "t.7z",
         [&](const QString &s) {
             MakeWith(s, sevenZip, {"a", "../t.7z", "dir"});
         },
         kSampleLines, kSampleFiles},
        {"tar", "t.tar",
         [&](const QString &s) {
             MakeWith(s, "tar", QStringList{"cf", "../t.tar"} + sampleOrder);
         },
         kSampleLines, kSampleFiles},
        {"tar.gz through the gzip handler",
         "t.tar.gz",
         [&](const QString &s) {
             MakeWith(s, "tar", QStringList{"czf", "../t.tar.gz"} + sampleOrder);
         },
         {"t.tar (10240 bytes)", "1 file(s) extracted."},
         {},
         [&](const QString &o) { tarStartsAt(o + "/t.tar"); }},
        {"gzip keeps its stored name",
         "notes.txt.gz",
         [&](const QString &s) {
             // gzip -k keeps notes.txt in src and stores its name in the header; the result is
             // moved up to the fixture root beside the other archives.
             MakeWith(s, "gzip", {"-k", "notes.txt"});
             QFile::rename(s + "/notes.txt.gz", s + "/../notes.txt.gz");
         },
         {NotesLine("notes.txt"), "1 file(s) extracted."},
         {{"notes.txt", Notes()}}},
        {"any .gz extension",
         "t.gzip",
         [&](const QString &s) {
             // ".gzip" also maps to the gzip handler. Because tar's gzip output stores no name,
             // the output is named after the archive minus its extension: "t" here, and "t.tar"
             // for t.tar.gz.
             MakeWith(s, "tar", QStringList{"czf", "../t.gzip"} + sampleOrder);
         },
         {"t (10240 bytes)", "1 file(s) extracted."},
         {},
         [&](const QString &o) { tarStartsAt(o + "/t"); }},
        {"bz2 stores no name",
         "notes.txt.bz2",
         [&](const QString &s) {
             // bzip2 stores no name, so notes.txt can only come from the archive name with ".bz2"
             // removed.
             MakeWith(s, "bzip2", {"-k", "notes.txt"});
             QFile::rename(s + "/notes.txt.bz2", s + "/../notes.txt.bz2");
         },
         {NotesLine("notes.txt"), "1 file(s) extracted."},
         {{"notes.txt", Notes()}}},
        {"lzma stores no name",
         "notes.txt.lzma",
         [&](const QString &s) {
             // Without the lzma tool, the 7z front-end writes the stream straight into the fixture
             // root, so no rename is needed.
             if (!HaveProgram("lzma"))
                 MakeWith(s, sevenZip, {"a", "-tlzma", "../notes.txt.lzma", "notes.txt"});
             else {
                 MakeWith(s, "lzma", {"-k", "notes.txt"});
                 QFile::rename(s + "/notes.txt.lzma", s + "/../notes.txt.lzma");
             }
         },
         {NotesLine("notes.txt"), "1 file(s) extracted."},
         {{"notes.txt", Notes()}}},
        {"cpio", "t.cpio",
         [&](const QString &s) {
             // The archive is built in-process by MakeCpioNewc, with the folder entry listed apart
             // from the files.
             WriteFile(s + "/../t.cpio",
                       MakeCpioNewc({{"dir/a.txt", "hello"}, {"dir/b.txt", "world!!"}}, {"dir"}));
         },
         kSampleLines, kSampleFiles},
    };
    // Archives from earlier cases stay in the root, and each case extracts into its own folder
    // named after it, so results never mix; "bz2 stores no name" uses out/bz2_stores_no_name.
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.make(src());
        ASSERT_TRUE(QFileInfo::exists(root() + "/" + c.archive));
        const QString folder = QString(c.name).replace(' ', '_');
        const ToolRun run = ExtractInto(c.archive, folder);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.lines, c.expectedLines);
        for (auto it = c.expectedFiles.begin(); it != c.expectedFiles.end(); ++it)
            EXPECT_EQ(ReadFile(out() + "/" + folder + "/" + it.key()), it.value()) << it.key().toStdString();
        if (c.check) c.check(out() + "/" + folder);
    }
}

TEST_F(ToolExtract, IsoImage)
{
    QString maker;
    for (const char *candidate : {"genisoimage", "mkisofs", "xorrisofs"})
        if (HaveProgram(candidate)) maker = candidate;
    if (maker.isEmpty())
        GTEST_SKIP() << "no ISO image maker (genisoimage, mkisofs or xorrisofs) is installed";
    // -R adds Rock Ridge names, and the image holds the contents of dir at its root, which is why
    // a.txt and b.txt are read directly under out/iso.
    MakeWith(src(), maker, {"-quiet", "-R", "-o", "../t.iso", "dir"});
    QDir().mkpath(out() + "/iso");
    const ToolRun run = Extract({"-file=t.iso", "-path=out/iso"});
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(ReadFile(out() + "/iso/a.txt"), "hello");
    EXPECT_EQ(ReadFile(out() + "/iso/b.txt"), "world!!");
}

TEST_F(ToolExtract, PasswordRightWrongAndAbsent)
{
    const QString sevenZip = SevenZipProgram();
    // There are three encryptions: 7z with only the data encrypted, 7z with -mhe=on so the header
    // is encrypted too, and zip.
    MakeWith(src(), sevenZip, {"a", "-pSecret", "../p.7z", "dir"});
    MakeWith(src(), sevenZip, {"a", "-pSecret", "-mhe=on", "../ph.7z", "dir"});
    MakeWith(src(), sevenZip, {"a", "-tzip", "-pSecret", "../p.zip", "dir"});
    for (const QString archive : {"p.7z", "ph.7z", "p.zip"}) {
        SCOPED_TRACE(archive.toStdString());
        // For example "ph.7z" becomes "ph_7z", giving the folders ph_7z_right, ph_7z_wrong and
        // ph_7z_absent.
        const QString base = QString(archive).replace('.', '_');
        const ToolRun right = ExtractInto(archive, base + "_right", {"-pass=Secret"});
        EXPECT_EQ(right.exitCode, 0);
        EXPECT_EQ(right.lines, kSampleLines);
        EXPECT_EQ(ReadFile(out() + "/" + base + "_right/dir/b.txt"), "world!!");

        // The wrong password differs from the right one only in case, so the check must be
        // case-sensitive. The empty list passes no -pass at all.
        for (const QStringList &pass : {QStringList{"-pass=secret"}, QStringList{}}) {
            const QString folder = base + (pass.isEmpty() ? "_absent" : "_wrong");
            const ToolRun wrong = ExtractInto(archive, folder, pass);
            EXPECT_EQ(wrong.exitCode, 1);
            ASSERT_EQ(wrong.lines.size(), 1) << wrong.lines.join('\n').toStdString();
            EXPECT_TRUE(wrong.lines.first().startsWith("ESevenZipError: "))
                << wrong.lines.first().toStdString();
            // Nothing undecryptable is left on disk, not even a temporary file.
            for (const QString &entry : TreeOf(out() + "/" + folder))
                EXPECT_EQ(entry, "dir") << entry.toStdString();
        }
    }
}

TEST_F(ToolExtract, ExistingFilesAreReplaced)
{
    MakeWith(src(), SevenZipProgram(), {"a", "../t.7z", "dir"});
    // The planted text is longer than "hello", so reading back exactly "hello" shows the file was
    // truncated and not overwritten in place.
    WriteFile(out() + "/dir/a.txt", "an older and longer text");
    const ToolRun run = Extract({"-file=t.7z", "-path=out"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFile(out() + "/dir/a.txt"), "hello");
    // The exact tree also shows that no temporary or backup file is left beside the replaced one.
    EXPECT_EQ(TreeOf(out()), QStringList({"dir", "dir/a.txt", "dir/b.txt"}));
}

TEST_F(ToolExtract, ArchiveNamedOnlyByItsExtension)
{
    // ".Z" is refused, but ".zip" is a mapped extension even when it is the whole name.
    MakeWith(src(), SevenZipProgram(), {"a", "-tzip", "../.zip", "dir"});
    const ToolRun run = Extract({"-file=.zip", "-path=out"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, kSampleLines);
}

} // namespace
