// The commands area on a bare window with only the areas it works with (the
// tray, the list, the intake and the detail pages): the buttons follow the
// selection, a command queues the bottom row's job first, and "E&xit" is
// handed to whoever runs the exit.
#include "CommandsArea.h"
#include "CommandsFixture.h"
#include "DetailsArea.h"
#include "IntakeArea.h"
#include "ListArea.h"
#include "TrayArea.h"
#include "WindowContext.h"

#include <QMainWindow>
#include <QMenu>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {

// A fixture that builds only the areas the commands area is constructed over, in the order each
// one needs the previous ones, and records every job the context hands to the engine.
struct CommandsOnly
{
    // Declared first, so the settings objects are constructed before every other member and
    // destroyed after all of them.
    TSettingsObjects objects;
    QMainWindow window;
    std::unique_ptr<TWindowContext> context;
    std::unique_ptr<TTrayArea> tray;
    std::unique_ptr<TListArea> list;
    std::unique_ptr<TIntakeArea> intake;
    std::unique_ptr<TDetailsArea> details;
    std::unique_ptr<TCommandsArea> commands;
    // One Describe line per queued job, in queue order; each test case clears it before triggering
    // its command.
    QStringList queued;

    // The list must be built and registered as the context's torrent lookup before the intake and
    // details areas take its model, and the commands area takes references to all four, so it
    // comes last; its replies are registered before Build.
    CommandsOnly()
    {
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        // The observer writes each job as one Describe line, so the tests compare the queue as
        // plain strings.
        s.engineJobObserver = [this](const TCustomWorkObject &job) { queued << Describe(job); };
        context = std::make_unique<TWindowContext>(window, std::move(s));
        tray = std::make_unique<TTrayArea>(*context);
        tray->BuildMenu();
        // The two hosts are parented to the central widget, which the window takes over, so all of
        // them go with the window.
        auto *central = new QWidget(&window);
        auto *listHost = new QWidget(central);
        auto *detailsHost = new QWidget(central);
        window.setCentralWidget(central);
        list = std::make_unique<TListArea>(*context);
        list->Build(listHost);
        context->SetTorrentLookup(list.get());
        intake = std::make_unique<TIntakeArea>(*context, list->TorrentModel());
        details = std::make_unique<TDetailsArea>(*context, *tray, list->TorrentModel());
        details->Build(detailsHost, list->TorrentStatsPage());
        commands = std::make_unique<TCommandsArea>(*context, *tray, *list, *intake, *details);
        commands->RegisterReplies();
        commands->Build();
    }
    // Commands goes first, then details; the members left are then destroyed in reverse
    // declaration order, with the context and window last.
    ~CommandsOnly()
    {
        commands.reset();
        details.reset();
    }
    QAction *Action(const char *name) const { return context->Action(QLatin1String(name)); }
    // Adds a row whose hash is forty copies of c, with the default status record that Status
    // builds.
    void Add(char c)
    {
        auto row = std::make_unique<TorrentRecordData>(HashOf(c));
        const TTorrentStatusRec rec = Status();
        row->SetStatus(rec);
        list->AddTorrentRow(std::move(row));
    }
};

// Rows 'a' and 'b' are added, so selectAll gives two selected hashes, and every command must queue
// the second one first.
TEST(CommandsArea, TheButtonsFollowTheSelectionAndActBottomRowFirst)
{
    CommandsOnly c;
    c.Add('a');
    c.Add('b');
    // With no row selected, the pause button starts disabled.
    EXPECT_FALSE(c.Action("dxBarLargeButtonPauseTorrent")->isEnabled());
    c.list->TorrentView().selectAll();
    EXPECT_TRUE(c.Action("dxBarLargeButtonPauseTorrent")->isEnabled());
    const QStringList selected = c.list->SelectedTorrentHashes();
    ASSERT_EQ(selected.size(), 2);

    struct Case
    {
        const char *name;
        const char *job;
    };
    const Case cases[] = {
        {"dxBarLargeButtonPauseTorrent", "TPauseTorrent"},
        {"dxBarLargeButtonResumeTorrent", "TResumeTorrent"},
        {"dxBarLargeButtonUpQueue", "TQueueUpTorrent"},
        {"dxBarLargeButtonDownQueue", "TQueueDownTorrent"},
        {"Reannounce1", "TReannounceTorrent"},
    };
    for (const Case &k : cases) {
        c.queued.clear();
        c.Action(k.name)->trigger();
        // Bottom row first: selected.at(1) is expected before selected.at(0), one job each.
        EXPECT_EQ(c.queued, QStringList({QLatin1String(k.job) + ' ' + selected.at(1),
                                         QLatin1String(k.job) + ' ' + selected.at(0)}))
            << k.name;
    }
    // Clearing the selection turns the button off again.
    c.list->TorrentView().clearSelection();
    EXPECT_FALSE(c.Action("dxBarLargeButtonPauseTorrent")->isEnabled());
}

TEST(CommandsArea, ExitIsHandedOn)
{
    CommandsOnly c;
    // The spy counts exitClicked emissions; triggering "actExit" must emit exactly one.
    QSignalSpy exit(c.commands.get(), &TCommandsArea::exitClicked);
    c.Action("actExit")->trigger();
    EXPECT_EQ(exit.count(), 1);
    // The torrent menu carries its limits.
    EXPECT_TRUE(c.commands->PopTorrents()->actions().contains(c.Action("SetDownloadLimit1")));
    // The five-KB/s download rate entry must exist as an action the context can find by name.
    EXPECT_NE(c.Action("N5KBs1"), nullptr);
}

} // namespace
