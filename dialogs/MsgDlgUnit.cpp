#include "MsgDlgUnit.h"

#include "DialogArt.h"
#include "DialogHost.h"
#include "ImageLists.h"
#include "VendorService.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>
#include <optional>

namespace {

constexpr TMsgDlgButtons YesNo = MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo});
constexpr TMsgDlgButtons YesNoCancel =
    MsgDlgButtons({TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbCancel});
constexpr TMsgDlgButtons OkCancel = MsgDlgButtons({TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel});
constexpr TMsgDlgButtons AbortRetryIgnore =
    MsgDlgButtons({TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore});
constexpr TMsgDlgButtons AbortIgnore = MsgDlgButtons({TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbIgnore});
static_assert(YesNo == 3 && YesNoCancel == 11 && OkCancel == 12 && AbortRetryIgnore == 112 &&
              AbortIgnore == 80);

// The three buttons from left to right (nullopt: hidden) and the default kind.
struct Layout
{
    std::optional<TMsgDlgBtn> kinds[3];
    TMsgDlgBtn defaultKind;
};

Layout LayoutFor(TMsgDlgButtons set, TMsgDlgBtn wanted)
{
    using B = TMsgDlgBtn;
    switch (set) {
    case YesNo:
        return {{std::nullopt, B::mbYes, B::mbNo}, wanted == B::mbYes ? B::mbYes : B::mbNo};
    case OkCancel:
        return {{std::nullopt, B::mbOK, B::mbCancel}, wanted == B::mbOK ? B::mbOK : B::mbCancel};
    case AbortRetryIgnore:
        return {{B::mbAbort, B::mbRetry, B::mbIgnore},
                wanted == B::mbAbort   ? B::mbAbort
                : wanted == B::mbRetry ? B::mbRetry
                                       : B::mbIgnore};
    case AbortIgnore:
        return {{std::nullopt, B::mbAbort, B::mbIgnore}, wanted == B::mbAbort ? B::mbAbort : B::mbIgnore};
    default: // Yes, No, Cancel and every other set
        return {{B::mbYes, B::mbNo, B::mbCancel},
                wanted == B::mbYes      ? B::mbYes
                : wanted == B::mbCancel ? B::mbCancel
                                        : B::mbNo};
    }
}

QString TypeCaption(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Warning!");
    case TMsgDlgType::mtError:
        return QStringLiteral("Error!");
    case TMsgDlgType::mtInformation:
        return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Confirmation");
    case TMsgDlgType::mtCustom:
        return MainWindowCaption();
    }
    return QStringLiteral("MsgDlg");
}

} // namespace

int ModalResultOf(TMsgDlgBtn kind)
{
    switch (kind) {
    case TMsgDlgBtn::mbYes:
        return mrYes;
    case TMsgDlgBtn::mbNo:
        return mrNo;
    case TMsgDlgBtn::mbOK:
        return mrOk;
    case TMsgDlgBtn::mbCancel:
        return mrCancel;
    case TMsgDlgBtn::mbAbort:
        return mrAbort;
    case TMsgDlgBtn::mbRetry:
        return mrRetry;
    case TMsgDlgBtn::mbIgnore:
        return mrIgnore;
    }
    return mrNone;
}

QString TMsgDlgForm::CaptionOf(TMsgDlgBtn kind)
{
    switch (kind) {
    case TMsgDlgBtn::mbYes:
        return QStringLiteral("&Yes");
    case TMsgDlgBtn::mbNo:
        return QStringLiteral("&No");
    case TMsgDlgBtn::mbOK:
        return QStringLiteral("&Ok");
    case TMsgDlgBtn::mbCancel:
        return QStringLiteral("&Cancel");
    case TMsgDlgBtn::mbAbort:
        return QStringLiteral("&Abort");
    case TMsgDlgBtn::mbRetry:
        return QStringLiteral("&Retry");
    case TMsgDlgBtn::mbIgnore:
        return QStringLiteral("&Ignore");
    }
    return {};
}

QString TMsgDlgForm::CountdownCaptionOf(TMsgDlgBtn kind, int seconds)
{
    return QStringLiteral("%1 [%2 sec]").arg(CaptionOf(kind)).arg(seconds);
}

