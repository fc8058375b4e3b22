// Protected settings files: where they live, how they are written, and what
// happens to missing, damaged and half-written files.
#include "ErrorLogUnit.h"
#include "settings/FileProtect.h"
#include "settings/Packager.h"
#include "settings/SettingsObjectsUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// A file that cannot be opened reads as an empty array, so a missing file and an empty one look
// the same to the tests.
QByteArray ReadAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent folders are made first. ASSERT_TRUE in a void helper returns only from this helper,
// so the calling test goes on after a failed open.
void WriteAll(const QString &fileName, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(fileName).path());
    QFile f(fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

// Returns only the permission bits, such as 0600, or -1 when stat fails.
int Mode(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Gives 0 when stat fails. A save that writes a new file shows up as a changed inode, while a file
// left alone keeps its inode.
ino_t Inode(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Counts every occurrence of the tag in the whole error log, not only new ones, so the counts add
// up across calls within one test.
int LogLines(const char *tag)
{
    return int(ReadAll(ErrorLogFileName()).count(tag));
}

// The component text of TDhtSettingsObj at its defaults, with CRLF line ends and two-space
// indents; an unpacked settings file must match it byte for byte.
const char *const DhtText = "object TDhtSettingsObj\r\n  max_peers_reply = 50\r\n  search_branching = 5\r\n"
                            "  service_port = 0\r\n  max_fail_count = 20\r\nend\r\n";
} // namespace

TEST(SettingsFiles, LiveInTheUserSettingsFolderUnderTheClassName)
{
    TSessionSettingsObj obj;
    EXPECT_EQ(obj.FileName(), QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) +
                                  "/Brambleworth/settings/TSessionSettingsObj.bin");
    TDhtSettingsObj dht;
    EXPECT_EQ(dht.ComponentText(), DhtText);
}

TEST(SettingsFiles, NoFolderGivesDefaultsAndNoLogLine)
{
    // The folder must not exist yet, so the load below starts with no folder and no file.
    ASSERT_FALSE(QDir(TPersistentSettingsObj::SettingsFolder()).exists());
    {
        auto dht = CreateSettings<TDhtSettingsObj>();
        EXPECT_EQ(dht->max_peers_reply, 50);
        EXPECT_EQ(dht->max_fail_count, 20);
        dht->max_peers_reply = 77;
    } // saving makes the folder, user-only
    EXPECT_EQ(LogLines("[TPersistentSettingsObj"), 0);
    // The save that made the folder left it and the file user-only.
    EXPECT_EQ(Mode(TPersistentSettingsObj::SettingsFolder()), 0700);
    const QString file = TDhtSettingsObj().FileName();
    EXPECT_EQ(Mode(file), 0600);
    EXPECT_EQ(CreateSettings<TDhtSettingsObj>()->max_peers_reply, 77);
}

TEST(SettingsFiles, FileIsUnpackedComponentTextAndSavesAreByteIdentical)
{
    auto dht = CreateSettings<TDhtSettingsObj>();
    dht->Save();
    const QByteArray first = ReadAll(dht->FileName());
    EXPECT_EQ(TPackager::Unpack(first), DhtText);
    const ino_t inode = Inode(dht->FileName());
    dht->Save();
    EXPECT_EQ(ReadAll(dht->FileName()), first);
    // The second save had the same content, so the file keeps its inode.
    EXPECT_EQ(Inode(dht->FileName()), inode) << "an unchanged file is not rewritten";
    dht->search_branching = 6;
    dht->Save();
    EXPECT_NE(Inode(dht->FileName()), inode);
    dht->search_branching = 5;
    dht->Save();
    // After the value is restored, the bytes match the first save again, so the file depends only
    // on the values.
    EXPECT_EQ(ReadAll(dht->FileName()), first);

    // A file of another mode is made user-only by the next save.
    QFile::setPermissions(dht->FileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadOther | QFileDevice::ReadGroup);
    // The content matches the file on disk, yet the mode is reset to 0600 from the 0644 set above.
    dht->Save();
    EXPECT_EQ(Mode(dht->FileName()), 0600);
}

TEST(SettingsFiles, DamagedFilesGiveDefaultsOneLogLineAndAreKept)
{
    const QString file = TPeSettingsObj().FileName();
    const QByteArray cases[] = {
        "garbage",
        "",
        "<DATA113>0123456789abcdef<TAIL_PACKET>",
        TPackager::Pack("not component text"),
        TPackager::Pack("object TPeSettingsObj\r\n  out_enc_policy = 0\r\n  no_such = 1\r\nend\r\n"),
        TPackager::Pack("object TPeSettingsObj\r\n  out_enc_policy = 0\r\n  in_enc_policy = x\r\nend\r\n"),
        TPackager::Pack("object TDhtSettingsObj\r\nend\r\n"),
    };
    int expectedLines = 0;
    for (const QByteArray &content : cases) {
        QFile::remove(file + ".bad");
        WriteAll(file, content);
        auto pe = CreateSettings<TPeSettingsObj>();
        ++expectedLines;
        EXPECT_EQ(LogLines("[TPersistentSettingsObj.AfterConstruction]"), expectedLines)
            << content.toStdString();
        // The file sets out_enc_policy to 0 before its bad line, yet the default 1 stays: one bad
        // entry discards the whole file.
        EXPECT_EQ(pe->out_enc_policy, 1) << "all or nothing: " << content.toStdString();
        EXPECT_EQ(pe->in_enc_policy, 1);
        EXPECT_EQ(pe->allowed_enc_level, 2);
        // The damaged file is moved aside to ".bad" with its bytes intact, not deleted.
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_EQ(ReadAll(file + ".bad"), content);
        // Destroys the object inside the loop through its own deleter; that save writes a sound
        // file in place of the damaged one.
        pe.get_deleter()(pe.release()); // saves a sound file again
        EXPECT_TRUE(QFile::exists(file));
        QFile::remove(file);
    }
    // None of these destructions logged a failed save.
    EXPECT_EQ(LogLines("[TPersistentSettingsObj.BeforeDestruction]"), 0);
}

TEST(SettingsFiles, EmptyStreamLeavesTheFileUntouched)
{
    const QString file = TPersistentSettingsObj::SettingsFolder() + "Other.bin";
    WriteAll(file, "existing");
    // An empty stream writes nothing, so the existing file keeps its content.
    TFileProtect::SaveFromStream(file, QByteArray());
    EXPECT_EQ(ReadAll(file), "existing");
    TFileProtect::SaveFromStream(file, "new");
    EXPECT_EQ(TFileProtect::LoadToString(file), "new");
    EXPECT_TRUE(TFileProtect::LoadToString(file + ".missing").isEmpty());
}

TEST(SettingsFiles, SaveInterruptedBeforeTheRenameLeavesTheOldFileWhole)
{
    auto dht = CreateSettings<TDhtSettingsObj>();
    dht->max_peers_reply = 11;
    dht->Save();
    const QByteArray before = ReadAll(dht->FileName());

    dht->max_peers_reply = 22;
    // The save runs in a forked child, so it can die halfway without ending the test process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process dies after writing the temporary file, before the rename.
        FileProtectTesting::SetBeforeCommitHook([] { _exit(0); });
        dht->SaveToFile(true);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the hook ran";

    // The rename never happened, so the file still holds the save of 11.
    EXPECT_EQ(ReadAll(dht->FileName()), before);
    TDhtSettingsObj reloaded;
    reloaded.LoadFromFile(true);
    EXPECT_EQ(reloaded.max_peers_reply, 11);
}

TEST(SettingsFiles, FailedSaveIsLoggedAndNothingCrashes)
{
    // A file where the folder should be.
    const QString folder = TPersistentSettingsObj::SettingsFolder();
    // The settings folder ends in a separator, so chopped(1) gives the folder path itself, where a
    // plain file is then written to block it.
    QDir().mkpath(QFileInfo(folder.chopped(1)).path());
    WriteAll(folder.chopped(1), "in the way");
    {
        auto rss = CreateSettings<TRSSFeedsSettingsObj>();
        rss->Feeds = QStringLiteral("x");
        rss->Save();
    }
    // The explicit save and the save at destruction each fail and each log one EInOutError line.
    EXPECT_EQ(LogLines("[TPersistentSettingsObj.Save] EInOutError"), 1);
    EXPECT_EQ(LogLines("[TPersistentSettingsObj.BeforeDestruction] EInOutError"), 1);
    EXPECT_EQ(ReadAll(folder.chopped(1)), "in the way");
}
