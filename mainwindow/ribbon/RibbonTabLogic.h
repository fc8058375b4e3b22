#pragma once
// What a change of ribbon tab does to the window: the Session tab refills the
// session-limit editors (without queuing engine work), leaving Settings
// empties the options band, Settings opens the options page, and every tab
// but Settings brings its client panel forward and releases the options
// button. Nothing happens before the window's first showing.
#include "RibbonWidget.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;

struct TRibbonTabHooks
{
    // True until the main window's first showing.
    std::function<bool()> firstShowPending;
    // Sets the four session-limit editors from the session settings with
    // their change handlers detached, so no job is queued.
    std::function<void()> fillSessionEditors;
    // Frees the option panels.
    std::function<void()> emptyOptionsBand;
    // The options button's own handler; it reads the button's checked state.
    std::function<void()> optionsClick;
    std::function<void(TRibbonWidget::Panel panel)> raisePanel;
};

class TRibbonTabLogic : public QObject
{
    Q_OBJECT

public:
    // optionsButton: the checkable "&Options" action of the Settings tab.
    TRibbonTabLogic(TRibbonWidget *ribbon, QAction *optionsButton, TRibbonTabHooks hooks,
                    QObject *parent = nullptr);

    // dxRibbonTabChanged.
    void TabChanged(int tab);
    // dxRibbonClick: also the last step of a tab change.
    void Click(int tab);
    // The application menu's "&Options".
    void OptionsMenuClick();

private:
    QPointer<TRibbonWidget> m_ribbon;
    QPointer<QAction> m_options;
    TRibbonTabHooks m_hooks;
};
