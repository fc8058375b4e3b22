// The browser panel: each control writes its setting, the changes the tabs
// take over ask for an apply, the frame warning, restore and refresh.
#include "BWFPBrowserUnit.h"
#include "BrowserOptions.h"
#include "OptionsFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

using namespace optionstest;

namespace {
class BrowserPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings = std::make_unique<TSettingsObjects>();
        TBrowserPanelServices services;
        services.applyBrowserOptions = [this] { ++posts; };
        services.confirm = [this](const QString &text) {
            asked << text;
            return confirmAnswer;
        };
        panel = std::make_unique<TEasyTaskPanelForm5>(host, services);
        panel->show();
        posts = 0;
    }
    void TearDown() override
    {
        panel.reset();
        settings.reset();
    }
    static TBrowserSettingsObj &S() { return BrowserSettingsObj(); }
    static quint32 Bits() { return TBrowserOptionHolders::FromSettings(S()).DownloadOptions; }

    TFakeOptionsHost host;
    std::unique_ptr<TSettingsObjects> settings;
    std::unique_ptr<TEasyTaskPanelForm5> panel;
    int posts = 0;
    bool confirmAnswer = true;
    QStringList asked;
};
} // namespace

TEST_F(BrowserPanelTest, EachDownloadBoxSetsItsPropertyAndElementAndAsksOneApply)
{
    const int elements[BrowserDownloadBoxCount] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 17};
    const int numbers[BrowserDownloadBoxCount] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 13, 14};
    for (int i = 0; i < BrowserDownloadBoxCount; ++i) {
        QCheckBox *box = panel->CheckBox(numbers[i]);
        ASSERT_NE(box, nullptr) << numbers[i];
        EXPECT_EQ(box, panel->DownloadBox[size_t(i)]);
        const bool property = S().*BrowserDownloadBoxes[size_t(i)].property;
        EXPECT_EQ(box->isChecked(), property) << numbers[i];
        posts = 0;
        box->setChecked(!property);
        EXPECT_EQ(S().*BrowserDownloadBoxes[size_t(i)].property, !property) << numbers[i];
        EXPECT_EQ(HasDownloadOption(Bits(), elements[i]), !property) << numbers[i];
        EXPECT_EQ(posts, 1) << numbers[i];
        box->setChecked(property);
        EXPECT_EQ(S().*BrowserDownloadBoxes[size_t(i)].property, property) << numbers[i];
        EXPECT_EQ(HasDownloadOption(Bits(), elements[i]), property) << numbers[i];
    }
    EXPECT_TRUE(asked.size() == 1) << "only unchecking the frame box asks";
}

TEST_F(BrowserPanelTest, UncheckingFramesAsksAndCancelKeepsThemOut)
{
    QCheckBox *frames = panel->CheckBox(9);
    ASSERT_TRUE(frames->isChecked());
    confirmAnswer = false;
    frames->setChecked(false);
    EXPECT_EQ(asked, QStringList{"Be warned: Frames which contain ads can crash the program!\n"
                                 ">> Are you sure you want to enable the download of frames?"});
    EXPECT_TRUE(frames->isChecked());
    EXPECT_TRUE(S().DontDownloadFrame);
    EXPECT_TRUE(HasDownloadOption(Bits(), boDontDownloadFrame));

    confirmAnswer = true;
    frames->setChecked(false);
    EXPECT_FALSE(frames->isChecked());
    EXPECT_FALSE(S().DontDownloadFrame);
    EXPECT_FALSE(HasDownloadOption(Bits(), boDontDownloadFrame));
}

TEST_F(BrowserPanelTest, ProxyFieldsReachTheSettingsAndTheHolders)
{
    S().UserName = "kept";
    panel->LoadFromSettings();
    posts = 0;
    panel->Edit1->setText("  Host ");
    EXPECT_EQ(S().Address, "host");
    EXPECT_EQ(TBrowserOptionHolders::FromSettings(S()).Proxy.Address, "host");
    EXPECT_EQ(posts, 1);

    // Shown several times, the password still goes through, exactly as typed.
    panel->hide();
    panel->show();
    panel->hide();
    panel->show();
    panel->Edit3->setText(" se cret ");
    EXPECT_EQ(S().Password, " se cret ");
    EXPECT_EQ(TBrowserOptionHolders::FromSettings(S()).Proxy.Password, " se cret ");
    EXPECT_EQ(S().UserName, "kept");
    EXPECT_EQ(panel->Edit3->echoMode(), QLineEdit::Password);

    // The user agent keeps its letter case.
    panel->Edit4->setText(" Agent/1.0 (X11) ");
    EXPECT_EQ(S().UserAgent, "Agent/1.0 (X11)");
    panel->SpinEdit1->setValue(8080);
    EXPECT_EQ(S().Port, 8080);
    EXPECT_EQ(posts, 4);
}

