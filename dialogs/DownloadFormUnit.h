#pragma once
// Downloads one file (the program's installer) while the user watches, keeps
// it in the default download folder only when it arrived whole, and asks
// whether to install it now. The transfer runs on a thread of its own through
// the HTTP client and reports progress to the window by queued calls.
#include "HttpClient.h"
#include "ModalResults.h"

#include <QDialog>
#include <atomic>
#include <memory>
#include <thread>

class IDialogPrompts;
class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class TClickLabel;

class TDownloadForm : public QDialog
{
    Q_OBJECT

public:
    // The three texts are kept for the caller and not used here. The
    // transfer starts one ThreadedTimer interval after the window is shown.
    TDownloadForm(QWidget *owner, const QString &url, const QString &text1 = {}, const QString &text2 = {},
                  const QString &text3 = {});
    // Stops a running transfer and waits for its thread.
    ~TDownloadForm() override;

    QLabel *LabelStatus;
    QProgressBar *DownloadProgress;
    QLabel *LabelFooter;
    QToolButton *hotAbort;
    QTimer *ThreadedTimer;
    TClickLabel *Image1;

    // Where the file is saved: the default save folder and the address's last
    // path segment. Read it after an OK result.
    QString TargetFile;

    QString Url() const { return m_url; }
    QStringList Texts() const { return m_texts; }
    // The "Content-Length" of the answer, 0 when missing or not a number.
    qint64 ExpectedLength() const { return m_expectedLength; }
    // True while the transfer runs.
    bool Connected() const { return m_connected; }
    // The names of the abort button's pictures (normal, under the mouse).
    QString AbortPictureNormal() const { return m_abortPictures[0]; }
    QString AbortPictureHot() const { return m_abortPictures[1]; }

    // Defaults to the dialog host's prompts.
    void SetPrompts(std::shared_ptr<IDialogPrompts> prompts) { m_prompts = std::move(prompts); }
    // Adjusts the request before it starts (time-outs, user agent).
    THttpRequest &Request() { return m_request; }

    // The file name for an address: its last path segment, or "download.bin"
    // when that is empty or no plain file name ("..", a hidden name).
    static QString FileNameOf(const QString &url);

    // Starts the transfer (the timer's handler; runs once per window).
    void ThreadedTimerTimer();
    // Aborts a running transfer; does nothing before it started.
    void hotAbortClick();

protected:
    void showEvent(QShowEvent *event) override;
    // The frame offers no close; Escape and close requests are ignored while
    // the transfer runs, so the result always comes from the transfer's end.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void HeadersAvailable(int status, qint64 expectedLength);
    void Work(qint64 received, qint64 total);
    void WorkEnd(const THttpResult &result);
    void Image1Click();
    void StopWorker();

    QString m_url;
    QStringList m_texts;
    qint64 m_expectedLength = 0;
    qint64 m_gaugeMax = 0;
    bool m_started = false;
    bool m_connected = false;
    bool m_finished = false;
    QString m_abortPictures[2];
    THttpRequest m_request;
    std::shared_ptr<IDialogPrompts> m_prompts;
    std::atomic<bool> m_abort = false;
    std::thread m_worker;
};
