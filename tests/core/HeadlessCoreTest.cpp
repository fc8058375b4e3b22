// Core alone, on a plain QCoreApplication: settings, engine jobs and their
// replies work in a target that links no widgets (its CMake test checks the
// link too).
#include "TestSupport.h"
#include "engine/SessionJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {
// Receives the window-message event that carries an engine reply, keeping its number and taking
// ownership of the job object. All other events go to QObject.
class TReplyCatcher : public QObject
{
public:
    int Msg = 0;
    std::unique_ptr<TCustomWorkObject> Job;

protected:
    bool event(QEvent *e) override
    {
        if (!IsWindowMessageNumber(int(e->type()))) return QObject::event(e);
        auto *message = static_cast<WindowMessageEvent *>(e);
        Msg = message->Msg();
        Job.reset(message->Take<TCustomWorkObject>());
        return true;
    }
};
} // namespace

TEST(HeadlessCore, RunsWithoutAGuiApplication)
{
    EXPECT_STREQ(QCoreApplication::instance()->metaObject()->className(), "QCoreApplication");
}

TEST(HeadlessCore, SettingsSurviveARunAndBuildTheirRecord)
{
    {
        TSettingsObjects objects;
        // Set during the first TSettingsObjects lifetime; the second instance reads it back, so
        // the value outlived the first one's destruction.
        SessionSettingsObj().num_want = 321;
    }
    TSettingsObjects objects;
    EXPECT_EQ(SessionSettingsObj().num_want, 321);
    EXPECT_EQ(SessionSettingsObj().GetRecord().num_want, 321);
}

TEST(HeadlessCore, AnEngineJobRepliesThroughItsPool)
{
    TReplyCatcher window;
    {
        // The pool lives only in this scope and is destroyed after the reply has been seen. The
        // wait below allows up to 30 seconds.
        TWorkThreadPool pool(1, true);
        pool.AddWork(new TPauseSession(EngineReply(&window)));
        ASSERT_TRUE(bwtest::WaitFor([&] { return window.Msg != 0; }, 30000));
    }
    EXPECT_EQ(window.Msg, WM_PAUSESESSION);
    ASSERT_NE(dynamic_cast<TPauseSession *>(window.Job.get()), nullptr);
}
