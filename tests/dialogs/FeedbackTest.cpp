// The feedback form: when Send may be pressed, the enciphered post to the
// local server, failures that keep the text, and the missing service.
#include "DialogHost.h"
#include "ErrorLogUnit.h"
#include "FeedbackFormUnit.h"
#include "LocalHttpServer.h"
#include "RecordingPrompts.h"
#include "Registry.h"
#include "TestSupport.h"
#include "VendorService.h"
#include "settings/Crypter.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using bwtest::HttpRoute;
using bwtest::LocalHttpServer;

namespace {

const char Id[] = "0123456789ABCDEF0123456789ABCDEF";

// Every test gets a new form with its notices recorded and the GUID set in the registry before the
// form is made.
struct FeedbackFixture : ::testing::Test
{
    FeedbackFixture()
    {
        // Notices go into prompts->notices, so the tests can read what the user would have been
        // shown.
        DialogHost().Prompts = prompts;
        TRegistry reg;
        reg.OpenKey("Software\\Brambleworth", true);
        // The post test expects this value as the first field of the deciphered body.
        reg.WriteString("GUID", Id);
        form = ShowFeedbackForm(nullptr);
        // At 20000 ms, the request gives up before the tests stop waiting at 30000 ms.
        form->Request().timeoutMs = 20000;
    }
    ~FeedbackFixture() override
    {
        // After a successful send, the form has already closed itself and the QPointer is null, so
        // this delete does nothing.
        delete form.data();
        // Resetting the recorder keeps one test's notices from reaching the next.
        DialogHost().Prompts.reset();
    }
    // Each call overwrites all four fields, so a case never inherits text from the case before it.
    void Fill(const QString &name, const QString &mail, const QString &subject, const QString &text)
    {
        form->cxTextEdit1->setText(name);
        form->cxTextEdit2->setText(mail);
        form->cxTextEdit3->setText(subject);
        form->cxMemo1->setPlainText(text);
    }
    std::shared_ptr<RecordingDialogPrompts> prompts = std::make_shared<RecordingDialogPrompts>();
    QPointer<TFeedbackForm> form;
};

TEST_F(FeedbackFixture, SendFollowsEveryField)
{
    // An empty mail is accepted. A mail with a blank or with no dot after the '@' ("me@host")
    // turns Send off, as does an empty subject or a message of only blanks and line breaks.
    const struct
    {
        const char *mail, *subject, *text;
        bool enabled;
    } cases[] = {
        {"", "Other", "hello", true},
        {"a b@cd.ef", "Other", "hello", false},
        {"me@host.org", "Other", "hello", true},
        {"", "", "hello", false},
        {"", "Other", "  \n\t ", false},
        {"me@host", "Other", "hello", false},
    };
    for (const auto &c : cases) {
        Fill("", c.mail, c.subject, c.text);
        EXPECT_EQ(form->ButtonSend->isEnabled(), c.enabled) << c.mail << "|" << c.subject << "|" << c.text;
    }
    // The subject typed after the message counts at once.
    Fill("", "", "", "");
    // With no subject chosen, message text alone leaves Send off.
    form->cxMemo1->setPlainText("hello");
    EXPECT_FALSE(form->ButtonSend->isEnabled());
    form->cxTextEdit3->setText("Technical Issue");
    EXPECT_TRUE(form->ButtonSend->isEnabled());
}

TEST_F(FeedbackFixture, EmailIsTypedInLowerCase)
{
    QTest::keyClicks(form->cxTextEdit2, "Me@Host.ORG");
    EXPECT_EQ(form->cxTextEdit2->text(), "me@host.org");
}

TEST_F(FeedbackFixture, ThePostDeciphersToTheFiveFieldsAndTheReplyIsShown)
{
    LocalHttpServer server;
    server.SetRoute("/users/sendmail.asp", HttpRoute::Text("Thanks!\nWe read every message."));
    ASSERT_TRUE(VendorService::SetRoot(server.Url("")));
    // The name carries blanks at both ends and the message carries a "||" and a final newline, so
    // the expected body shows how each is sent.
    Fill("  Ann Lee ", "ann@host.org", "Other", "first line\nsecond || line\n");
    form->ButtonSendClick();
    // While the first post is under way, Send is off, so this press sends nothing; the server must
    // record a single request.
    form->ButtonSendClick(); // the second press finds Send off
    EXPECT_FALSE(form->ButtonSend->isEnabled());
    // After a good reply, the form closes itself; its QPointer turning null marks the end of the
    // send.
    ASSERT_TRUE(bwtest::WaitFor([&] { return form.isNull(); }, 30000));
    ASSERT_EQ(server.RequestCount("/users/sendmail.asp"), 1);
    const bwtest::HttpRequestRecord request = server.Requests().first();
    EXPECT_EQ(request.method, "POST");
    QByteArray plain;
    // The body is only readable after Crypter deciphers it, so a plain-text body would fail here.
    ASSERT_TRUE(Crypter().DecryptString(request.body, plain));
    // The fields are joined by "||" in the order Id, trimmed name, mail, subject, text. "\n"
    // becomes "\r\n", the trailing newline is dropped, and the "||" inside the text is left as it
    // is.
    EXPECT_EQ(plain, QByteArray(Id) + "||Ann Lee||ann@host.org||Other||first line\r\nsecond || line");
    ASSERT_EQ(prompts->notices.size(), 1);
    // The server's reply is shown as a notice, with its "\n" turned into "\r\n".
    EXPECT_EQ(prompts->notices.first(), "Thanks!\r\nWe read every message.");
}

TEST_F(FeedbackFixture, AFailedPostKeepsTheWindowAndTheText)
{
    LocalHttpServer server;
    server.SetRoute("/users/sendmail.asp", HttpRoute::Text("down", 500));
    ASSERT_TRUE(VendorService::SetRoot(server.Url("")));
    Fill("Ann", "", "Technical Issue", "It crashed when I clicked twice.");
    // ok starts true, so a false result can only come from the signal.
    bool done = false, ok = true;
    // sendFinished reports the result of the post; the test waits on it because the form stays
    // open after a failure.
    QObject::connect(form, &TFeedbackForm::sendFinished, [&](bool result) {
        done = true;
        ok = result;
    });
    form->ButtonSendClick();
    ASSERT_TRUE(bwtest::WaitFor([&] { return done; }, 30000));
    EXPECT_FALSE(ok);
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->cxMemo1->toPlainText(), "It crashed when I clicked twice.");
    EXPECT_EQ(form->cxTextEdit3->text(), "Technical Issue");
    // After a failed send, Send is on again so the user can retry with the same text.
    EXPECT_TRUE(form->ButtonSend->isEnabled());
    ASSERT_EQ(prompts->notices.size(), 1);
    EXPECT_TRUE(prompts->notices.first().startsWith("HttpStatus: "))
        << prompts->notices.first().toStdString();
    // The failure is also written to the error log, tagged with the click handler's name.
    QFile log(ErrorLogFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("[ButtonSendClick] HttpStatus: "));
}

