#pragma once
// A main window over the scripted fake engine: every job it queues is seen
// (class name and the job itself) before it runs, prompts are recorded, and
// replies are delivered by processing the window's events.
#include "../engine/FakeEngine.h"
#include "AreaTestSupport.h"
#include "ErrorLogUnit.h"
#include "FakeTray.h"
#include "MainForm.h"
#include "TestSupport.h"
#include "engine/EngineApi.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <functional>

namespace windowtest {

using areatest::TRecordingPrompts;

struct Fixture
{
    std::shared_ptr<TRecordingPrompts> prompts = std::make_shared<TRecordingPrompts>();
    QStringList queued;
    // Called for every queued job (after it is recorded), on the window thread.
    std::function<void(const TCustomWorkObject &)> onQueued;
    QStringList intake;

    Fixture()
    {
        fake::Engine::Instance().Install();
        SetEngineSession(0);
    }
    ~Fixture()
    {
        SetEngineApi(nullptr);
        SetEngineSession(0);
    }

    TMainFormServices Services()
    {
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        s.prompts = prompts;
        s.makeSessionJobs = [] { return MakeEngineSessionJobs(); };
        s.intakeObserver = [this](const QString &kind, const QString &text) { intake << kind + ' ' + text; };
        s.engineJobObserver = [this](const TCustomWorkObject &job) {
            queued << job.ClassName();
            if (onQueued) onQueued(job);
        };
        s.processorCount = 1;
        return s;
    }
};

inline void Deliver(int ms = 50)
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

inline QString LogText()
{
    QFile f(ErrorLogFileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace windowtest
