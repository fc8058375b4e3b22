#pragma once
// The "Fetch Torrent From Url..." window: takes a local .torrent file, the
// web address of a .torrent file or a magnet link and hands it to the main
// window's intake, downloading the file first when it is an address.
//
// Single instance and modeless; it frees itself when closed. A download runs
// on a thread of its own through the HTTP client and reports to the window by
// queued calls; the file reaches the intake only once it arrived whole.
#include "HttpClient.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class IDialogPrompts;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TClickLabel;

// What the window takes from the main window. Every member may be empty.
struct TAddFromUrlServices
{
    // The intake: a torrent file and a magnet link.
    std::function<void(const QString &fileName)> queueAddTorrent;
    std::function<void(const QString &uri)> queueAddMagnet;
    // Whether the session runs; the window opens only then (empty: it does).
    std::function<bool()> sessionRunning;
    // Where downloaded torrent files are kept; empty: DownloadFolder().
    QString downloadFolder;
    // Empty: the dialog host's prompts.
    std::shared_ptr<IDialogPrompts> prompts;
};

class TAddFromUrlForm : public QDialog
{
    Q_OBJECT

public:
    explicit TAddFromUrlForm(TAddFromUrlServices services, QWidget *parent = nullptr);
    // Stops a running download (nothing reaches the intake) and waits for it.
    ~TAddFromUrlForm() override;

    QLabel *Label1 = nullptr;
    QLineEdit *Edit1 = nullptr;
    QProgressBar *DownloadProgress = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    TClickLabel *Image1 = nullptr;
    // The language index, copied from the main window.
    int Tag = 0;

    // True while a download runs.
    bool Downloading() const { return m_downloading; }
    // The file the running (or last) download writes; empty before one started.
    QString TargetFile() const { return m_targetFile; }
    // Adjusts the download request before it starts (time-outs).
    THttpRequest &Request() { return m_request; }

    void FormShow();
    void Button1Click();
    void Button2Click();

    // The texts the window shows.
    static const char *const Caption;
    static const char *const Prompt;
    static const char *const TransferFailed;
    static QString InvalidFormatText();
    static QString MissingFileText(const QString &fileName);

    // The largest download taken as a torrent file: 64 MiB. Real torrent files
    // stay far below (the engine loads none past 10 MB by default), so this
    // only stops an address that serves something else without end.
    static constexpr qint64 MaxTorrentFileBytes = qint64(64) * 1024 * 1024;

    // "<user data>/Brambleworth/downloads/".
    static QString DownloadFolder();
    // A file name in folder for the address's last path segment that no file
    // has yet ("download.torrent" when the segment is no plain name).
    static QString TargetFileFor(const QString &folder, const QString &url);
    // Whether the clipboard's text would be taken by the entry when it opens.
    static bool AcceptsClipboardText(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void StartDownload(const QString &url);
    void HTTPGetProgress(qint64 totalSize, qint64 bytesRead);
    void HTTPGetDone(const THttpResult &result);
    void HTTPGetDoneFile(const QString &fileName);
    void HTTPGetError(const THttpResult &result);
    void RejectEntry(const QString &text);
    void StopWorker();
    void Image1Click();
    IDialogPrompts &Prompts();

    TAddFromUrlServices m_services;
    THttpRequest m_request;
    QString m_url;
    QString m_targetFile;
    qint64 m_gaugeMax = 0;
    bool m_shown = false;
    bool m_downloading = false;
    std::atomic<bool> m_abort = false;
    std::thread m_worker;
};

// Opens the window, or brings the open one to the front; centred on mainWindow
// when created. Returns nullptr (and opens nothing) while the session does not run.
TAddFromUrlForm *ShowAddFromUrlForm(QWidget *mainWindow, TAddFromUrlServices services);
// The window while it exists; nullptr otherwise.
TAddFromUrlForm *AddFromUrlForm();
// For the program's exit: stops a running download and frees the window.
void CloseAddFromUrlForm();
