#pragma once
// The bandwidth scheduler window: the weekly schedule grid, the switch that
// turns the schedule on and the limited-mode rates, with a live clock. Modal,
// one instance at most, freed when it closes. The main window's schedule
// timer keeps running: each grid edit is stored at once and followed at once,
// and closing, by any way, runs the schedule check once for the switch and
// rates.
#include "BWFPNetworkUnit.h"
#include "ScheduleGridUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QDateTime>
#include <QDialog>
#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimer;

class TBandwidthMgrForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int CellSize = 25;
    static constexpr qint32 BackgroundColor = 5460819; // 0x535353

    // The settings objects must outlive the window. languageIndex chooses the
    // title's language.
    TBandwidthMgrForm(TSchedulerSettingsObj *scheduler, const TSessionParamsObj *sessionParams,
                      TSchedulerTimerHooks timer, int languageIndex = 0, QWidget *parent = nullptr);
    ~TBandwidthMgrForm() override;

    // The open window, or null.
    static TBandwidthMgrForm *Instance();

    // The clock's time source; unset: the current time. Tests set it.
    std::function<QDateTime()> Now;

    QGroupBox *cxGroupBox2 = nullptr;
    QCheckBox *cxCheckBox1 = nullptr;
    QLabel *cxLabel4 = nullptr; // hour under the mouse or last selected
    QWidget *PaintBox1 = nullptr;
    QWidget *PaintBox2 = nullptr;
    QWidget *PaintBox3 = nullptr;
    TScheduleGrid *DrawGrid1 = nullptr;
    QSpinBox *cxSpinEdit1 = nullptr; // download rate, KB/s
    QSpinBox *cxSpinEdit2 = nullptr; // upload rate, KB/s
    TCloseUpComboBox *cxComboBox1 = nullptr;
    QLabel *cxLabel15 = nullptr; // clock
    QPushButton *Button1 = nullptr;
    QTimer *ThreadedTimer1 = nullptr;
    // "Monday" to "Sunday" beside the grid's rows; "00" to "23" over its columns.
    QList<QLabel *> DayLabels;
    QList<QLabel *> HourLabels;

    const TSchedulerSettingsObj::TGrid &Cells() const { return m_cells; }
    // "Bandwidth Scheduler - Global download and upload limits (100 KB/s - 0 KB/s)".
    static QString TitleText(const TSchedulerSettingsObj &scheduler, const TSessionParamsObj &sessionParams,
                             int languageIndex);
    // "Monday, 13:05:09", English day names whatever the locale.
    static QString ClockText(const QDateTime &time);

    void LoadGridColors();
    void SaveGridColors();
    void cxComboBox1PropertiesCloseUp();
    void ThreadedTimer1Timer();

public slots:
    void done(int result) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cxCheckBox1Click(bool checked);
    void DrawGrid1SelectCell(int column, int row);
    // A cell or pattern changed: shown, stored and followed at once.
    void GridEdited();
    void FormClose();

    TSchedulerSettingsObj *m_scheduler;
    TSchedulerTimerHooks m_timer;
    TSchedulerSettingsObj::TGrid m_cells;
    QList<QWidget *> m_scheduleControls;
    bool m_closed = false;
};
