// The name window: its texts, the folder button, and what OK and Cancel return.
#include "DialogArt.h"
#include "ModalResults.h"
#include "NameOrPathFormUnit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// A new form opens as a rename window. Callers can reuse it for other entries by setting the
// title, label and text, and may hide the folder button. Text set before show is kept.
TEST(NameOrPathForm, ShowsItsDefaultTextsAndWhatTheCallerSets)
{
    TNameOrPathForm form;
    EXPECT_EQ(form.windowTitle(), "Rename File...");
    EXPECT_EQ(form.cxLabel1->text(), "Enter new name:");
    EXPECT_EQ(form.SpeedButton1->text(), "...");
    EXPECT_EQ(form.Button1->text(), "OK");
    EXPECT_TRUE(form.Button1->isDefault());
    EXPECT_EQ(form.Button2->text(), "Cancel");
    EXPECT_EQ(form.Image1->toolTip(), "Wouf !");
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);

    form.setWindowTitle("Add Folder...");
    form.cxLabel1->setText("Folder:");
    form.cxTextEdit1->setText("/srv/share");
    form.show();
    EXPECT_TRUE(form.SpeedButton1->isVisible());
    form.SpeedButton1->hide();
    EXPECT_FALSE(form.SpeedButton1->isVisible());
    EXPECT_EQ(form.cxTextEdit1->text(), "/srv/share");
}

// Value starts stale to show that every way out other than OK clears it to an empty string. OK
// takes the entry as it reads at closing, not as it was before show.
TEST(NameOrPathForm, OkReturnsTheEntryCancelAndEscapeReturnNothing)
{
    const struct
    {
        const char *how;
        int result;
        QString value;
    } cases[] = {
        {"ok", mrOk, "new name.mkv"}, {"enter", mrOk, "new name.mkv"}, {"cancel", mrCancel, {}},
        {"escape", mrCancel, {}},     {"close", mrCancel, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        TNameOrPathForm form;
        form.Value = "stale";
        form.cxTextEdit1->setText("old name.mkv");
        form.show();
        form.cxTextEdit1->setText("new name.mkv");
        const QString how = QString::fromLatin1(c.how);
        // Return in the entry answers like OK because Button1 is the default. Escape and closing
        // the window answer like Cancel.
        if (how == "ok")
            form.Button1->click();
        else if (how == "enter")
            QTest::keyClick(form.cxTextEdit1, Qt::Key_Return);
        else if (how == "cancel")
            form.Button2->click();
        else if (how == "escape")
            QTest::keyClick(form.cxTextEdit1, Qt::Key_Escape);
        else
            form.close();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), c.result);
        EXPECT_EQ(form.Value, c.value);
    }
}

TEST(NameOrPathForm, TheFolderButtonPutsAChosenFolderInTheEntry)
{
    TNameOrPathForm form;
    QStringList asked;
    QString answer = "/home/user/Videos";
    // The hook stands in for the folder picker. It gets the parent, the picker title and the entry
    // text as the start folder, and returns the chosen folder, or an empty string when cancelled.
    form.BrowseFolder = [&](QWidget *, const QString &title, const QString &start) {
        asked << title + '|' + start;
        return answer;
    };
    form.cxTextEdit1->setText("/home/user");
    form.SpeedButton1->click();
    EXPECT_EQ(asked, QStringList{"Select a folder to add to the torrent|/home/user"});
    EXPECT_EQ(form.cxTextEdit1->text(), "/home/user/Videos");

    // An empty answer counts as cancelled and leaves the entry as it was.
    answer.clear(); // cancelled: the entry stays
    form.SpeedButton1->click();
    EXPECT_EQ(form.cxTextEdit1->text(), "/home/user/Videos");
}

} // namespace