TEST_F(FeedbackFixture, WithoutAServiceSendSaysSoAndKeepsTheWindow)
{
    // An empty root means no service is set up; SetRoot accepts it.
    ASSERT_TRUE(VendorService::SetRoot(""));
    Fill("", "", "Other", "hello");
    // Without a service, the notice comes before the click returns, so nothing is waited for.
    form->ButtonSendClick();
    ASSERT_EQ(prompts->notices.size(), 1);
    EXPECT_EQ(prompts->notices.first(), "No feedback service is configured.");
    EXPECT_FALSE(form.isNull());
    EXPECT_TRUE(form->ButtonSend->isEnabled());
}

TEST_F(FeedbackFixture, OneWindowBroughtForwardBySecondOpen)
{
    // A second ShowFeedbackForm returns the window already open, and FeedbackForm() gives that
    // same one.
    EXPECT_EQ(ShowFeedbackForm(nullptr), form.data());
    EXPECT_EQ(FeedbackForm(), form.data());
    EXPECT_EQ(form->windowTitle(), "Contact Brambleworth: Submit Feedback or a Bug Report");
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST(FeedbackBody, SeparatorsInsideFieldsAreSentAsTyped)
{
    // The static MessageBody joins its arguments without a window. " s " is trimmed to "s", the
    // empty mail leaves "||||", the "||" inside a field stays, and a lone "\r" becomes "\r\n",
    // like the "\r\n" already there.
    EXPECT_EQ(TFeedbackForm::MessageBody(Id, "a||b", "", " s ", "x\r\ny\rz"),
              QString(Id) + "||a||b||||s||x\r\ny\r\nz");
}

} // namespace
