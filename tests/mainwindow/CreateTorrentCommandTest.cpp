// The main window's create-torrent command and the intake a new torrent goes
// through to be seeded from where its data lies.
#include "CommandsFixture.h"
#include "CreateTorrentFormUnit.h"

#include <QApplication>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {
int OpenCreateWindows()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TCreateTorrentForm *>(w) && w->isVisible()) ++n;
    return n;
}
} // namespace

TEST(CreateTorrentCommand, OpensOneWindowAndOnlyWhileTheSessionRuns)
{
    Window w;
    QAction *create = w.Action("dxBarLargeButtonCreateTorrent");
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->text(), "&Create Torrent");
    create->trigger();
    EXPECT_EQ(OpenCreateWindows(), 0) << "no session yet";
    w.form->SessionTimer().start(60000);
    create->trigger();
    create->trigger();
    EXPECT_EQ(OpenCreateWindows(), 1);
    w.form->SessionTimer().stop();
    CloseCreateTorrentForm();
    EXPECT_EQ(OpenCreateWindows(), 0);
}

TEST(CreateTorrentCommand, ANewTorrentIsAddedWithTheFolderOfItsDataOthersWithTheDefault)
{
    Window w;
    const QString defaultFolder = AddTorrentParamsObj().save_path;
    w.form->Intake().QueueAddTorrent("/made/new.torrent", "/home/u/sources/");
    w.form->Intake().QueueAddTorrent("/picked/other.torrent");
    ASSERT_TRUE(bwtest::WaitFor([&] { return w.queued.size() == 2; }));
    EXPECT_EQ(w.queued.value(0), "TAddTorrent /made/new.torrent /home/u/sources/");
    EXPECT_EQ(w.queued.value(1), "TAddTorrent /picked/other.torrent " + defaultFolder);
}
