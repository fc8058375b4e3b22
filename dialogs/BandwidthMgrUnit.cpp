/*
 * Runs the bandwidth scheduler dialog: an enable switch, a grid of day-by-hour cells, two rate
 * limits, a pattern list and a clock label refreshed each second. Edits go straight into the
 * scheduler settings object. Grid edits are written through TScheduleGridEdits, which tells other
 * editors of the same object to reload, and this dialog reloads in turn when another editor
 * writes. The dialog deletes itself on close and is reachable meanwhile through Instance. Closing
 * passes through FormClose once, which stops the clock, stores the grid if it differs from the
 * stored text and runs the timer hook.
 */
#include "BandwidthMgrUnit.h"

#include "ErrorLogUnit.h"
#include "ImageLists.h"
#include "LanguageUnit.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <exception>
#include <typeinfo>

namespace {

// Points at the most recently constructed dialog; the destructor clears it only while it still
// points at that dialog.
TBandwidthMgrForm *g_instance = nullptr;

// A rate in KB/s: up/down step by 1, left/right by 10.
class TRateSpinEdit : public QSpinBox
{
public:
    TRateSpinEdit(int max, QWidget *parent) : QSpinBox(parent)
    {
        setRange(0, max);
        setSuffix(QStringLiteral(" KB/s"));
        setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
        setToolTip(QStringLiteral("Arrows increments by 1 (up/down) or 10 (left/right)"));
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            // stepBy keeps the value within the range, so 995 plus 10 in a box with a maximum of
            // 1000 stops at 1000.
            stepBy(event->key() == Qt::Key_Right ? 10 : -10);
            return;
        }
        QSpinBox::keyPressEvent(event);
    }
    // A typed negative rate may be entered; it is set back to 0 when read.
    QValidator::State validate(QString &text, int &pos) const override
    {
        QString t = text;
        t.remove(suffix().trimmed());
        t = t.trimmed();
        static const QRegularExpression negative(QStringLiteral("^-[0-9]*$"));
        // For example "-5 KB/s" becomes "-5" and counts as Intermediate: it may be typed, and the
        // nearest-value correction then brings it back to 0.
        if (negative.match(t).hasMatch()) return QValidator::Intermediate;
        return QSpinBox::validate(text, pos);
    }
    // Text that is no number (with or without its unit) reads as 0.
    int valueFromText(const QString &text) const override
    {
        QString t = text;
        // Both the literal unit and the suffix are removed, so "12 KB/s" reads as 12 and "abc"
        // reads as 0.
        t.remove(QStringLiteral("KB/s")).remove(suffix().trimmed());
        bool ok = false;
        const int v = t.trimmed().toInt(&ok);
        return ok ? v : 0;
    }
};

int KiloBytes(int bytesPerSecond)
{
    return bytesPerSecond / 1024; // truncated: unlimited (-1) shows as 0
}

} // namespace

TBandwidthMgrForm *TBandwidthMgrForm::Instance()
{
    return g_instance;
}

QString TBandwidthMgrForm::TitleText(const TSchedulerSettingsObj &scheduler,
                                     const TSessionParamsObj &sessionParams, int languageIndex)
{
    // With the scheduler on, the title shows its session rates; otherwise it shows the session's
    // own limits. For example 51200 bytes shows as 50 KB/s.
    const int down = scheduler.Enabled ? scheduler.SessionDownloadRate : sessionParams.download_limit;
    const int up = scheduler.Enabled ? scheduler.SessionUploadRate : sessionParams.upload_limit;
    return QStringLiteral("%1 - Global download and upload limits (%2 KB/s - %3 KB/s)")
        .arg(LanguageText(6, languageIndex))
        .arg(KiloBytes(down))
        .arg(KiloBytes(up));
}

QString TBandwidthMgrForm::ClockText(const QDateTime &time)
{
    // The C locale gives the same English day names whatever the system locale is.
    return QLocale::c().toString(time, QStringLiteral("dddd, hh:mm:ss"));
}

