#pragma once
// One area of the main window: it owns its widgets, actions, fields and
// handlers. The window makes it with the context (and the areas it works
// with), then calls the hooks in this order: Build (widgets, actions, reply
// routes), Start (the window has its options and pools), Stop (the window is
// going; timers and threads end here).
#include <QObject>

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
    TWindowContext &m_context;
};
