/*
 * Runs the "Create New Torrent" window and the worker thread that builds the torrent. The window
 * gathers the sources, which must all share one parent folder, along with the tracker, seed, node
 * and comment texts, the piece size and the target path. On Create it starts a
 * TCreateTorrentThread, which hands all of these to the engine's CreateNewTorrent. The engine's C
 * callbacks find the window only through the file-level globals and post progress back as window
 * messages, which customEvent handles. When the thread finishes, ThreadDone reports by tray
 * balloon, may queue the torrent for seeding and write a magnet file, then closes the window.
 * Closing during a creation sets the abort flag and only hides the window; the window is freed
 * once the thread has ended.
 */
#include "CreateTorrentFormUnit.h"

#include "DialogsUnit.h"
#include "EngineApi.h"
#include "ErrorLogUnit.h"
#include "FormatText.h"
#include "ImageLists.h"
#include "Messages.h"
#include "SpecialFolders.h"
#include "VendorService.h"
#include "VerInfoUnit.h"
#include "WorkQueueUnit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstring>
#include <libtorrent/version.hpp>
#include <typeinfo>
#include <vector>

namespace {

// A note of one line that never widens its window: cut with an ellipsis to
// the width the window gives it, the whole text in its tool tip.
class TOneLineNote : public QLabel
{
public:
    using QLabel::QLabel;
    void SetNote(const QString &note)
    {
        m_note = note;
        setToolTip(note);
        // Elided at once for the current width; resizeEvent redoes it whenever the layout hands
        // the label a new width.
        Elide();
    }

protected:
    // The width changes here, so the cut text must be worked out again from the full note kept in
    // m_note.
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        Elide();
    }

private:
    // width() is the label's own width, so a long note such as a folder name in brackets ends in
    // "..." instead of asking the layout for more room.
    void Elide() { setText(fontMetrics().elidedText(m_note, Qt::ElideRight, width())); }
    QString m_note;
};

// One creation at a time: the engine's C callbacks find the window only here.
TCreateTorrentForm *g_form = nullptr;
// Set by BtnCreateClick and cleared by ThreadDone or the destructor; while it is non-null, Create
// does nothing and closing only hides the window.
TCreateTorrentThread *g_thread = nullptr;
// Read by the callbacks on the worker thread, hence atomic; null means progress messages are
// dropped.
std::atomic<QObject *> g_progressTarget{nullptr};
// Set by Cancel and by every close; the next callback reports it to the engine through *abort.
std::atomic<bool> g_abort{false};

const char kCaption[] = "Create New Torrent...";
const char kBalloonTitle[] = "Create New Torrent";
const char kSameParent[] = "When adding multiple items, they must all share the same parent folder!";
const char kEmptyFolder[] = "The folder or its subfolders do not contain any files!";
const char kSelectFirst[] = "Source files and a torrent filename must be selected first...";
const char kOverwrite[] = "Torrent already exists at that location. Overwrite existing file?";
// Sources reach the engine one per line, each line trimmed, so a name holding
// a line break or ending in a blank would name another file there.
const char kUnusableName[] =
    "Items whose names contain line breaks or end in a blank cannot be added to a torrent!";
// The engine would hash the source and then write the torrent over it.
const char kOverSource[] = "The torrent file cannot replace one of its own source files!";
// Used both as the tool tip of the "What's OBT?" link and as the balloon shown before its page
// opens.
const char kObtHint[] = "On OBT's site, read the \"Usage lmitations\"...";
// "What's OBT?" without a web service.
const char ObtNeedsServiceText[] =
    "The page about OBT is on Brambleworth's web service, and no web service is configured for Brambleworth.";

// Tool tips of the four text boxes, handed to addMemo in BuildControls.
const char kTrackersHint[] = "Trackers help peers find each other. Enter the announce URL of each tracker "
                             "(HTTP or UDP), one per line.";
const char kUrlSeedsHint[] =
    "HTTP URLs of web servers that hold the same content: for a single-file torrent the URL of the file, "
    "for a multi-file torrent the URL of a folder holding a folder named like the torrent. One per line.";
const char kDhtNodesHint[] = "The host name or address and the port (host:port) of a running DHT node, "
                             "useful for torrents without trackers. One per line.";
const char kCommentsHint[] = "Optional: Add some comments to describe your torrent (use utf-8 encoding).";

// Delphi's TrimRight: blanks and control characters off the end.
QString TrimRight(QString s)
{
    // Everything up to 0x20 counts as a blank, so tabs, CR and LF go too: "a.torrent \r\n" becomes
    // "a.torrent", and an all-blank text becomes empty.
    while (!s.isEmpty() && s.back().unicode() <= 0x20)
        s.chop(1);
    return s;
}

