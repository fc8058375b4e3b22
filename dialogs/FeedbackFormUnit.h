#pragma once
// "Submit Feedback or a Bug Report": name, e-mail address, subject and
// message go, joined with the installation id and enciphered with the
// settings cipher, to the vendor service's "/users/sendmail.asp". Modeless,
// single, on top. The post runs on a thread of its own with time-outs; a
// failure keeps the window open with everything the user typed.
#include "HttpClient.h"

#include <QDialog>
#include <atomic>
#include <thread>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TClickLabel;

class TFeedbackForm : public QDialog
{
    Q_OBJECT

public:
    static const char *const Caption;
    static const char *const ServicePath;
    static constexpr int FieldLength = 80;

    explicit TFeedbackForm(QWidget *parent = nullptr);
    // Stops a running post (nothing more is shown) and waits for it.
    ~TFeedbackForm() override;

    QLabel *cxLabel1 = nullptr;
    QLineEdit *cxTextEdit1 = nullptr; // name
    QLabel *cxLabel2 = nullptr;
    QLineEdit *cxTextEdit2 = nullptr; // e-mail, lower case
    QLabel *cxLabel3 = nullptr;
    QLineEdit *cxTextEdit3 = nullptr; // subject
    QLabel *cxLabel4 = nullptr;
    QPlainTextEdit *cxMemo1 = nullptr; // message
    QPushButton *BitBtnCancel = nullptr;
    QPushButton *ButtonSend = nullptr;
    QLabel *cxLabel5 = nullptr;
    TClickLabel *Image1 = nullptr;
    int Tag = 0;

    // Send is possible with a message and a subject, and an e-mail address
    // that is empty or valid (each trimmed).
    static bool CanSend(const QString &subject, const QString &email, const QString &message);
    // "id||name||email||subject||message", each part trimmed, the whole with
    // CR LF line breaks and trimmed.
    static QString MessageBody(const QString &installationId, const QString &name, const QString &email,
                               const QString &subject, const QString &message);
    // The subjects offered while typing.
    static QStringList Subjects();
    // The name to start with: the installer's record, else the account's full name.
    static QString DefaultName();

    bool Sending() const { return m_sending; }
    // Time-outs and the like of the post, before it starts.
    THttpRequest &Request() { return m_request; }

    void ButtonSendClick();

signals:
    // After each post: whether it succeeded.
    void sendFinished(bool ok);

private:
    void UpdateSendEnabled();
    void SendDone(const THttpResult &result);

    THttpRequest m_request;
    bool m_sending = false;
    std::atomic<bool> m_abort = false;
    std::thread m_worker;
};

// Opens the form, or brings the open one to the front; centred on mainWindow
// when created.
TFeedbackForm *ShowFeedbackForm(QWidget *mainWindow);
// The form while it exists; nullptr otherwise.
TFeedbackForm *FeedbackForm();
