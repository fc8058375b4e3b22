#include "AboutUnit.h"

#include "DialogArt.h"
#include "DialogHost.h"
#include "DialogsUnit.h"
#include "ImageLists.h"
#include "InstallerRecord.h"
#include "LanguageUnit.h"
#include "LinkedVersions.h"
#include "VendorService.h"
#include "VersionInfo.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

TAboutForm *g_form = nullptr;

void SetFooterColour(QLabel *label, const QColor &colour)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

// $FCB902 in the blue-green-red order.
const QColor TAboutForm::HotColor = QColor(0x02, 0xB9, 0xFC);

TAboutForm::TAboutForm(QWidget *parent) : QDialog(parent)
{
    g_form = this;
    setAttribute(Qt::WA_DeleteOnClose);
    Tag = DialogHost().LanguageIndex;
    setWindowTitle(LanguageText(39, Tag));
    ApplyDarkLook(this);

    Image1 = MakeBanner(this, QSize(460, 64));
    connect(Image1, &TClickLabel::clicked, this, [] { PlayHostSound(QStringLiteral("DOG_BARK_WAV")); });
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);

    Label2 = new QLabel(LanguageText(3, Tag), this);
    // Its own colour, so the colour scheme's text colour never lands on the dark banner look.
    SetFooterColour(Label2, Qt::white);
    Memo2 = new QPlainTextEdit(this);
    Memo2->setReadOnly(true);
    Memo2->setFrameShape(QFrame::NoFrame);
    Memo2->setFocusPolicy(Qt::NoFocus);
    Memo2->setPlainText(ProductLines(Tag).join('\n'));
    Memo2->setMinimumSize(560, 220);

    LabelFooter = new TClickLabel(this);
    LabelFooter->setObjectName(QStringLiteral("LabelFooter"));
    LabelFooter->setCursor(Qt::PointingHandCursor);
    const QString root = VendorService::Root();
    LabelFooter->setText(root.isEmpty() ? QString() : QUrl(root).host());
    LabelFooter->setVisible(!root.isEmpty());
    SetFooterColour(LabelFooter, Qt::white);
    LabelFooter->installEventFilter(this);
    connect(LabelFooter, &TClickLabel::clicked, this, &TAboutForm::FooterClick);

    Button1 = new QPushButton(QStringLiteral("Close"), this);
    ImageLists::SetButtonPicture(Button1, QStringLiteral("bkClose"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
    layout->addWidget(bevel);
    layout->addWidget(Label2);
    layout->addWidget(Memo2, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(LabelFooter);
    bottom->addStretch(1);
    bottom->addWidget(Button1);
    layout->addLayout(bottom);
}

TAboutForm::~TAboutForm()
{
    if (g_form == this) g_form = nullptr;
}

QString TAboutForm::InstallerVersion()
{
    return InstallerValue(QStringLiteral("Inno Setup: Setup Version"));
}

QStringList TAboutForm::ProductLines(int languageIndex)
{
    QStringList lines;
    lines << QStringLiteral("Brambleworth " BW_VERSION_TEXT) << QString() << LanguageText(5, languageIndex);
    // Only an installation that recorded its installer credits one.
    const QString installer = InstallerVersion();
    if (!installer.isEmpty())
        lines << QStringLiteral("Inno Setup ") + installer + QStringLiteral(" - installer");
    for (const TComponentCredit &c : LinkedComponents())
        lines << CreditLine(c);
    return lines;
}

bool TAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LabelFooter) {
        if (event->type() == QEvent::Enter) SetFooterColour(LabelFooter, HotColor);
        if (event->type() == QEvent::Leave) SetFooterColour(LabelFooter, Qt::white);
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::FooterClick()
{
    const QString root = VendorService::Root();
    if (!root.isEmpty()) OpenUrlInBrowser(QUrl(root + '/'));
}

void ShowAboutForm(QWidget *mainWindow)
{
    if (g_form) return;
    auto *form = new TAboutForm(mainWindow);
    if (mainWindow) CenterFormOn(mainWindow, form);
    form->exec();
}

TAboutForm *AboutForm()
{
    return g_form;
}
