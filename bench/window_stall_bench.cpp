// The longest time the window thread cannot take input while a burst of
// replies lands: a 1 ms timer on the window thread stands for input, and the
// longest gap between its shots is the stall. Bursts, all posted at once as
// busy workers would: one status reply per torrent (each status changed), and
// alert replies with thousands of alerts each.
//
// window_stall_bench [torrents = 10000] [alerts per reply = 5000] [alert replies = 4]
#include "CommaText.h"
#include "Messages.h"
#include "WindowBench.h"
#include "engine/EngineApi.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {
using windowbench::HashNo;

TGetTorrentStatus *StatusReply(const QString &hash, int rate)
{
    TTorrentStatusRec rec{};
    std::strcpy(rec.name, "payload.bin");
    rec.state = 3;
    rec.progress = 0.5f;
    rec.download_rate = rate;
    rec.num_peers = 2;
    fake::Engine::Instance().Scripted().Status = rec;
    auto *job = new TGetTorrentStatus(hash, nullptr);
    job->DoWork();
    return job;
}

struct Stall
{
    double longestMs = 0;
    double totalMs = 0;
};

// Posts a burst and runs the event loop until it is handled, timing the
// longest gap between the 1 ms timer's shots.
Stall Measure(const std::function<void()> &post, const std::function<bool()> &handled)
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    // Let the timer run alone first, so its own gaps are known to be small.
    QElapsedTimer warm;
    warm.start();
    while (warm.elapsed() < 50)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    clock.start();
    last = 0;
    post();
    while (!handled())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 total = clock.nsecsElapsed();
    longest = std::max(longest, total - last);
    tick.stop();
    return {double(longest) / 1e6, double(total) / 1e6};
}
} // namespace

int main(int argc, char **argv)
{
    const int torrents = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int alertsPerReply = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5000;
    const int alertReplies = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    QTemporaryDir home;
    windowbench::IsolateProcess(home);
    QApplication app(argc, argv);
    fake::Engine::Instance().Install();
    windowbench::Window window(torrents);
    TBrambleworthForm &form = *window.form;

    // Every reply is made (and its engine call run) before the burst is timed.
    int handled = 0;
    QObject::connect(&form.List(), &TListArea::statusApplied, [&handled] { ++handled; });
    std::vector<TCustomWorkObject *> statusJobs;
    for (int round = 0; round < 2; ++round) {
        statusJobs.clear();
        for (int i = 0; i < torrents; ++i)
            statusJobs.push_back(StatusReply(HashNo(i + 1), 1000 + round));
        handled = 0;
        const Stall st = Measure(
            [&] {
                for (TCustomWorkObject *job : statusJobs)
                    EngineReply (&form)(job);
            },
            [&] { return handled >= torrents; });
        std::printf("status burst %d: %d replies, longest stall %.1f ms, all handled in %.1f ms\n", round + 1,
                    torrents, st.longestMs, st.totalMs);
    }

    QStringList alerts;
    for (int i = 0; i < alertsPerReply; ++i)
        alerts << QStringLiteral("payload %1: tracker 127.0.0.1:%2 announce failed (connection refused)")
                      .arg(i)
                      .arg(6881 + i % 100);
    const QString alertText = CommaText::Join(alerts);
    int alertJobsLeft = 0;
    const Stall st = Measure(
        [&] {
            for (int r = 0; r < alertReplies; ++r) {
                auto *job = new TPopAlerts(nullptr);
                job->Count = alertsPerReply;
                job->Alerts = alertText;
                EngineReply (&form)(job);
            }
            alertJobsLeft = alertReplies;
            QTimer::singleShot(0, [&] { alertJobsLeft = 0; });
        },
        [&] { return alertJobsLeft == 0; });
    std::printf("alert burst: %d replies of %d alerts, longest stall %.1f ms, all handled in %.1f ms\n",
                alertReplies, alertsPerReply, st.longestMs, st.totalMs);
    std::FILE *load = std::fopen("/proc/loadavg", "r");
    char line[128] = {};
    if (load && std::fgets(line, sizeof line, load)) std::printf("load: %s", line);
    if (load) std::fclose(load);
    return 0;
}
