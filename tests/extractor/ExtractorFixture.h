#pragma once
#include <QByteArray>
#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable strings in failure messages.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace bwtest {

struct ToolRun
{
    int exitCode = -1;
    QStringList lines; // standard output, one entry per line
    QString stderrText;
};

// The bw7zip under test: BW_BIN_DIR (set by ctest) or the build's own.
QString ToolPath();

// Runs `program` with `arguments` in `workDir`; fails the test if it does not end.
ToolRun RunTool(const QString &program, const QStringList &arguments, const QString &workDir);

// Runs a helper command (7z, tar, gzip...) and fails the test if it fails.
void MakeWith(const QString &workDir, const QString &program, const QStringList &arguments);
bool HaveProgram(const QString &program);
// The real 7z front-end from p7zip-full.
QString SevenZipProgram();

void WriteFile(const QString &path, const QByteArray &content);
QByteArray ReadFile(const QString &path);

// Every entry below `root`, relative, '/'-separated, sorted; links marked "@".
QStringList TreeOf(const QString &root);

// A cpio "newc" archive (what `cpio -o -H newc` writes) of regular files and folders.
QByteArray MakeCpioNewc(const QList<QPair<QString, QByteArray>> &files, const QStringList &folders);

// A work folder per test: "src" holds what is archived, "out" is the
// destination, and the fixture root stands in for "outside the destination".
class ExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override;

    QString root() const { return m_dir->path(); }
    QString src() const { return root() + "/src"; }
    QString out() const { return root() + "/out"; }
    // The folder of two files used by most cases: dir/a.txt "hello", dir/b.txt "world!!".
    void MakeSampleTree();
    // Runs the tool in the fixture root.
    ToolRun Extract(const QStringList &arguments) { return RunTool(ToolPath(), arguments, root()); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace bwtest
