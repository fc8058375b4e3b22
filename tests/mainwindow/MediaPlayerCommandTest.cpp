// The file list's "Play Media Files" command: a player window of its own for
// each use, over the default save folder and the selected files.
#include "CommandsFixture.h"
#include "DetailWidgets.h"
#include "FileListModel.h"
#include "MediaPlayerFormUnit.h"

#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace commandstest;

namespace {

void ShowFiles(Window &w)
{
    commandstest::ShowFiles(w,
                            "one.mp3,0,10,0,0,0\r\nAlbum/two.ogg,1,10,0,0,0\r\n../three.mp3,5,10,0,0,0\r\n");
}

QList<TMediaPlayerForm *> PlayerWindows()
{
    QList<TMediaPlayerForm *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *f = qobject_cast<TMediaPlayerForm *>(w)) found << f;
    return found;
}

void CloseAll()
{
    for (TMediaPlayerForm *f : PlayerWindows())
        f->close();
    ASSERT_TRUE(bwtest::WaitFor([] { return PlayerWindows().isEmpty(); }));
}

} // namespace

TEST(PlayMediaCommand, EachUseOpensItsOwnWindowOnTheSelectedFilesOfTheSaveFolder)
{
    Window w;
    w.mediaBackend = [] { return MakeSilentMediaBackend(); };
    const QString folder = bwtest::TestRoot() + "/downloads/";
    AddTorrentParamsObj().save_path = folder;
    ShowFiles(w);
    QAction *play = w.Action("PlayMedia1");
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->text(), "<< Play Media Files...");

    SelectFiles(w, {});
    play->trigger();
    EXPECT_TRUE(PlayerWindows().isEmpty()) << "nothing selected, nothing opens";

    SelectFiles(w, {0, 1, 2});
    play->trigger();
    play->trigger();
    const QList<TMediaPlayerForm *> windows = PlayerWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_NE(windows.at(0), windows.at(1));
    for (TMediaPlayerForm *f : windows) {
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(f->parentWidget(), nullptr);
        EXPECT_EQ(f->windowTitle(), "one.mp3");
        EXPECT_EQ(f->MediaFolder(), folder);
        // The name that climbs out of the save folder is not listed.
        EXPECT_EQ(f->Playlist(), (QStringList{folder + "one.mp3", folder + "Album/two.ogg"}));
        EXPECT_TRUE(f->IsMissing(0));
    }
    EXPECT_TRUE(w.mediaErrors.isEmpty());

    // Closing one leaves the other.
    QPointer<TMediaPlayerForm> first = windows.at(0);
    first->close();
    ASSERT_TRUE(bwtest::WaitFor([&] { return first.isNull(); }));
    EXPECT_EQ(PlayerWindows().size(), 1);
    CloseAll();
    EXPECT_TRUE(w.queued.isEmpty()) << "playing asks nothing of the engine";
}

TEST(PlayMediaCommand, AFailedCreationIsLoggedAndShownAndLeavesNoWindow)
{
    Window w;
    w.mediaBackend = []() -> std::unique_ptr<IMediaBackend> { throw std::runtime_error("no player here"); };
    ShowFiles(w);
    SelectFiles(w, {1});
    w.Action("PlayMedia1")->trigger();
    EXPECT_TRUE(PlayerWindows().isEmpty());
    EXPECT_EQ(w.mediaErrors, QStringList{"runtime_error: no player here"});
    QFile log(ErrorLog().FileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("[TMediaPlayerForm.Create] runtime_error: no player here"));
}