QString WithoutTrailingSlash(QString path)
{
    // The size > 1 test keeps a lone "/" as it is; "/d/music//" becomes "/d/music".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Everything up to and including the last '/'.
QString FolderPart(const QString &path)
{
    // Trailing slashes go first so a folder yields its parent: "/d/music/" gives "/d/",
    // "/d/music/a.mp3" gives "/d/music/", and a bare "a.mp3" with no slash gives "" (index -1 + 1
    // = 0).
    const QString p = WithoutTrailingSlash(path);
    return p.left(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// Runs in the callbacks during the engine call made on the worker thread. Once abort is requested
// it only sets *abort (if given) and posts nothing. Values go through uint32_t so customEvent can
// restore negative ones: -1 travels as 0xFFFFFFFF and comes back as -1.
void PostProgress(int msg, int32_t a, int32_t b, int32_t *abort)
{
    if (g_abort.load()) {
        if (abort) *abort = 1;
        return;
    }
    if (QObject *target = g_progressTarget.load())
        PostWindowMessage(target, msg, std::uintptr_t(uint32_t(a)), std::uintptr_t(uint32_t(b)));
}

bool UsableSourceName(const QString &path)
{
    // Rejects empty paths and CR or LF anywhere, and also a first or last character at or below
    // 0x20. The isEmpty test comes before back() and front(), so neither is called on an empty
    // string.
    return !path.contains(QLatin1Char('\n')) && !path.contains(QLatin1Char('\r')) && !path.isEmpty() &&
           path.back().unicode() > 0x20 && path.front().unicode() > 0x20;
}

QByteArray Utf8(const QString &s)
{
    return s.toUtf8();
}

} // namespace

// Passed to CreateNewTorrent; its two values arrive in the window as WMPieceProgress(piece,
// pieces).
extern "C" void CreateTorrentPieceCallback(int32_t a, int32_t b, int32_t *abort)
{
    PostProgress(WM_PIECEPROGRESS, a, b, abort);
}

// The file-level twin of the piece callback; its values arrive as WMFileProgress(file, sizeKB).
extern "C" void CreateTorrentFileCallback(int32_t a, int32_t b, int32_t *abort)
{
    PostProgress(WM_FILEPROGRESS, a, b, abort);
}

// With no window, g_form is null and deleting it does nothing; the destructor itself clears
// g_form.
void CloseCreateTorrentForm()
{
    // The destructor stops and waits for a running creation.
    delete g_form;
}

TCreateTorrentForm *CreateTorrentForm()
{
    return g_form;
}

TCreateTorrentThread *CreateTorrentThread()
{
    return g_thread;
}

// Reset to false when a creation starts, in ThreadDone, and in the destructor after waiting.
bool CreateTorrentAbortFlag()
{
    return g_abort.load();
}

// ---------------------------------------------------------------------------
// Prompts

QString TCreateTorrentDialogs::OpenFile(QWidget *parent, const QString &title, const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, QString(), filter);
}

QString TCreateTorrentDialogs::BrowseFolder(QWidget *parent, const QString &title, const QString &startFolder)
{
    return QFileDialog::getExistingDirectory(parent, title, startFolder, QFileDialog::ShowDirsOnly);
}

// Built by hand rather than through the static helper so the default suffix and the preselected
// file can be set.
QString TCreateTorrentDialogs::SaveFile(QWidget *parent, const QString &title, const QString &filter,
                                        const QString &defaultSuffix, const QString &initialPath)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // SpeedButtonSaveAsClick asks its own overwrite question, so the dialog's question would come
    // twice.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(defaultSuffix);
    const QFileInfo initial(initialPath);
    // A path ending in '/' names only a folder to open in; otherwise its folder is opened with its
    // file name preselected.
    if (initialPath.endsWith(QLatin1Char('/'))) {
        dialog.setDirectory(initialPath);
    } else {
        dialog.setDirectory(initial.absolutePath());
        dialog.selectFile(initial.fileName());
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    // Empty when cancelled; every caller treats an empty result as no choice.
    return dialog.selectedFiles().value(0);
}

void TCreateTorrentDialogs::Inform(QWidget *parent, const QString &text)
{
    ShowMessageCentered(text, TMsgDlgType::mtInformation, parent);
}

bool TCreateTorrentDialogs::Confirm(QWidget *parent, const QString &text)
{
    // Only an explicit No counts as a refusal; any other result from the message box counts as a
    // yes.
    return MessageDlgCenteredDef(text, TMsgDlgType::mtConfirmation, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes, parent) != QMessageBox::No;
}

// ---------------------------------------------------------------------------
// The thread

TCreateTorrentThread::TCreateTorrentThread(const QString &sources, const QString &trackers,
                                           const QString &urlSeeds, const QString &dhtNodes,
                                           const QString &comments, const QString &saveAs,
                                           const QString &name, int32_t pieceSizeKB, bool isPrivate)
    : Name(name), Comments(comments), Sources(sources), Trackers(trackers), DhtNodes(dhtNodes),
      PieceSizeKB(pieceSizeKB), UrlSeeds(urlSeeds), Private(isPrivate), SaveAs(saveAs)
{
}

QByteArray TCreateTorrentThread::CreatorText(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    int n[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i)
        n[i] = parts[i].trimmed().toInt();
    return Format("Brambleworth/%d.%d.%d.%d libtorrent/%s", n[0], n[1], n[2], n[3], LibtorrentVersion())
        .toUtf8();
}

QString TCreateTorrentThread::LibtorrentVersion()
{
    // The headers of the libtorrent the engine library is built and linked with.
    return QStringLiteral(LIBTORRENT_VERSION);
}

void TCreateTorrentThread::run()
{
    // Lets the window finish showing its busy state before the disk gets busy.
    QThread::msleep(250);
    try {
        const QByteArray creator = CreatorText(TVerInfoRes::ProgramVersion());
        // Paths in the file system's encoding, the rest as UTF-8; every text is
        // handed over as data with its length, never as a format.
        const QByteArray sources = QFile::encodeName(Sources);
        const QByteArray trackers = Utf8(Trackers);
        const QByteArray urlSeeds = Utf8(UrlSeeds);
        const QByteArray dhtNodes = Utf8(DhtNodes);
        const QByteArray comments = Utf8(Comments);
        const QByteArray saveAs = QFile::encodeName(SaveAs);
        const QByteArray name = QFile::encodeName(Name);
        // Blocks until the engine has hashed and written the file; the callbacks run during this
        // call. ThreadDone treats a result of 0 as failure and anything else as success.
        const int32_t result = EngineCall(
            &TLibTorrentFlatApi::CreateNewTorrent, &CreateTorrentPieceCallback, &CreateTorrentFileCallback,
            sources.constData(), int32_t(sources.size()), trackers.constData(), int32_t(trackers.size()),
            urlSeeds.constData(), int32_t(urlSeeds.size()), dhtNodes.constData(), int32_t(dhtNodes.size()),
            comments.constData(), int32_t(comments.size()), saveAs.constData(), int32_t(saveAs.size()),
            name.constData(), int32_t(name.size()), PieceSizeKB, int32_t(Private ? 1 : 0),
            creator.constData());
        // Atomic because ThreadDone reads it on the GUI thread.
        m_returnValue.store(result);
    } catch (const std::exception &e) {
        // An exception counts as a failure, so the window still reports it and closes.
        m_returnValue.store(0);
        ErrorLog().Log("[TCreateTorrentThread] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------------------
// The window

const char *const TCreateTorrentForm::ObtHttpAnnounce = "http://tracker.openbittorrent.com/announce";
const char *const TCreateTorrentForm::ObtUdpAnnounce = "udp://tracker.openbittorrent.com:80/announce";
// A path only; VendorService::Url turns it into a full address, or into "" when no web service is
// configured.
const char *const TCreateTorrentForm::ObtHomePage = "/obt.asp";
// %1 is replaced with the source text exactly as typed.
const char *const TCreateTorrentForm::MissingSourceText = "The source \"%1\" does not exist!";

TCreateTorrentForm::TCreateTorrentForm(TCreateTorrentServices services, QWidget *parent)
    : QDialog(parent), m_services(std::move(services))
{
    setWindowTitle(QString::fromLatin1(kCaption));
    // Fixed border, system menu only, above other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Not modal, so the main window stays usable while the file is made.
    setModal(false);
    BuildControls();
    // The timer is started only by Cancel or a close while a creation runs; it then retries
    // closing every 5 s.
    CheckThreadTimer.setInterval(5000);
    connect(&CheckThreadTimer, &QTimer::timeout, this, &TCreateTorrentForm::CheckThreadTimerTimer);
}

TCreateTorrentForm::~TCreateTorrentForm()
{
    // Only this window starts creations; one still running when the window is
    // destroyed (the program exiting) is stopped and waited for, so the
    // engine's callbacks never post to a window that is gone.
    if (g_thread) {
        g_abort.store(true);
        g_thread->wait();
        delete g_thread;
        g_thread = nullptr;
        g_progressTarget.store(nullptr);
        g_abort.store(false);
    }
    // Without a running thread these globals may still point at this window; they are cleared so
    // no callback or caller reaches freed memory.
    if (g_progressTarget.load() == this) g_progressTarget.store(nullptr);
    if (g_form == this) g_form = nullptr;
}

void TCreateTorrentForm::BuildControls()
{
    auto *grid = new QGridLayout;
    int row = 0;

    // row is captured by reference and moves down one for each memo. Tab moves focus instead of
    // typing a tab, and no wrapping keeps one URL or node per visible line.
    auto addMemo = [&](const char *caption, const char *hint) {
        auto *memo = new QPlainTextEdit(this);
        memo->setToolTip(QString::fromUtf8(hint));
        memo->setTabChangesFocus(true);
        memo->setLineWrapMode(QPlainTextEdit::NoWrap);
        memo->setFixedHeight(64);
        grid->addWidget(new QLabel(QString::fromLatin1(caption), this), row, 0, Qt::AlignTop);
        grid->addWidget(memo, row, 1, 1, 3);
        ++row;
        return memo;
    };

    cxComboBoxSource = new QComboBox(this);
    cxComboBoxSource->setEditable(true);
    // Typed text is never added by Enter; TakeTypedSource checks it and adds it when Create is
    // pressed.
    cxComboBoxSource->setInsertPolicy(QComboBox::NoInsert);
    cxComboBoxSource->setMinimumWidth(360);
    grid->addWidget(new QLabel(QStringLiteral("Source:"), this), row, 0);
    grid->addWidget(cxComboBoxSource, row, 1, 1, 3);
    ++row;

    ButtonReset = new QPushButton(QStringLiteral("Reset Source"), this);
    BtnAddFile = new QPushButton(QStringLiteral("Add File"), this);
    BtnAddFolder = new QPushButton(QStringLiteral("Add Folder"), this);
    auto *sourceButtons = new QHBoxLayout;
    sourceButtons->addStretch();
    sourceButtons->addWidget(ButtonReset);
    sourceButtons->addWidget(BtnAddFile);
    sourceButtons->addWidget(BtnAddFolder);
    grid->addLayout(sourceButtons, row, 1, 1, 3);
    ++row;

    cxMemoTrackers = addMemo("Tracker(s):", kTrackersHint);
    Button1 = new QPushButton(QStringLiteral("Use OBT..."), this);
    cxLabel7 = new QLabel(QStringLiteral("<a href=\"#\">What's OBT?</a>"), this);
    cxLabel7->setTextFormat(Qt::RichText);
    cxLabel7->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    cxLabel7->setToolTip(QString::fromUtf8(kObtHint));
    auto *obt = new QHBoxLayout;
    obt->addStretch();
    obt->addWidget(cxLabel7);
    obt->addWidget(Button1);
    grid->addLayout(obt, row, 1, 1, 3);
    ++row;

    cxMemoUrlSeeds = addMemo("Url Seed(s):", kUrlSeedsHint);
    cxMemoDhtNodes = addMemo("Dht Node(s):", kDhtNodesHint);
    cxMemoComments = addMemo("Comments:", kCommentsHint);

    cxComboBoxPieceSize = new QComboBox(this);
    // The index, not the text, is used: PieceSizeKBForIndex maps 0 "(auto detect)" to 0 and 5 to
    // 256.
    cxComboBoxPieceSize->addItems({QStringLiteral("(auto detect)"), QStringLiteral("16 KB"),
                                   QStringLiteral("32 KB"), QStringLiteral("64 KB"), QStringLiteral("128 KB"),
                                   QStringLiteral("256 KB"), QStringLiteral("512 KB"),
                                   QStringLiteral("1024 KB"), QStringLiteral("2048 KB"),
                                   QStringLiteral("4096 KB")});
    cxComboBoxPieceSize->setCurrentIndex(0);
    cxCheckBoxPrivateTorrent = new QCheckBox(QStringLiteral("Private Torrent"), this);
    cxCheckBoxPrivateTorrent->setToolTip(QStringLiteral("Make this torrent private (no dht support)"));
    cxCheckBoxStartSeeding = new QCheckBox(QStringLiteral("Start Seeding"), this);
    grid->addWidget(new QLabel(QStringLiteral("Piece Size:"), this), row, 0);
    grid->addWidget(cxComboBoxPieceSize, row, 1);
    grid->addWidget(cxCheckBoxPrivateTorrent, row, 2);
    grid->addWidget(cxCheckBoxStartSeeding, row, 3);
    ++row;

    cxTextEditTorrentSaveAs = new QLineEdit(this);
    SpeedButtonSaveAs = new QToolButton(this);
    SpeedButtonSaveAs->setText(QStringLiteral("..."));
    auto *saveAs = new QHBoxLayout;
    saveAs->addWidget(cxTextEditTorrentSaveAs);
    saveAs->addWidget(SpeedButtonSaveAs);
    grid->addWidget(new QLabel(QStringLiteral("Save As:"), this), row, 0);
    grid->addLayout(saveAs, row, 1, 1, 3);
    ++row;

    cxTextEditName = new QLineEdit(this);
    grid->addWidget(new QLabel(QStringLiteral("Name:"), this), row, 0);
    grid->addWidget(cxTextEditName, row, 1, 1, 3);
    ++row;
    NameNote = new TOneLineNote(this);
    NameNote->setEnabled(false); // drawn greyed, like the field it explains
    // The window keeps its size when the note comes and goes: its buttons
    // stay under the pointer (the note shows as Create takes a typed source).
    QSizePolicy room(QSizePolicy::Ignored, QSizePolicy::Fixed);
    room.setRetainSizeWhenHidden(true);
    NameNote->setSizePolicy(room);
    NameNote->hide();
    grid->addWidget(NameNote, row, 1, 1, 3);
    ++row;

    cxCheckBoxMakeMagnet = new QCheckBox(QStringLiteral("Make a Magnet URI link on completion"), this);
    grid->addWidget(cxCheckBoxMakeMagnet, row, 1, 1, 3);
    ++row;

    BtnCreate = new QPushButton(QStringLiteral("Create New Torrent..."), this);
    ImageLists::SetButtonPicture(BtnCreate, QStringLiteral("bkCreate"));
    // Enter in the single-line fields presses Create.
    BtnCreate->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ImageLists::SetButtonPicture(BtnCancel, QStringLiteral("bkCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnCreate);
    buttons->addWidget(BtnCancel);

    dxStatusBar1 = new QStatusBar(this);
    dxStatusBar1->setSizeGripEnabled(false);
    StatusPanel0 = new QLabel(this);
    StatusPanel0->setFixedWidth(80);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setFixedWidth(100);
    cxProgressBar1 = new QProgressBar(this);
    // A placeholder range; the first piece message resets the maximum to the piece count.
    cxProgressBar1->setRange(0, 100);
    cxProgressBar1->setValue(0);
    cxProgressBar1->setTextVisible(false);
    dxStatusBar1->addWidget(StatusPanel0);
    dxStatusBar1->addWidget(StatusPanel1);
    dxStatusBar1->addWidget(cxProgressBar1, 1);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addLayout(buttons);
    outer->addWidget(dxStatusBar1);
    // The window takes the size its layout needs and cannot be resized by hand.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    connect(ButtonReset, &QPushButton::clicked, this, &TCreateTorrentForm::ButtonResetClick);
    connect(BtnAddFile, &QPushButton::clicked, this, &TCreateTorrentForm::BtnAddFileClick);
    connect(BtnAddFolder, &QPushButton::clicked, this, &TCreateTorrentForm::BtnAddFolderClick);
    connect(Button1, &QPushButton::clicked, this, &TCreateTorrentForm::Button1Click);
    connect(cxLabel7, &QLabel::linkActivated, this, [this] { cxLabel7Click(); });
    connect(SpeedButtonSaveAs, &QToolButton::clicked, this, &TCreateTorrentForm::SpeedButtonSaveAsClick);
    connect(BtnCreate, &QPushButton::clicked, this, &TCreateTorrentForm::BtnCreateClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TCreateTorrentForm::BtnCancelClick);
    QAbstractItemModel *sourceModel = cxComboBoxSource->model();
    // NameIsUsed depends on the number of sources and on Start Seeding, so each change to either
    // redraws the name field and its note.
    connect(sourceModel, &QAbstractItemModel::rowsInserted, this, &TCreateTorrentForm::UpdateNameField);
    connect(sourceModel, &QAbstractItemModel::rowsRemoved, this, &TCreateTorrentForm::UpdateNameField);
    connect(sourceModel, &QAbstractItemModel::modelReset, this, &TCreateTorrentForm::UpdateNameField);
    connect(cxCheckBoxStartSeeding, &QCheckBox::toggled, this, &TCreateTorrentForm::UpdateNameField);
    // The first call, with no sources, leaves the field enabled and the note hidden.
    UpdateNameField();
}

ICreateTorrentPrompts &TCreateTorrentForm::Prompts()
{
    // An injected prompts object is used when given; otherwise real dialogs are made on first use.
    if (!m_services.prompts) m_services.prompts = std::make_shared<TCreateTorrentDialogs>();
    return *m_services.prompts;
}

void TCreateTorrentForm::ShowBalloon(const QString &title, const QString &text)
{
    // Without the hook no balloon is shown, and nothing else depends on it.
    if (m_services.showTrayBalloon) m_services.showTrayBalloon(title, text);
}

// Only the listed items count; text still being typed in the edit part is not included.
QStringList TCreateTorrentForm::SourceList() const
{
    QStringList list;
    for (int i = 0; i < cxComboBoxSource->count(); ++i)
        list << cxComboBoxSource->itemText(i);
    return list;
}

// Paths are compared exactly: on this file system letter case makes two
// folders (and two files) different.
bool TCreateTorrentForm::SameParentFolder(const QString &path, const QStringList &list)
{
    // An empty list accepts any path. "/d/a" against ["/d/b/"] compares "/d/" with "/d/" and
    // passes.
    const QString folder = FolderPart(path);
    for (const QString &entry : list)
        if (FolderPart(entry) != folder) return false;
    return true;
}

bool TCreateTorrentForm::IsFolderTreeEmpty(const QString &folder)
{
    // Counts what the engine takes: regular files. Linked folders are not
    // followed, so a link loop cannot keep this going.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Files at this level are checked before any descent, so a file near the top ends the search
    // early. A folder that cannot be listed gives no entries and counts as empty.
    for (const QFileInfo &e : entries)
        if (!e.isSymLink() && e.isFile()) return false;
    for (const QFileInfo &e : entries)
        if (!e.isSymLink() && e.isDir() && !IsFolderTreeEmpty(e.filePath())) return false;
    return true;
}

int32_t TCreateTorrentForm::PieceSizeKBForIndex(int index)
{
    // Index 1 gives 16, 5 gives 256, 9 gives 4096; 0 (auto) and any other index, including -1,
    // give 0.
    return index >= 1 && index <= 9 ? int32_t(16) << (index - 1) : 0;
}

QString TCreateTorrentForm::EngineText(const QString &text)
{
    QString s = text;
    // "a\r\nb\r\n\r\n" becomes "a\nb": CRLF turns into LF, and trailing blanks and empty lines go.
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return TrimRight(s);
}

QString TCreateTorrentForm::MagnetFileNameFor(const QString &torrentFile)
{
    const QFileInfo fi(torrentFile);
    const QString name = fi.fileName();
    // The dot is searched in the file name only, so dots in folders do not count: "/t/a.b.torrent"
    // gives "/t/a.b.magnet.txt", and "/t/x" gives "/t/x.magnet.txt".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot >= 0 ? name.left(dot) : name;
    return QDir(fi.path()).filePath(base + QStringLiteral(".magnet.txt"));
}

// A single source is the torrent's top entry itself; several sources are
// gathered under a folder named like their parent, so their data is found
// one level higher.
QString TCreateTorrentForm::SeedFolderFor(const QStringList &sources)
{
    // ["/d/music/a"] gives "/d/music/"; ["/d/music/a", "/d/music/b"] gives "/d/".
    if (sources.isEmpty()) return {};
    QString folder = FolderPart(sources.front());
    if (sources.size() > 1) folder = FolderPart(folder);
    return folder;
}

QString TCreateTorrentForm::ParentFolderName(const QStringList &sources)
{
    if (sources.isEmpty()) return {};
    // ["/d/music/a", …] gives "music"; a source directly under "/" gives "".
    return QFileInfo(WithoutTrailingSlash(FolderPart(sources.front()))).fileName();
}

bool TCreateTorrentForm::NameIsUsed() const
{
    const qsizetype n = SourceList().size();
    // True with no sources yet, so the field can be filled in ahead, or with several sources that
    // are not seeded in place. One source, or several with Start Seeding, fixes the name.
    return n == 0 || (n > 1 && !cxCheckBoxStartSeeding->isChecked());
}

QString TCreateTorrentForm::TorrentName() const
{
    const QStringList sources = SourceList();
    if (sources.isEmpty()) return {};
    // One source names itself: "/d/music/" gives "music".
    if (sources.size() == 1) return QFileInfo(WithoutTrailingSlash(sources.front())).fileName();
    const QString typed = TrimRight(cxTextEditName->text());
    // A blank typed name falls back to the parent folder's name, so several sources under
    // "/d/music/" are named "music".
    if (NameIsUsed() && !typed.isEmpty()) return typed;
    return ParentFolderName(sources);
}

void TCreateTorrentForm::UpdateNameField()
{
    if (g_thread && g_progressTarget.load() == this) return; // locked while creating
    const bool used = NameIsUsed();
    cxTextEditName->setEnabled(used);
    QString note;
    // A note appears only when the field is disabled, and it shows the name that will be used in
    // its place.
    if (!used && SourceList().size() == 1)
        note = QStringLiteral("Not used: a single item keeps its own name (%1).").arg(TorrentName());
    else if (!used)
        note = QStringLiteral("Not used with Start Seeding: the items are seeded where they lie, so the "
                              "torrent takes the name of their folder (%1).")
                   .arg(TorrentName());
    static_cast<TOneLineNote *>(NameNote)->SetNote(note);
    NameNote->setVisible(!note.isEmpty());
}

void TCreateTorrentForm::AddSource(const QString &path)
{
    // Matched case-sensitively, like SameParentFolder, so a path already listed is selected rather
    // than added twice.
    int index = cxComboBoxSource->findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        cxComboBoxSource->addItem(path);
        index = cxComboBoxSource->count() - 1;
    }
    cxComboBoxSource->setCurrentIndex(index);
}

bool TCreateTorrentForm::AddChecked(const QString &path)
{
    const bool folder = QFileInfo(path).isDir();
    // The checks run in this order and the first failure alone is reported; true means the path
    // was added.
    if (!UsableSourceName(path)) {
        Prompts().Inform(this, QString::fromLatin1(kUnusableName));
    } else if (!SameParentFolder(path, SourceList())) {
        Prompts().Inform(this, QString::fromLatin1(kSameParent));
    } else if (folder && IsFolderTreeEmpty(path)) {
        Prompts().Inform(this, QString::fromLatin1(kEmptyFolder));
    } else {
        // The next Add Folder dialog opens where this folder lies; adding a file leaves that start
        // folder unchanged.
        if (folder) m_browseFolderStart = FolderPart(path);
        AddSource(path);
        return true;
    }
    return false;
}

void TCreateTorrentForm::BtnAddFileClick()
{
    const QString file = Prompts().OpenFile(this, QStringLiteral("Select a file to add to the torrent"),
                                            QStringLiteral("Any file (*)"));
    // Empty means the dialog was cancelled.
    if (!file.isEmpty()) AddChecked(file);
}

void TCreateTorrentForm::BtnAddFolderClick()
{
    const QString folder = Prompts().BrowseFolder(
        this, QStringLiteral("Select a folder to add to the torrent"), m_browseFolderStart);
    // The dialog may end a folder with '/'; without the strip, FolderPart would return the folder
    // itself instead of its parent.
    if (!folder.isEmpty()) AddChecked(WithoutTrailingSlash(folder));
}

bool TCreateTorrentForm::TakeTypedSource()
{
    const QString typed = cxComboBoxSource->currentText();
    // True lets Create go on: there is nothing typed, or the text is already listed (matched
    // case-sensitively).
    if (typed.isEmpty() || SourceList().contains(typed)) return true;
    const QFileInfo info(WithoutTrailingSlash(typed));
    if (!info.exists()) {
        Prompts().Inform(this, QString::fromLatin1(MissingSourceText).arg(typed));
        return false;
    }
    // A relative path is made absolute against the process's working folder, then runs through the
    // same checks as the Add buttons.
    return AddChecked(info.absoluteFilePath());
}

void TCreateTorrentForm::SpeedButtonSaveAsClick()
{
    QString suggestion;
    QStringList sources = SourceList();
    // A path typed but not yet taken names the file as well.
    if (sources.isEmpty() && !cxComboBoxSource->currentText().isEmpty())
        sources << cxComboBoxSource->currentText();
    if (!sources.isEmpty()) {
        const QFileInfo first(WithoutTrailingSlash(sources.front()));
        // For a file the last suffix goes ("movie.part1.mkv" gives "movie.part1"); a folder keeps
        // its whole name.
        if (first.isFile())
            suggestion = first.completeBaseName();
        else if (first.isDir())
            suggestion = first.fileName();
    }
    // Without a source there is nothing to name the file after: the dialog
    // just opens in the documents folder.
    QString initial = SpecialFolder(CSIDL_PERSONAL);
    if (!suggestion.isEmpty()) initial += suggestion + QStringLiteral(".torrent");

    const QString chosen = Prompts().SaveFile(this, QStringLiteral("Save torrent file as..."),
                                              QStringLiteral("Torrent Files (*.torrent);;All Files (*)"),
                                              QStringLiteral("torrent"), initial);
    if (chosen.isEmpty()) return;
    // The dialog's own overwrite question is switched off, so it is asked here; No keeps the
    // earlier target.
    if (QFileInfo::exists(chosen) && !Prompts().Confirm(this, QString::fromLatin1(kOverwrite))) return;
    cxTextEditTorrentSaveAs->setText(chosen);
    // "/t/x.torrent" puts "x" into the name field; it takes effect only when NameIsUsed.
    cxTextEditName->setText(QFileInfo(chosen).completeBaseName());
}

void TCreateTorrentForm::ButtonResetClick()
{
    // Emptying the model fires the signals connected to UpdateNameField, so the name field and its
    // note follow. The other texts and options stay as they are.
    cxComboBoxSource->clear();
    cxComboBoxSource->setEditText(QString());
    cxTextEditTorrentSaveAs->clear();
    cxTextEditName->clear();
}

void TCreateTorrentForm::Button1Click()
{
    // Replaces whatever trackers were already entered.
    cxMemoTrackers->setPlainText(QString::fromLatin1(ObtHttpAnnounce) + QLatin1Char('\n') +
                                 QString::fromLatin1(ObtUdpAnnounce));
}

void TCreateTorrentForm::cxLabel7Click()
{
    // The page lives on the vendor's site; with none configured, say so.
    const QString url = VendorService::Url(QString::fromLatin1(ObtHomePage));
    if (url.isEmpty()) {
        Prompts().Inform(this, QString::fromLatin1(ObtNeedsServiceText));
        return;
    }
    ShowBalloon(QStringLiteral("Brambleworth"), QString::fromUtf8(kObtHint));
    // Without a navigate hook only the balloon is shown.
    if (m_services.navigate) m_services.navigate(url);
}

void TCreateTorrentForm::SetEditing(bool enabled)
{
    // Cancel, the magnet box and the OBT controls are left out and stay usable during a creation;
    // the magnet box is read only when it ends.
    for (QWidget *w : std::initializer_list<QWidget *>{
             cxComboBoxSource, cxMemoTrackers, cxMemoUrlSeeds, cxMemoDhtNodes, cxMemoComments,
             cxComboBoxPieceSize, cxCheckBoxStartSeeding, cxCheckBoxPrivateTorrent, cxTextEditTorrentSaveAs,
             SpeedButtonSaveAs, cxTextEditName, ButtonReset, BtnAddFile, BtnAddFolder, BtnCreate})
        w->setEnabled(enabled);
}

void TCreateTorrentForm::BtnCreateClick()
{
    if (g_thread) return; // one creation at a time
    // Adds a path still being typed, or stops here after its prompt.
    if (!TakeTypedSource()) return;
    const QStringList sources = SourceList();
    QString saveAs = TrimRight(cxTextEditTorrentSaveAs->text());
    if (sources.isEmpty() || saveAs.isEmpty()) {
        Prompts().Inform(this, QString::fromLatin1(kSelectFirst));
        return;
    }
    // The intake and the magnet file must see the very file the engine wrote.
    saveAs = QFileInfo(saveAs).absoluteFilePath();
    // Empty when the target does not exist yet; a new file cannot be one of the sources, so the
    // check is skipped.
    const QString target = QFileInfo(saveAs).canonicalFilePath();
    if (!target.isEmpty())
        for (const QString &source : sources)
            if (QFileInfo(source).canonicalFilePath() == target) {
                Prompts().Inform(this, QString::fromLatin1(kOverSource));
                return;
            }

    ShowBalloon(QString::fromLatin1(kBalloonTitle), QStringLiteral("Please wait while processing files..."));
    SetEditing(false);
    // Both are set before the thread starts, so its first callback finds the target and no stale
    // abort.
    g_abort.store(false);
    g_progressTarget.store(this);

    // Source paths go over exactly as listed, one a line; only the typed
    // texts are tidied.
    auto *thread = new TCreateTorrentThread(
        sources.join(QLatin1Char('\n')), EngineText(cxMemoTrackers->toPlainText()),
        EngineText(cxMemoUrlSeeds->toPlainText()), EngineText(cxMemoDhtNodes->toPlainText()),
        EngineText(cxMemoComments->toPlainText()), saveAs,
        NameIsUsed() ? TrimRight(cxTextEditName->text()) : TorrentName(),
        PieceSizeKBForIndex(cxComboBoxPieceSize->currentIndex()), cxCheckBoxPrivateTorrent->isChecked());
    g_thread = thread;
    // Queued so that ThreadDone runs on the GUI thread after run() has returned.
    connect(thread, &QThread::finished, this, &TCreateTorrentForm::ThreadDone, Qt::QueuedConnection);
    thread->start();
}

void TCreateTorrentForm::customEvent(QEvent *e)
{
    auto *m = dynamic_cast<WindowMessageEvent *>(e);
    if (!m) {
        QDialog::customEvent(e);
        return;
    }
    // Undoes the uint32_t packing done in PostProgress, so the signs survive.
    const auto a = int32_t(uint32_t(m->WParam()));
    const auto b = int32_t(uint32_t(m->LParam()));
    if (m->Msg() == WM_PIECEPROGRESS)
        WMPieceProgress(a, b);
    else if (m->Msg() == WM_FILEPROGRESS)
        WMFileProgress(a, b);
    else
        QDialog::customEvent(e);
}

void TCreateTorrentForm::WMPieceProgress(int32_t piece, int32_t pieces)
{
    StatusPanel1->setText(Format("# Pieces: %d", pieces));
    StatusPanel0->setText(Format("Piece: %d", piece));
    // The bar's maximum follows the piece count: piece 100 of 400 fills a quarter.
    if (cxProgressBar1->maximum() != pieces) cxProgressBar1->setMaximum(pieces);
    cxProgressBar1->setValue(piece);
}

void TCreateTorrentForm::WMFileProgress(int32_t file, int32_t sizeKB)
{
    // Shows the file number and size in KB as the engine reports them; the bar is left unchanged.
    StatusPanel1->setText(Format("Size: %d KB", sizeKB));
    StatusPanel0->setText(Format("File: %d", file));
}

void TCreateTorrentForm::ThreadDone()
{
    TCreateTorrentThread *thread = g_thread;
    if (thread) thread->wait(); // its run has returned; let it end fully
    // With no thread, the result counts as a failure (0).
    const int32_t result = thread ? thread->ReturnValue() : 0;
    // Copied out before the thread is released by deleteLater.
    const QString saveAs = thread ? thread->SaveAs : QString();
    // An exception from the follow-up work is logged, and the cleanup below still runs.
    try {
        if (result == 0) {
            ShowBalloon(QString::fromLatin1(kBalloonTitle),
                        QStringLiteral("Failure! File in use or aborted by user."));
        } else {
            ShowBalloon(QString::fromLatin1(kBalloonTitle),
                        QStringLiteral("Torrent file was created successfully..."));
            ThreadDoneSucceeded(saveAs);
        }
    } catch (const std::exception &e) {
        ErrorLog().Log("[TCreateTorrentForm] %s: %s", ClassNameOf(typeid(e)), QString::fromUtf8(e.what()));
    }
    // Cleared before CloseWindow so that FormClose finds no thread and frees the window.
    g_thread = nullptr;
    if (thread) thread->deleteLater();
    g_abort.store(false);
    g_progressTarget.store(nullptr);
    CloseWindow();
}

void TCreateTorrentForm::ThreadDoneSucceeded(const QString &saveAs)
{
    // Start Seeding is disabled during creation, so its value is the one from the start. The seed
    // folder is where the engine finds the data.
    if (cxCheckBoxStartSeeding->isChecked() && m_services.queueAddTorrent)
        m_services.queueAddTorrent(saveAs, SeedFolderFor(SourceList()));
    // Read now, not at the start: the box may be changed while the file is made.
    if (cxCheckBoxMakeMagnet->isChecked()) WriteMagnetFile(saveAs);
}

void TCreateTorrentForm::WriteMagnetFile(const QString &saveAs)
{
    const QByteArray path = QFile::encodeName(saveAs);
    // Room for a whole link with its trackers; the engine never cuts a link.
    std::vector<char> buffer(LTF_MAGNET_BUFFER_SIZE, '\0');
    const int32_t result =
        EngineCall(&TLibTorrentFlatApi::MakeMagnetLink, path.constData(), int32_t(path.size()), buffer.data(),
                   int32_t(LTF_MAGNET_BUFFER_SIZE - 1));
    // -1 means no link; no magnet file is written then.
    if (result == -1) return;
    const QByteArray link(buffer.data(), qsizetype(::strnlen(buffer.data(), buffer.size())));
    const QString fileName = MagnetFileNameFor(saveAs);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no half-written file.
    QSaveFile file(fileName);
    // CRLF is appended, so the count checked is the link plus 2.
    if (!file.open(QIODevice::WriteOnly) || file.write(link + "\r\n") != link.size() + 2 || !file.commit())
        ErrorLog().Log("[TCreateTorrentForm] Cannot write %s: %s", fileName, file.errorString());
}

void TCreateTorrentForm::BtnCancelClick()
{
    g_abort.store(true);
    BtnCancel->setEnabled(false);
    // Without a creation the window closes at once. Otherwise the abort flag stops the engine at
    // its next callback, ThreadDone closes the window, and the timer retries closing meanwhile.
    if (!g_thread)
        CloseWindow();
    else if (!CheckThreadTimer.isActive())
        CheckThreadTimer.start();
}

void TCreateTorrentForm::CheckThreadTimerTimer()
{
    // The first tick hides a window that is still visible; later ticks call FormClose, which frees
    // it once g_thread is null.
    CloseWindow();
}

void TCreateTorrentForm::reject()
{
    // Escape closes like the title bar's button, so a running creation is
    // stopped and waited for rather than left behind a hidden dialog.
    CloseWindow();
}

void TCreateTorrentForm::CloseWindow()
{
    // Qt sends no close event to a window that is already hidden, and a window
    // hidden by an earlier close must still be freed when its creation ends.
    if (isVisible())
        close();
    else
        FormClose();
}

void TCreateTorrentForm::closeEvent(QCloseEvent *e)
{
    // Always accepted: the window hides even while a creation runs, and FormClose decides whether
    // to free it.
    e->accept();
    FormClose();
}

void TCreateTorrentForm::FormClose()
{
    // Set on every close, so closing stops a running creation instead of leaving it behind.
    g_abort.store(true);
    BtnCancel->setEnabled(false);
    if (g_thread) {
        // Only hidden: the thread's end frees the window.
        if (!CheckThreadTimer.isActive()) CheckThreadTimer.start();
        return;
    }
    // The window is going away now, so the retry timer must not fire again.
    CheckThreadTimer.stop();
    if (g_form == this) g_form = nullptr;
    deleteLater();
}

TCreateTorrentForm *ShowCreateTorrentForm(QWidget *mainWindow, TCreateTorrentServices services)
{
    // Null when the session hook reports no running session; without that hook the window is
    // always shown.
    if (services.sessionRunning && !services.sessionRunning()) return nullptr;
    // An open window is reused, and the services given with later calls are dropped.
    if (!g_form) {
        // Owned by the application, not the main window: it frees itself.
        g_form = new TCreateTorrentForm(std::move(services));
        // Centred only when first made; showing it again keeps its position.
        CenterFormOn(mainWindow, g_form);
    }
    g_form->show();
    g_form->raise();
    g_form->activateWindow();
    return g_form;
}
