#include "FeedbackFormUnit.h"

#include "DialogArt.h"
#include "DialogHost.h"
#include "DialogPrompts.h"
#include "DialogsUnit.h"
#include "ErrorLogUnit.h"
#include "GlobalUnit.h"
#include "ImageLists.h"
#include "InstallerRecord.h"
#include "Registry.h"
#include "VendorService.h"
#include "settings/Crypter.h"

#include <QCompleter>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <pwd.h>
#include <unistd.h>

namespace {

TFeedbackForm *g_form = nullptr;

// Leading and trailing blanks and control characters off.
QString TrimText(const QString &s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && s.at(begin).unicode() <= ' ')
        ++begin;
    while (end > begin && s.at(end - 1).unicode() <= ' ')
        --end;
    return s.mid(begin, end - begin);
}

QString InstallationId()
{
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(QStringLiteral("Software\\Brambleworth"))) return {};
    return reg.ReadString(QStringLiteral("GUID")).value_or(QString());
}

} // namespace

const char *const TFeedbackForm::Caption = "Contact Brambleworth: Submit Feedback or a Bug Report";
const char *const TFeedbackForm::ServicePath = "/users/sendmail.asp";

QStringList TFeedbackForm::Subjects()
{
    return {QStringLiteral("Feedback / Request a Feature"), QStringLiteral("Technical Issue"),
            QStringLiteral("Put Me on Your Mailing List"), QStringLiteral("Business Opportunity"),
            QStringLiteral("Other")};
}

bool TFeedbackForm::CanSend(const QString &subject, const QString &email, const QString &message)
{
    const QString mail = TrimText(email);
    return !TrimText(message).isEmpty() && !TrimText(subject).isEmpty() &&
           (mail.isEmpty() || IsValidEmail(mail));
}

QString TFeedbackForm::MessageBody(const QString &installationId, const QString &name, const QString &email,
                                   const QString &subject, const QString &message)
{
    const QString joined = installationId + QStringLiteral("||") + TrimText(name) + QStringLiteral("||") +
                           TrimText(email) + QStringLiteral("||") + TrimText(subject) + QStringLiteral("||") +
                           TrimText(message);
    QString text = joined;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
    return TrimText(text.split('\n').join(QStringLiteral("\r\n")));
}

QString TFeedbackForm::DefaultName()
{
    const QString recorded = InstallerValue(QStringLiteral("Inno Setup: User Info: Name"));
    if (!recorded.isEmpty()) return recorded;
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_gecos)
        return QString::fromLocal8Bit(pw->pw_gecos).section(',', 0, 0).trimmed();
    return {};
}

TFeedbackForm::TFeedbackForm(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
{
    g_form = this;
    setAttribute(Qt::WA_DeleteOnClose);
    Tag = DialogHost().LanguageIndex;
    setWindowTitle(QLatin1String(Caption));
    ApplyDarkLook(this);

    Image1 = MakeBanner(this, QSize(460, 64));
    Image1->setToolTip(QStringLiteral("Wouf !"));
    connect(Image1, &TClickLabel::clicked, this, [] { PlayHostSound(QStringLiteral("DOG_BARK_WAV")); });
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    cxLabel5 =
        new QLabel(QStringLiteral("We're truly looking forward to hearing from you! Please send us your "
                                  "feedback, including any comments, suggestions, bugs, technical "
                                  "difficulties or anything else you believe would help us improve "
                                  "Brambleworth."),
                   this);
    cxLabel5->setWordWrap(true);

    cxLabel1 = new QLabel(QStringLiteral("Name:"), this);
    cxTextEdit1 = new QLineEdit(this);
    cxTextEdit1->setMaxLength(FieldLength);
    cxTextEdit1->setToolTip(QStringLiteral("Enter your name (this field is not required)"));
    cxTextEdit1->setText(DefaultName());
    cxLabel2 = new QLabel(QStringLiteral("Email:"), this);
    cxTextEdit2 = new QLineEdit(this);
    cxTextEdit2->setMaxLength(FieldLength);
    cxTextEdit2->setToolTip(QStringLiteral(
        "Enter your email address (this field is not required, unless you expect a response)"));
    connect(cxTextEdit2, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QString lower = text.toLower();
        if (lower == text) return;
        const int cursor = cxTextEdit2->cursorPosition();
        cxTextEdit2->setText(lower);
        cxTextEdit2->setCursorPosition(cursor);
    });
    cxLabel3 = new QLabel(QStringLiteral("Subject:"), this);
    cxTextEdit3 = new QLineEdit(this);
    cxTextEdit3->setMaxLength(FieldLength);
    auto *completer = new QCompleter(Subjects(), cxTextEdit3);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    cxTextEdit3->setCompleter(completer);
    cxLabel4 = new QLabel(QStringLiteral("Message:"), this);
    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    BitBtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ImageLists::SetButtonPicture(BitBtnCancel, QStringLiteral("bkCancel"));
    BitBtnCancel->setToolTip(QStringLiteral("Cancel and close"));
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::close);
    ButtonSend = new QPushButton(QStringLiteral("Send"), this);
    ImageLists::SetButtonPicture(ButtonSend, QStringLiteral("bkSend"));
    ButtonSend->setEnabled(false);
    connect(ButtonSend, &QPushButton::clicked, this, &TFeedbackForm::ButtonSendClick);

    // Every field counts for Send, so each change weighs it again.
    for (QLineEdit *edit : {cxTextEdit1, cxTextEdit2, cxTextEdit3})
        connect(edit, &QLineEdit::textChanged, this, &TFeedbackForm::UpdateSendEnabled);
    connect(cxMemo1, &QPlainTextEdit::textChanged, this, &TFeedbackForm::UpdateSendEnabled);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
    layout->addWidget(bevel);
    layout->addWidget(cxLabel5);
    auto *grid = new QGridLayout;
    grid->addWidget(cxLabel1, 0, 0);
    grid->addWidget(cxTextEdit1, 0, 1);
    grid->addWidget(cxLabel2, 1, 0);
    grid->addWidget(cxTextEdit2, 1, 1);
    grid->addWidget(cxLabel3, 2, 0);
    grid->addWidget(cxTextEdit3, 2, 1);
    grid->addWidget(cxLabel4, 3, 0, Qt::AlignTop);
    grid->addWidget(cxMemo1, 3, 1);
    layout->addLayout(grid, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BitBtnCancel);
    buttons->addWidget(ButtonSend);
    layout->addLayout(buttons);
    resize(500, 520);

    m_request.method = "POST";
    m_request.contentType = "application/octet-stream";
    m_request.connectTimeoutMs = 15000;
    m_request.timeoutMs = 60000;
    m_request.stallTimeoutSec = 30;
    m_request.maxRedirects = 3;
    m_request.maxBodyBytes = 1024 * 1024;
}

