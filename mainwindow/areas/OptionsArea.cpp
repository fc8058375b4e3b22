#include "OptionsArea.h"

#include "AssociationArea.h"
#include "BWFPNetworkUnit.h"
#include "BWFPSessionUnit.h"
#include "BandwidthMgrUnit.h"
#include "DialogsUnit.h"
#include "OptionsHost.h"
#include "OptionsPage.h"
#include "ScheduleArea.h"
#include "WindowContext.h"
#include "settings/SettingsObjectsUnit.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMainWindow>
#include <QSplitter>
#include <QToolBar>

namespace {
class TAreaOptionsHost : public IOptionsHost
{
public:
    explicit TAreaOptionsHost(TOptionsArea &area) : m_area(area) {}

    QAction *Action(const QString &name) const override { return m_area.Context().Action(name); }
    int LanguageTag() const override { return m_area.Context().Options().LanguageIndex; }
    void SetAlertMask() override { emit m_area.alertMaskChanged(); }
    bool IsFileAssociated(const QString &ext, const QString &progId) const override
    {
        return TAssociationArea::IsFileAssociated(ext, progId);
    }
    void RegisterAssociation() override { m_area.Association().RegisterAssociation(); }
    bool UpdateInnoSavePath() override { return m_area.Association().UpdateInnoSavePath(); }
    void CloseSettings() override { m_area.CloseOptionsPage(); }
    std::optional<QString> ChooseFolder(const QString &title, const QString &start) override
    {
        if (m_area.OptionsFolderChooser) return m_area.OptionsFolderChooser(title, start);
        const QString folder = QFileDialog::getExistingDirectory(Window(), title, start);
        if (folder.isEmpty()) return std::nullopt;
        return folder;
    }
    void ShowWarning(const QString &text) override
    {
        if (m_area.OptionsWarningShown) {
            m_area.OptionsWarningShown(text);
            return;
        }
        QApplication::beep();
        ShowMessageCentered(text, TMsgDlgType::mtWarning, Window());
    }
    QWidget *Window() const override { return &m_area.Context().Window(); }

private:
    TOptionsArea &m_area;
};
} // namespace

TOptionsArea::TOptionsArea(TWindowContext &context, TScheduleArea &schedule, TAssociationArea &association)
    : TWindowArea(context), m_schedule(schedule), m_association(association)
{
}

TOptionsArea::~TOptionsArea() = default;

void TOptionsArea::Build(QSplitter *mainSplitter, QToolBar *sessionBar)
{
    m_mainSplitter = mainSplitter;
    m_optionsHost = std::make_unique<TAreaOptionsHost>(*this);
    m_panelOptions = new TOptionsPage(*m_optionsHost, m_mainSplitter);
    m_panelOptions->hide();
    m_panelOptions->SetPanelFactory(1, [this](IOptionsHost &, QWidget *parent) -> QWidget * {
        return new TEasyTaskPanelForm2(TNetworkPanelSettings::Current(), SchedulerTimerHooks(), parent);
    });
    m_panelOptions->SetPanelFactory(3, [](IOptionsHost &, QWidget *parent) -> QWidget * {
        return new TEasyTaskPanelForm4(&SessionSettingsObj(), parent);
    });

    auto *options = new QAction(QStringLiteral("&Options"), &m_context.Window());
    options->setObjectName(QStringLiteral("dxBarLargeButtonOptions"));
    options->setCheckable(true);
    connect(options, &QAction::triggered, this, &TOptionsArea::dxBarLargeButtonOptionsClick);
    m_context.AddAction(options);
    if (sessionBar) {
        sessionBar->addSeparator();
        sessionBar->addAction(options);
    }
    auto *scheduler = new QAction(QStringLiteral("Bandwidth Scheduler"), &m_context.Window());
    scheduler->setObjectName(QStringLiteral("dxBarLargeButtonBandwidthScheduler"));
    connect(scheduler, &QAction::triggered, this, &TOptionsArea::dxBarLargeButtonBandwidthSchedulerClick);
    m_context.AddAction(scheduler);
    if (sessionBar) sessionBar->addAction(scheduler);
}

void TOptionsArea::dxBarLargeButtonOptionsClick()
{
    const QAction *button = m_context.Action(QStringLiteral("dxBarLargeButtonOptions"));
    const bool open = button && button->isChecked();
    m_panelOptions->SetOpen(open);
    // The page stands in for the torrent list and the detail pages, in their
    // room: the navigation bar keeps the width it has.
    QList<int> sizes = m_mainSplitter->sizes();
    QWidget *client = m_mainSplitter->widget(1);
    const int page = m_mainSplitter->indexOf(m_panelOptions);
    if (client) client->setVisible(!open);
    m_panelOptions->setVisible(open);
    if (!client || page < 0 || sizes.size() <= page) return;
    const int room = sizes.at(1) + sizes.at(page);
    if (room <= 0) return;
    sizes[1] = open ? 0 : room;
    sizes[page] = open ? room : 0;
    m_mainSplitter->setStretchFactor(page, 1);
    m_mainSplitter->setSizes(sizes);
}

void TOptionsArea::CloseOptionsPage()
{
    QAction *button = m_context.Action(QStringLiteral("dxBarLargeButtonOptions"));
    if (!button) return;
    button->setChecked(false);
    dxBarLargeButtonOptionsClick();
}

TSchedulerTimerHooks TOptionsArea::SchedulerTimerHooks()
{
    // A panel may outlive the areas (the window's children go last), so the
    // hooks hold only a weak token of this area's life.
    std::weak_ptr<int> alive = m_lifeToken;
    TSchedulerTimerHooks hooks;
    hooks.RunOnce = [this, alive] {
        if (!alive.expired()) m_schedule.ScheduleChanged();
    };
    return hooks;
}

void TOptionsArea::dxBarLargeButtonBandwidthSchedulerClick()
{
    if (TBandwidthMgrForm::Instance()) return;
    auto *form = new TBandwidthMgrForm(&SchedulerSettingsObj(), &SessionParamsObj(), SchedulerTimerHooks(),
                                       m_context.Options().LanguageIndex, nullptr);
    CenterFormOn(&m_context.Window(), form);
    form->exec(); // frees itself when closed
}

void TOptionsArea::Stop()
{
    m_lifeToken.reset();
}
