// Bandwidth limits and the session commands: the ribbon's rate popups,
// active-torrent limits, pause/resume and refresh rate; the tray menu's rate
// and session entries.
#include "RatesArea.h"

#include "GlobalUnit.h"
#include "TrayArea.h"
#include "WindowContext.h"

#include "Messages.h"
#include "RateBands.h"
#include "engine/SessionJobsUnit.h"
#include "engine/TorrentJobsUnit.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <tuple>

namespace {
constexpr int ImageDownRate = 66;
constexpr int ImageUpRate = 67;
constexpr int RefreshRateStep = 100;

// Object names per menu, in RateEntries order; null where a menu has no entry.
using RateNames = std::array<const char *, RateEntryCount>;
const RateNames ribbonNames = {"dxBarButtonUnlimited", "dxBarButton1000KBs", "dxBarButton500KBs",
                               "dxBarButton250KBs",    "dxBarButton100KBs",  "dxBarButton50KBs",
                               "dxBarButton25KBs",     "dxBarButton10KBs",   "dxBarButton5KBs"};
const RateNames trayDownNames = {"Unlimited3", "N1000KBs3", "N500KBs3", "N250KBs3", "N100KBs3",
                                 "N50KBs3",    "N25KBs3",   "N10KBs3",  "N5KBs3"};
const RateNames trayUpNames = {"Unlimited4", nullptr,   "N500KBs4", "N250KBs4", "N100KBs4",
                               "N50KBs4",    "N25KBs4", "N10KBs4",  "N5KBs4"};
QString RateCaption(int entry)
{
    return QString::fromLatin1(RateEntries[size_t(entry)].Caption);
}

int32_t SessionLimit(bool download)
{
    if (!TSettingsObjects::Current()) return -1;
    TSessionParamsObj &p = SessionParamsObj();
    return download ? p.download_limit : p.upload_limit;
}

QSlider *MakeTrackBar(const char *name, int maximum, int initial, QWidget *parent)
{
    auto *bar = new QSlider(Qt::Horizontal, parent);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setRange(0, maximum);
    bar->setValue(initial);
    bar->setPageStep(1);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setMinimumWidth(80);
    return bar;
}
// The label beside a track bar follows it, also when it is filled with its
// signals held back.
void ShowTrackBarValue(QSlider *bar)
{
    if (!bar || !bar->parentWidget()) return;
    if (auto *label = bar->parentWidget()->findChild<QLabel *>(bar->objectName() + QStringLiteral("Value")))
        label->setNum(bar->value());
}
} // namespace

TRatesArea::TRatesArea(TWindowContext &context, TTrayArea &tray) : TWindowArea(context), m_tray(tray) {}

