// The rates area on a bare window with only the tray: its controls are
// found by their names, the session toggle acts only while the session runs,
// the editors send all four limits and filling them sends nothing.
#include "RatesArea.h"
#include "../engine/FakeEngine.h"
#include "CommandsFixture.h"
#include "FakeTray.h"
#include "TrayArea.h"
#include "WindowContext.h"

#include <QCheckBox>
#include <QMainWindow>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

struct RatesOnly
{
    TSettingsObjects objects;
    QMainWindow window;
    std::unique_ptr<TWindowContext> context;
    std::unique_ptr<TTrayArea> tray;
    std::unique_ptr<TRatesArea> rates;
    QStringList queued;

    RatesOnly()
    {
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        s.engineJobObserver = [this](const TCustomWorkObject &job) { queued << commandstest::Describe(job); };
        context = std::make_unique<TWindowContext>(window, std::move(s));
        tray = std::make_unique<TTrayArea>(*context);
        tray->BuildMenu();
        rates = std::make_unique<TRatesArea>(*context, *tray);
        rates->Build();
    }
    ~RatesOnly()
    {
        rates.reset();
        tray.reset();
    }
    QAction *Action(const char *name) const { return context->Action(QLatin1String(name)); }
    template <class W> W *Editor(const char *name) const
    {
        auto *a = qobject_cast<QWidgetAction *>(Action(name));
        if (!a || !a->defaultWidget()) return nullptr;
        auto *w = qobject_cast<W *>(a->defaultWidget());
        return w ? w : a->defaultWidget()->findChild<W *>(QLatin1String(name));
    }
};

TEST(RatesArea, EveryControlIsFoundByItsName)
{
    RatesOnly r;
    for (const char *name : {"dxBarLargeButtonPauseResumeSession", "dxBarProgressItemDownSpeed",
                             "dxBarProgressItemUpSpeed", "PauseSession1", "ResumeSession1"})
        EXPECT_NE(r.Action(name), nullptr) << name;
    EXPECT_EQ(r.Action("dxBarLargeButtonDownRateLimit")->menu(), r.rates->DownRatePopup());
    EXPECT_EQ(r.Action("dxBarLargeButtonUpRateLimit")->menu(), r.rates->UpRatePopup());
    EXPECT_NE(r.Editor<QSlider>("cxBarEditItemActiveDownloads"), nullptr);
    EXPECT_NE(r.Editor<QSlider>("cxBarEditItemActiveSeeds"), nullptr);
    EXPECT_NE(r.Editor<QSlider>("cxBarEditItemActiveLimit"), nullptr);
    EXPECT_NE(r.Editor<QCheckBox>("cxBarEditItemExcludeSlowTorrents"), nullptr);
    EXPECT_NE(r.Editor<QSpinBox>("dxBarSpinEditRefreshRate"), nullptr);
    // The tray menu's rate and session entries sit before its "Exit".
    const QList<QAction *> menu = r.tray->PopTray()->actions();
    EXPECT_LT(menu.indexOf(r.Action("PauseSession1")), menu.indexOf(r.tray->PopExit()));
}

TEST(RatesArea, TheSessionToggleActsOnlyWhileTheSessionRuns)
{
    struct Case
    {
        bool running;
        bool paused;
        QStringList jobs;
    };
    const Case cases[] = {
        {false, false, {}},
        {false, true, {}},
        {true, false, {"TPauseSession"}},
        {true, true, {"TResumeSession"}},
    };
    for (const Case &c : cases) {
        RatesOnly r;
        if (c.running) r.context->SessionTimer().start(60000);
        r.context->SessionPaused = c.paused;
        r.Action("dxBarLargeButtonPauseResumeSession")->trigger();
        EXPECT_EQ(r.queued, c.jobs) << c.running << c.paused;
        // The tray offers the entry that applies.
        r.rates->popTrayPopup();
        EXPECT_EQ(r.Action("PauseSession1")->isEnabled(), !c.paused);
        EXPECT_EQ(r.Action("ResumeSession1")->isEnabled(), c.paused);
    }
}

TEST(RatesArea, TheToggleShowsTheSessionsState)
{
    RatesOnly r;
    r.rates->SetPauseResume(QStringLiteral("&Resume Session"), 89);
    EXPECT_EQ(r.Action("dxBarLargeButtonPauseResumeSession")->text(), "&Resume Session");
    EXPECT_EQ(ImageIndex(r.Action("dxBarLargeButtonPauseResumeSession")), 89);
}

TEST(RatesArea, FillingTheEditorsSendsNothingAndAnEditSendsAllFour)
{
    RatesOnly r;
    TSessionSettingsObj &s = SessionSettingsObj();
    s.active_downloads = 4;
    s.active_seeds = 3;
    s.active_limit = 9;
    s.dont_count_slow_torrents = 1;
    r.rates->FillActiveLimitEditors();
    EXPECT_TRUE(r.queued.isEmpty());
    r.Editor<QSlider>("cxBarEditItemActiveSeeds")->setValue(6);
    EXPECT_EQ(r.queued, QStringList({"TSetActiveLimits 4 6 9 1"}));
}

} // namespace
