#include "WheelGuard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

class TWheelGuardFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Polish) {
            // Graphics items (a chart) are polished too: only widgets are editors.
            if (!watched->isWidgetType()) return false;
            auto *w = static_cast<QWidget *>(watched);
            if (WheelGuard::Guards(w) && w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
            return false;
        }
        if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
        auto *editor = static_cast<QWidget *>(watched);
        if (!WheelGuard::Guards(editor) || editor->hasFocus()) return false;
        auto *wheel = static_cast<QWheelEvent *>(event);
        if (QAbstractScrollArea *area = ScrollAreaAround(editor)) {
            QWidget *viewport = area->viewport();
            QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                                  wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                                  wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                                  wheel->pointingDevice());
            forwarded.setTimestamp(wheel->timestamp());
            QCoreApplication::sendEvent(viewport, &forwarded);
            if (forwarded.isAccepted()) {
                wheel->accept();
                return true;
            }
        }
        // Not the editor's: the application hands the turn on to its parents.
        wheel->ignore();
        return true;
    }

private:
    // The nearest scroll area whose page holds w (not one w itself is).
    static QAbstractScrollArea *ScrollAreaAround(QWidget *w)
    {
        for (QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
            if (auto *area = qobject_cast<QAbstractScrollArea *>(p))
                if (area->viewport()->isAncestorOf(w)) return area;
            if (p->isWindow()) break;
        }
        return nullptr;
    }
};

} // namespace

namespace WheelGuard {

bool Guards(const QWidget *w)
{
    if (!w) return false;
    if (qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QComboBox *>(w)) return true;
    // Scroll bars are what the wheel is for.
    return qobject_cast<const QAbstractSlider *>(w) && !qobject_cast<const QScrollBar *>(w);
}

void Install()
{
    static QPointer<TWheelGuardFilter> filter;
    if (filter || !qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    filter = new TWheelGuardFilter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    // Editors polished before the filter came keep the wheel focus otherwise.
    for (QWidget *w : QApplication::allWidgets())
        if (Guards(w) && w->focusPolicy() == Qt::WheelFocus) w->setFocusPolicy(Qt::StrongFocus);
}

} // namespace WheelGuard
