#pragma once
// The browser panel of the options page: pop-ups, the script-error action,
// what pages may download and run, and the browser's proxy and user agent.
// Every change is written to the browser settings at once; changes the open
// tabs must take over also ask the browser for its (merged) apply.
#include "EasyTaskPanel.h"

#include <array>
#include <functional>

class IOptionsHost;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class TBrowserSettingsObj;

// One box of the "Download Options" group: its property and the element of
// the browser's download-option set it stands for.
struct TBrowserDownloadBox
{
    const char *name;
    const char *caption;
    bool TBrowserSettingsObj::*property;
    int element;
    bool restored; // "Restore defaults" value
};
inline constexpr int BrowserDownloadBoxCount = 15;
// In the group's order, CheckBox1 to CheckBox15 by their names.
extern const std::array<TBrowserDownloadBox, BrowserDownloadBoxCount> BrowserDownloadBoxes;

inline constexpr const char *FrameWarningText = "Be warned: Frames which contain ads can crash the program!\n"
                                                ">> Are you sure you want to enable the download of frames?";

struct TBrowserPanelServices
{
    // Asks the browser to apply its options to every tab; called once per
    // change that reaches the tabs. Unset: nothing.
    std::function<void()> applyBrowserOptions;
    // The frame warning, OK/Cancel with Cancel the default; true for OK.
    // Unset: a centred warning box over the host's window.
    std::function<bool(const QString &text)> confirm;
    // Why the browser engine cannot start, shown above the options (which
    // still take effect once it can); empty: nothing shown.
    QString browserOff;
};

class TEasyTaskPanelForm5 : public TEasyTaskPanelForm
{
    Q_OBJECT

public:
    TEasyTaskPanelForm5(IOptionsHost &host, TBrowserPanelServices services, QWidget *parent = nullptr);

    QLabel *BrowserOff = nullptr; // only when the browser engine cannot start
    QGroupBox *GroupBox1 = nullptr;
    QCheckBox *chkAllowPopups = nullptr;
    QPushButton *BtnRestore = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    // CheckBox1 .. CheckBox15 in the order of BrowserDownloadBoxes.
    std::array<QCheckBox *, BrowserDownloadBoxCount> DownloadBox{};
    QCheckBox *chkDisableSounds = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QLineEdit *Edit1 = nullptr; // proxy address
    QSpinBox *SpinEdit1 = nullptr;
    QLineEdit *Edit2 = nullptr; // user name
    QLineEdit *Edit3 = nullptr; // password
    QCheckBox *chkAutoLoadProxy = nullptr;
    QLineEdit *Edit4 = nullptr; // user agent
    QCheckBox *chkOpenInNewTab = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QCheckBox *chkLaunchDefaultBrowser = nullptr;

    // The box of a download option by its name ("CheckBox9"); null for none.
    QCheckBox *CheckBox(int number) const;

    void LoadFromSettings();
    void BtnRestoreClick();

protected:
    void EasyTaskPanelFormShow() override { LoadFromSettings(); }

private:
    void BuildControls();
    void Connect();
    void DownloadBoxClick(int index, bool checked);
    void Post();

    IOptionsHost &m_host;
    TBrowserPanelServices m_services;
};
