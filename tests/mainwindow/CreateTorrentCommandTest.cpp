// The main window's create-torrent command and the intake a new torrent goes
// through to be seeded from where its data lies.
#include "CommandsFixture.h"
#include "CreateTorrentFormUnit.h"
#include "VendorService.h"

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

// "What's OBT?" in the window the command opened leads to the page in the
// program's browser, through the window's browser command.
TEST(CreateTorrentCommand, WhatsObtOpensItsPageInTheBrowser)
{
    Window w;
    ASSERT_TRUE(w.form->Commands().openInBrowserTab) << "the window sets it";
    QStringList navigated;
    w.form->Commands().openInBrowserTab = [&](const QUrl &url) { navigated << url.toString(); };
    ASSERT_TRUE(VendorService::SetRoot("http://127.0.0.1:9"));
    w.form->SessionTimer().start(60000);
    w.Action("dxBarLargeButtonCreateTorrent")->trigger();
    w.form->SessionTimer().stop();
    TCreateTorrentForm *form = CreateTorrentForm();
    ASSERT_NE(form, nullptr);
    form->cxLabel7Click();
    EXPECT_EQ(navigated,
              QStringList{VendorService::Url(QString::fromLatin1(TCreateTorrentForm::ObtHomePage))});
    EXPECT_TRUE(navigated.value(0).startsWith("http://127.0.0.1:9/"));
    CloseCreateTorrentForm();
    VendorService::SetRoot(QString());
}
