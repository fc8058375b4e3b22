#pragma once
// The frame's collapsible splitters and the full-screen layout.
#include <QObject>
#include <QPointer>
#include <QSplitter>

#include "RibbonWidget.h"

class QAction;

// The window's three collapsible panes: minimum size and size after opening.
struct TSplitterSpec
{
    const char *ActionName;
    int MinimumSize;
    int ReopenSize;
};
inline constexpr TSplitterSpec SplitterNavBar = {"actSplitterNavBar", 150, 150};
inline constexpr TSplitterSpec SplitterSearch = {"actSplitterSearch", 90, 90};
inline constexpr TSplitterSpec SplitterTorrents = {"actSplitterTorrents", 25, 254};

// Closes and opens one pane of a splitter. The bound action's checked state
// means "closed" (saved as a window option); a user drag that ends below the
// minimum size closes the pane, and opening restores the reopen size.
class TSplitterCollapser : public QObject
{
    Q_OBJECT

public:
    // pane: the splitter's child that collapses.
    TSplitterCollapser(QSplitter *splitter, QWidget *pane, int minimumSize, int reopenSize, QAction *action);
    TSplitterCollapser(QSplitter *splitter, QWidget *pane, const TSplitterSpec &spec, QAction *action)
        : TSplitterCollapser(splitter, pane, spec.MinimumSize, spec.ReopenSize, action)
    {
    }

    bool IsClosed() const { return m_closed; }
    int MinimumSize() const { return m_minimum; }
    int ReopenSize() const { return m_reopen; }
    QAction *Action() const { return m_action; }
    QSplitter *Splitter() const { return m_splitter; }

    // With notify the after-close/after-open steps run (the action follows,
    // the pointer moves to the centre of the splitter's bar); without, only the pane moves.
    void Close(bool notify = true);
    void Open(bool notify = true);
    // Opens the pane to size instead of the reopen size.
    void OpenTo(int size, bool notify = true);
    // The pane's width or height now (0 while closed).
    int PaneSize() const;

signals:
    void afterClose();
    void afterOpen();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetPaneSize(int size);
    int PaneIndex() const;
    void Moved();
    // Closes a pane left below its minimum, or takes note that it was opened.
    void Settle();
    void CentrePointer();

    QPointer<QSplitter> m_splitter;
    QPointer<QWidget> m_pane;
    int m_minimum;
    int m_reopen;
    QAction *m_action;
    bool m_closed = false;
    bool m_moving = false;
    bool m_dragging = false;
};

// The full-screen layout of the main window: the navigation pane closed and
// the ribbon's tab groups hidden, or both back.
class TLayoutMode : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *OriginalSizeHint = "Original size.";
    static constexpr const char *FullScreenHint = "Full Screen.";

    // hotFullScreen: the control that toggles the layout; its tool tip is the hint.
    TLayoutMode(TRibbonWidget *ribbon, TSplitterCollapser *navBar, QWidget *hotFullScreen,
                QObject *parent = nullptr);

    bool FullScreenLayout() const { return m_fullScreen; }
    // The control that toggles the layout, once its owner has built it.
    void SetHotControl(QWidget *hotFullScreen);
    // Inverts the flag and applies it (the full-screen image's click).
    void Toggle();
    // Applies the flag as it stands (the layout-mode message).
    void WMLayoutMode();

signals:
    // After each application of the layout, with the flag it applied.
    void layoutChanged(bool fullScreen);

private:
    void ShowHint();

    QPointer<TRibbonWidget> m_ribbon;
    QPointer<TSplitterCollapser> m_navBar;
    QPointer<QWidget> m_hot;
    bool m_fullScreen = false;
    // The navigation pane's size when the full-screen layout closed it.
    int m_navBarSize = 0;
};
