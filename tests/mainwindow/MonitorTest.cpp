// The save-folder monitor: the warning rule, the balloon, a real watched
// folder with changes made in the test, and its start and stop with the
// window.
#include "CommandsFixture.h"
#include "Messages.h"
#include "MonitorSavePath.h"
#include "Registry.h"
#include "WindowOptions.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace commandstest;

namespace {
constexpr qint64 GiB = qint64(1) << 30;
constexpr qint64 Total = 100 * GiB;

// Records the messages a monitor posts to it.
class TReceiver : public QObject
{
public:
    struct Message
    {
        int msg;
        std::uintptr_t wparam, lparam;
        QString text;
    };
    QList<Message> got;
    int Count(int msg) const
    {
        return int(std::count_if(got.begin(), got.end(), [msg](const Message &m) { return m.msg == msg; }));
    }
    QList<Message> Of(int msg) const
    {
        QList<Message> out;
        for (const Message &m : got)
            if (m.msg == msg) out << m;
        return out;
    }

protected:
    void customEvent(QEvent *e) override
    {
        auto *m = static_cast<WindowMessageEvent *>(e);
        QString text;
        if (m->Msg() == WM_WAITFAILED) text = *std::unique_ptr<QString>(m->Take<QString>());
        got.append({m->Msg(), m->WParam(), m->LParam(), text});
    }
};

// Free space as a share of Total, set by the test.
struct TSpace
{
    std::atomic<int> share{50};
    TDiskSpaceQuery Query()
    {
        return [this](const QString &) { return TDiskSpace{Total, Total * share.load() / 100}; };
    }
};

void Touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

// Makes one change and waits until the monitor has reported it.
template <class F> void Change(TReceiver &r, int msg, F &&change)
{
    const int before = r.Count(msg);
    change();
    ASSERT_TRUE(bwtest::WaitFor([&] {
        QCoreApplication::sendPostedEvents(&r);
        return r.Count(msg) > before;
    }));
}
} // namespace

TEST(LowSpaceRule, ThresholdStepsDownOnePointPerWarningToTen)
{
    struct Case
    {
        const char *what;
        QList<int> shares;
        QList<bool> warned;
        qint64 threshold;
    };
    const Case cases[] = {
        {"share 15 repeated", {15, 15, 15, 15, 15, 15, 15}, {true, true, true, true, true, false, false}, 15},
        {"share 5 warns every time", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5}, QList<bool>(12, true), 10},
        {"falling share", {25, 19, 19, 19, 12, 12}, {false, true, false, false, true, true}, 17},
        {"exactly at the threshold", {20, 20}, {false, false}, 20},
    };
    for (const Case &c : cases) {
        TLowSpaceRule rule;
        for (int i = 0; i < c.shares.size(); ++i) {
            const auto share = rule.Check({1000, 10 * c.shares[i]});
            EXPECT_EQ(share.has_value(), c.warned[i]) << c.what << " change " << i;
            if (share) {
                EXPECT_EQ(*share, c.shares[i]) << c.what;
            }
        }
        EXPECT_EQ(rule.Threshold(), c.threshold) << c.what;
    }
}

TEST(LowSpaceRule, AnUnreadableDriveGivesNoWarning)
{
    TLowSpaceRule rule;
    EXPECT_FALSE(rule.Check({0, 0}));
    EXPECT_FALSE(rule.Check({-1, 5}));
    EXPECT_FALSE(rule.Check({1000, -1}));
    EXPECT_EQ(rule.Threshold(), 20);
    // Large drives: no overflow in the share.
    EXPECT_EQ(rule.Check({qint64(1) << 52, qint64(1) << 48}), 6);
}

TEST(LowSpaceRule, BalloonText)
{
    EXPECT_EQ(LowDiskSpaceText(12, 2048), "Only 12% (2048 MB) of free space is available on disk!");
}

TEST(MeasureDiskSpace, ReadsTheFolderFileSystem)
{
    QTemporaryDir dir;
    const TDiskSpace space = MeasureDiskSpace(dir.path());
    EXPECT_GT(space.total, 0);
    EXPECT_GE(space.free, 0);
    EXPECT_LE(space.free, space.total);
    EXPECT_EQ(MeasureDiskSpace(dir.path() + "/missing").total, -1);
}