TMsgDlgForm::TMsgDlgForm(QWidget *owner, const QString &caption, TMsgDlgBtn defaultButton,
                         TMsgDlgType dlgType, TMsgDlgButtons buttons, int seconds)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      m_defaultKind(defaultButton), m_dlgType(dlgType), m_buttons(buttons), m_seconds(seconds)
{
    setWindowTitle(QStringLiteral("MsgDlg"));

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TMsgDlgForm::Timer1Timer);

    Image1 = MakeBanner(this, QSize(400, 64));
    connect(Image1, &TClickLabel::clicked, this, &TMsgDlgForm::Image1Click);

    MsgMemo = new QTextEdit(this);
    MsgMemo->setReadOnly(true);
    MsgMemo->setFocusPolicy(Qt::NoFocus);
    MsgMemo->setMinimumSize(400, 120);
    QFont memoFont(QStringLiteral("Courier New"));
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setPixelSize(15);
    MsgMemo->setFont(memoFont);
    QTextOption centred(Qt::AlignHCenter);
    centred.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    MsgMemo->document()->setDefaultTextOption(centred);

    Label1 = new TClickLabel(this);
    Label1->setText(QStringLiteral("What's new in this version?"));
    Label1->setCursor(Qt::PointingHandCursor);
    Label1->setStyleSheet(QStringLiteral("color: blue;"));
    Label1->UnderlineOnHover = true;
    connect(Label1, &TClickLabel::clicked, this, &TMsgDlgForm::Label1Click);

    Button1 = new QPushButton(this);
    Button2 = new QPushButton(this);
    Button3 = new QPushButton(this);

    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    for (QPushButton *b : {Button1, Button2, Button3}) {
        b->setFixedWidth(125);
        buttonRow->addWidget(b);
    }
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
    layout->addWidget(MsgMemo, 1);
    layout->addWidget(Label1);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed border

    if (!caption.isEmpty())
        setWindowTitle(caption);
    else
        setWindowTitle(TypeCaption(dlgType));

    const Layout plan = LayoutFor(buttons, defaultButton);
    QPushButton *const row[3] = {Button1, Button2, Button3};
    for (int i = 0; i < 3; ++i) {
        if (plan.kinds[i]) {
            SetButton(row[i], *plan.kinds[i]);
            if (*plan.kinds[i] == plan.defaultKind) m_defaultButton = row[i];
        } else {
            row[i]->hide();
        }
    }
    m_defaultButtonKind = plan.defaultKind;
    m_defaultButton->setDefault(true);
    m_defaultButton->setFocus();
}

void TMsgDlgForm::SetButton(QPushButton *button, TMsgDlgBtn kind)
{
    button->setText(CaptionOf(kind));
    const char *picture = nullptr;
    switch (kind) {
    case TMsgDlgBtn::mbYes:
        picture = "bkYes";
        break;
    case TMsgDlgBtn::mbNo:
        picture = "bkNo";
        break;
    case TMsgDlgBtn::mbOK:
        picture = "bkOK";
        break;
    case TMsgDlgBtn::mbCancel:
        picture = "bkCancel";
        break;
    case TMsgDlgBtn::mbAbort:
        picture = "bkAbort";
        break;
    case TMsgDlgBtn::mbRetry:
        picture = "bkRetry";
        break;
    case TMsgDlgBtn::mbIgnore:
        picture = "bkIgnore";
        break;
    }
    if (picture) ImageLists::SetButtonPicture(button, QLatin1String(picture));
    const int result = ModalResultOf(kind);
    connect(button, &QPushButton::clicked, this, [this, result] {
        Timer1->stop();
        done(result);
    });
}

void TMsgDlgForm::SetMessage(const QString &text)
{
    MsgMemo->setPlainText(text);
}

void TMsgDlgForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_defaultButton->setFocus();
    Timer1->start();
}

void TMsgDlgForm::reject()
{
    Timer1->stop();
    done(mrCancel);
}

void TMsgDlgForm::Timer1Timer()
{
    --m_seconds;
    m_defaultButton->setText(CountdownCaptionOf(m_defaultButtonKind, m_seconds));
    if (m_seconds < 1) {
        Timer1->stop();
        m_defaultButton->click();
    }
}

void TMsgDlgForm::Label1Click()
{
    const QUrl url = ServiceUrl(QStringLiteral("/changelog.asp#changelog"));
    if (url.isEmpty()) {
        // Said on the link itself: a message box would stop the countdown's
        // unattended answer.
        Label1->setText(QString::fromLatin1(VendorService::kNotConfiguredText));
        return;
    }
    OpenUrlInBrowser(url);
}

void TMsgDlgForm::Image1Click()
{
    PlayHostSound(QStringLiteral("DOG_BARK_WAV"));
}
