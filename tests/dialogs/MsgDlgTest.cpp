// The countdown question dialog: captions, buttons, the countdown on the
// default button and the answer it gives by itself.
#include "DialogArt.h"
#include "DialogHost.h"
#include "MsgDlgUnit.h"
#include "TestSupport.h"
#include "VendorService.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

using B = TMsgDlgBtn;

// One row of the button table: the set handed to the dialog, the default answer asked for, the
// kind each of the three slots should show, and the slot expected to be the default. The rows show
// that two-kind sets fill the right two slots and leave the left slot hidden. A default that is
// not in the set still lands on one of the shown slots, and each row says which.
struct ButtonCase
{
    const char *name;
    TMsgDlgButtons set;
    B wanted;
    // Index 0 is Button1. A hidden slot is not checked for a caption and is not clicked.
    std::optional<B> kinds[3]; // left to right; nullopt = hidden
    // Slot of the one button that should be the default. ButtonAt has no range check, so this must
    // stay within 0..2.
    int defaultIndex;          // 0..2
};

// The last two rows hold sets that match no row above. For both, the table expects Yes, No and
// Cancel in all three slots, whatever kinds the set holds, with the default picked from those
// three.
const ButtonCase buttonCases[] = {
    {"yes-no, default yes",
     MsgDlgButtons({B::mbYes, B::mbNo}),
     B::mbYes,
     {std::nullopt, B::mbYes, B::mbNo},
     1},
    {"yes-no, default no", MsgDlgButtons({B::mbYes, B::mbNo}), B::mbNo, {std::nullopt, B::mbYes, B::mbNo}, 2},
    {"yes-no, default not offered",
     MsgDlgButtons({B::mbYes, B::mbNo}),
     B::mbCancel,
     {std::nullopt, B::mbYes, B::mbNo},
     2},
    {"yes-no-cancel, default yes",
     MsgDlgButtons({B::mbYes, B::mbNo, B::mbCancel}),
     B::mbYes,
     {B::mbYes, B::mbNo, B::mbCancel},
     0},
    {"yes-no-cancel, default cancel",
     MsgDlgButtons({B::mbYes, B::mbNo, B::mbCancel}),
     B::mbCancel,
     {B::mbYes, B::mbNo, B::mbCancel},
     2},
    {"yes-no-cancel, default ok",
     MsgDlgButtons({B::mbYes, B::mbNo, B::mbCancel}),
     B::mbOK,
     {B::mbYes, B::mbNo, B::mbCancel},
     1},
    {"ok-cancel, default ok",
     MsgDlgButtons({B::mbOK, B::mbCancel}),
     B::mbOK,
     {std::nullopt, B::mbOK, B::mbCancel},
     1},
    {"ok-cancel, default yes",
     MsgDlgButtons({B::mbOK, B::mbCancel}),
     B::mbYes,
     {std::nullopt, B::mbOK, B::mbCancel},
     2},
    {"abort-retry-ignore, default abort",
     MsgDlgButtons({B::mbAbort, B::mbRetry, B::mbIgnore}),
     B::mbAbort,
     {B::mbAbort, B::mbRetry, B::mbIgnore},
     0},
    {"abort-retry-ignore, default retry",
     MsgDlgButtons({B::mbAbort, B::mbRetry, B::mbIgnore}),
     B::mbRetry,
     {B::mbAbort, B::mbRetry, B::mbIgnore},
     1},
    {"abort-retry-ignore, default no",
     MsgDlgButtons({B::mbAbort, B::mbRetry, B::mbIgnore}),
     B::mbNo,
     {B::mbAbort, B::mbRetry, B::mbIgnore},
     2},
    {"abort-ignore, default abort",
     MsgDlgButtons({B::mbAbort, B::mbIgnore}),
     B::mbAbort,
     {std::nullopt, B::mbAbort, B::mbIgnore},
     1},
    {"abort-ignore, default retry",
     MsgDlgButtons({B::mbAbort, B::mbIgnore}),
     B::mbRetry,
     {std::nullopt, B::mbAbort, B::mbIgnore},
     2},
    {"another set", MsgDlgButtons({B::mbOK}), B::mbOK, {B::mbYes, B::mbNo, B::mbCancel}, 1},
    {"another set, default cancel",
     MsgDlgButtons({B::mbYes, B::mbOK, B::mbIgnore}),
     B::mbCancel,
     {B::mbYes, B::mbNo, B::mbCancel},
     2},
};

// Maps a slot index to Button1..Button3, left to right. Any index outside 0..2 reads past the
// array.
QPushButton *ButtonAt(TMsgDlgForm &dlg, int i)
{
    QPushButton *row[3] = {dlg.Button1, dlg.Button2, dlg.Button3};
    return row[i];
}

