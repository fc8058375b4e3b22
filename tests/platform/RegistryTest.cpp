/*
 * These tests cover TRegistry, a store of typed values under backslash-separated key paths, saved
 * as JSON in one file per root (StoreFile). They check case-insensitive names and typed reads, and
 * reads from a fresh process that re-runs this binary. A forked child crashes mid-save. Nested
 * TBatch objects defer saving until the outermost ends. Damaged files are moved to ".bad",
 * reported through the damage reporter, and their intact values kept. Every test writes or
 * replaces the shared store before it reads.
 */
#include "Registry.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Key is also the top-level member name in the stored JSON, as the batch test reads it back.
const QString Key = QStringLiteral("Software\\Brambleworth");
}

TEST(Registry, ValuesKeepTheirTypeAndNamesAreCaseInsensitive)
{
    TRegistry reg;
    // The second argument true creates a missing key; with false, a missing key makes OpenKey
    // fail, as checked at the end.
    ASSERT_TRUE(reg.OpenKey(Key, true));
    ASSERT_TRUE(reg.WriteString("SavePath", "/home/me/Downloads"));
    ASSERT_TRUE(reg.WriteInteger("SessionRefreshRate", 1500));
    ASSERT_TRUE(reg.WriteString("Number", "12"));

    EXPECT_EQ(reg.ReadString("savepath").value(), "/home/me/Downloads");
    EXPECT_EQ(reg.ReadInteger("SESSIONREFRESHRATE").value(), 1500);
    // A text is never read as a number, nor a number as a text.
    EXPECT_FALSE(reg.ReadInteger("Number").has_value());
    EXPECT_FALSE(reg.ReadString("SessionRefreshRate").has_value());
    // GetDataType reports the stored type even when the text looks numeric; a missing value gives
    // None.
    EXPECT_EQ(reg.GetDataType("Number"), RegistryDataType::String);
    EXPECT_EQ(reg.GetDataType("Missing"), RegistryDataType::None);
    // A parent of the opened key, spelled in another case, counts as existing.
    EXPECT_TRUE(reg.KeyExists("software"));
    EXPECT_FALSE(TRegistry().OpenKey("Software\\Other", false));
}

// Run by the test below in a fresh process: the stored values, read back cold.
TEST(RegistryChild, ReadsWhatTheParentWrote)
{
    // In a normal run this test only reports as skipped.
    if (qEnvironmentVariableIsEmpty("BW_REGISTRY_CHILD"))
        GTEST_SKIP() << "runs only as the child of ValuesSurviveARestart";
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, false));
    // Non-ASCII letters, quotes and CR LF test that text survives the file encoding unchanged.
    EXPECT_EQ(reg.ReadString("Text").value_or("?"), QString::fromUtf8("naïve 'quoted'\r\nline"));
    // This is the smallest 32-bit int, written as a subtraction because the literal 2147483648
    // does not fit in int.
    EXPECT_EQ(reg.ReadInteger("Int").value_or(0), -2147483647 - 1);
    EXPECT_FALSE(reg.ReadString("Int").has_value());
    // The parent wrote this value and then deleted it, so the deletion must be saved too.
    EXPECT_FALSE(reg.ValueExists("Deleted"));
}

TEST(Registry, ValuesSurviveARestart)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    ASSERT_TRUE(reg.WriteString("Text", QString::fromUtf8("naïve 'quoted'\r\nline")));
    ASSERT_TRUE(reg.WriteInteger("Int", -2147483647 - 1));
    ASSERT_TRUE(reg.WriteInteger("Deleted", 1));
    ASSERT_TRUE(reg.DeleteValue("Deleted"));

    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("BW_REGISTRY_CHILD", "1");
    // The child gets the parent's test root so both use the same store file.
    env.insert("BW_TEST_ROOT", bwtest::TestRoot());
    child.setProcessEnvironment(env);
    // gtest exits nonzero when the filtered child test fails, and its output is then printed with
    // the failure.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=RegistryChild.ReadsWhatTheParentWrote"});
    ASSERT_TRUE(child.waitForFinished(30000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}

TEST(Registry, ACrashInTheMiddleOfASaveKeepsTheOldFile)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    ASSERT_TRUE(reg.WriteString("Kept", "old"));
    QFile f(TRegistry::StoreFile(RegistryRoot::CurrentUser));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // The fork starts from the same memory. The hook is set only in the child, and _exit skips
    // destructors and exit handlers so nothing else saves. Exit code 3 means the save reached the
    // hook; 0 means it never did.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        RegistryTesting::SetBeforeCommitHook([] { _exit(3); });
        TRegistry child;
        child.OpenKey(Key, true);
        // A 100000-character value makes any partly written file differ from the saved bytes.
        child.WriteString("Kept", QString(100000, 'n'));
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 3) << "the save did not reach the point of the crash";

    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_EQ(reg.ReadString("Kept").value_or(""), "old");
}

