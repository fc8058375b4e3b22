#pragma once
// The options page: the ribbon's options toggle, the page that takes the
// place of the torrent list while it is down, what its panels ask of the
// window, and the bandwidth scheduler window.
#include "WindowArea.h"

#include <functional>
#include <memory>
#include <optional>

class IOptionsHost;
class QSplitter;
class QToolBar;
class TAssociationArea;
class TOptionsPage;
class TScheduleArea;
struct TSchedulerTimerHooks;

class TOptionsArea : public TWindowArea
{
    Q_OBJECT

public:
    TOptionsArea(TWindowContext &context, TScheduleArea &schedule, TAssociationArea &association);
    ~TOptionsArea() override;

    // The page goes into the main splitter, the buttons onto the session bar
    // when there is one (the ribbon finds them by name otherwise).
    void Build(QSplitter *mainSplitter, QToolBar *sessionBar);
    // The panels still open stop reaching the schedule.
    void Stop() override;

    // The options toggle: opens the page with fresh panels, or closes it.
    void dxBarLargeButtonOptionsClick();
    // Releases the options toggle and closes the page.
    void CloseOptionsPage();
    TOptionsPage *PanelOptions() const { return m_panelOptions; }
    // The bandwidth scheduler window, modal; one at a time.
    void dxBarLargeButtonBandwidthSchedulerClick();
    // Seams for the save-folder picker and the page's warnings; unset: Qt's
    // folder dialog and a beep with a centred warning.
    std::function<std::optional<QString>(const QString &title, const QString &start)> OptionsFolderChooser;
    std::function<void(const QString &text)> OptionsWarningShown;

    TWindowContext &Context() const { return m_context; }
    TAssociationArea &Association() const { return m_association; }

signals:
    // A panel changed what the engine's alerts should report.
    void alertMaskChanged();

private:
    // Lets an editor have its schedule edits followed at once; does nothing
    // once the window is being destroyed.
    TSchedulerTimerHooks SchedulerTimerHooks();

    TScheduleArea &m_schedule;
    TAssociationArea &m_association;
    QSplitter *m_mainSplitter = nullptr;
    std::unique_ptr<IOptionsHost> m_optionsHost;
    TOptionsPage *m_panelOptions = nullptr;
    std::shared_ptr<int> m_lifeToken = std::make_shared<int>(0);
};
