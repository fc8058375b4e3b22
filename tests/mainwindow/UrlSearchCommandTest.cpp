// The main window's fetch-from-address command, its web search window (Ctrl+F)
// and the name window behind the rename question.
#include "AddFromUrlUnit.h"
#include "BrowserArea.h"
#include "BrowserPage.h"
#include "CommandsFixture.h"
#include "DialogHost.h"
#include "DialogPrompts.h"
#include "LocalHttpServer.h"
#include "Messages.h"
#include "NameOrPathFormUnit.h"
#include "SearchDlgUnit.h"
#include "VendorService.h"
#include "WebArea.h"
#include "WebSearchUnit.h"
#include "WhenModal.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace commandstest;

namespace {

// Records every text it is given and declines each confirmation, so no question opens a window and
// the test can check that none was asked.
class SilentPrompts : public IDialogPrompts
{
public:
    bool Confirm(const QString &text, QWidget *) override
    {
        notices << text;
        return false;
    }
    void Inform(const QString &text, QWidget *) override { notices << text; }
    QStringList notices;
};

// Resets the process-wide dialog host before and after the test, and closes any fetch window so
// none outlives it.
struct HostReset
{
    HostReset() { DialogHost() = TDialogHost(); }
    ~HostReset()
    {
        CloseAddFromUrlForm();
        DialogHost() = TDialogHost();
    }
};

} // namespace

TEST(AddFromUrlCommand, OpensOneWindowOnlyWhileTheSessionRunsAndFeedsTheIntake)
{
    HostReset host;
    auto prompts = std::make_shared<SilentPrompts>();
    DialogHost().Prompts = prompts;
    bwtest::LocalHttpServer server;
    // A minimal bencoded torrent with one 20-byte piece hash, served by the local server.
    const QByteArray torrent =
        "d4:infod6:lengthi1e4:name1:x12:piece lengthi16384e6:pieces20:" + QByteArray(20, 'p') + "ee";
    server.SetRoute("/get/linux.torrent", bwtest::HttpRoute::Text(torrent));

    Window w;
    QAction *fetch = w.Action("dxBarLargeButtonAddFromUrl");
    ASSERT_NE(fetch, nullptr);
    EXPECT_EQ(fetch->text(), "Fetch From &URL");
    EXPECT_TRUE(fetch->isEnabled());
    fetch->trigger();
    // Without a running session the command opens nothing.
    EXPECT_EQ(AddFromUrlForm(), nullptr) << "no session yet";

    // The running session timer is what counts as a session here; the long interval keeps it from
    // firing during the test.
    w.form->SessionTimer().start(100000);
    fetch->trigger();
    QPointer<TAddFromUrlForm> form = AddFromUrlForm();
    ASSERT_FALSE(form.isNull());
    // A second trigger while the window is open reuses it instead of opening another.
    fetch->trigger();
    EXPECT_EQ(AddFromUrlForm(), form.data());

    const QString magnet = "magnet:?xt=urn:btih:" + HashOf('c');
    form->Edit1->setText(magnet);
    // A magnet link goes straight to the intake, and the window closes, which the QPointer shows
    // by turning null.
    form->Button1->click();
    EXPECT_EQ(w.intake, QStringList{"magnet " + magnet});
    ASSERT_TRUE(bwtest::WaitFor([&] { return form.isNull(); }));

    fetch->trigger();
    form = AddFromUrlForm();
    ASSERT_FALSE(form.isNull());
    form->Edit1->setText(server.Url("/get/linux.torrent"));
    // An address is fetched from the local server and saved into the download folder; the intake
    // receives "torrent " and the saved path.
    form->Button1->click();
    ASSERT_TRUE(bwtest::WaitFor([&] { return form.isNull(); }));
    ASSERT_EQ(w.intake.size(), 2);
    const QString file = w.intake.at(1).mid(QStringLiteral("torrent ").size());
    EXPECT_TRUE(file.startsWith(TAddFromUrlForm::DownloadFolder())) << file.toStdString();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), torrent);
    // Neither fetch raised a notice or question.
    EXPECT_TRUE(prompts->notices.isEmpty());
    w.form->SessionTimer().stop();
}

