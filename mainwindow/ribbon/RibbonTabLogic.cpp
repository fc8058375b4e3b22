/*
 * Turns the ribbon's tab signals into window actions through caller-supplied hooks; any hook left
 * empty is skipped. A tab change runs the Session and Settings side effects, then finishes with
 * Click, which raises the tab's panel and releases the options button on every tab but Settings.
 * OptionsMenuClick either switches to Settings and lets the tab change do the rest, or presses the
 * button itself.
 */
#include "RibbonTabLogic.h"

#include <QAction>

TRibbonTabLogic::TRibbonTabLogic(TRibbonWidget *ribbon, QAction *optionsButton, TRibbonTabHooks hooks,
                                 QObject *parent)
    : QObject(parent), m_ribbon(ribbon), m_options(optionsButton), m_hooks(std::move(hooks))
{
    connect(ribbon, &TRibbonWidget::currentTabChanged, this, &TRibbonTabLogic::TabChanged);
    connect(ribbon, &TRibbonWidget::tabClicked, this, &TRibbonTabLogic::Click);
}

void TRibbonTabLogic::TabChanged(int tab)
{
    // While the first showing is pending, a tab change does nothing at all, Click included.
    if (m_hooks.firstShowPending && m_hooks.firstShowPending()) return;
    if (tab == TRibbonWidget::TabSession && m_hooks.fillSessionEditors) m_hooks.fillSessionEditors();
    if (tab != TRibbonWidget::TabSettings) {
        if (m_hooks.emptyOptionsBand) m_hooks.emptyOptionsBand();
    } else if (m_options) {
        // Checked before optionsClick runs, because that handler reads the checked state.
        m_options->setChecked(true);
        if (m_hooks.optionsClick) m_hooks.optionsClick();
    }
    Click(tab);
}

void TRibbonTabLogic::Click(int tab)
{
    const TRibbonWidget::Panel panel = TRibbonWidget::PanelForTab(tab);
    if (panel != TRibbonWidget::Panel::None && m_hooks.raisePanel) m_hooks.raisePanel(panel);
    if (tab != TRibbonWidget::TabSettings && m_options) m_options->setChecked(false);
}

void TRibbonTabLogic::OptionsMenuClick()
{
    if (!m_ribbon) return;
    if (m_ribbon->CurrentTab() != TRibbonWidget::TabSettings) {
        // The tab change opens the page.
        m_ribbon->SetCurrentTab(TRibbonWidget::TabSettings);
        return;
    }
    if (m_options && !m_options->isChecked()) {
        m_options->setChecked(true);
        if (m_hooks.optionsClick) m_hooks.optionsClick();
    }
}
