// The list's order across a restart, as a user meets it: torrents handed to
// the running program one after another are listed in that order, and the
// next start lists them in the same order, not by their info-hashes.
#include "Registry.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

QByteArray Text(const QByteArray &s)
{
    return QByteArray::number(s.size()) + ':' + s;
}

struct Made
{
    QString path, hash;
};

// A one-file torrent of its own name (its data need not exist) and its info-hash.
Made MakeTorrent(const QString &folder, const QString &name)
{
    const QByteArray data(16384, 'x');
    const QByteArray info = "d6:lengthi16384e4:name" + Text(name.toUtf8()) + "12:piece lengthi16384e6:pieces" +
                            Text(QCryptographicHash::hash(data, QCryptographicHash::Sha1)) + 'e';
    const QString path = QDir(folder).filePath(name + ".torrent");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write("d8:announce" + Text("http://127.0.0.1:1/announce") + "4:info" + info + 'e');
    return {path, QString::fromLatin1(QCryptographicHash::hash(info, QCryptographicHash::Sha1).toHex().toUpper())};
}

class ListOrder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("BRAMBLEWORTH_LOOPBACK_ONLY", "1");
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Brambleworth", true));
        reg.WriteString("WizardFirstRun", "0");
        reg.WriteString("AssociatePerformCheck", "0");
    }
    void TearDown() override { Stop(); }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("BRAMBLEWORTH_TEST_LIST_LOG", ListLog());
        return env;
    }
    QString Program() const { return qEnvironmentVariable("BW_BIN_DIR") + "/brambleworth"; }

    void Start()
    {
        QFile::remove(ListLog());
        program.setProcessEnvironment(Environment());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(Program(), {});
        ASSERT_TRUE(program.waitForStarted(5000));
    }
    // A second start hands the torrent over to the running program.
    void HandOver(const QString &path)
    {
        QProcess second;
        second.setProcessEnvironment(Environment());
        second.start(Program(), {path});
        ASSERT_TRUE(second.waitForFinished(60000));
    }
    void Stop()
    {
        if (program.state() == QProcess::NotRunning) return;
        program.terminate();
        if (!program.waitForFinished(60000)) program.kill();
        program.waitForFinished();
    }

    QString ListLog() const { return bwtest::TestRoot() + "/list"; }
    // The info-hashes of the list's rows, top to bottom.
    QStringList Rows() const
    {
        QFile f(ListLog());
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList hashes;
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts))
            hashes << line.section('\t', 0, 0).toUpper();
        return hashes;
    }
    bool WaitForRows(int count)
    {
        return bwtest::WaitFor([&] { return Rows().size() == count; }, 120000);
    }

    QProcess program;
};

} // namespace

TEST_F(ListOrder, TorrentsKeepTheOrderTheyCameInAcrossARestart)
{
    std::vector<Made> torrents;
    for (const char *name : {"first-of-three", "second-of-three", "third-of-three"})
        torrents.push_back(MakeTorrent(bwtest::TestRoot(), QString::fromLatin1(name)));
    // Handed over from the highest info-hash down: their names' order is the reverse.
    std::sort(torrents.begin(), torrents.end(), [](const Made &a, const Made &b) { return a.hash > b.hash; });
    QStringList expected;
    for (const Made &t : torrents)
        expected << t.hash;

    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(bwtest::WaitFor([&] { return QFile::exists(ListLog()); }, 120000)) << "the session never ran";
    for (int i = 0; i < int(torrents.size()); ++i) {
        ASSERT_NO_FATAL_FAILURE(HandOver(torrents[size_t(i)].path));
        ASSERT_TRUE(WaitForRows(i + 1)) << "torrent " << i << " is not listed";
    }
    EXPECT_EQ(Rows(), expected);
    Stop();

    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(WaitForRows(int(torrents.size())));
    EXPECT_EQ(Rows(), expected) << "the list's order changed at the restart";
}