TEST(Registry, ABatchSavesOnceWhenTheLastEndsAndKeepsItsWritesMeanwhile)
{
    const QString file = TRegistry::StoreFile(RegistryRoot::CurrentUser);
    auto onDisk = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    ASSERT_TRUE(reg.WriteString("BatchValue", "before"));
    {
        // TBatch takes no registry, so writes through every TRegistry object join it. Here that
        // includes a second object on a subkey.
        TRegistry::TBatch outer;
        {
            TRegistry::TBatch inner;
            ASSERT_TRUE(reg.WriteString("BatchValue", "first"));
            TRegistry sub;
            ASSERT_TRUE(sub.OpenKey(Key + QStringLiteral("\\BatchSub"), true));
            ASSERT_TRUE(sub.WriteInteger("Count", 7));
        }
        // The inner batch's end saves nothing while the outer one lasts.
        EXPECT_TRUE(onDisk().contains("before"));
        EXPECT_FALSE(onDisk().contains("BatchSub"));
        // Another process replacing the file meanwhile must not make the unsaved
        // writes vanish from what this one reads.
        const QByteArray replaced = onDisk();
        {
            QSaveFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            // The appended newline gives the file new bytes while its JSON stays the same.
            out.write(replaced + "\n");
            ASSERT_TRUE(out.commit());
        }
        // The unsaved "first" must still be what this process reads after the file changed.
        EXPECT_EQ(reg.ReadString("BatchValue").value_or(""), "first");
        ASSERT_TRUE(reg.WriteString("BatchValue", "last"));
        EXPECT_TRUE(outer.Commit());
        // What the batch wrote is on disk, whole, at its end.
        const QJsonObject root = QJsonDocument::fromJson(onDisk()).object();
        // Each value is stored as an object under its name, holding its data in a "value" member.
        EXPECT_EQ(root.value(Key).toObject().value("BatchValue").toObject().value("value").toString(),
                  "last");
        EXPECT_EQ(root.value(Key + QStringLiteral("\\BatchSub"))
                      .toObject()
                      .value("Count")
                      .toObject()
                      .value("value")
                      .toInt(),
                  7);
    }
    // Outside a batch every write is saved at once again.
    ASSERT_TRUE(reg.WriteString("BatchValue", "alone"));
    EXPECT_TRUE(onDisk().contains("alone"));
}

TEST(Registry, ADamagedFileReadsEmptyAndIsReplacedByTheNextWrite)
{
    // The LocalMachine root has its own file; mkpath covers a directory not created yet.
    const QString file = TRegistry::StoreFile(RegistryRoot::LocalMachine);
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();

    TRegistry reg(RegistryRoot::LocalMachine);
    // An unparseable file opens no key without create; with create, the next write replaces the
    // file.
    EXPECT_FALSE(reg.OpenKey("Software\\Uninstall", false));
    ASSERT_TRUE(reg.OpenKey("Software\\Uninstall", true));
    ASSERT_TRUE(reg.WriteString("UserName", "me"));
    EXPECT_EQ(reg.ReadString("UserName").value_or(""), "me");
}

namespace {
// What a running program holds in its store: the values the tests damage.
void WriteSampleStore()
{
    // A fatal ASSERT in a void helper returns only from the helper, and the calling test goes on.
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(Key, true));
    ASSERT_TRUE(reg.WriteString("GUID", "0123456789ABCDEF0123456789ABCDEF"));
    ASSERT_TRUE(reg.WriteInteger("Int", 1500));
    ASSERT_TRUE(reg.WriteString("SavePath", "/home/me/Downloads"));
    // The name Zlast makes this value the last in the file, which the "cut short" case relies on.
    ASSERT_TRUE(reg.WriteString("Zlast", "the last value of the file"));
    ASSERT_TRUE(TRegistry().OpenKey("Software\\Another", true)); // stored before Key
}

QByteArray ReadAll(const QString &file)
{
    QFile f(file);
    // A missing file reads as "<missing>", so it never equals expected bytes, even the empty
    // damage case.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A new file in place of the store, as another process or a bad disk leaves it.
void ReplaceStore(const QByteArray &bytes)
{
    const QString file = TRegistry::StoreFile(RegistryRoot::CurrentUser);
    QDir().mkpath(QFileInfo(file).path());
    // QSaveFile writes a temporary file and renames it on commit, so the store is swapped whole.
    QSaveFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    ASSERT_TRUE(f.commit());
}

struct Reports
{
    QStringList lines;
    Reports()
    {
        // Setting a reporter delivers lines held from before, so a no-op one first drains them.
        // Only this object's lines are then counted.
        TRegistry::SetDamageReporter([](const QString &) {}); // an earlier test's lines
        TRegistry::SetDamageReporter([this](const QString &line) { lines << line; });
    }
    // Clearing the reporter stops the lambda from calling a destroyed object.
    ~Reports() { TRegistry::SetDamageReporter(nullptr); }
};
} // namespace

