#pragma once
// One area of the main window: it owns its widgets, actions, fields and
// handlers. The window makes it with the context (and the areas it works
// with), then calls the hooks in this order: Build (widgets, actions, reply
// routes), Start (the window has its options and pools), Stop (the window is
// going; timers and threads end here).
#include <QAction>
#include <QObject>
#include <QString>

class QMenu;
class TWindowContext;

class TWindowArea : public QObject
{
    Q_OBJECT

public:
    explicit TWindowArea(TWindowContext &context) : m_context(context) {}
    virtual void Build() {}
    virtual void Start() {}
    virtual void Stop() {}

protected:
    // A named menu entry calling handler, registered with the context.
    template <class A>
    QAction *AddCommand(QMenu *menu, const char *name, const QString &caption, void (A::*handler)())
    {
        QAction *a = NewCommand(menu, name, caption);
        if (handler) connect(a, &QAction::triggered, static_cast<A *>(this), handler);
        return a;
    }
    QAction *NewCommand(QMenu *menu, const char *name, const QString &caption);

    TWindowContext &m_context;
};