void TRatesArea::Build()
{
    // The ribbon places every control here by its name; the ones that are no
    // buttons come as widget actions.
    auto widgetAction = [this](const char *name, QWidget *widget) {
        auto *a = new QWidgetAction(&m_context.Window());
        a->setObjectName(QString::fromLatin1(name));
        a->setDefaultWidget(widget);
        m_context.AddAction(a);
        return a;
    };

    // One set of rate buttons serves both popups; a click acts on the popup
    // that opened last, the only one it can come from.
    m_downRatePopup = new QMenu(&m_context.Window());
    m_downRatePopup->setObjectName(QStringLiteral("dxBarPopupMenuDownRate"));
    m_upRatePopup = new QMenu(&m_context.Window());
    m_upRatePopup->setObjectName(QStringLiteral("dxBarPopupMenuUpRate"));
    for (int i = 0; i < RateEntryCount; ++i) {
        auto *a = new QAction(RateCaption(i), &m_context.Window());
        a->setObjectName(QString::fromLatin1(ribbonNames[size_t(i)]));
        a->setCheckable(true);
        SetImageIndex(a, -1);
        connect(a, &QAction::triggered, this, [this, i] { RibbonRateClick(i); });
        m_context.AddAction(a);
        m_ribbonRates[i] = a;
        m_downRatePopup->addAction(a);
        if (i != Rate1000KBs) m_upRatePopup->addAction(a);
    }
    connect(m_downRatePopup, &QMenu::aboutToShow, this, &TRatesArea::dxBarPopupMenuDownRatePopup);
    connect(m_upRatePopup, &QMenu::aboutToShow, this, &TRatesArea::dxBarPopupMenuUpRatePopup);
    connect(m_downRatePopup, &QMenu::aboutToHide, this, &TRatesArea::RatePopupCloseUp);
    connect(m_upRatePopup, &QMenu::aboutToHide, this, &TRatesArea::RatePopupCloseUp);
    for (auto [name, caption, popup] :
         {std::tuple{"dxBarLargeButtonDownRateLimit", "Download Rate Limit", m_downRatePopup},
          std::tuple{"dxBarLargeButtonUpRateLimit", "Upload Rate Limit", m_upRatePopup}}) {
        auto *button = new QAction(QString::fromLatin1(caption), &m_context.Window());
        button->setObjectName(QString::fromLatin1(name));
        button->setMenu(popup);
        m_context.AddAction(button);
    }

    auto labelled = [](const char *caption, QSlider *editor) {
        auto *box = new QWidget;
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(2, 0, 2, 0);
        column->addWidget(new QLabel(QString::fromLatin1(caption), box));
        // A track bar alone does not say where it stands: its value beside it.
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        editor->setParent(box);
        row->addWidget(editor, 1);
        auto *value = new QLabel(QString::number(editor->value()), box);
        value->setObjectName(editor->objectName() + QStringLiteral("Value"));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QString::number(editor->maximum())));
        connect(editor, &QSlider::valueChanged, value, [editor] { ShowTrackBarValue(editor); });
        row->addWidget(value);
        column->addLayout(row);
        return box;
    };
    m_activeDownloads = MakeTrackBar("cxBarEditItemActiveDownloads", 15, 8, nullptr);
    m_activeSeeds = MakeTrackBar("cxBarEditItemActiveSeeds", 10, 5, nullptr);
    m_activeLimit = MakeTrackBar("cxBarEditItemActiveLimit", 25, 15, nullptr);
    for (auto [name, caption, bar] :
         {std::tuple{"cxBarEditItemActiveDownloads", "Downloads", m_activeDownloads},
          std::tuple{"cxBarEditItemActiveSeeds", "Seeds", m_activeSeeds},
          std::tuple{"cxBarEditItemActiveLimit", "Limit", m_activeLimit}}) {
        widgetAction(name, labelled(caption, bar));
        connect(bar, &QSlider::valueChanged, this, &TRatesArea::ActiveLimitsChanged);
    }
    m_excludeSlow = new QCheckBox(QStringLiteral("Don't count slow torrents"));
    m_excludeSlow->setObjectName(QStringLiteral("cxBarEditItemExcludeSlowTorrents"));
    m_excludeSlow->setChecked(true);
    connect(m_excludeSlow, &QCheckBox::toggled, this, &TRatesArea::ActiveLimitsChanged);
    widgetAction("cxBarEditItemExcludeSlowTorrents", m_excludeSlow);

    auto *toggle = new QAction(QStringLiteral("&Pause Session"), &m_context.Window());
    toggle->setObjectName(QStringLiteral("dxBarLargeButtonPauseResumeSession"));
    connect(toggle, &QAction::triggered, this, &TRatesArea::dxBarLargeButtonPauseResumeSessionClick);
    m_context.AddAction(toggle);
    SetPauseResume(toggle->text(), 90);

    // The speed gauges: the caption as a button (a click opens the rate's
    // menu) over a bar that fills to the rate against a maximum following it.
    auto gauge = [this](const char *name, const QString &caption, void (TRatesArea::*click)()) {
        auto *a = new QWidgetAction(&m_context.Window());
        a->setText(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, click);
        auto *box = new QWidget;
        box->setObjectName(QString::fromLatin1(name) + QStringLiteral("Gauge"));
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto *button = new QToolButton(box);
        button->setDefaultAction(a);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setAutoRaise(true);
        auto *bar = new QProgressBar(box);
        bar->setObjectName(QString::fromLatin1(name) + QStringLiteral("Bar"));
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        bar->setFixedSize(120, 10);
        column->addWidget(button);
        column->addWidget(bar);
        column->addStretch();
        a->setDefaultWidget(box);
        m_context.AddAction(a);
    };
    gauge("dxBarProgressItemDownSpeed", m_tray.DownSpeedCaption(),
          &TRatesArea::dxBarProgressItemDownSpeedClick);
    gauge("dxBarProgressItemUpSpeed", m_tray.UpSpeedCaption(), &TRatesArea::dxBarProgressItemUpSpeedClick);

    m_refreshRate = new QSpinBox;
    m_refreshRate->setObjectName(QStringLiteral("dxBarSpinEditRefreshRate"));
    m_refreshRate->setRange(MinSessionRefreshRate, MaxSessionRefreshRate);
    m_refreshRate->setSingleStep(RefreshRateStep);
    m_refreshRate->setKeyboardTracking(false);
    m_refreshRate->setSuffix(QStringLiteral(" ms"));
    SyncRefreshRateEditor();
    connect(m_refreshRate, &QSpinBox::valueChanged, this,
            [this](int ms) { m_context.SessionTimer().setInterval(ms); });
    // Its group's caption names it.
    widgetAction("dxBarSpinEditRefreshRate", m_refreshRate);

    BuildTrayRateMenus();
    FillActiveLimitEditors();
}

