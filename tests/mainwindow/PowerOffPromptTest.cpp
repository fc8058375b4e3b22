// The question before powering off, as the real prompts ask it: the countdown
// dialog with Yes as its default, the link hidden, each answer mapped.
#include "DialogArt.h"
#include "MsgDlgUnit.h"
#include "Prompts.h"

#include <QApplication>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Answers the modal dialog once it is up; records what it showed.
struct Answerer
{
    QString pressed; // caption prefix of the button to press; empty: let the countdown run out
    QString defaultCaption, message;
    bool linkVisible = true;

    void Arm()
    {
        QTimer::singleShot(0, [this] { Answer(); });
    }
    void Answer()
    {
        auto *dialog = qobject_cast<TMsgDlgForm *>(QApplication::activeModalWidget());
        if (!dialog) {
            QTimer::singleShot(10, [this] { Answer(); });
            return;
        }
        defaultCaption = dialog->DefaultPushButton()->text();
        message = dialog->MsgMemo->toPlainText();
        linkVisible = dialog->Label1->isVisible();
        if (pressed.isEmpty()) {
            for (int i = 0; i < 40 && dialog->isVisible(); ++i)
                dialog->Timer1Timer();
            return;
        }
        for (QPushButton *b : {dialog->Button1, dialog->Button2, dialog->Button3})
            if (b->isVisible() && b->text().startsWith(pressed)) b->click();
    }
};
} // namespace

TEST(PowerOffPrompt, TheCountdownDialogAnswersEachWayAndYesWhenNobodyAnswers)
{
    struct Case
    {
        QString press;
        TPromptAnswer expected;
    };
    for (const Case &c : {Case{"&Yes", TPromptAnswer::Yes}, Case{"&No", TPromptAnswer::No},
                          Case{"&Cancel", TPromptAnswer::Cancel}, Case{"", TPromptAnswer::Yes}}) {
        Answerer answerer;
        answerer.pressed = c.press;
        answerer.Arm();
        TMessageBoxPrompts prompts;
        const TPromptAnswer answer = prompts.AskPowerOff(
            "Brambleworth", "\n\n\nThe computer is about to power off. Continue with shutdown?", 31, nullptr);
        EXPECT_EQ(answer, c.expected) << c.press.toStdString();
        EXPECT_TRUE(answerer.defaultCaption.startsWith("&Yes")) << answerer.defaultCaption.toStdString();
        EXPECT_TRUE(answerer.message.contains("The computer is about to power off. Continue with shutdown?"));
        EXPECT_FALSE(answerer.linkVisible);
    }
}
