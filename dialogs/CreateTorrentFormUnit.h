#pragma once
// The "Create New Torrent..." window and the thread that builds the file.
//
// One creation at a time in the whole program: the window is single-instance
// and modeless, and the running thread, the progress target and the abort flag
// are module-level, because the engine's progress callbacks are plain C
// functions that reach the window only through them.
#include <QDialog>
#include <QString>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;

// The file and folder pickers and the questions of the window; tests answer them.
class ICreateTorrentPrompts
{
public:
    virtual ~ICreateTorrentPrompts() = default;
    // The first file chosen, or empty when cancelled.
    virtual QString OpenFile(QWidget *parent, const QString &title, const QString &filter) = 0;
    // The folder chosen, or empty when cancelled.
    virtual QString BrowseFolder(QWidget *parent, const QString &title, const QString &startFolder) = 0;
    // The torrent file to write, or empty when cancelled. The dialog asks
    // nothing about existing files: the window asks itself.
    virtual QString SaveFile(QWidget *parent, const QString &title, const QString &filter,
                             const QString &defaultSuffix, const QString &initialPath) = 0;
    // An information notice with an OK button.
    virtual void Inform(QWidget *parent, const QString &text) = 0;
    // A Yes/No confirmation with Yes the default; false only for No.
    virtual bool Confirm(QWidget *parent, const QString &text) = 0;
};

// Qt's dialogs and the centred message boxes.
class TCreateTorrentDialogs : public ICreateTorrentPrompts
{
public:
    QString OpenFile(QWidget *parent, const QString &title, const QString &filter) override;
    QString BrowseFolder(QWidget *parent, const QString &title, const QString &startFolder) override;
    QString SaveFile(QWidget *parent, const QString &title, const QString &filter,
                     const QString &defaultSuffix, const QString &initialPath) override;
    void Inform(QWidget *parent, const QString &text) override;
    bool Confirm(QWidget *parent, const QString &text) override;
};

// What the window takes from the main window. Every member may be empty.
struct TCreateTorrentServices
{
    // A tray balloon with the information icon.
    std::function<void(const QString &title, const QString &text)> showTrayBalloon;
    // Hands a new torrent file to the intake, to be seeded from saveFolder, the
    // folder that holds the torrent's top file or folder (with '/' at the end).
    std::function<void(const QString &fileName, const QString &saveFolder)> queueAddTorrent;
    // Whether an engine session runs; the window opens only then (empty: it does).
    std::function<bool()> sessionRunning;
    // Opens a page in the program's browser, brought to the front.
    std::function<void(const QString &url)> navigate;
    // Empty: TCreateTorrentDialogs.
    std::shared_ptr<ICreateTorrentPrompts> prompts;
};

// Builds one torrent file by calling the engine's CreateNewTorrent. Created by
// the window with everything it needs; frees itself once the window has seen
// its end.
class TCreateTorrentThread : public QThread
{
    Q_OBJECT

public:
    TCreateTorrentThread(const QString &sources, const QString &trackers, const QString &urlSeeds,
                         const QString &dhtNodes, const QString &comments, const QString &saveAs,
                         const QString &name, int32_t pieceSizeKB, bool isPrivate);

    const QString Name;
    const QString Comments;
    const QString Sources;
    const QString Trackers;
    const QString DhtNodes;
    const int32_t PieceSizeKB;
    const QString UrlSeeds;
    const bool Private;
    const QString SaveAs;

    // The engine's result: nonzero when the torrent file was written.
    int32_t ReturnValue() const { return m_returnValue.load(); }

    // "Brambleworth/a.b.c.d libtorrent/x.y.z.w" for a version "a.b.c.d", with
    // the version of the libtorrent the program is built with.
    static QByteArray CreatorText(const QString &version);
    // That libtorrent version, e.g. "2.0.8.0".
    static QString LibtorrentVersion();

protected:
    void run() override;

private:
    std::atomic<int32_t> m_returnValue{0};
};

class TCreateTorrentForm : public QDialog
{
    Q_OBJECT

public:
    explicit TCreateTorrentForm(TCreateTorrentServices services, QWidget *parent = nullptr);
    ~TCreateTorrentForm() override;