void TRatesArea::BuildTrayRateMenus()
{
    auto submenu = [this](const QString &caption, const char *name, const RateNames &names, QAction **into,
                          void (TRatesArea::*handler)(int)) {
        auto *menu = new QMenu(caption, m_tray.PopTray());
        menu->menuAction()->setObjectName(QLatin1String(name));
        for (int i = 0; i < RateEntryCount; ++i) {
            if (!names[size_t(i)]) continue;
            QAction *a = menu->addAction(RateCaption(i));
            a->setObjectName(QString::fromLatin1(names[size_t(i)]));
            a->setCheckable(true);
            connect(a, &QAction::triggered, this, [this, handler, i] { (this->*handler)(i); });
            m_context.AddAction(a);
            into[i] = a;
        }
        m_tray.PopTray()->insertMenu(m_tray.PopExit(), menu);
    };
    submenu(QStringLiteral("Set Download Rate Limit"), "popTrayDownRate", trayDownNames, m_trayDownRates,
            &TRatesArea::TrayDownloadRateClick);
    submenu(QStringLiteral("Set Upload Rate Limit"), "popTrayUpRate", trayUpNames, m_trayUpRates,
            &TRatesArea::TrayUploadRateClick);
    m_tray.PopTray()->insertSeparator(m_tray.PopExit());
    // Both entries press the ribbon's toggle; only the one that applies is enabled.
    for (auto [name, caption] :
         {std::pair{"PauseSession1", "Pause Session"}, std::pair{"ResumeSession1", "Resume Session"}}) {
        auto *a = new QAction(QString::fromLatin1(caption), m_tray.PopTray());
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this] {
            m_context.Action(QStringLiteral("dxBarLargeButtonPauseResumeSession"))->trigger();
        });
        m_tray.PopTray()->insertAction(m_tray.PopExit(), a);
        m_context.AddAction(a);
    }
    m_tray.PopTray()->insertSeparator(m_tray.PopExit());
    connect(m_tray.PopTray(), &QMenu::aboutToShow, this, &TRatesArea::popTrayPopup);
}

// ---------------------------------------------------------------------------
// Rates

void TRatesArea::RibbonRateClick(int entry)
{
    if (entry < 0 || entry >= RateEntryCount) return;
    const int32_t value = RateEntries[size_t(entry)].Value;
    if (m_lastRatePopup == m_downRatePopup)
        m_context.QueueEngineJob(new TDownloadRateLimit(value, m_context.Reply()));
    else if (m_lastRatePopup == m_upRatePopup && entry != Rate1000KBs)
        m_context.QueueEngineJob(new TUploadRateLimit(value, m_context.Reply()));
}

void TRatesArea::TrayDownloadRateClick(int entry)
{
    if (entry < 0 || entry >= RateEntryCount) return;
    m_context.QueueEngineJob(new TDownloadRateLimit(RateEntries[size_t(entry)].Value, m_context.Reply()));
}

void TRatesArea::TrayUploadRateClick(int entry)
{
    if (entry < 0 || entry >= RateEntryCount || entry == Rate1000KBs) return;
    m_context.QueueEngineJob(new TUploadRateLimit(RateEntries[size_t(entry)].Value, m_context.Reply()));
}

void TRatesArea::ShowRatePopup(QMenu *popup, int32_t limit, bool download)
{
    m_lastRatePopup = popup;
    m_ratePopupOpen = true;
    for (QAction *a : m_ribbonRates) {
        SetImageIndex(a, -1);
        a->setChecked(false);
    }
    const int band = RateBand(limit, download);
    if (band < 0) return;
    SetImageIndex(m_ribbonRates[band], download ? ImageDownRate : ImageUpRate);
    m_ribbonRates[band]->setChecked(true);
}