TEST(RegistryDamage, IsKeptAsBadWithOneLineAndWhatIsIntactSurvives)
{
    struct Case
    {
        const char *what;
        std::function<QByteArray(const QByteArray &)> damage;
        QStringList lost; // values of Key that read as missing afterwards
        bool otherKeySurvives;
    };
    const Case cases[] = {
        {"cut short inside the last value",
         [](const QByteArray &good) { return good.left(good.indexOf("of the file")); },
         {"Zlast"},
         true},
        {"one line garbled inside a value",
         [](const QByteArray &good) {
             QByteArray bad = good;
             // Control bytes and the missing closing quote break only this line.
             return bad.replace("\"/home/me/Downloads\"", "\"/home/me/Dow\x01\x02");
         },
         {"SavePath"},
         true},
        {"valid JSON, one value of the wrong shape",
         [](const QByteArray &good) {
             QByteArray bad = good;
             // The match relies on the writer's ": " spacing. 1e12 is a valid JSON number but
             // outside 32-bit int range.
             return bad.replace("\"value\": 1500", "\"value\": 1e12");
         },
         {"Int"},
         true},
        {"not JSON at all",
         [](const QByteArray &) { return QByteArray("\x00\xFF garbage", 10); },
         {"GUID", "Int", "SavePath", "Zlast"},
         false},
        {"empty",
         [](const QByteArray &) { return QByteArray(); },
         {"GUID", "Int", "SavePath", "Zlast"},
         false},
    };
    const QString file = TRegistry::StoreFile(RegistryRoot::CurrentUser);
    const QStringList all = {"GUID", "Int", "SavePath", "Zlast"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Removing both files starts each case fresh, so the check on ".bad" sees only this case's
        // bytes.
        QFile::remove(file);
        QFile::remove(file + ".bad");
        WriteSampleStore();
        const QByteArray damaged = c.damage(ReadAll(file));
        ReplaceStore(damaged);

        Reports reports;
        TRegistry reg;
        const bool opened = reg.OpenKey(Key, false);
        // OpenKey without create succeeds only if some value of Key survives. For example, "not
        // JSON at all" loses all four, so it must fail.
        EXPECT_EQ(opened, c.lost.size() < all.size());
        for (const QString &name : all)
            EXPECT_EQ(reg.ValueExists(name), !c.lost.contains(name)) << name.toStdString();
        if (!c.lost.contains("GUID")) {
            EXPECT_EQ(reg.ReadString("GUID"), "0123456789ABCDEF0123456789ABCDEF");
        }
        if (!c.lost.contains("Int")) {
            EXPECT_EQ(reg.ReadInteger("Int"), 1500);
        }
        // Damage inside one value keeps the other keys; a whole-file loss drops them.
        EXPECT_EQ(TRegistry().KeyExists("Software\\Another"), c.otherKeySurvives);

        EXPECT_EQ(ReadAll(file + ".bad"), damaged) << "the damaged file keeps its bytes";
        ASSERT_EQ(reports.lines.size(), 1) << reports.lines.join('\n').toStdString();
        EXPECT_TRUE(reports.lines[0].contains(file + ".bad")) << reports.lines[0].toStdString();

        // What was recovered is the store now, for the next start too.
        const QJsonDocument stored = QJsonDocument::fromJson(ReadAll(file));
        ASSERT_TRUE(stored.isObject());
        // The recovered store is written back. After "cut short", Key holds 4 − 1 = 3 values.
        EXPECT_EQ(stored.object().value(Key).toObject().size(), all.size() - c.lost.size());
        ASSERT_TRUE(TRegistry().OpenKey(Key, true));
        EXPECT_EQ(reports.lines.size(), 1) << "damage is reported once";
    }
}

TEST(RegistryDamage, ALineFoundBeforeTheReporterIsSetReachesItWhenSet)
{
    // Draining, then clearing, makes the next damage be held rather than delivered.
    TRegistry::SetDamageReporter([](const QString &) {}); // an earlier test's lines
    TRegistry::SetDamageReporter(nullptr);
    ReplaceStore("{ not json");
    EXPECT_FALSE(TRegistry().OpenKey(Key, false));
    QStringList lines;
    // The held line arrives as soon as a reporter is set, before it is cleared again.
    TRegistry::SetDamageReporter([&](const QString &line) { lines << line; });
    TRegistry::SetDamageReporter(nullptr);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith("[TRegistry] " + TRegistry::StoreFile(RegistryRoot::CurrentUser)))
        << lines[0].toStdString();
}
