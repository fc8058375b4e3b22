// The options page: the ribbon's options toggle, the page that takes the
// place of the torrent list while it is down, and what its panels ask of the
// window.
#include "MainForm.h"

#include "BWFPNetworkUnit.h"
#include "BWFPSessionUnit.h"
#include "BandwidthMgrUnit.h"
#include "DialogsUnit.h"
#include "OptionsPage.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QSplitter>
#include <QToolBar>

namespace {
// Adapts the window to IOptionsHost for the options page. It holds a reference to the form, so it
// must not outlive it; the form keeps it in m_optionsHost.
class TMainFormOptionsHost : public IOptionsHost
{
public:
    explicit TMainFormOptionsHost(TBrambleworthForm &form) : m_form(form) {}

    QAction *Action(const QString &name) const override { return m_form.Action(name); }
    int LanguageTag() const override { return m_form.Options().LanguageIndex; }
    void SetAlertMask() override { m_form.SetAlertMask(); }
    bool IsFileAssociated(const QString &ext, const QString &progId) const override
    {
        return TAssociationArea::IsFileAssociated(ext, progId);
    }
    void RegisterAssociation() override { m_form.Association().RegisterAssociation(); }
    bool UpdateInnoSavePath() override { return m_form.Association().UpdateInnoSavePath(); }
    void CloseSettings() override { m_form.CloseOptionsPage(); }
    std::optional<QString> ChooseFolder(const QString &title, const QString &start) override
    {
        // An injected folder chooser takes priority. Otherwise a folder dialog is shown, and a
        // cancelled choice (an empty string) comes back as nullopt.
        if (m_form.OptionsFolderChooser) return m_form.OptionsFolderChooser(title, start);
        const QString folder = QFileDialog::getExistingDirectory(&m_form, title, start);
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    }
    void ShowWarning(const QString &text) override
    {
        // An injected warning handler replaces both the beep and the centred message box.
        if (m_form.OptionsWarningShown) {
            m_form.OptionsWarningShown(text);
            return;
        }
        QApplication::beep();
        ShowMessageCentered(text, TMsgDlgType::mtWarning, &m_form);
    }
    QWidget *Window() const override { return &m_form; }

private:
    TBrambleworthForm &m_form;
};
} // namespace

void TBrambleworthForm::BuildOptionsPage()
{
    // The host is created before the page, which is given a reference to it.
    m_optionsHost = std::make_unique<TMainFormOptionsHost>(*this);
    m_panelOptions = new TOptionsPage(*m_optionsHost, m_mainSplitter);
    m_panelOptions->hide();
    // Registers a builder for panel index 1 and another for panel index 3. Each builder receives
    // the parent widget for the panel it creates.
    m_panelOptions->SetPanelFactory(1, [this](IOptionsHost &, QWidget *parent) -> QWidget * {
        return new TEasyTaskPanelForm2(TNetworkPanelSettings::Current(), SchedulerTimerHooks(), parent);
    });
    m_panelOptions->SetPanelFactory(3, [](IOptionsHost &, QWidget *parent) -> QWidget * {
        return new TEasyTaskPanelForm4(&SessionSettingsObj(), parent);
    });

    auto *options = new QAction(QStringLiteral("&Options"), this);
    options->setObjectName(QStringLiteral("dxBarLargeButtonOptions"));
    // The checked state stands for whether the page is open, and dxBarLargeButtonOptionsClick
    // reads it after each toggle.
    options->setCheckable(true);
    connect(options, &QAction::triggered, this, &TBrambleworthForm::dxBarLargeButtonOptionsClick);
    m_context.AddAction(options);
    m_sessionBar->addSeparator();
    m_sessionBar->addAction(options);
    auto *scheduler = new QAction(QStringLiteral("Bandwidth Scheduler"), this);
    scheduler->setObjectName(QStringLiteral("dxBarLargeButtonBandwidthScheduler"));
    connect(scheduler, &QAction::triggered, this,
            &TBrambleworthForm::dxBarLargeButtonBandwidthSchedulerClick);
    m_context.AddAction(scheduler);
    m_sessionBar->addAction(scheduler);
}

void TBrambleworthForm::dxBarLargeButtonOptionsClick()
{
    const QAction *button = Action(QStringLiteral("dxBarLargeButtonOptions"));
    // A missing action counts as closed.
    const bool open = button && button->isChecked();
    m_panelOptions->SetOpen(open);
    // The page stands in for the torrent list and the detail pages.
    if (QWidget *client = m_mainSplitter->widget(1)) client->setVisible(!open);
    m_panelOptions->setVisible(open);
}

void TBrambleworthForm::CloseOptionsPage()
{
    QAction *button = Action(QStringLiteral("dxBarLargeButtonOptions"));
    if (!button) return;
    // setChecked does not emit triggered, so the click handler is called directly to close the
    // page and bring the list back.
    button->setChecked(false);
    dxBarLargeButtonOptionsClick();
}

TSchedulerTimerHooks TBrambleworthForm::SchedulerTimerHooks()
{
    // A panel may outlive the window's members (children go last), so the
    // hooks hold only a weak token of the window's life.
    std::weak_ptr<int> alive = m_lifeToken;
    // wasRunning is shared by the two hooks of one set. Re-enabling restarts the timer, and
    // RunOnce fires a scheduler tick, only if the timer was running when it was disabled. For
    // example, an active timer is stopped by SetEnabled(false) with true stored, and
    // SetEnabled(true) starts it again.
    auto wasRunning = std::make_shared<bool>(false);
    TSchedulerTimerHooks hooks;
    hooks.SetEnabled = [this, alive, wasRunning](bool enabled) {
        if (alive.expired() || m_destroyed) return;
        if (!enabled) {
            *wasRunning = m_schedule->SchedulerTimer().isActive();
            m_schedule->SchedulerTimer().stop();
        } else if (*wasRunning) {
            m_schedule->SchedulerTimer().start();
        }
    };
    // Before the session runs there is no schedule to follow yet.
    hooks.RunOnce = [this, alive, wasRunning] {
        if (!alive.expired() && !m_destroyed && *wasRunning) m_schedule->SchedulerTimerTimer();
    };
    return hooks;
}

void TBrambleworthForm::dxBarLargeButtonBandwidthSchedulerClick()
{
    // Only one bandwidth manager form is opened at a time. A click while one exists does nothing.
    if (TBandwidthMgrForm::Instance()) return;
    auto *form = new TBandwidthMgrForm(&SchedulerSettingsObj(), &SessionParamsObj(), SchedulerTimerHooks(),
                                       m_context.Options().LanguageIndex, nullptr);
    CenterFormOn(this, form);
    form->exec(); // frees itself when closed
}
