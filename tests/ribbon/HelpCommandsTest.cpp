// The Help tab's commands as the window uses them: one window each, the
// wizard's two rebuilds in order, and the language list's balloon.
#include "HelpCommands.h"
#include "DialogHost.h"
#include "FeedbackFormUnit.h"
#include "RecordingPrompts.h"
#include "Registry.h"
#include "RibbonLanguage.h"
#include "RibbonWidget.h"
#include "TestSupport.h"
#include "VendorService.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Routes dialog prompts into a recorder so notices are captured as text. It also supplies services
// whose callbacks log rebuild calls and balloons as strings.
struct HelpCommandsFixture : ::testing::Test
{
    HelpCommandsFixture()
    {
        DialogHost().Prompts = prompts;
        main.setProperty(RibbonLanguage::TagProperty, 0);
        THelpServices services;
        // Nine devices and seventeen engines, so the wizard's rebuilds can be checked by the size
        // of the choice vectors they receive.
        services.devices = [] { return QVector<TWizardDevice>(9, {QStringLiteral("Device"), false}); };
        services.engines = [] { return QVector<TWizardEngine>(17); };
        // Records the size of the vector passed, e.g. "devices 9" when every device gets an entry.
        services.rebuildDevices = [this](const QVector<bool> &c) {
            calls << QStringLiteral("devices %1").arg(c.size());
        };
        services.refillEngines = [this](const QVector<bool> &c) {
            calls << QStringLiteral("engines %1").arg(c.size());
        };
        services.showBalloon = [this](const QString &title, const QString &text) {
            balloons << title + ": " + text;
        };
        // The help file path points at a file under the test root that does not exist.
        services.helpFile = bwtest::TestRoot() + "/missing.en.html";
        commands = new THelpCommands(&main, services);
    }
    // Resetting the shared prompts stops later tests from recording into this fixture's object.
    ~HelpCommandsFixture() override { DialogHost().Prompts.reset(); }
    std::shared_ptr<RecordingDialogPrompts> prompts = std::make_shared<RecordingDialogPrompts>();
    QWidget main;
    THelpCommands *commands = nullptr;
    QStringList calls, balloons;
};

TEST_F(HelpCommandsFixture, TheHelpGroupBringsItsTab)
{
    TRibbonWidget ribbon;
    // The Help tab stays hidden until a group is added to it.
    ASSERT_FALSE(ribbon.TabBar()->isTabVisible(TRibbonWidget::TabHelp));
    commands->AddTo(&ribbon);
    EXPECT_TRUE(ribbon.TabBar()->isTabVisible(TRibbonWidget::TabHelp));
    TRibbonGroup *group = ribbon.Group(TRibbonWidget::TabHelp, "Help");
    ASSERT_NE(group, nullptr);
    QStringList captions;
    for (QToolButton *b : group->Buttons())
        captions << b->defaultAction()->text();
    EXPECT_EQ(captions, QStringList({"&Contents", "&Home Page", "&About...",
                                     "Submit Feedback or a Bug Report", "&Wizard"}));
    // The language list sits inside the Help group.
    EXPECT_TRUE(group->isAncestorOf(commands->LanguageList));
}

TEST_F(HelpCommandsFixture, LanguageBalloonOnlyForAChange)
{
    QList<int> changes;
    QObject::connect(commands, &THelpCommands::languageChanged, [&](int i) { changes << i; });
    // Entry 0 matches the window's tag 0, so it shows no balloon and emits no languageChanged.
    commands->LanguageList->Entry(0)->trigger();
    EXPECT_TRUE(balloons.isEmpty());
    // A real change shows one balloon, emits the new index, retags the window, translates the list
    // caption and stores the code.
    commands->LanguageList->Entry(1)->trigger();
    EXPECT_EQ(balloons, QStringList({"Under Construction: Feature not yet implemented..."}));
    EXPECT_EQ(changes, QList<int>({1}));
    EXPECT_EQ(RibbonLanguage::WindowLanguageIndex(&main), 1);
    EXPECT_EQ(commands->LanguageList->text(), "Langue");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Brambleworth"));
    EXPECT_EQ(reg.ReadString("Language").value_or(""), "fr");
    // The window now carries 1, so choosing entry 1 again adds no balloon.
    commands->LanguageList->Entry(1)->trigger();
    EXPECT_EQ(balloons.size(), 1);
}

TEST_F(HelpCommandsFixture, WizardOpensOnceAndItsRebuildsArriveInOrder)
{
    // secondOpened starts true, so the check after the trigger fails unless the timer body ran
    // while trigger was still inside the wizard's own event loop.
    bool secondOpened = true;
    QTimer::singleShot(0, [&] {
        TWizardForm *open = WizardForm();
        ASSERT_NE(open, nullptr);
        commands->Wizard->trigger(); // one exists: nothing
        secondOpened = WizardForm() != open;
        // Two Next clicks bring about the two rebuild calls.
        open->ButtonNextClick();
        open->ButtonNextClick();
    });
    commands->Wizard->trigger();
    EXPECT_FALSE(secondOpened);
    // The calls are waited for through the event loop, and devices must come before engines.
    ASSERT_TRUE(bwtest::WaitFor([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, QStringList({"devices 9", "engines 17"}));
}

TEST_F(HelpCommandsFixture, ManageDevicesOpensTheWizardOnItsSecondPage)
{
    commands->ShowWizardOnDevices();
    ASSERT_NE(WizardForm(), nullptr);
    // Page 1 is the second page, and one Next from there suffices for both calls.
    EXPECT_EQ(WizardForm()->PageIndex(), 1);
    WizardForm()->ButtonNextClick();
    ASSERT_TRUE(bwtest::WaitFor([&] { return calls.size() == 2; }));
}

TEST_F(HelpCommandsFixture, FeedbackIsOneWindow)
{
    commands->Submit->trigger();
    TFeedbackForm *form = FeedbackForm();
    ASSERT_NE(form, nullptr);
    commands->Submit->trigger();
    EXPECT_EQ(FeedbackForm(), form);
    // Deleting the form leaves no feedback window for later tests.
    delete form;
}

TEST_F(HelpCommandsFixture, ContentsWithoutTheGuideOrAServiceSaysSo)
{
    commands->Contents->trigger();
    commands->HomePage->trigger();
    // With no guide file and no service, Contents gives the same notice as Home Page, and both are
    // recorded in order.
    EXPECT_EQ(prompts->notices, QStringList({"No home page is configured.", "No home page is configured."}));
}

} // namespace