TEST(WebSearchCommand, CtrlFOpensTheSearchWindowOverTheWindowsEnginesAndQueries)
{
    HostReset host;
    ASSERT_TRUE(VendorService::SetRoot(QStringLiteral("http://127.0.0.1:9")));
    QStringList opened;
    // Records every address handed to the desktop's browser; the test expects none.
    DialogHost().OpenUrl = [&](const QUrl &url) { opened << url.toString(QUrl::FullyEncoded); };

    Window w;
    TWebSearch &search = w.form->Web().WebSearch();
    // As the wizard leaves it: Yahoo unchecked, the selector refilled.
    w.form->WebSearchEngines()[2].Checked = false;
    WindowMessageEvent refill(WM_REFILLENGINES, 0, 0, nullptr);
    QCoreApplication::sendEvent(w.form.get(), &refill);
    QStringList items;
    // The callback runs when the search window becomes modal: it reads the engine list, types the
    // query and presses Return to search.
    WhenModal<TSearchDlgForm>([&](TSearchDlgForm *dialog) {
        for (int i = 0; i < dialog->cxComboBoxEngine->count(); ++i)
            items << dialog->cxComboBoxEngine->itemText(i);
        dialog->cxComboBoxSearch->setEditText("free software & more");
        // The keys go to the box, the focus widget while its text is edited.
        QTest::keyClick(dialog->cxComboBoxSearch, Qt::Key_Return);
    });
    QTest::keyClick(w.form.get(), Qt::Key_F, Qt::ControlModifier);
    // The search window is gone once the shortcut's call returns.
    EXPECT_EQ(SearchDlgForm(), nullptr);
    // Sixteen engines are listed, the program's own first, and the unchecked one is left out.
    EXPECT_EQ(items.size(), 16);
    EXPECT_EQ(items.value(0), "Brambleworth");
    EXPECT_FALSE(items.contains("Yahoo"));
    // The result page opens in a browser tab, never in the desktop's browser.
    const QString results = "http://127.0.0.1:9/search/v3/search.php?search=free+software+%26+more";
    EXPECT_TRUE(opened.isEmpty());
    ASSERT_TRUE(bwtest::WaitFor([&] {
        const TTabSheetEx *tab = w.form->Web().Browser().ActiveTab();
        return tab && tab->Url == results;
    }));
    // The ribbon is switched to the Internet tab to show the result tab.
    EXPECT_EQ(w.form->Ribbon().Widget().CurrentTab(), TRibbonWidget::TabInternet);
    // The query joins the window's own search boxes.
    for (QComboBox *box : {static_cast<QComboBox *>(search.cxComboBoxSearch),
                           static_cast<QComboBox *>(search.cxBarEditItemSearch)})
        EXPECT_NE(box->findText("free software & more"), -1) << box->objectName().toStdString();

    // The search image beside the address box opens the same window, with
    // the window's queries; the engine picked there is the selector's at once.
    QStringList queries;
    WhenModal<TSearchDlgForm>([&](TSearchDlgForm *dialog) {
        for (int i = 0; i < dialog->cxComboBoxSearch->count(); ++i)
            queries << dialog->cxComboBoxSearch->itemText(i);
        // Picking engine 2 in the dialog moves the window's selector at once, checked before the
        // dialog closes with its second button.
        dialog->cxComboBoxEngine->setCurrentIndex(2);
        dialog->cxComboBoxEngineClick(2);
        EXPECT_EQ(search.cxComboBoxEngine->currentIndex(), 2);
        dialog->Button2->click();
    });
    ASSERT_NE(w.form->Web().hotSearch, nullptr);
    w.form->Web().hotSearch->trigger();
    // The window's earlier query is offered in the dialog.
    EXPECT_EQ(queries, QStringList{"free software & more"});
    EXPECT_EQ(search.cxComboBoxEngine->currentText(), items.value(2));
    EXPECT_EQ(w.form->Options().SearchEngineIndex, 2);
    EXPECT_TRUE(opened.isEmpty());
}

TEST(RenameCommand, TheNameWindowAsksWithoutAFolderButtonAndReturnsTheName)
{
    TMessageBoxPrompts prompts;
    const struct
    {
        // Each case answers the name window with OK or with cancel.
        bool ok;
    } cases[] = {{true}, {false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ok ? "ok" : "cancel");
        QString caption, label, shownText;
        // Starts true, so the check fails unless the callback ran and found the folder button
        // hidden.
        bool browseShown = true;
        WhenModal<TNameOrPathForm>([&](TNameOrPathForm *dialog) {
            caption = dialog->windowTitle();
            label = dialog->cxLabel1->text();
            shownText = dialog->cxTextEdit1->text();
            browseShown = dialog->SpeedButton1->isVisible();
            dialog->cxTextEdit1->setText("renamed.mkv");
            (c.ok ? dialog->Button1 : dialog->Button2)->click();
        });
        QString text = "movie.mkv";
        // AskText returns true only for OK and changes the text only then; cancel leaves
        // "movie.mkv".
        EXPECT_EQ(prompts.AskText("Rename File...", "Enter new name:", text, nullptr), c.ok);
        EXPECT_EQ(caption, "Rename File...");
        EXPECT_EQ(label, "Enter new name:");
        EXPECT_EQ(shownText, "movie.mkv");
        EXPECT_FALSE(browseShown);
        EXPECT_EQ(text, c.ok ? "renamed.mkv" : "movie.mkv");
    }
}
