// Load and save of all ten settings objects through the whole chain
// (component text, zlib, cipher, envelope, atomic file write).
#include "settings/SettingsObjectsUnit.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
std::vector<TPersistentSettingsObj *> All(TSettingsObjects &s)
{
    return {s.addTorrentParams.get(), s.sessionParams.get(),     s.sessionSettings.get(),
            s.proxySettings.get(),    s.dhtSettings.get(),       s.peSettings.get(),
            s.browserSettings.get(),  s.schedulerSettings.get(), s.rssFeedsSettings.get(),
            s.searchSettings.get()};
}

void FillRealistically(TSettingsObjects &s)
{
    s.schedulerSettings->SetGrid(TSchedulerSettingsObj::DefaultGrid());
    s.rssFeedsSettings->Feeds = QString(2000, u'f');
    s.searchSettings->SearchPage = QString(20000, u's');
    s.proxySettings->hostname = QStringLiteral("proxy.example");
}

// Every object changed since its last save: ten atomic, synced writes.
void BM_SaveAllTenChanged(benchmark::State &state)
{
    TSettingsObjects settings;
    FillRealistically(settings);
    const auto objects = All(settings);
    int tag = 0;
    for (auto _ : state) {
        ++tag;
        for (TPersistentSettingsObj *obj : objects) {
            obj->Tag = tag;
            obj->SaveToFile(true);
        }
    }
}
BENCHMARK(BM_SaveAllTenChanged)->Unit(benchmark::kMillisecond);

// The usual periodic save: nothing changed, nothing written.
void BM_SaveAllTenUnchanged(benchmark::State &state)
{
    TSettingsObjects settings;
    FillRealistically(settings);
    const auto objects = All(settings);
    for (auto _ : state)
        for (TPersistentSettingsObj *obj : objects)
            obj->SaveToFile(true);
}
BENCHMARK(BM_SaveAllTenUnchanged)->Unit(benchmark::kMillisecond);

void BM_LoadAllTen(benchmark::State &state)
{
    TSettingsObjects settings;
    FillRealistically(settings);
    const auto objects = All(settings);
    for (TPersistentSettingsObj *obj : objects)
        obj->SaveToFile(true);
    for (auto _ : state)
        for (TPersistentSettingsObj *obj : objects)
            obj->LoadFromFile(true);
}
BENCHMARK(BM_LoadAllTen)->Unit(benchmark::kMillisecond);

void BM_RecordsAllSix(benchmark::State &state)
{
    TSettingsObjects settings;
    for (auto _ : state) {
        benchmark::DoNotOptimize(settings.addTorrentParams->GetRecord());
        benchmark::DoNotOptimize(settings.sessionParams->GetRecord());
        benchmark::DoNotOptimize(settings.sessionSettings->GetRecord());
        benchmark::DoNotOptimize(settings.proxySettings->GetRecord());
        benchmark::DoNotOptimize(settings.dhtSettings->GetRecord());
        benchmark::DoNotOptimize(settings.peSettings->GetRecord());
    }
}
BENCHMARK(BM_RecordsAllSix)->Unit(benchmark::kMicrosecond);
} // namespace

int main(int argc, char **argv)
{
    // Never touch the user's own settings.
    QTemporaryDir root;
    for (const char *sub : {"home", "config", "data"})
        QDir(root.path()).mkpath(sub);
    qputenv("HOME", (root.path() + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (root.path() + "/data").toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