TFeedbackForm::~TFeedbackForm()
{
    m_abort = true;
    if (m_worker.joinable()) m_worker.join();
    if (g_form == this) g_form = nullptr;
}

void TFeedbackForm::UpdateSendEnabled()
{
    ButtonSend->setEnabled(!m_sending &&
                           CanSend(cxTextEdit3->text(), cxTextEdit2->text(), cxMemo1->toPlainText()));
}

void TFeedbackForm::ButtonSendClick()
{
    if (m_sending || !CanSend(cxTextEdit3->text(), cxTextEdit2->text(), cxMemo1->toPlainText())) return;
    const QString url = VendorService::Url(QLatin1String(ServicePath));
    if (url.isEmpty()) {
        HostPrompts()->Inform(QLatin1String(VendorService::kFeedbackNotConfiguredText), this);
        return;
    }
    // One message is sent once: Send stays off until this post ends.
    m_sending = true;
    ButtonSend->setEnabled(false);
    const QString body = MessageBody(InstallationId(), cxTextEdit1->text(), cxTextEdit2->text(),
                                     cxTextEdit3->text(), cxMemo1->toPlainText());
    THttpRequest request = m_request;
    request.url = url;
    request.body = Crypter().EncryptString(body.toUtf8());
    request.abortFlag = &m_abort;
    if (m_worker.joinable()) m_worker.join();
    m_worker = std::thread([this, request] {
        const THttpResult result = THttpClient().Perform(request);
        if (m_abort) return;
        QMetaObject::invokeMethod(
            this, [this, result] { SendDone(result); }, Qt::QueuedConnection);
    });
}

void TFeedbackForm::SendDone(const THttpResult &result)
{
    m_sending = false;
    if (result.ok) {
        QString reply = QString::fromUtf8(result.body);
        reply.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
        HostPrompts()->Inform(TrimText(reply.split('\n').join(QStringLiteral("\r\n"))), this);
        emit sendFinished(true);
        close();
        return;
    }
    const QString kind = HttpErrorName(result.error);
    ErrorLog().Log("[ButtonSendClick] %s: %s", kind, result.message);
    HostPrompts()->Inform(kind + QStringLiteral(": ") + result.message, this);
    // The window and everything typed stay, so the user can try again.
    UpdateSendEnabled();
    emit sendFinished(false);
}

TFeedbackForm *ShowFeedbackForm(QWidget *mainWindow)
{
    TFeedbackForm *form = g_form;
    if (!form) {
        form = new TFeedbackForm(mainWindow);
        if (mainWindow) CenterFormOn(mainWindow, form);
    }
    form->showNormal();
    form->raise();
    form->activateWindow();
    return form;
}

TFeedbackForm *FeedbackForm()
{
    return g_form;
}
