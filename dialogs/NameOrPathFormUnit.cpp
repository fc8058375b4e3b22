#include "NameOrPathFormUnit.h"

#include "DialogArt.h"
#include "DialogHost.h"
#include "ImageLists.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

const char *const TNameOrPathForm::BrowseFolderTitle = "Select a folder to add to the torrent";

TNameOrPathForm::TNameOrPathForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Rename File..."));
    ApplyDarkLook(this);

    Image1 = MakeBanner(this, QSize(400, 64));
    connect(Image1, &TClickLabel::clicked, this, &TNameOrPathForm::Image1Click);

    cxLabel1 = new QLabel(QStringLiteral("Enter new name:"), this);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setText(QStringLiteral("..."));
    connect(SpeedButton1, &QToolButton::clicked, this, &TNameOrPathForm::SpeedButton1Click);
    cxTextEdit1 = new QLineEdit(this);
    cxLabel1->setBuddy(cxTextEdit1);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    ImageLists::SetButtonPicture(Button1, QStringLiteral("bkOK"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TNameOrPathForm::Button1Click);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    ImageLists::SetButtonPicture(Button2, QStringLiteral("bkCancel"));
    connect(Button2, &QPushButton::clicked, this, &TNameOrPathForm::Button2Click);

    auto *prompt = new QHBoxLayout;
    prompt->addWidget(cxLabel1, 1);
    prompt->addWidget(SpeedButton1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Image1);
    layout->addLayout(prompt);
    layout->addWidget(cxTextEdit1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setTabOrder(cxTextEdit1, Button1);
    setTabOrder(Button1, Button2);
    cxTextEdit1->setFocus();
}

void TNameOrPathForm::Button1Click()
{
    Value = cxTextEdit1->text();
    done(mrOk);
}

void TNameOrPathForm::Button2Click()
{
    Value.clear();
    done(mrCancel);
}

void TNameOrPathForm::reject()
{
    // Escape and the title bar's close answer like Cancel.
    Button2Click();
}

void TNameOrPathForm::SpeedButton1Click()
{
    const QString start = cxTextEdit1->text();
    const QString title = QString::fromLatin1(BrowseFolderTitle);
    const QString folder = BrowseFolder ? BrowseFolder(this, title, start)
                                        : QFileDialog::getExistingDirectory(this, title, start);
    if (!folder.isEmpty()) cxTextEdit1->setText(folder);
}

void TNameOrPathForm::Image1Click()
{
    PlayHostSound(QStringLiteral("DOG_BARK_WAV"));
}