TEST(MonitorSavePath, ReportsCreatedDeletedAndRenamedFilesAndFolders)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    TReceiver r;
    TSpace space;
    TMonitorSavePath monitor(&r, false, root, space.Query());

    Change(r, WM_FOLDERCHANGED2, [&] { Touch(root + "/a.bin"); });
    Change(r, WM_FOLDERCHANGED2, [&] { QFile::rename(root + "/a.bin", root + "/b.bin"); });
    Change(r, WM_FOLDERCHANGED2, [&] { QFile::remove(root + "/b.bin"); });
    Change(r, WM_FOLDERCHANGED1, [&] { QDir(root).mkdir("sub"); });
    Change(r, WM_FOLDERCHANGED1, [&] { QDir(root).rename("sub", "sub2"); });
    Touch(root + "/sub2/inner.bin"); // inside a subfolder: not watched
    QFile::rename(root + "/sub2/inner.bin", root + "/sub2/inner2.bin");
    Change(r, WM_FOLDERCHANGED1, [&] { QDir(root).mkdir("marker"); });
    Change(r, WM_FOLDERCHANGED1, [&] { QDir(root).rmdir("marker"); });

    monitor.Stop();
    QCoreApplication::sendPostedEvents(&r);
    EXPECT_EQ(r.Count(WM_FOLDERCHANGED2), 3);
    EXPECT_EQ(r.Count(WM_FOLDERCHANGED1), 4);
    EXPECT_EQ(r.Count(WM_LOWDISKSPACE), 0);
    EXPECT_EQ(monitor.TotalSize(), Total);
    EXPECT_EQ(monitor.FreeSpace(), Total / 2);
}

TEST(MonitorSavePath, WarnsOncePerLostPointDownToTenPerCent)
{
    QTemporaryDir dir;
    TReceiver r;
    TSpace space;
    space.share = 15;
    TMonitorSavePath monitor(&r, false, dir.path(), space.Query());
    for (int i = 0; i < 7; ++i)
        Change(r, WM_FOLDERCHANGED2, [&] { Touch(dir.path() + QStringLiteral("/f%1").arg(i)); });
    QCoreApplication::sendPostedEvents(&r);
    EXPECT_EQ(r.Count(WM_LOWDISKSPACE), 5); // thresholds 20, 19, 18, 17 and 16
    EXPECT_EQ(monitor.Threshold(), 15);

    space.share = 5;
    for (int i = 0; i < 7; ++i)
        Change(r, WM_FOLDERCHANGED2, [&] { QFile::remove(dir.path() + QStringLiteral("/f%1").arg(i)); });
    monitor.Stop();
    QCoreApplication::sendPostedEvents(&r);
    const auto warnings = r.Of(WM_LOWDISKSPACE);
    ASSERT_EQ(warnings.size(), 12); // every change once the floor is reached
    EXPECT_EQ(monitor.Threshold(), 10);
    EXPECT_EQ(warnings.first().wparam, 15u);
    EXPECT_EQ(warnings.first().lparam, std::uintptr_t(Total * 15 / 100 / 1024 / 1024));
    EXPECT_EQ(warnings.last().wparam, 5u);
}

TEST(MonitorSavePath, AMissingFolderEndsTheThreadSilently)
{
    QTemporaryDir dir;
    TReceiver r;
    TMonitorSavePath monitor(&r, false, dir.path() + "/missing",
                             [](const QString &) { return TDiskSpace{}; });
    ASSERT_TRUE(bwtest::WaitFor([&] { return monitor.isFinished(); }));
    QCoreApplication::sendPostedEvents(&r);
    EXPECT_TRUE(r.got.isEmpty());
}

TEST(MonitorSavePath, TheFolderGoingAwayEndsTheThread)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/watched";
    ASSERT_TRUE(QDir().mkpath(folder));
    TReceiver r;
    TSpace space;
    TMonitorSavePath monitor(&r, false, folder, space.Query());
    Change(r, WM_FOLDERCHANGED2, [&] { Touch(folder + "/x"); }); // the watch is up
    ASSERT_TRUE(QDir(folder).removeRecursively());
    ASSERT_TRUE(bwtest::WaitFor([&] { return monitor.isFinished(); }));
}

