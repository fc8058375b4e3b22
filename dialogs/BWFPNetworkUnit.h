#pragma once
// The "Network Settings" panel of the options page: listen ports and
// connection limits, DHT, port mapping, IP filtering, encryption, proxy and the
// weekly bandwidth schedule. Every change is written to its settings object at
// once; the engine takes them when its session is next created. The schedule
// cells are edited in the panel and written back when it is freed; while the
// panel exists the main window's schedule timer is stopped.
#include "ScheduleGridUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// What the schedule editors ask of the main window's schedule timer, which
// keeps running while they are open. Unset members are skipped.
struct TSchedulerTimerHooks
{
    // The schedule was edited: follow it now rather than at the next tick.
    std::function<void()> RunOnce;
};

struct TNetworkPanelSettings
{
    TSessionParamsObj *sessionParams = nullptr;
    TDhtSettingsObj *dhtSettings = nullptr;
    TPeSettingsObj *peSettings = nullptr;
    TProxySettingsObj *proxySettings = nullptr;
    TSchedulerSettingsObj *schedulerSettings = nullptr;
    // The run's objects (TSettingsObjects::Current()).
    static TNetworkPanelSettings Current();
};

class TEasyTaskPanelForm2 : public QWidget
{
    Q_OBJECT

public:
    // The settings objects must outlive the panel: it writes the schedule back
    // when it is freed.
    TEasyTaskPanelForm2(const TNetworkPanelSettings &settings, TSchedulerTimerHooks timer,
                        QWidget *parent = nullptr);
    ~TEasyTaskPanelForm2() override;

    static constexpr qint32 GreyTextColor = 0x808080;
    // Where an imported filter goes: "<common app data>/Brambleworth/ipfilter.dat".
    static QString IpFilterPath();

    // Result of checking an eMule IP-filter text.
    struct TIpFilterCheck
    {
        QStringList keptLines; // rules and comments, in file order
        int rules = 0;
        QList<int> badLines; // 1-based numbers of lines that are neither
    };
    static TIpFilterCheck CheckIpFilter(const QByteArray &data);
    // Copies a picked filter file to IpFilterPath() with CR LF line ends,
    // keeping its rules and comments. Bad lines are written to the error log;
    // a file with no rule at all, or one that cannot be read or written, is
    // refused with the reason logged (and put in reason) and the old filter
    // kept. True when copied.
    static bool ImportIpFilter(const QString &fileName, QString *reason = nullptr);

    // Asks for the filter file to import; returns it, or empty when
    // cancelled. Unset: Qt's file dialog. Tests answer it.
    std::function<QString(QWidget *parent)> OpenIpFilterFile;
    // Tells the user why an import failed. Unset: the dialog host's prompts.
    std::function<void(QWidget *parent, const QString &text)> ShowImportFailure;

    // Group "Bandwidth Scheduler"
    QGroupBox *GroupBox7 = nullptr;
    QCheckBox *CheckBox8 = nullptr;
    QSpinBox *SpinEdit9 = nullptr;
    QSpinBox *SpinEdit10 = nullptr;
    TScheduleGrid *DrawGrid1 = nullptr;
    TCloseUpComboBox *ComboBox5 = nullptr;
    QLabel *LabelTime = nullptr;
    QWidget *PaintBox1 = nullptr;
    QWidget *PaintBox2 = nullptr;
    QWidget *PaintBox3 = nullptr;
    // Group "TCP/IP Settings"
    QGroupBox *GroupBox1 = nullptr;
    QSpinBox *SpinEdit1 = nullptr;
    QCheckBox *chkTo = nullptr;
    QSpinBox *SpinEdit2 = nullptr;
    QSpinBox *SpinEdit4 = nullptr;
    QSpinBox *SpinEdit11 = nullptr;
    QSpinBox *SpinEdit12 = nullptr;
    QLineEdit *Edit4 = nullptr;
    // Group "Distributed Hash Tables"
    QGroupBox *GroupBox2 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QSpinBox *SpinEdit3 = nullptr;
    QSpinBox *SpinEdit5 = nullptr;
    QSpinBox *SpinEdit6 = nullptr;
    QSpinBox *SpinEdit7 = nullptr;
    // Group "Port Forwarding, Port Mappings and Local Network"
    QGroupBox *GroupBox3 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QCheckBox *CheckBox4 = nullptr;
    QCheckBox *CheckBox5 = nullptr;
    // Group "IP Filtering"
    QGroupBox *GroupBox4 = nullptr;
    QCheckBox *CheckBox6 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    // Group "Encryption Policy"
    QGroupBox *GroupBox5 = nullptr;
    QComboBox *ComboBox1 = nullptr;
    QComboBox *ComboBox2 = nullptr;
    QComboBox *ComboBox3 = nullptr;
    QCheckBox *CheckBox7 = nullptr;
    // Group "Proxy Settings"
    QGroupBox *GroupBox6 = nullptr;
    QComboBox *ComboBox4 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QSpinBox *SpinEdit8 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QLineEdit *Edit3 = nullptr;

    // The schedule as edited (hour, day).
    const TSchedulerSettingsObj::TGrid &Cells() const { return m_cells; }

    void RefreshControls();
    void LoadGridColors();
    // Stores the cells in the settings, where the schedule and the scheduler
    // window read them.
    void SaveGridColors();
    void Button1Click();
    void Button2Click();
    void ComboBox5CloseUp();
    void DrawGrid1SelectCell(int column, int row);
    void DrawGrid1MouseMove(int column, int row);
    void ComboBox1Select(int index);
    void ComboBox2Select(int index);
    void ComboBox3Select(int index);
    void ComboBox4Select(int index);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A cell or pattern changed: shown, stored and followed at once.
    void GridEdited();
    void BuildScheduler();
    void BuildTcpIp();
    void BuildDht();
    void BuildPortMapping();
    void BuildIpFilter();
    void BuildEncryption();
    void BuildProxy();
    void Connect();
    void CheckBox8Click(bool checked);
    void chkToClick(bool checked);
    void CheckBox2Click(bool checked);
    void SpinEdit1Change(int value);
    void SpinEdit2Change(int value);
    void EnableProxyFields(int type);
    static void ShowEnabled(QWidget *field, bool enabled);

    TNetworkPanelSettings m_settings;
    TSchedulerTimerHooks m_timer;
    TSchedulerSettingsObj::TGrid m_cells;
    QList<QWidget *> m_scheduleControls;
};