TBandwidthMgrForm::TBandwidthMgrForm(TSchedulerSettingsObj *scheduler, const TSessionParamsObj *sessionParams,
                                     TSchedulerTimerHooks timer, int languageIndex, QWidget *parent)
    : QDialog(parent), m_scheduler(scheduler), m_timer(std::move(timer))
{
    Q_ASSERT(m_scheduler && sessionParams);
    // WA_DeleteOnClose deletes the dialog after it closes; the destructor then clears g_instance.
    g_instance = this;
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setToolTip(QStringLiteral("Uses global limits set before enabling the scheduler"));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ScheduleCells::ToQColor(BackgroundColor));
    setPalette(pal);
    setAutoFillBackground(true);

    setWindowTitle(TitleText(*m_scheduler, *sessionParams, languageIndex));

    auto *outer = new QVBoxLayout(this);
    cxGroupBox2 = new QGroupBox(QStringLiteral(" Bandwidth Scheduler "), this);
    cxGroupBox2->setMouseTracking(true);
    cxGroupBox2->installEventFilter(this);
    outer->addWidget(cxGroupBox2);
    auto *grid = new QGridLayout(cxGroupBox2);

    cxCheckBox1 = new QCheckBox(QStringLiteral("Enable"), cxGroupBox2);
    grid->addWidget(cxCheckBox1, 0, 0);
    auto *legend = new QHBoxLayout;
    PaintBox1 =
        new TScheduleLegendBox(TSchedulerSettingsObj::UnlimitedColor,
                               QStringLiteral("Unlimited - Uses global bandwidth limits."), 16, cxGroupBox2);
    PaintBox2 = new TScheduleLegendBox(TSchedulerSettingsObj::LimitedColor,
                                       QStringLiteral("Limited - Uses scheduler's bandwidth limits."), 16,
                                       cxGroupBox2);
    PaintBox3 = new TScheduleLegendBox(TSchedulerSettingsObj::PausedColor,
                                       QStringLiteral("Paused - Stops all torrents."), 16, cxGroupBox2);
    auto *cxLabel1 = new QLabel(QStringLiteral("Unlimited"), cxGroupBox2);
    auto *cxLabel2 = new QLabel(QStringLiteral("Limited"), cxGroupBox2);
    auto *cxLabel3 = new QLabel(QStringLiteral("Paused"), cxGroupBox2);
    for (auto [box, label] : {std::pair<QWidget *, QLabel *>{PaintBox1, cxLabel1},
                              {PaintBox2, cxLabel2},
                              {PaintBox3, cxLabel3}}) {
        // The colour boxes start hidden and are shown by cxCheckBox1Click only while the scheduler
        // is enabled. Each label takes its box's tooltip, so the explanation is still there while
        // the box is hidden.
        box->hide();
        label->setToolTip(box->toolTip());
        legend->addWidget(box);
        legend->addWidget(label);
    }
    legend->addStretch();
    cxLabel4 = new QLabel(QStringLiteral("Monday, 00:00 - 00:59"), cxGroupBox2);
    legend->addWidget(cxLabel4);
    grid->addLayout(legend, 0, 1);

    // The captions and the grid share one layout without spacing, each day
    // label as tall as a row and each hour caption as wide as a column, all
    // pinned to the grid's top-left corner, so they line up with its cells.
    auto *schedule = new QGridLayout;
    schedule->setSpacing(0);
    schedule->setContentsMargins(0, 0, 0, 0);
    auto *hours = new QHBoxLayout;
    hours->setSpacing(0);
    hours->setContentsMargins(0, 0, 0, 0);
    for (int hour = 0; hour < TScheduleGrid::Columns; ++hour) {
        auto *label = new QLabel(QString::asprintf("%02d", hour), cxGroupBox2);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.8);
        label->setFont(small);
        label->setFixedWidth(CellSize);
        hours->addWidget(label);
        HourLabels << label;
    }
    schedule->addLayout(hours, 0, 1, Qt::AlignLeft | Qt::AlignBottom);
    auto *days = new QVBoxLayout;
    days->setSpacing(0);
    days->setContentsMargins(0, 0, 4, 0);
    for (const char *name : ScheduleCells::DayNames) {
        auto *label = new QLabel(QLatin1String(name), cxGroupBox2);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setFixedHeight(CellSize);
        days->addWidget(label);
        DayLabels << label;
    }
    schedule->addLayout(days, 1, 0, Qt::AlignRight | Qt::AlignTop);
    // The grid paints and edits m_cells in place, so the cells must be loaded before the grid is
    // first painted.
    DrawGrid1 = new TScheduleGrid(&m_cells, CellSize, cxGroupBox2);
    DrawGrid1->setToolTip(QStringLiteral("Select cells to modify bandwidth settings"));
    DrawGrid1->setEnabled(false);
    schedule->addWidget(DrawGrid1, 1, 1, Qt::AlignLeft | Qt::AlignTop);
    grid->addLayout(schedule, 1, 0, 1, 2, Qt::AlignLeft | Qt::AlignTop);

    auto *rates = new QHBoxLayout;
    auto *cxLabel5 = new QLabel(QStringLiteral("* Limit download rate:"), cxGroupBox2);
    cxLabel5->setToolTip(QStringLiteral("0 means unlimited speed"));
    cxSpinEdit1 = new TRateSpinEdit(1000, cxGroupBox2);
    auto *cxLabel6 = new QLabel(QStringLiteral("* Limit upload rate:"), cxGroupBox2);
    cxLabel6->setToolTip(QStringLiteral("0 means unlimited speed"));
    cxSpinEdit2 = new TRateSpinEdit(500, cxGroupBox2);
    cxComboBox1 = new TCloseUpComboBox(cxGroupBox2);
    cxComboBox1->addItems(ScheduleCells::PatternItems());
    cxComboBox1->setMaxVisibleItems(5);
    cxComboBox1->setToolTip(QStringLiteral("Applies different patterns to the grid..."));
    for (QWidget *w : {(QWidget *)cxLabel5, (QWidget *)cxSpinEdit1, (QWidget *)cxLabel6,
                       (QWidget *)cxSpinEdit2, (QWidget *)cxComboBox1})
        rates->addWidget(w);
    rates->addStretch();
    grid->addLayout(rates, 2, 0, 1, 2);

    auto *bottom = new QHBoxLayout;
    auto *cxLabel14 = new QLabel(QStringLiteral("(*) Zero means unlimited bandwidth..."), cxGroupBox2);
    cxLabel15 = new QLabel(QStringLiteral("Monday, 00:00:00"), cxGroupBox2);
    QPalette cream = cxLabel15->palette();
    cream.setColor(QPalette::WindowText, QColor(0xFF, 0xFB, 0xF0));
    cxLabel15->setPalette(cream);
    Button1 = new QPushButton(QStringLiteral("Close"), this);
    ImageLists::SetButtonPicture(Button1, QStringLiteral("bkClose"));
    Button1->setToolTip(QStringLiteral("Close"));
    bottom->addWidget(cxLabel14);
    bottom->addStretch();
    bottom->addWidget(cxLabel15);
    grid->addLayout(bottom, 3, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    outer->addLayout(buttons);

    // These controls are enabled and disabled with the switch; the switch itself and the close
    // button are not in the list, so both stay usable.
    m_scheduleControls = {cxLabel4,    cxLabel1, cxLabel2,    cxLabel3,    DrawGrid1, cxLabel5,
                          cxSpinEdit1, cxLabel6, cxSpinEdit2, cxComboBox1, cxLabel14, cxLabel15};
    for (QLabel *label : std::as_const(DayLabels))
        m_scheduleControls << label;
    for (QLabel *label : std::as_const(HourLabels))
        m_scheduleControls << label;

    ThreadedTimer1 = new QTimer(this);
    ThreadedTimer1->setInterval(1000);
    connect(ThreadedTimer1, &QTimer::timeout, this, &TBandwidthMgrForm::ThreadedTimer1Timer);
    connect(cxCheckBox1, &QCheckBox::toggled, this, &TBandwidthMgrForm::cxCheckBox1Click);
    connect(DrawGrid1, &TScheduleGrid::CellSelected, this, &TBandwidthMgrForm::DrawGrid1SelectCell);
    connect(DrawGrid1, &TScheduleGrid::MouseOverCell, this,
            [this](int column, int row) { cxLabel4->setText(ScheduleCells::TimeText(column, row)); });
    connect(cxComboBox1, &TCloseUpComboBox::CloseUp, this, &TBandwidthMgrForm::cxComboBox1PropertiesCloseUp);
    connect(cxSpinEdit1, &QSpinBox::valueChanged, this,
            [this](int v) { m_scheduler->LimitDownloadRate = qMax(0, v) * 1024; });
    connect(cxSpinEdit2, &QSpinBox::valueChanged, this,
            [this](int v) { m_scheduler->LimitUploadRate = qMax(0, v) * 1024; });
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    // Fills the clock at once, rather than leaving the placeholder text until the first tick a
    // second later.
    ThreadedTimer1Timer();
    LoadGridColors();
    // The options page's network panel may edit the same grid meanwhile.
    connect(&TScheduleGridEdits::Instance(), &TScheduleGridEdits::written, this,
            [this](const TSchedulerSettingsObj *settings, const QObject *editor) {
                // The dialog's own writes are skipped, since SaveGridColors passes this dialog as
                // the editor, as are writes to another scheduler object.
                if (settings != m_scheduler || editor == this) return;
                LoadGridColors();
                DrawGrid1->update();
            });
    cxLabel4->clear();
    // The click handler runs so that the controls follow the stored state.
    cxCheckBox1->setChecked(m_scheduler->Enabled);
    // setChecked emits nothing when the state does not change, so the handler is called directly
    // to make every control follow the stored switch.
    cxCheckBox1Click(m_scheduler->Enabled);
    {
        // Blocked so that showing the truncated KB value does not write back over the stored
        // bytes: a stored 1500 shows as 1, and writing it back would store 1024.
        const QSignalBlocker block1(cxSpinEdit1), block2(cxSpinEdit2);
        cxSpinEdit1->setValue(KiloBytes(m_scheduler->LimitDownloadRate));
        cxSpinEdit2->setValue(KiloBytes(m_scheduler->LimitUploadRate));
    }
    ThreadedTimer1->start();
    // The size is fixed at no less than 794 by 378, or larger if the layout needs more.
    setFixedSize(qMax(794, sizeHint().width()), qMax(378, sizeHint().height()));
}

