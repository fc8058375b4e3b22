#include "LayoutMode.h"

#include "RibbonWidget.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QSplitter>
#include <QToolButton>

namespace {
void PointerToCentreNow(QWidget *w)
{
    if (!w || !w->isVisible()) return;
    QCursor::setPos(w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)));
}

// Waits for the last mouse button to be let go, then moves the pointer once
// and goes. Moved while a button is held, the pointer would carry the drag
// that is still going on (a splitter's handle) to the new place.
class TPointerMoveOnRelease : public QObject
{
public:
    explicit TPointerMoveOnRelease(QWidget *target) : QObject(qApp), m_target(target)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && !m_done) {
            m_done = true;
            // After the release has reached its widget, so the drag ends where the user let go.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (QGuiApplication::mouseButtons() == Qt::NoButton)
                        PointerToCentreNow(m_target);
                    else if (m_target)
                        new TPointerMoveOnRelease(m_target);
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_target;
    bool m_done = false;
};

// Moves the pointer to the middle of a widget, where the desktop lets a
// program do that (Wayland does not; the call then does nothing).
void PointerToCentre(QWidget *w)
{
    if (!w || !w->isVisible()) return;
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        PointerToCentreNow(w);
    else
        new TPointerMoveOnRelease(w);
}
} // namespace

TSplitterCollapser::TSplitterCollapser(QSplitter *splitter, QWidget *pane, int minimumSize, int reopenSize,
                                       QAction *action)
    : QObject(splitter), m_splitter(splitter), m_pane(pane), m_minimum(minimumSize), m_reopen(reopenSize),
      m_action(action)
{
    splitter->setCollapsible(PaneIndex(), true);
    connect(splitter, &QSplitter::splitterMoved, this, &TSplitterCollapser::Moved);
    // A drag is judged where the user lets go (see Moved).
    for (int i = 0; i < splitter->count(); ++i)
        if (QSplitterHandle *handle = splitter->handle(i)) handle->installEventFilter(this);
    if (m_action) {
        m_action->setCheckable(true);
        connect(m_action, &QAction::triggered, this, [this](bool closed) {
            if (closed)
                Close();
            else
                Open();
        });
    }
}

int TSplitterCollapser::PaneIndex() const
{
    return m_splitter && m_pane ? m_splitter->indexOf(m_pane) : -1;
}

void TSplitterCollapser::SetPaneSize(int size)
{
    const int index = PaneIndex();
    if (index < 0) return;
    QList<int> sizes = m_splitter->sizes();
    int total = 0;
    for (int s : sizes)
        total += s;
    if (total <= 0) {
        // Not laid out yet: take the reopen size from the splitter's own extent.
        total = m_splitter->orientation() == Qt::Horizontal ? m_splitter->width() : m_splitter->height();
    }
    const int other = index == 0 ? 1 : index - 1;
    if (other < 0 || other >= sizes.size()) return;
    const int old = sizes.at(index);
    sizes[index] = size;
    sizes[other] = qMax(0, sizes.at(other) + old - size);
    m_moving = true;
    m_splitter->setSizes(sizes);
    m_moving = false;
}

void TSplitterCollapser::Close(bool notify)
{
    SetPaneSize(0);
    m_closed = true;
    if (!notify) return;
    if (m_action) m_action->setChecked(true);
    CentrePointer();
    emit afterClose();
}

int TSplitterCollapser::PaneSize() const
{
    const int index = PaneIndex();
    return index < 0 ? 0 : m_splitter->sizes().value(index);
}

void TSplitterCollapser::Open(bool notify)
{
    OpenTo(m_reopen, notify);
}

void TSplitterCollapser::OpenTo(int size, bool notify)
{
    SetPaneSize(size > 0 ? size : m_reopen);
    m_closed = false;
    if (!notify) return;
    if (m_action) m_action->setChecked(false);
    CentrePointer();
    emit afterOpen();
}

void TSplitterCollapser::Moved()
{
    if (m_moving) return;
    // While the button is held the splitter follows the pointer on its own
    // (folding the pane at the edge); closing it under the pointer would make
    // the pane flicker shut and open on the way past the minimum.
    if (QGuiApplication::mouseButtons() != Qt::NoButton) {
        m_dragging = true;
        return;
    }
    Settle();
}

bool TSplitterCollapser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease && m_dragging) {
        m_dragging = false;
        // After the handle has taken the release (it may move the splitter then).
        QMetaObject::invokeMethod(this, &TSplitterCollapser::Settle, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void TSplitterCollapser::Settle()
{
    const int index = PaneIndex();
    if (index < 0) return;
    const int size = m_splitter->sizes().value(index);
    if (!m_closed && size < m_minimum)
        Close();
    else if (m_closed && size > 0 && size < m_minimum)
        SetPaneSize(0); // not dragged far enough to open
    else if (m_closed && size > 0) {
        m_closed = false;
        if (m_action) m_action->setChecked(false);
        emit afterOpen();
    }
}

void TSplitterCollapser::CentrePointer()
{
    // The bar between the pane and its neighbour, the one the user drags: the
    // pointer ends on it, ready to drag the pane open again.
    const int index = PaneIndex();
    if (index < 0) return;
    PointerToCentre(m_splitter->handle(index == 0 ? 1 : index));
}

TLayoutMode::TLayoutMode(TRibbonWidget *ribbon, TSplitterCollapser *navBar, QWidget *hotFullScreen,
                         QObject *parent)
    : QObject(parent), m_ribbon(ribbon), m_navBar(navBar), m_hot(hotFullScreen)
{
    ShowHint();
}

void TLayoutMode::SetHotControl(QWidget *hotFullScreen)
{
    m_hot = hotFullScreen;
    ShowHint();
}

// The control tells what a click does: its hint, and on a button its picture
// and caption.
void TLayoutMode::ShowHint()
{
    if (!m_hot) return;
    m_hot->setToolTip(QLatin1String(m_fullScreen ? OriginalSizeHint : FullScreenHint));
    if (auto *button = qobject_cast<QToolButton *>(m_hot.data())) {
        button->setText(m_fullScreen ? QStringLiteral("Original Size") : QStringLiteral("Full Screen"));
        button->setIcon(QIcon::fromTheme(m_fullScreen ? QStringLiteral("view-restore")
                                                      : QStringLiteral("view-fullscreen")));
    }
}

void TLayoutMode::Toggle()
{
    m_fullScreen = !m_fullScreen;
    WMLayoutMode();
}

void TLayoutMode::WMLayoutMode()
{
    // The navigation pane moves without its events, so its action (a saved
    // option) keeps what the user chose.
    if (m_fullScreen) {
        // The pane comes back as wide as the user left it.
        if (m_navBar) {
            m_navBarSize = m_navBar->IsClosed() ? 0 : m_navBar->PaneSize();
            m_navBar->Close(false);
        }
        if (m_ribbon) m_ribbon->SetTabGroupsVisible(false);
        ShowHint();
    } else {
        ShowHint();
        if (m_navBar) m_navBar->OpenTo(m_navBarSize, false);
        if (m_ribbon) m_ribbon->SetTabGroupsVisible(true);
    }
    PointerToCentre(m_hot);
    emit layoutChanged(m_fullScreen);
}
