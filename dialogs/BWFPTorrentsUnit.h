#pragma once
// The torrent defaults panel of the options page: the parameters every new
// torrent is added with, the default save folder, and the low-disk-space
// watch on that folder.
#include "EasyTaskPanel.h"

class IOptionsHost;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class TEasyTaskPanelForm3 : public TEasyTaskPanelForm
{
    Q_OBJECT

public:
    TEasyTaskPanelForm3(IOptionsHost &host, QWidget *parent = nullptr);

    QGroupBox *GroupBox1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *edtSavePath = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QCheckBox *CheckBox1 = nullptr; // paused
    QCheckBox *CheckBox2 = nullptr; // auto managed
    QCheckBox *CheckBox3 = nullptr; // storage mode compact
    QCheckBox *CheckBox4 = nullptr; // resolve countries
    QLabel *Label54 = nullptr;
    QLineEdit *mePreferedRatio = nullptr;
    QLabel *Label20 = nullptr;
    QSpinBox *spMaxConnections = nullptr;
    QLabel *Label19 = nullptr;
    QSpinBox *spMaxUploads = nullptr;
    QSpinBox *spUploadLimit = nullptr;
    QSpinBox *spDownloadLimit = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QPushButton *btnReset = nullptr;
    QPushButton *btnBrowse = nullptr;
    QCheckBox *chkMonitorSavePath = nullptr;

    static const QString RefusedFolderText;
    static const QString BrowseTitle;

    void RefreshControls();
    void btnBrowseClick();
    void btnResetClick();
    // True when the folder may not hold downloads; the user is told why.
    bool IsSystemFolder(const QString &path);

protected:
    void EasyTaskPanelFormShow() override { RefreshControls(); }

private:
    void EasyTaskPanelFormCreate();
    void BuildControls();
    void ConnectHandlers();
    void edtSavePathChange(const QString &text);
    void mePreferedRatioChange(const QString &text);
    void SetRatioText(const QString &text, const char *logContext);
    // Accepts a chosen folder: creates it when missing; false (the user told)
    // when it cannot hold downloads.
    bool PrepareSaveFolder(const QString &folder);

    IOptionsHost &m_host;
};
