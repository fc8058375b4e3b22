// The tool's checks and failures: one line "<class>: <message>" and exit 1,
// in the order the checks are made; library failures never pass for success.
#include "ExtractorFixture.h"

#include <QFile>
#include <QFileInfo>

using namespace bwtest;

namespace {

// One table row: a label for the failure trace, the tool's arguments, and the single line the tool
// must print.
struct ErrorCase
{
    const char *name;
    QStringList arguments; // "%out" stands for the destination folder
    QString expectedLine;
};

// Every case runs against copies of one valid zip, so each refusal comes from the name or the
// arguments, never from the archive's content.
class ToolErrors : public ExtractorTest
{
protected:
    void SetUp() override
    {
        ExtractorTest::SetUp();
        if (IsSkipped()) return;
        MakeSampleTree();
        // The archive path is relative to src, so t.zip lands in the fixture root, where Extract
        // runs the tool.
        MakeWith(src(), SevenZipProgram(), {"a", "-tzip", "../t.zip", "dir"});
        // The expected lines show how the extension is taken: the text from the last dot, matched
        // case-sensitively. A.ZIP gives ".ZIP", x.tar.xz gives ".xz", ".Z" is all extension, and
        // "noext" has none.
        for (const char *copy : {"A.ZIP", "x.tgz", "noext", "x.tar.xz", "t.bkf", ".Z"})
            QFile::copy(root() + "/t.zip", root() + "/" + copy);
    }
};

TEST_F(ToolErrors, ChecksReportTheirLineAndExitOne)
{
    // Rows that could fail two checks show which comes first: nope.zip with -compress is refused
    // as a missing file, and "-pass=x" without a path reports an empty path. The t.bkf row passes
    // every name check and reaches the library, whose CreateObject code is printed as returned.
    const QList<ErrorCase> cases = {
        {"no arguments", {}, "Exception: Insuffient number of parameters (0)"},
        {"only a file", {"-file=t.zip"}, "Exception: Insuffient number of parameters (1)"},
        {"missing archive", {"-file=nope.zip", "-path=out"}, "Exception: File not found: nope.zip"},
        {"archive is a folder", {"-file=out", "-path=out"}, "Exception: File not found: out"},
        {"missing folder", {"-file=t.zip", "-path=missing"}, "Exception: Path not found: missing"},
        {"no path given", {"-file=t.zip", "-pass=x"}, "Exception: Path not found: "},
        {"capital extension", {"-file=A.ZIP", "-path=out"}, "Exception: Unsupported archive format: .ZIP"},
        {"tgz", {"-file=x.tgz", "-path=out"}, "Exception: Unsupported archive format: .tgz"},
        {"xz is not in the table",
         {"-file=x.tar.xz", "-path=out"},
         "Exception: Unsupported archive format: .xz"},
        {"capital Z", {"-file=.Z", "-path=out"}, "Exception: Unsupported archive format: .Z"},
        {"no extension", {"-file=noext", "-path=out"}, "Exception: Unsupported archive format: "},
        {"file check before compress",
         {"-file=nope.zip", "-path=out", "-compress"},
         "Exception: File not found: nope.zip"},
        {"format without a handler",
         {"-file=t.bkf", "-path=out"},
         "ESevenZipError: CreateObject failed (0x80040111)"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = Extract(c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        // Comparing whole lists also requires that nothing else is printed on standard output.
        EXPECT_EQ(run.lines, QStringList{c.expectedLine});
    }
    // Checked once after all rows: no failing run, the missing-folder one included, created a
    // folder or wrote into out.
    EXPECT_FALSE(QFileInfo::exists(root() + "/missing")) << "a missing folder must not be created";
    EXPECT_TRUE(TreeOf(out()).isEmpty());
}

TEST_F(ToolErrors, DamagedArchivesFailInsteadOfExtractingNothing)
{
    const QByteArray zip = ReadFile(root() + "/t.zip");
    struct Damaged
    {
        const char *name;
        QByteArray content;
        QString expectedStart;
    };
    // Truncated archives only fix the message's class, because the text depends on where the
    // damage shows. Bytes that are no archive, and an empty file, get the open failure naming the
    // file.
    const QList<Damaged> cases = {
        {"truncated.zip", zip.left(zip.size() / 2), "ESevenZipError: "},
        {"headonly.zip", zip.left(40), "ESevenZipError: "},
        {"text.zip", "this is not an archive at all",
         "ESevenZipError: Cannot open the file as archive: text.zip"},
        {"empty.7z", {}, "ESevenZipError: Cannot open the file as archive: empty.7z"},
    };
    for (const Damaged &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(root() + "/" + c.name, c.content);
        const ToolRun run = Extract({QString("-file=") + c.name, "-path=out"});
        EXPECT_EQ(run.exitCode, 1);
        // Asserted rather than expected, so first() on the next line never runs on an empty list.
        ASSERT_EQ(run.lines.size(), 1) << run.lines.join('\n').toStdString();
        EXPECT_TRUE(run.lines.first().startsWith(c.expectedStart)) << run.lines.first().toStdString();
    }
    // Damage found while opening stops the run before anything is written.
    EXPECT_EQ(TreeOf(out()), QStringList{});
}

TEST_F(ToolErrors, CompressOnlyReportsAndWritesNothing)
{
    // The switch ignores case and may start with '-' or '/'. It ends the run with exit 0 before
    // anything is extracted, even though the archive and path are valid.
    for (const QString word : {"-compress", "/COMPRESS", "-Compress"}) {
        SCOPED_TRACE(word.toStdString());
        const ToolRun run = Extract({"-file=t.zip", "-path=out", word});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.lines, QStringList{"Compression not yet implemented"});
        EXPECT_TRUE(TreeOf(out()).isEmpty());
    }
    // Only '-' and '/' introduce the switch; anything else is an ordinary argument.
    const ToolRun run = Extract({"-file=t.zip", "-path=out", "+compress"});
    EXPECT_EQ(run.exitCode, 0);
    // A count of 3 with two files listed shows the folder entry dir is counted as well.
    EXPECT_EQ(run.lines.last(), "3 file(s) extracted.");
}

TEST_F(ToolErrors, LibraryComesFromTheToolFolderOrTheSystemNeverTheCurrentFolder)
{
    // This build of the tool, as the expectations below show, finds no library unless one sits
    // beside its own executable.
    const QString noSystemLib = QStringLiteral(BW7ZIP_NOSYSLIB_PATH);
    const QString systemLib = QStringLiteral(BW_SYSTEM_7Z_SO);
    ASSERT_TRUE(QFileInfo(systemLib).isFile());

    // A 7z.so in the current folder is ignored, and the check comes first.
    ASSERT_TRUE(QFile::copy(systemLib, root() + "/7z.so"));
    // The empty argument list fails on the library and not on the argument count, so the library
    // check is made before the argument checks.
    for (const QStringList &arguments : {QStringList{}, QStringList{"-file=t.zip", "-path=out"}}) {
        const ToolRun run = RunTool(noSystemLib, arguments, root());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.lines, QStringList{"Exception: Library 7z.so is missing"});
    }
    EXPECT_TRUE(TreeOf(out()).isEmpty());

    // A copy of the tool with the library beside it uses that one.
    const QString toolDir = root() + "/tool";
    QDir().mkpath(toolDir);
    ASSERT_TRUE(QFile::copy(noSystemLib, toolDir + "/bw7zip"));
    ASSERT_TRUE(QFile::copy(systemLib, toolDir + "/7z.so"));
    // Run from src with paths relative to it, so the working folder holds no 7z.so and the library
    // must come from the tool folder.
    const ToolRun run = RunTool(toolDir + "/bw7zip", {"-file=../t.zip", "-path=../out"}, root() + "/src");
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.lines.last(), "3 file(s) extracted.");
}

TEST_F(ToolErrors, ArgumentNamesIgnoreCaseAndTheFirstInSortOrderWins)
{
    // "file=a.zip" sorts before "FILE=b.zip" whatever the order given.
    ASSERT_TRUE(QFile::rename(root() + "/t.zip", root() + "/a.zip"));
    // Only a.zip exists, so success shows that the last-given argument won over "/FILE=b.zip".
    const ToolRun run = Extract({"/FILE=b.zip", "-PATH=out", "-file=a.zip"});
    EXPECT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    EXPECT_EQ(run.lines.last(), "3 file(s) extracted.");

    // Names are compared after their first character, whatever it is. "xfile=b.zip" counts as a
    // file argument and, as "file=b.zip", sorts before "file=z.zip".
    const ToolRun reversed = Extract({"-file=z.zip", "xfile=b.zip", "-path=out"});
    EXPECT_EQ(reversed.lines, QStringList{"Exception: File not found: b.zip"});

    // Quotes around file and path are removed.
    const ToolRun quoted = Extract({"-file=\"a.zip\"", "-path=\"out\""});
    EXPECT_EQ(quoted.exitCode, 0) << quoted.lines.join('\n').toStdString();
}

} // namespace
