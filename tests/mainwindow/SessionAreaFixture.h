#pragma once
// The session area on a bare window: the context, the tray, the list and the
// intake it works with, no other area. Every job it queues is recorded by
// class name and dropped (no pools run unless a test starts them).
#include "EngineJobs.h"
#include "AreaTestSupport.h"
#include "ErrorLogUnit.h"
#include "FakeTray.h"
#include "IntakeArea.h"
#include "ListArea.h"
#include "SessionArea.h"
#include "SessionJobs.h"
#include "TrayArea.h"
#include "WindowContext.h"
#include "WorkQueueUnit.h"

#include <QCoreApplication>
#include <QFile>
#include <QMainWindow>

namespace sessiontest {

using areatest::TRecordingPrompts;
using areatest::TReplyWindow;

struct TBareSession
{
    std::shared_ptr<TRecordingPrompts> prompts = std::make_shared<TRecordingPrompts>();
    QStringList queued;
    TReplyWindow window;
    std::unique_ptr<TWindowContext> context;
    std::unique_ptr<TTrayArea> tray;
    std::unique_ptr<TListArea> list;
    std::unique_ptr<TIntakeArea> intake;
    std::unique_ptr<TSessionArea> session;

    explicit TBareSession(std::function<void(TMainFormServices &)> adjust = {})
    {
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        s.prompts = prompts;
        s.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
        s.engineJobObserver = [this](const TCustomWorkObject &job) { queued << job.ClassName(); };
        if (adjust) adjust(s);
        context = std::make_unique<TWindowContext>(window, std::move(s));
        window.context = context.get();
        tray = std::make_unique<TTrayArea>(*context);
        tray->BuildMenu();
        tray->CreateIcon();
        list = std::make_unique<TListArea>(*context);
        list->Build(new QWidget(&window));
        intake = std::make_unique<TIntakeArea>(*context, list->TorrentModel());
        context->Replies().RouteStandard();
        session = std::make_unique<TSessionArea>(*context, *tray, *list, *intake);
        session->Build();
    }
    ~TBareSession() { window.context = nullptr; }

    // Posts the reply as the engine pool would and lets the window take it.
    void Reply(TCustomWorkObject *job)
    {
        EngineReply (&window)(job);
        Deliver();
    }
    static void Deliver(int ms = 50)
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    }
};

inline QString LogText()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace sessiontest