TEST(MonitorSavePath, StopsWhileWaitingAndPostsNothingAfterwards)
{
    QTemporaryDir dir;
    TSpace space;
    space.share = 1;
    for (int round = 0; round < 20; ++round) {
        auto r = std::make_unique<TReceiver>();
        auto monitor = std::make_unique<TMonitorSavePath>(r.get(), false, dir.path(), space.Query());
        Touch(dir.path() + QStringLiteral("/r%1").arg(round)); // may or may not be seen before the stop
        monitor->Stop();
        EXPECT_TRUE(monitor->isFinished());
        const int seen = int(r->got.size());
        QCoreApplication::sendPostedEvents(r.get());
        const int afterStop = int(r->got.size());
        Touch(dir.path() + QStringLiteral("/s%1").arg(round));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(r.get());
        EXPECT_EQ(r->got.size(), afterStop);
        EXPECT_GE(afterStop, seen);
        // Messages left in the queue go with their receiver.
        monitor.reset();
        r.reset();
        QCoreApplication::sendPostedEvents();
    }
}

namespace {
// A window whose save folder is a fresh folder and whose free space is the
// test's.
struct MonitoredWindow
{
    TSettingsObjects objects;
    QTemporaryDir save;
    TSpace space;
    TFakeTray *tray = nullptr;
    std::unique_ptr<TBrambleworthForm> form;

    explicit MonitoredWindow(bool monitorOn = true)
    {
        fake::Engine::Instance().Install();
        SetEngineSession(0);
        AddTorrentParamsObj().save_path = save.path();
        TRegistry reg;
        if (reg.OpenKey(BrambleworthKey, true))
            WriteBoolOption(reg, QStringLiteral("MonitorSavePath"), monitorOn);
        TMainFormServices s;
        s.makeTray = [this] {
            auto t = std::make_unique<TFakeTray>();
            tray = t.get();
            return t;
        };
        s.prompts = std::make_shared<TAnsweringPrompts>();
        s.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
        s.diskSpace = space.Query();
        s.processorCount = 1;
        form = std::make_unique<TBrambleworthForm>(std::move(s));
    }
    ~MonitoredWindow()
    {
        form.reset();
        SetEngineApi(nullptr);
        SetEngineSession(0);
    }
};
} // namespace

TEST(MonitorWindow, ALowShareInTheSaveFolderShowsTheWarningBalloon)
{
    MonitoredWindow w;
    ASSERT_NE(w.form->Monitor().MonitorSavePathThread(), nullptr);
    EXPECT_EQ(w.form->Monitor().MonitorSavePathThread()->Folder(), w.save.path());
    EXPECT_FALSE(w.form->Monitor().MonitorSavePathThread()->WatchSubtree());
    w.space.share = 12;
    Touch(w.save.path() + "/new.bin");
    ASSERT_TRUE(bwtest::WaitFor([&] {
        QCoreApplication::sendPostedEvents(w.form.get());
        return !w.tray->balloons.isEmpty();
    }));
    const TFakeTray::Balloon b = w.tray->balloons.first();
    EXPECT_EQ(b.title, "Brambleworth");
    EXPECT_EQ(b.text, LowDiskSpaceText(12, Total * 12 / 100 / 1024 / 1024));
    EXPECT_EQ(b.icon, ITrayBackend::MessageIcon::Warning);
}

TEST(MonitorWindow, TheWarningAndTheWaitFailureMessages)
{
    MonitoredWindow w;
    WindowMessageEvent low(WM_LOWDISKSPACE, 12, 2048, nullptr);
    QCoreApplication::sendEvent(w.form.get(), &low);
    ASSERT_EQ(w.tray->balloons.size(), 1);
    EXPECT_EQ(w.tray->balloons[0].text, "Only 12% (2048 MB) of free space is available on disk!");

    WindowMessageEvent failed(WM_WAITFAILED, 0,
                              reinterpret_cast<std::uintptr_t>(new QString("Bad file descriptor")),
                              &DeleteOwned<QString>);
    QCoreApplication::sendEvent(w.form.get(), &failed);
    EXPECT_TRUE(LogText().contains("[WMWaitFailed] string(Msg.WParam)=Bad file descriptor"));
}

TEST(MonitorWindow, OffMeansNoThread)
{
    MonitoredWindow w(false);
    EXPECT_EQ(w.form->Monitor().MonitorSavePathThread(), nullptr);
}

TEST(MonitorWindow, TheWindowStopsTheThreadAndDropsWhatItPosted)
{
    for (int round = 0; round < 5; ++round) {
        auto w = std::make_unique<MonitoredWindow>();
        w->space.share = 3;
        Touch(w->save.path() + "/late.bin"); // its warning may still be queued
        ASSERT_TRUE(w->form->Monitor().MonitorSavePathThread()->isRunning() ||
                    w->form->Monitor().MonitorSavePathThread()->isFinished());
        w.reset();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