// The other tests compare these codes with the first argument of QDialog::finished and with the
// result of exec(), either through ModalResultOf or through the mr constants.
TEST(MsgDlg, ModalResultsAreTheStandardAnswerCodes)
{
    EXPECT_EQ(ModalResultOf(B::mbYes), 6);
    EXPECT_EQ(ModalResultOf(B::mbNo), 7);
    EXPECT_EQ(ModalResultOf(B::mbOK), 1);
    EXPECT_EQ(ModalResultOf(B::mbCancel), 2);
    EXPECT_EQ(ModalResultOf(B::mbAbort), 3);
    EXPECT_EQ(ModalResultOf(B::mbRetry), 4);
    EXPECT_EQ(ModalResultOf(B::mbIgnore), 5);
}

TEST(MsgDlg, ButtonSetsGiveCaptionsDefaultAndResults)
{
    // Each shown button is clicked once on a fresh dialog, because a click answers and closes it.
    // Hidden slots are skipped, so a two-button row builds two dialogs and a three-button row
    // builds three.
    for (const ButtonCase &c : buttonCases) {
        SCOPED_TRACE(c.name);
        for (int clicked = 0; clicked < 3; ++clicked) {
            if (!c.kinds[clicked]) continue;
            // The caption is empty and the countdown is 31 seconds. Only the buttons matter here.
            TMsgDlgForm dlg(nullptr, {}, c.wanted, TMsgDlgType::mtConfirmation, c.set, 31);
            // isVisible is false on an unshown dialog, so the dialog must be shown before the
            // checks can tell shown slots from hidden ones.
            dlg.show();
            for (int i = 0; i < 3; ++i) {
                QPushButton *b = ButtonAt(dlg, i);
                EXPECT_EQ(b->isVisible(), c.kinds[i].has_value()) << "button " << i + 1;
                if (c.kinds[i]) {
                    EXPECT_EQ(b->text(), TMsgDlgForm::CaptionOf(*c.kinds[i])) << "button " << i + 1;
                    // Every shown button is expected to be 125 pixels wide, whatever its caption.
                    EXPECT_EQ(b->width(), 125);
                }
                EXPECT_EQ(b->isDefault(), i == c.defaultIndex) << "button " << i + 1;
            }
            // DefaultPushButton must agree with the isDefault flags, so exactly one button is the
            // default.
            EXPECT_EQ(dlg.DefaultPushButton(), ButtonAt(dlg, c.defaultIndex));

            // The spy is made after show, so it counts only the finish caused by the click.
            QSignalSpy finished(&dlg, &QDialog::finished);
            ButtonAt(dlg, clicked)->click();
            ASSERT_EQ(finished.count(), 1);
            // finished carries the answer code as its first argument. For a click, this is the
            // code of the clicked button's kind, not the code of the default.
            EXPECT_EQ(finished.at(0).at(0).toInt(), ModalResultOf(*c.kinds[clicked]));
            EXPECT_FALSE(dlg.isVisible());
            // A click by hand also stops the countdown timer.
            EXPECT_FALSE(dlg.Timer1->isActive());
        }
    }
}

// Plain captions carry the & mnemonic marker. The countdown caption adds " [n sec]" after it,
// where n is the number of seconds passed in.
TEST(MsgDlg, ButtonCaptionsAndCountdownTexts)
{
    const struct
    {
        B kind;
        const char *plain;
        const char *countdown;
    } texts[] = {{B::mbYes, "&Yes", "&Yes [5 sec]"},
                 {B::mbNo, "&No", "&No [5 sec]"},
                 {B::mbOK, "&Ok", "&Ok [5 sec]"},
                 {B::mbCancel, "&Cancel", "&Cancel [5 sec]"},
                 {B::mbAbort, "&Abort", "&Abort [5 sec]"},
                 {B::mbRetry, "&Retry", "&Retry [5 sec]"},
                 {B::mbIgnore, "&Ignore", "&Ignore [5 sec]"}};
    for (const auto &t : texts) {
        // The table holds char strings, so they are read as Latin-1 to compare with the QString
        // results.
        EXPECT_EQ(TMsgDlgForm::CaptionOf(t.kind), QString::fromLatin1(t.plain));
        EXPECT_EQ(TMsgDlgForm::CountdownCaptionOf(t.kind, 5), QString::fromLatin1(t.countdown));
    }
}