TBandwidthMgrForm::~TBandwidthMgrForm()
{
    // A later dialog may already have replaced the pointer, so it is cleared only when it still
    // names this one.
    if (g_instance == this) g_instance = nullptr;
}

void TBandwidthMgrForm::done(int result)
{
    // Every way of closing, whether accept, reject or the close button, ends in done, so FormClose
    // runs before the dialog closes.
    FormClose();
    QDialog::done(result);
}

bool TBandwidthMgrForm::eventFilter(QObject *watched, QEvent *event)
{
    // Moving over the group outside the grid clears the time.
    if (watched == cxGroupBox2 && event->type() == QEvent::MouseMove) cxLabel4->clear();
    // The base filter is used, so the mouse move is not consumed.
    return QDialog::eventFilter(watched, event);
}

void TBandwidthMgrForm::FormClose()
{
    // The flag makes the closing work run only once per dialog.
    if (m_closed) return;
    m_closed = true;
    ThreadedTimer1->stop();
    // Every grid edit is stored already, but a stored text that lacks a day or
    // an hour shows as the default pattern without being it: store what was
    // shown. The switch and rates edited here take effect now rather than at
    // the next tick.
    if (m_scheduler->SchedulerCellColors != TSchedulerSettingsObj::GridText(m_cells)) SaveGridColors();
    // The hook is optional and is called only when it is set.
    if (m_timer.RunOnce) m_timer.RunOnce();
}

