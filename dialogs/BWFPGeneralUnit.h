#pragma once
// The general panel of the options page: program behaviour (the main
// window's option actions), the automation choice, the file association and
// the engine alert categories shown in the session log.
#include "EasyTaskPanel.h"

#include <array>

class IOptionsHost;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;

class TEasyTaskPanelForm1 : public TEasyTaskPanelForm
{
    Q_OBJECT

public:
    TEasyTaskPanelForm1(IOptionsHost &host, QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr;
    QCheckBox *chkRunAtStartup = nullptr;
    QCheckBox *chkMinimizeToTray = nullptr;
    QCheckBox *chkCloseToTray = nullptr;
    QCheckBox *chkConfirmOnClose = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QCheckBox *chkAssociateTorrent = nullptr;
    QPushButton *BtnRegisterTorrent = nullptr;
    QCheckBox *chkShowInfoTips = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    std::array<QCheckBox *, 10> CheckBox{}; // CheckBox1 .. CheckBox10
    QCheckBox *chkAbortOnShutdown = nullptr;
    QCheckBox *chkSaveWindowLayout = nullptr;
    QCheckBox *chkSaveInternalLayout = nullptr;
    QPushButton *BtnRestore = nullptr;
    QPushButton *BtnCloseSettings = nullptr;
    QGroupBox *RadioGroup1 = nullptr;
    QButtonGroup *RadioGroup1Items = nullptr;

    void RefreshControls();
    void BtnRegisterTorrentClick();
    void BtnRestoreClick();
    void BtnCloseSettingsClick();
    void RadioGroup1Click(int item);
    int RadioGroup1ItemIndex() const;

protected:
    void EasyTaskPanelFormShow() override { RefreshControls(); }

private:
    void EasyTaskPanelFormCreate();
    void BuildControls();
    QCheckBox *ActionBox(QWidget *parent, const char *name, const char *caption, const char *action,
                         const char *hint = nullptr);
    void SetRegisterButton();

    IOptionsHost &m_host;
    // The nine action-bound boxes in refresh and restore order, with their actions.
    std::array<std::pair<QCheckBox *, QString>, 9> m_actionBoxes{};
};