// An empty caption gives a title chosen by dialog type, and a given caption wins over any type.
// The custom type with no caption takes the main window's title.
TEST(MsgDlg, WindowCaptions)
{
    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("Brambleworth main"));
    // DialogHost() is shared by all tests, so MainWindow points at this stack widget only until it
    // is cleared below.
    DialogHost().MainWindow = &mainWindow;
    const struct
    {
        const char *caption;
        TMsgDlgType type;
        const char *expected;
    } cases[] = {{"", TMsgDlgType::mtWarning, "Warning!"},
                 {"", TMsgDlgType::mtError, "Error!"},
                 {"", TMsgDlgType::mtInformation, "Information"},
                 {"", TMsgDlgType::mtConfirmation, "Confirmation"},
                 {"", TMsgDlgType::mtCustom, "Brambleworth main"},
                 {"Update available", TMsgDlgType::mtWarning, "Update available"},
                 {"Shutdown", TMsgDlgType::mtCustom, "Shutdown"}};
    for (const auto &c : cases) {
        TMsgDlgForm dlg(nullptr, QString::fromLatin1(c.caption), B::mbNo, c.type,
                        MsgDlgButtons({B::mbYes, B::mbNo}), 31);
        EXPECT_EQ(dlg.windowTitle(), QString::fromLatin1(c.expected));
    }
    // MainWindow is cleared before the function returns, so no later dialog reads a pointer to the
    // destroyed widget. With no main window, the custom type gets an empty title.
    DialogHost().MainWindow = nullptr;
    TMsgDlgForm orphan(nullptr, {}, B::mbNo, TMsgDlgType::mtCustom, MsgDlgButtons({B::mbYes, B::mbNo}), 31);
    EXPECT_TRUE(orphan.windowTitle().isEmpty());
}

TEST(MsgDlg, CountdownRunsOnTheDefaultButtonAndClicksItAtZero)
{
    // The start-up update offer: Yes and No, default No, 31 seconds.
    TMsgDlgForm dlg(nullptr, {}, B::mbNo, TMsgDlgType::mtConfirmation, MsgDlgButtons({B::mbYes, B::mbNo}),
                    31);
    dlg.SetMessage(QStringLiteral("A new version is available.\nDownload it now?"));
    // The countdown timer starts on show, not on construction, and ticks once per second.
    EXPECT_FALSE(dlg.Timer1->isActive());
    EXPECT_EQ(dlg.Timer1->interval(), 1000);
    dlg.show();
    EXPECT_TRUE(dlg.Timer1->isActive());
    // With the timer stopped, ticks come only from the direct Timer1Timer calls below, so the
    // count does not depend on wall-clock time.
    dlg.Timer1->stop(); // the test drives the ticks
    QSignalSpy finished(&dlg, &QDialog::finished);

    // Button3 is the default because No is the wanted answer in a Yes/No set.
    EXPECT_EQ(dlg.Button3->text(), "&No"); // the plain caption for the first second
    // Each tick takes one second off, so 31 becomes 30. Only the default button's caption shows
    // the count.
    dlg.Timer1Timer();
    EXPECT_EQ(dlg.Button3->text(), "&No [30 sec]");
    EXPECT_EQ(dlg.Seconds(), 30);
    EXPECT_EQ(dlg.Button2->text(), "&Yes");
    // After 29 more ticks, 30 - 29 = 1. This is still above zero, so nothing has answered yet.
    for (int i = 0; i < 29; ++i)
        dlg.Timer1Timer();
    EXPECT_EQ(dlg.Button3->text(), "&No [1 sec]");
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dlg.isVisible());

    dlg.Timer1Timer(); // the 31st tick answers
    // At zero the caption shows [0 sec] and the default button is clicked, which finishes the
    // dialog with No.
    EXPECT_EQ(dlg.Button3->text(), "&No [0 sec]");
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), mrNo);
    EXPECT_FALSE(dlg.Timer1->isActive());
}

// exec runs the modal loop until the countdown answers. With 3 seconds at 1 ms per tick, Button1
// (the default Yes in a Yes/No/Cancel set) is clicked and exec returns its code.
TEST(MsgDlg, UnattendedModalDialogAnswersWithTheDefault)
{
    // The power-off question: Yes, No and Cancel, default Yes, link hidden.
    TMsgDlgForm dlg(nullptr, {}, B::mbYes, TMsgDlgType::mtWarning,
                    MsgDlgButtons({B::mbYes, B::mbNo, B::mbCancel}), 3);
    dlg.SetMessage(QStringLiteral("Power off now?"));
    // The caller hides the link before exec, and showing the dialog must not show it again.
    dlg.Label1->hide();
    dlg.Timer1->setInterval(1); // the real timer, only faster
    const int result = dlg.exec();
    EXPECT_EQ(result, mrYes);
    // The last caption left on the default button is the zero one.
    EXPECT_EQ(dlg.Button1->text(), "&Yes [0 sec]");
    EXPECT_FALSE(dlg.Label1->isVisible());
}