    // The controls, named as the window's handlers know them.
    QComboBox *cxComboBoxSource = nullptr;
    QPushButton *ButtonReset = nullptr;
    QPushButton *BtnAddFile = nullptr;
    QPushButton *BtnAddFolder = nullptr;
    QPlainTextEdit *cxMemoTrackers = nullptr;
    QPushButton *Button1 = nullptr;
    QLabel *cxLabel7 = nullptr;
    QPlainTextEdit *cxMemoUrlSeeds = nullptr;
    QPlainTextEdit *cxMemoDhtNodes = nullptr;
    QPlainTextEdit *cxMemoComments = nullptr;
    QComboBox *cxComboBoxPieceSize = nullptr;
    QCheckBox *cxCheckBoxPrivateTorrent = nullptr;
    QCheckBox *cxCheckBoxStartSeeding = nullptr;
    QLineEdit *cxTextEditTorrentSaveAs = nullptr;
    QToolButton *SpeedButtonSaveAs = nullptr;
    QLineEdit *cxTextEditName = nullptr;
    // Says why the name field is not used when it is not (empty otherwise).
    QLabel *NameNote = nullptr;
    QCheckBox *cxCheckBoxMakeMagnet = nullptr;
    QPushButton *BtnCreate = nullptr;
    QPushButton *BtnCancel = nullptr;
    QStatusBar *dxStatusBar1 = nullptr;
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;
    QProgressBar *cxProgressBar1 = nullptr;
    QTimer CheckThreadTimer;

    // The sources as listed, in order.
    QStringList SourceList() const;
    // Whether the name field names the torrent: only with several sources,
    // whose top folder takes the name, and not when they are to be seeded
    // where they lie (the top folder is then named like their folder). A
    // single source always keeps its own name.
    bool NameIsUsed() const;
    // The name the torrent's top entry gets; empty without sources.
    QString TorrentName() const;

    // Handlers.
    void BtnAddFileClick();
    void BtnAddFolderClick();
    void SpeedButtonSaveAsClick();
    void ButtonResetClick();
    void Button1Click();
    void cxLabel7Click();
    void BtnCreateClick();
    void BtnCancelClick();
    void CheckThreadTimerTimer();

    // Rules of the source list.
    // Whether path lies directly in the same parent folder as every entry of list.
    static bool SameParentFolder(const QString &path, const QStringList &list);
    // True when folder and all its subfolders hold no file at all.
    static bool IsFolderTreeEmpty(const QString &folder);
    // Piece size in KB for an item of the piece-size list; 0 lets the engine choose.
    static int32_t PieceSizeKBForIndex(int index);
    // A memo's text as the engine takes it: LF line ends, no trailing blanks.
    static QString EngineText(const QString &text);
    // The magnet text file that goes beside a torrent file.
    static QString MagnetFileNameFor(const QString &torrentFile);
    // Where the data of a torrent made from sources lies, for seeding it.
    static QString SeedFolderFor(const QStringList &sources);
    // The name of the folder that holds the sources.
    static QString ParentFolderName(const QStringList &sources);

    // The two public announce addresses "Use OBT..." fills in, and the page
    // about the service on the vendor's site.
    static const char *const ObtHttpAnnounce;
    static const char *const ObtUdpAnnounce;
    static const char *const ObtHomePage;
    static const char *const MissingSourceText; // "%1": the typed path

protected:
    void closeEvent(QCloseEvent *e) override;
    void customEvent(QEvent *e) override;
    void reject() override;

private:
    void BuildControls();
    void SetEditing(bool enabled);
    void AddSource(const QString &path);
    // The file or folder rules of Add File / Add Folder for path; true when
    // it was added (or is listed already).
    bool AddChecked(const QString &path);
    // A path typed into the source entry that is not listed yet: added when
    // it exists and passes the rules, refused with a message otherwise. True
    // when nothing stands in the way of creating.
    bool TakeTypedSource();
    void UpdateNameField();
    void ShowBalloon(const QString &title, const QString &text);
    ICreateTorrentPrompts &Prompts();
    void WMPieceProgress(int32_t piece, int32_t pieces);
    void WMFileProgress(int32_t file, int32_t sizeKB);
    void ThreadDone();
    // Closes the window, also when it is already hidden.
    void CloseWindow();
    // What closing does: stop a running creation; free the window unless one runs.
    void FormClose();
    void ThreadDoneSucceeded(const QString &saveAs);
    void WriteMagnetFile(const QString &saveAs);

    TCreateTorrentServices m_services;
    QString m_browseFolderStart;
};

// Opens the window, or shows the open one again; centred on mainWindow when
// created. Returns nullptr (and opens nothing) while no engine session runs.
TCreateTorrentForm *ShowCreateTorrentForm(QWidget *mainWindow, TCreateTorrentServices services);

// For the program's exit: stops a running creation (nothing is written) and
// frees the window.
void CloseCreateTorrentForm();

// The window while it exists; nullptr otherwise.
TCreateTorrentForm *CreateTorrentForm();
// The creation thread while one runs.
TCreateTorrentThread *CreateTorrentThread();
// Set by Cancel and by closing the window; read by the engine's callbacks.
bool CreateTorrentAbortFlag();

// The engine's progress callbacks: post WM_PIECEPROGRESS / WM_FILEPROGRESS to
// the window, or ask the engine to stop once the abort flag is set.
extern "C" void CreateTorrentPieceCallback(int32_t a, int32_t b, int32_t *abort);
extern "C" void CreateTorrentFileCallback(int32_t a, int32_t b, int32_t *abort);
