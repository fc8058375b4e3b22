/*
 * Shows the download list in a modal dialog: Run starts a worker thread and then enters the
 * dialog's event loop. The worker fetches the items in order and posts each start, each progress
 * step and the result back as queued calls, so widgets are touched only on the window thread.
 * Cancel only raises a shared flag; the dialog closes when OnFinished arrives.
 */
#include "WizardWindow.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace isxdl {

WizardWindow::WizardWindow(const WizardTexts &texts, std::vector<DownloadItem> items, long timeoutSeconds,
                           QWidget *parent)
    : QDialog(parent), m_items(std::move(items)), m_timeoutSeconds(timeoutSeconds)
{
    setWindowTitle(texts.title);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *header = new QHBoxLayout;
    auto *headerTexts = new QVBoxLayout;
    auto *label = new QLabel(texts.label, this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    headerTexts->addWidget(label);
    auto *description = new QLabel(texts.description, this);
    description->setWordWrap(true);
    headerTexts->addWidget(description);
    header->addLayout(headerTexts, 1);
    if (!texts.imageFile.isEmpty()) {
        const QPixmap image(texts.imageFile);
        if (!image.isNull()) {
            auto *picture = new QLabel(this);
            picture->setPixmap(image.scaled(55, 55, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            header->addWidget(picture);
        }
    }
    layout->addLayout(header);
    m_fileLabel = new QLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("fileLabel"));
    // Plain text, so markup characters in a file name show as they are.
    m_fileLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(m_fileLabel);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    layout->addWidget(m_progress);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Goes through the overridden reject, so Cancel, like the Escape key, only asks the worker to
    // stop.
    connect(m_cancelButton, &QPushButton::clicked, this, &WizardWindow::reject);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    resize(480, sizeHint().height());
}

WizardWindow::~WizardWindow()
{
    // The worker calls back into this object, so it is stopped and joined before the members go.
    m_cancel = true;
    if (m_worker.joinable()) m_worker.join();
}

bool WizardWindow::Run()
{
    m_worker = std::thread([this] { Work(); });
    // Queued calls run only inside exec, so even a worker that ends before exec starts closes the
    // window through OnFinished.
    exec();
    if (m_worker.joinable()) m_worker.join();
    return m_ok;
}

void WizardWindow::reject()
{
    // Cancel waits for the worker to notice, so no partial file outlives the window.
    if (m_finished) {
        QDialog::reject();
        return;
    }
    m_cancel = true;
    m_cancelButton->setEnabled(false);
}

void WizardWindow::Work()
{
    bool ok = true;
    std::string error;
    // Ends at the first failure. error then holds that file's reason, and it stays empty when all
    // files arrived.
    for (size_t i = 0; i < m_items.size() && ok; ++i) {
        QMetaObject::invokeMethod(
            this, [this, i] { OnItemStarted(int(i)); }, Qt::QueuedConnection);
        ok = FetchFile(
            m_items[i], m_timeoutSeconds, m_cancel,
            [this](std::uint64_t done, std::uint64_t total) {
                QMetaObject::invokeMethod(
                    this, [this, done, total] { OnProgress(done, total); }, Qt::QueuedConnection);
            },
            error);
    }
    const QString text = QString::fromStdString(error);
    QMetaObject::invokeMethod(
        this, [this, ok, text] { OnFinished(ok, text); }, Qt::QueuedConnection);
}

void WizardWindow::OnItemStarted(int index)
{
    const QString name = QFileInfo(QString::fromStdString(m_items[size_t(index)].fileName)).fileName();
    m_fileLabel->setText(tr("File %1 of %2: %3").arg(index + 1).arg(m_items.size()).arg(name));
    // A zero range shows a busy bar until a size is known.
    m_progress->setRange(0, 0);
}

void WizardWindow::OnProgress(quint64 done, quint64 total)
{
    if (total == 0) {
        m_progress->setRange(0, 0);
        return;
    }
    m_progress->setRange(0, 1000);
    // Counted in thousandths: 250 of 1000 bytes gives 250. qMin keeps a total below done, such as
    // a too small size hint, from overfilling the bar.
    m_progress->setValue(int(qMin<quint64>(1000, done * 1000 / total)));
}

void WizardWindow::OnFinished(bool ok, const QString &error)
{
    m_finished = true;
    m_ok = ok;
    m_error = error;
    if (ok)
        accept();
    else
        QDialog::reject();
}

} // namespace isxdl