// A click by hand on Cancel wins over the default Yes and stops the countdown.
TEST(MsgDlg, UserClickStopsTheCountdown)
{
    TMsgDlgForm dlg(nullptr, {}, B::mbYes, TMsgDlgType::mtConfirmation,
                    MsgDlgButtons({B::mbYes, B::mbNo, B::mbCancel}), 31);
    dlg.show();
    QSignalSpy finished(&dlg, &QDialog::finished);
    QTest::mouseClick(dlg.Button3, Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), mrCancel);
    EXPECT_FALSE(dlg.Timer1->isActive());
}

// Closing from the frame answers Cancel even though Cancel is not in the set.
TEST(MsgDlg, ClosingFromTheFrameAnswersCancel)
{
    TMsgDlgForm dlg(nullptr, {}, B::mbNo, TMsgDlgType::mtConfirmation, MsgDlgButtons({B::mbYes, B::mbNo}),
                    31);
    dlg.show();
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.close();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), mrCancel);
    EXPECT_FALSE(dlg.Timer1->isActive());
}

TEST(MsgDlg, MessageMemoLinkAndBanner)
{
    TMsgDlgForm dlg(nullptr, QStringLiteral("Update"), B::mbNo, TMsgDlgType::mtConfirmation,
                    MsgDlgButtons({B::mbYes, B::mbNo}), 31);
    // The dialog keeps itself above other windows.
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowStaysOnTopHint);
    dlg.SetMessage(QStringLiteral("Version 2 is out."));
    EXPECT_EQ(dlg.MsgMemo->toPlainText(), "Version 2 is out.");
    // The message shows in a fixed 15-pixel font and takes no keyboard focus.
    EXPECT_EQ(dlg.MsgMemo->font().pixelSize(), 15);
    EXPECT_EQ(dlg.MsgMemo->font().family(), "Courier New");
    EXPECT_EQ(dlg.MsgMemo->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(dlg.Label1->text(), "What's new in this version?");
    EXPECT_EQ(dlg.Image1->toolTip(), "Wouf !");

    // The hooks on the shared host record the URL and the sound name instead of opening a browser
    // or playing a sound.
    QList<QUrl> opened;
    QStringList sounds;
    DialogHost().OpenUrl = [&](const QUrl &url) { opened.append(url); };
    DialogHost().PlayResourceSound = [&](const QString &name) { sounds.append(name); };
    dlg.show();

    // With the host's ServiceRoot empty, the link falls back to the vendor root. None is set yet,
    // so the click opens nothing and the link text turns into a notice.
    DialogHost().ServiceRoot.clear();
    QTest::mouseClick(dlg.Label1, Qt::LeftButton);
    EXPECT_TRUE(opened.isEmpty()); // no service address, nothing to open
    EXPECT_EQ(dlg.Label1->text(), "No update service is configured.");

    // The vendor root of the settings store.
    ASSERT_TRUE(VendorService::SetRoot(QStringLiteral("http://127.0.0.1:8/")));
    // Once the vendor root is set, the click opens it with changelog.asp#changelog appended. The
    // click still works on the label, which now shows the notice.
    QTest::mouseClick(dlg.Label1, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.takeFirst().toString(), "http://127.0.0.1:8/changelog.asp#changelog");

    // A ServiceRoot on the host wins over the vendor root. takeFirst emptied the list, so a size
    // of 1 means exactly one URL was opened.
    DialogHost().ServiceRoot = QStringLiteral("http://127.0.0.1:9/");
    QTest::mouseClick(dlg.Label1, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toString(), "http://127.0.0.1:9/changelog.asp#changelog");

    // The picture plays a named resource sound and, like the link, leaves the dialog open.
    QTest::mouseClick(dlg.Image1, Qt::LeftButton);
    EXPECT_EQ(sounds, QStringList{"DOG_BARK_WAV"});
    EXPECT_TRUE(dlg.isVisible()); // neither click answers the dialog

    // A default host is put back so the hooks, which capture this function's locals, cannot be
    // called after those locals are gone.
    DialogHost() = TDialogHost();
}

TEST(MsgDlg, LinkUnderlinesWhileHovered)
{
    TMsgDlgForm dlg(nullptr, {}, B::mbNo, TMsgDlgType::mtConfirmation, MsgDlgButtons({B::mbYes, B::mbNo}),
                    31);
    dlg.show();
    // The three positions are local, window and screen. Only the enter event reaching Label1
    // matters.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(dlg.Label1, &enter);
    EXPECT_TRUE(dlg.Label1->font().underline());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(dlg.Label1, &leave);
    EXPECT_FALSE(dlg.Label1->font().underline());
}

} // namespace