void TRatesArea::dxBarPopupMenuDownRatePopup()
{
    ShowRatePopup(m_downRatePopup, SessionLimit(true), true);
}

void TRatesArea::dxBarPopupMenuUpRatePopup()
{
    ShowRatePopup(m_upRatePopup, SessionLimit(false), false);
}

void TRatesArea::RatePopupCloseUp()
{
    m_ratePopupOpen = false;
}

void TRatesArea::popTrayPopup()
{
    m_context.Action(QStringLiteral("PauseSession1"))->setEnabled(!m_context.SessionPaused);
    m_context.Action(QStringLiteral("ResumeSession1"))->setEnabled(m_context.SessionPaused);
    const int down = RateBand(SessionLimit(true), true);
    const int up = RateBand(SessionLimit(false), false);
    for (int i = 0; i < RateEntryCount; ++i) {
        if (m_trayDownRates[i]) m_trayDownRates[i]->setChecked(i == down);
        if (m_trayUpRates[i]) m_trayUpRates[i]->setChecked(i == up);
    }
}

// ---------------------------------------------------------------------------
// Active limits

// Any one editor sends all four values, so the engine never sees a mix.
void TRatesArea::ActiveLimitsChanged()
{
    m_context.QueueEngineJob(new TSetActiveLimits(m_activeDownloads->value(), m_activeSeeds->value(),
                                                  m_activeLimit->value(), m_excludeSlow->isChecked(),
                                                  m_context.Reply()));
}

void TRatesArea::FillActiveLimitEditors()
{
    if (!TSettingsObjects::Current() || !m_activeDownloads) return;
    TSessionSettingsObj &s = SessionSettingsObj();
    s.Lock();
    const int downloads = s.active_downloads, seeds = s.active_seeds, limit = s.active_limit;
    const bool slow = s.dont_count_slow_torrents != 0;
    s.Unlock();
    const QSignalBlocker b1(m_activeDownloads), b2(m_activeSeeds), b3(m_activeLimit), b4(m_excludeSlow);
    m_activeDownloads->setValue(downloads);
    m_activeSeeds->setValue(seeds);
    m_activeLimit->setValue(limit);
    m_excludeSlow->setChecked(slow);
    for (QSlider *bar : {m_activeDownloads, m_activeSeeds, m_activeLimit})
        ShowTrackBarValue(bar);
}

// ---------------------------------------------------------------------------
// Session

void TRatesArea::dxBarLargeButtonPauseResumeSessionClick()
{
    // Without a running session there is nothing to pause or resume.
    if (!m_context.SessionTimer().isActive()) return;
    if (m_context.SessionPaused)
        m_context.QueueEngineJob(new TResumeSession(m_context.Reply()));
    else
        m_context.QueueEngineJob(new TPauseSession(m_context.Reply()));
}

void TRatesArea::SetPauseResume(const QString &caption, int image)
{
    QAction *a = m_context.Action(QStringLiteral("dxBarLargeButtonPauseResumeSession"));
    if (!a) return;
    a->setText(caption);
    SetImageIndex(a, image);
}

void TRatesArea::dxBarProgressItemDownSpeedClick()
{
    m_tray.ShowTrayBalloon(QStringLiteral("Download Speed"),
                           m_context.Action(QStringLiteral("dxBarProgressItemDownSpeed"))->text(),
                           TBalloonFlags::bfInfo, true);
}

void TRatesArea::dxBarProgressItemUpSpeedClick()
{
    m_tray.ShowTrayBalloon(QStringLiteral("Upload Speed"),
                           m_context.Action(QStringLiteral("dxBarProgressItemUpSpeed"))->text(),
                           TBalloonFlags::bfInfo, true);
}

void TRatesArea::dxBarSpinEditRefreshRateButtonClick(int steps)
{
    // The editor keeps the value within its range.
    m_refreshRate->setValue(m_refreshRate->value() + steps * RefreshRateStep);
    m_context.SessionTimer().setInterval(m_refreshRate->value());
}

void TRatesArea::SyncRefreshRateEditor()
{
    if (!m_refreshRate) return;
    const QSignalBlocker block(m_refreshRate);
    m_refreshRate->setValue(m_context.SessionTimer().interval());
}
