#include "AVGThreatDlgUnit.h"

#include "AVGScanUnit.h"
#include "ImageLists.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QString StopCaption(int seconds)
{
    return QStringLiteral("&Stop Torrent [%1 sec]").arg(seconds);
}
} // namespace

TAVGThreatDlg::TAVGThreatDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AVGThreatDlg"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(644, 372);

    auto *layout = new QVBoxLayout(this);
    m_headline = new QLabel(this);
    m_headline->setObjectName(QStringLiteral("cxLabel1"));
    QFont big = m_headline->font();
    big.setBold(true);
    big.setPixelSize(21);
    m_headline->setFont(big);
    m_headline->setStyleSheet(QStringLiteral("color: #d01010;"));
    layout->addWidget(m_headline);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("MsgMemo"));
    m_memo->setReadOnly(true);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::TypeWriter);
    m_memo->setFont(mono);
    layout->addWidget(m_memo, 1);

    auto *advice = new QLabel(QStringLiteral("Recommended action: Delete Torrent!"), this);
    advice->setObjectName(QStringLiteral("cxLabel2"));
    advice->setFont(big);
    advice->setStyleSheet(QStringLiteral("color: #e0b000;"));
    layout->addWidget(advice);

    auto *buttons = new QHBoxLayout;
    m_deleteButton = new QPushButton(QStringLiteral("&Delete Torrent"), this);
    m_deleteButton->setObjectName(QStringLiteral("BitBtn1"));
    m_stopButton = new QPushButton(StopCaption(m_secondsLeft), this);
    m_stopButton->setObjectName(QStringLiteral("BitBtn2"));
    m_ignoreButton = new QPushButton(QStringLiteral("&Ignore"), this);
    m_ignoreButton->setObjectName(QStringLiteral("BitBtn3"));
    ImageLists::SetButtonPicture(m_deleteButton, QStringLiteral("bkDelete"));
    ImageLists::SetButtonPicture(m_stopButton, QStringLiteral("bkStop"));
    ImageLists::SetButtonPicture(m_ignoreButton, QStringLiteral("bkIgnore"));
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(m_stopButton);
    buttons->addWidget(m_ignoreButton);
    layout->addLayout(buttons);
    m_stopButton->setDefault(true);
    m_stopButton->setFocus();

    connect(m_deleteButton, &QPushButton::clicked, this, [this] {
        m_timer->stop();
        emit deleteTorrent(m_infoHash);
        close();
    });
    connect(m_stopButton, &QPushButton::clicked, this, [this] {
        m_timer->stop();
        emit stopTorrent(m_infoHash);
        close();
    });
    connect(m_ignoreButton, &QPushButton::clicked, this, [this] {
        m_timer->stop();
        emit ignoreTorrent(m_infoHash);
        close();
    });

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &TAVGThreatDlg::Tick);
}

TAVGThreatDlg *TAVGThreatDlg::CreateThreat(QWidget *owner, int seconds, const QString &infoHash,
                                           const QString &headline, const QString &caption)
{
    auto *dlg = new TAVGThreatDlg(owner);
    dlg->setWindowTitle(caption);
    dlg->m_headline->setText(headline);
    dlg->m_infoHash = infoHash;
    dlg->m_secondsLeft = seconds;
    dlg->m_stopButton->setText(StopCaption(seconds));
    const QString field = QStringLiteral("%s");
    dlg->m_memo->setPlainText(AVGThreatText(field, field, field, field, field));
    dlg->m_timer->start();
    return dlg;
}

void TAVGThreatDlg::SetThreatText(const QString &text)
{
    m_memo->setPlainText(text);
}

void TAVGThreatDlg::Tick()
{
    --m_secondsLeft;
    m_stopButton->setText(StopCaption(m_secondsLeft));
    if (m_secondsLeft < 1) {
        m_timer->stop();
        m_stopButton->click();
    }
}
