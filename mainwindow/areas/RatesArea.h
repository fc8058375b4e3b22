#pragma once
// Bandwidth limits and the session commands: the ribbon's rate popups, the
// active-torrent limits, pause/resume, the speeds and the refresh rate (the
// ribbon places them by their names), and the tray menu's rate and session
// entries.
#include "WindowArea.h"

#include <QString>

class QCheckBox;
class QMenu;
class QSlider;
class QSpinBox;
class TTrayArea;

class TRatesArea : public TWindowArea
{
    Q_OBJECT

public:
    TRatesArea(TWindowContext &context, TTrayArea &tray);

    // The actions and editors, and the tray menu's entries.
    void Build() override;

    // entry indexes RateEntries.
    void RibbonRateClick(int entry);
    void TrayDownloadRateClick(int entry);
    void TrayUploadRateClick(int entry);
    void ActiveLimitsChanged();
    void dxBarLargeButtonPauseResumeSessionClick();
    void dxBarProgressItemDownSpeedClick();
    void dxBarProgressItemUpSpeedClick();
    // One press on the refresh-rate editor's up (+1) or down (-1) button.
    void dxBarSpinEditRefreshRateButtonClick(int steps);
    void dxBarPopupMenuDownRatePopup();
    void dxBarPopupMenuUpRatePopup();
    void RatePopupCloseUp();
    void popTrayPopup();
    // Fills the active-limit editors from the settings without queuing a job.
    void FillActiveLimitEditors();
    // The pause/resume toggle's caption and image, as the session's state says.
    void SetPauseResume(const QString &caption, int image);
    // While a ribbon rate popup is open the status bar's speed texts stay put.
    bool RatePopupOpen() const { return m_ratePopupOpen; }
    QMenu *DownRatePopup() const { return m_downRatePopup; }
    QMenu *UpRatePopup() const { return m_upRatePopup; }

private:
    void BuildTrayRateMenus();
    void SyncRefreshRateEditor();
    void ShowRatePopup(QMenu *popup, int32_t limit, bool download);

    TTrayArea &m_tray;
    // One set of rate actions serves both popups; upload menus have no
    // 1000 KB/s entry (null). Indexed like RateEntries.
    QMenu *m_downRatePopup = nullptr;
    QMenu *m_upRatePopup = nullptr;
    QMenu *m_lastRatePopup = nullptr;
    bool m_ratePopupOpen = false;
    QAction *m_ribbonRates[9] = {};
    QAction *m_trayDownRates[9] = {};
    QAction *m_trayUpRates[9] = {};
    QSlider *m_activeDownloads = nullptr;
    QSlider *m_activeSeeds = nullptr;
    QSlider *m_activeLimit = nullptr;
    QCheckBox *m_excludeSlow = nullptr;
    QSpinBox *m_refreshRate = nullptr;
};
