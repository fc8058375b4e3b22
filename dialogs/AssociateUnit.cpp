#include "AssociateUnit.h"

#include "DialogArt.h"
#include "DialogHost.h"
#include "ImageLists.h"
#include "ModalResults.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

const char *const TAssociateDlg::Caption = "Confirm association with torrent files";

QString TAssociateDlg::QuestionText()
{
    return QStringLiteral("\n\nBrambleworth is not currently the default for torrent files.\n\n"
                          "Would you like to make Brambleworth the default torrent \napplication?");
}

TAssociateDlg::TAssociateDlg(QAction *alwaysPerformCheck, QWidget *parent)
    : QDialog(parent), m_action(alwaysPerformCheck)
{
    Tag = DialogHost().LanguageIndex;
    setWindowTitle(QLatin1String(Caption));
    ApplyDarkLook(this);
    Image1 = MakeBanner(this, QSize(420, 64));
    connect(Image1, &TClickLabel::clicked, this, [] { PlayHostSound(QStringLiteral("DOG_BARK_WAV")); });
    auto *bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);

    Question = new QLabel(QuestionText(), this);
    Question->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Question->setTextInteractionFlags(Qt::NoTextInteraction);

    cxAlwaysPerformCheck = new QCheckBox(QStringLiteral("Always perform this check at startup"), this);
    cxAlwaysPerformCheck->setChecked(m_action ? m_action->isChecked() : true);
    connect(cxAlwaysPerformCheck, &QCheckBox::clicked, this, [this](bool on) {
        if (m_action) m_action->setChecked(on);
    });

    // The association is per user here: Yes needs no administrator rights
    // and shows no shield.
    BtnYes = new QPushButton(QStringLiteral("Yes"), this);
    ImageLists::SetButtonPicture(BtnYes, QStringLiteral("bkYes"));
    BtnNo = new QPushButton(QStringLiteral("No"), this);
    ImageLists::SetButtonPicture(BtnNo, QStringLiteral("bkNo"));
    BtnYes->setDefault(true);
    connect(BtnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(BtnNo, &QPushButton::clicked, this, [this] { done(mrNo); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
    layout->addWidget(bevel);
    layout->addWidget(Question, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(cxAlwaysPerformCheck);
    bottom->addStretch(1);
    bottom->addWidget(BtnYes);
    bottom->addWidget(BtnNo);
    layout->addLayout(bottom);
    BtnYes->setFocus();
}

int TAssociateDlg::Ask(QAction *alwaysPerformCheck, QWidget *parent)
{
    TAssociateDlg dlg(alwaysPerformCheck, parent);
    const int result = dlg.exec();
    return result == mrYes ? mrYes : mrNo;
}
