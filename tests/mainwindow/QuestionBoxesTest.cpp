// The real prompts' boxes for offers the user is expected to take and for
// failures: a question's Enter goes ahead, each kind shows its icon and
// caption, and an error is shown as one.
#include "Prompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {
// Acts on the message box once it is up; records what it showed.
struct BoxWatcher
{
    std::function<void(QMessageBox *)> act;
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;

    void Arm()
    {
        QTimer::singleShot(0, [this] { Look(); });
    }
    void Look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            QTimer::singleShot(10, [this] { Look(); });
            return;
        }
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        if (QPushButton *d = box->defaultButton()) defaultButton = box->standardButton(d);
        act(box);
    }
};
} // namespace

TEST(QuestionBoxes, EnterAnswersYesToAnOfferAndEachKindShowsItsIcon)
{
    struct Case
    {
        TPromptKind kind;
        QMessageBox::Icon icon;
        const char *caption;
    };
    for (const Case &c : {Case{TPromptKind::Warning, QMessageBox::Warning, "Warning"},
                          Case{TPromptKind::Confirmation, QMessageBox::Question, "Confirm"}}) {
        SCOPED_TRACE(c.caption);
        BoxWatcher watcher;
        watcher.act = [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); };
        watcher.Arm();
        TMessageBoxPrompts prompts;
        EXPECT_EQ(prompts.AskYesFirst(c.kind, "Brambleworth", "Download the missing part now?", nullptr),
                  TPromptAnswer::Yes);
        EXPECT_EQ(watcher.defaultButton, QMessageBox::Yes);
        EXPECT_EQ(watcher.icon, c.icon);
        EXPECT_EQ(watcher.caption, c.caption);
        EXPECT_EQ(watcher.text, "Download the missing part now?");
    }
    // The other answers stay what they were.
    struct Press
    {
        QMessageBox::StandardButton button;
        TPromptAnswer answer;
    };
    for (const Press &p :
         {Press{QMessageBox::No, TPromptAnswer::No}, Press{QMessageBox::Cancel, TPromptAnswer::Cancel}}) {
        BoxWatcher watcher;
        watcher.act = [&p](QMessageBox *box) { box->button(p.button)->click(); };
        watcher.Arm();
        TMessageBoxPrompts prompts;
        EXPECT_EQ(prompts.AskYesFirst(TPromptKind::Warning, "Brambleworth", "?", nullptr), p.answer);
    }
    BoxWatcher escape;
    escape.act = [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); };
    escape.Arm();
    TMessageBoxPrompts prompts;
    EXPECT_EQ(prompts.AskYesFirst(TPromptKind::Confirmation, "Brambleworth", "?", nullptr),
              TPromptAnswer::Cancel);
}

TEST(QuestionBoxes, AFailureIsShownAsAnError)
{
    BoxWatcher watcher;
    watcher.act = [](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); };
    watcher.Arm();
    TMessageBoxPrompts prompts;
    prompts.InformError("Brambleworth", "The download failed.", nullptr);
    EXPECT_EQ(watcher.icon, QMessageBox::Critical);
    EXPECT_EQ(watcher.caption, "Error");
    EXPECT_EQ(watcher.text, "The download failed.");
}
