#pragma once
// The status bar under the main window: the hint text, then three fixed
// panels ("Online Users", "Download Speed", "Upload Speed") that the window
// fills with its own controls. The hint panel takes what the fixed ones leave;
// the "Online Users" panel grows past its width when its text needs more.
#include <QFrame>
#include <QList>

class QHBoxLayout;
class QLabel;

class TRibbonStatusBar : public QFrame
{
    Q_OBJECT

public:
    static constexpr int PanelCount = 4;
    static constexpr int OnlineUsersWidth = 130;
    static constexpr int SpeedPanelWidth = 265;

    explicit TRibbonStatusBar(QWidget *parent = nullptr);

    // Width of the hint panel for a client width and the widths of the panels
    // that are fixed: clientWidth - their sum - 16.
    static int HintPanelWidth(int clientWidth, const QList<int> &fixedWidths);

    void SetHint(const QString &text);
    QString Hint() const;
    // Panel 0 is the hint; 1 to 3 are containers for the window's controls.
    QWidget *Panel(int index) const;
    int PanelWidth(int index) const;
    // Recomputes the hint panel (on resize, mouse moves and the first showing).
    void UpdateHintWidth();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void ShowHint();
    // The "Online Users" panel's width: its own, or what its content needs.
    bool FitOnlineUsersPanel();

    QLabel *m_hint = nullptr;
    QString m_hintText;
    QList<QWidget *> m_panels;
};