void TBandwidthMgrForm::ThreadedTimer1Timer()
{
    // Uses the Now hook when it is set, otherwise the system clock.
    cxLabel15->setText(ClockText(Now ? Now() : QDateTime::currentDateTime()));
}

void TBandwidthMgrForm::cxCheckBox1Click(bool checked)
{
    // Turning the scheduler off drops the hovered time and the grid selection, so neither is left
    // over when it is turned back on.
    if (!checked) {
        cxLabel4->clear();
        DrawGrid1->ClearSelection();
    }
    for (QWidget *control : std::as_const(m_scheduleControls))
        control->setEnabled(checked);
    for (QWidget *box : {PaintBox1, PaintBox2, PaintBox3})
        box->setVisible(checked);
    m_scheduler->Enabled = checked;
    DrawGrid1->SetColored(checked);
}

void TBandwidthMgrForm::DrawGrid1SelectCell(int column, int row)
{
    cxLabel4->setText(ScheduleCells::TimeText(column, row));
    // Moves the clicked cell on to its next state; m_cells is indexed column first, that is by
    // hour, then row, that is by day.
    m_cells[column][row] = ScheduleCells::Advance(m_cells[column][row]);
    GridEdited();
}

void TBandwidthMgrForm::cxComboBox1PropertiesCloseUp()
{
    // Only a pattern that changed the grid is stored. The list goes back to its first item so the
    // same pattern can be picked again.
    if (ScheduleCells::ApplyPattern(cxComboBox1->currentIndex(), m_cells)) GridEdited();
    cxComboBox1->setCurrentIndex(0);
}

void TBandwidthMgrForm::GridEdited()
{
    DrawGrid1->update();
    SaveGridColors();
    // Runs the timer hook at once, so the new grid applies without waiting for the next tick.
    if (m_timer.RunOnce) m_timer.RunOnce();
}

void TBandwidthMgrForm::LoadGridColors()
{
    // Replaces the whole grid with the parsed stored text; edits not yet stored would be lost, but
    // each grid edit is stored as it is made.
    m_cells = TSchedulerSettingsObj::ParseGrid(m_scheduler->SchedulerCellColors);
}

void TBandwidthMgrForm::SaveGridColors()
{
    // Passes this dialog as the editor, which lets the written handler in the constructor ignore
    // this dialog's own writes.
    TScheduleGridEdits::Write(*m_scheduler, m_cells, this, "TBandwidthMgrForm.SaveGridColors");
}
