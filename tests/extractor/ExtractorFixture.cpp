/*
 * Helpers for the extractor tests: they find and run the bw7zip tool and outside archivers in a
 * chosen working folder, write and read files, list a folder tree and build cpio newc archives in
 * memory. ExtractorTest gives each test its own temporary folder holding src and out, and skips
 * the test when no 7z program can be found. Results come back as plain values, so tests can
 * compare them with EXPECT.
 */
#include "ExtractorFixture.h"

#include "TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace bwtest {

QString ToolPath()
{
    // BW_BIN_DIR wins only when it holds an executable bw7zip; otherwise the build-time path is
    // used.
    const QString binDir = qEnvironmentVariable("BW_BIN_DIR");
    if (!binDir.isEmpty() && QFileInfo(binDir + "/bw7zip").isExecutable()) return binDir + "/bw7zip";
    return QStringLiteral(BW7ZIP_PATH);
}

ToolRun RunTool(const QString &program, const QStringList &arguments, const QString &workDir)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    ToolRun run;
    // Waits at most 60 seconds; on timeout it kills and reaps the process, records a failure and
    // returns a run with default fields.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "did not finish: " << program.toStdString();
        return run;
    }
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << program.toStdString();
    run.exitCode = process.exitCode();
    QString text = QString::fromUtf8(process.readAllStandardOutput());
    // One trailing newline is dropped before the split, so "a\nb\n" gives two lines, not three;
    // empty output gives no lines.
    if (text.endsWith('\n')) text.chop(1);
    run.lines = text.isEmpty() ? QStringList() : text.split('\n');
    run.stderrText = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void MakeWith(const QString &workDir, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    // These ASSERTs return from this helper only; the calling test goes on unless it checks for a
    // fatal failure.
    ASSERT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << " " << arguments.join(' ').toStdString()
                                     << "\n"
                                     << process.readAllStandardError().toStdString();
}

bool HaveProgram(const QString &program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

QString SevenZipProgram()
{
    // The p7zip install path is tried first, then PATH.
    if (QFileInfo(QStringLiteral("/usr/lib/p7zip/7z")).isExecutable())
        return QStringLiteral("/usr/lib/p7zip/7z");
    return QStandardPaths::findExecutable(QStringLiteral("7z"));
}

void WriteFile(const QString &path, const QByteArray &content)
{
    // Parent folders are made first; Truncate keeps shorter content from leaving an old tail.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // A missing file gives a marker text so a comparison fails visibly instead of matching empty
    // content.
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return file.readAll();
}

QStringList TreeOf(const QString &root)
{
    QStringList entries;
    // Hidden and system entries are listed too; symlinks gain a trailing "@"; the sort makes
    // comparisons independent of listing order.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        QString relative = QDir(root).relativeFilePath(info.filePath());
        if (info.isSymLink()) relative += "@";
        entries << relative;
    }
    entries.sort();
    return entries;
}

QByteArray MakeCpioNewc(const QList<QPair<QString, QByteArray>> &files, const QStringList &folders)
{
    QByteArray archive;
    int inode = 1;
    auto pad4 = [&archive] {
        while (archive.size() % 4)
            archive.append('\0');
    };
    auto entry = [&](const QString &name, quint32 mode, const QByteArray &data) {
        const QByteArray encoded = name.toUtf8();
        // Newc header fields in order: inode, mode, uid, gid, nlink, mtime, file size, dev major
        // and minor, rdev major and minor, name size counting the NUL, check; each becomes 8
        // upper-case hex digits after the 6-byte magic, 110 bytes in all.
        const quint32 fields[13] = {quint32(inode++),
                                    mode,
                                    0,
                                    0,
                                    1,
                                    0,
                                    quint32(data.size()),
                                    0,
                                    0,
                                    0,
                                    0,
                                    quint32(encoded.size() + 1),
                                    0};
        archive += "070701";
        for (quint32 field : fields)
            archive += QByteArray::number(field, 16).rightJustified(8, '0').toUpper();
        archive += encoded;
        archive.append('\0');
        // Example: "a.txt" has name size 6, and 110 + 6 = 116 needs no padding; data "hello" (5
        // bytes) gets 3 zero bytes.
        pad4();
        archive += data;
        pad4();
    };
    // Folders go before files so their directories come first; the TRAILER!!! entry ends the
    // archive.
    for (const QString &folder : folders)
        entry(folder, 040755, {});
    for (const auto &[name, data] : files)
        entry(name, 0100644, data);
    entry(QStringLiteral("TRAILER!!!"), 0, {});
    return archive;
}

void ExtractorTest::SetUp()
{
    m_dir = std::make_unique<QTemporaryDir>(TestRoot() + "/extract-XXXXXX");
    ASSERT_TRUE(m_dir->isValid());
    QDir(root()).mkpath("src");
    QDir(root()).mkpath("out");
    // The skip comes after the temporary folder is made, and the folder is removed with the
    // fixture.
    if (SevenZipProgram().isEmpty()) GTEST_SKIP() << "p7zip-full is not installed";
}

void ExtractorTest::MakeSampleTree()
{
    // Two files of different lengths in one subfolder.
    WriteFile(src() + "/dir/a.txt", "hello");
    WriteFile(src() + "/dir/b.txt", "world!!");
}

} // namespace bwtest