TEST_F(BrowserPanelTest, PopupsDefaultBrowserAndScriptActionAskNoApply)
{
    panel->chkAllowPopups->setChecked(false);
    panel->chkLaunchDefaultBrowser->setChecked(true);
    panel->ComboBox1->setCurrentIndex(2);
    emit panel->ComboBox1->activated(2);
    panel->chkAutoLoadProxy->setChecked(true);
    EXPECT_FALSE(S().AllowPopups);
    EXPECT_TRUE(S().LaunchDefaultBrowser);
    EXPECT_EQ(S().ScriptErrorAction, 2);
    EXPECT_TRUE(S().AutoLoadProxy);
    EXPECT_EQ(posts, 0);
    EXPECT_FALSE(panel->chkOpenInNewTab->isEnabled());
    // Sounds reach the tabs.
    panel->chkDisableSounds->setChecked(true);
    EXPECT_TRUE(S().DisableSounds);
    EXPECT_TRUE(TBrowserOptionHolders::FromSettings(S()).VisualEffects.DisableSounds);
    EXPECT_EQ(posts, 1);
}

TEST_F(BrowserPanelTest, RestoreSetsTheDefaultsButLeavesTheDefaultBrowser)
{
    TBrowserSettingsObj &s = S();
    s.AllowPopups = false;
    s.DisableSounds = true;
    s.ScriptErrorAction = 2;
    s.LaunchDefaultBrowser = true;
    for (const TBrowserDownloadBox &box : BrowserDownloadBoxes)
        s.*box.property = !box.restored;
    s.Address = "proxy";
    s.Port = 3128;
    s.UserName = "u";
    s.Password = "p";
    s.UserAgent = "A";
    s.AutoLoadProxy = true;
    panel->LoadFromSettings();
    panel->BtnRestore->click();

    EXPECT_TRUE(s.AllowPopups);
    EXPECT_FALSE(s.RedirectPopups);
    EXPECT_FALSE(s.DisableSounds);
    EXPECT_EQ(s.ScriptErrorAction, 0);
    EXPECT_TRUE(s.LaunchDefaultBrowser);
    for (const TBrowserDownloadBox &box : BrowserDownloadBoxes)
        EXPECT_EQ(s.*box.property, box.restored) << box.name;
    EXPECT_EQ(s.Port, 80);
    EXPECT_FALSE(s.AutoLoadProxy);
    const TBrowserOptionHolders holders = TBrowserOptionHolders::FromSettings(s);
    for (const QString &text : {s.Address, s.UserName, s.Password, s.UserAgent, holders.Proxy.Address,
                                holders.Proxy.UserName, holders.Proxy.Password, holders.Proxy.UserAgent})
        EXPECT_TRUE(text.isEmpty());
    EXPECT_GT(posts, 0);
}

TEST_F(BrowserPanelTest, RefreshWritesNothing)
{
    TBrowserSettingsObj &s = S();
    s.DontExecuteScripts = true;
    s.Address = "MixedCase.Proxy";
    s.Password = "pw";
    s.ScriptErrorAction = 1;
    const QByteArray before = s.ComponentText();
    panel->hide();
    panel->show();
    panel->LoadFromSettings();
    EXPECT_EQ(s.ComponentText(), before);
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(panel->CheckBox(4)->isChecked());
    EXPECT_EQ(panel->Edit1->text(), "mixedcase.proxy");
    EXPECT_EQ(panel->ComboBox1->currentIndex(), 1);
}

TEST_F(BrowserPanelTest, SaysWhyTheBrowserIsOffAboveOptionsThatStillWork)
{
    EXPECT_EQ(panel->BrowserOff, nullptr) << "nothing to say while the browser runs";
    TBrowserPanelServices services;
    services.browserOff = "The browser is off because of a test.";
    TEasyTaskPanelForm5 off(host, services);
    off.show();
    ASSERT_NE(off.BrowserOff, nullptr);
    EXPECT_EQ(off.BrowserOff->text(), services.browserOff);
    EXPECT_TRUE(off.BrowserOff->isVisible());
    off.chkAllowPopups->click();
    EXPECT_EQ(S().AllowPopups, off.chkAllowPopups->isChecked());
}
