#pragma once
// The wizard's window: texts and an optional image at the top, the file being
// fetched, a progress bar and Cancel. The files are fetched on a worker thread;
// the window closes itself when the last one arrived or one failed.
#include "WizardDownload.h"

#include <QDialog>

#include <atomic>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace isxdl {

struct WizardTexts
{
    QString title;
    QString label;
    QString description;
    QString imageFile;
};

class WizardWindow : public QDialog
{
    Q_OBJECT
public:
    WizardWindow(const WizardTexts &texts, std::vector<DownloadItem> items, long timeoutSeconds,
                 QWidget *parent);
    ~WizardWindow() override;

    // Shows the window modally and fetches every item; true when all arrived.
    bool Run();
    QString ErrorText() const { return m_error; }

protected:
    void reject() override;

private:
    void Work();
    void OnItemStarted(int index);
    void OnProgress(quint64 done, quint64 total);
    void OnFinished(bool ok, const QString &error);

    std::vector<DownloadItem> m_items;
    long m_timeoutSeconds;
    std::atomic<bool> m_cancel{false};
    std::thread m_worker;
    bool m_finished = false;
    bool m_ok = false;
    QString m_error;
    QLabel *m_fileLabel = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancelButton = nullptr;
};

} // namespace isxdl
