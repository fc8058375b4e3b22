#pragma once
// The media player window: plays downloaded files of a torrent, lists them and
// shows the ID3v1 tag of the current MP3 file.
//
// The player itself sits behind IMediaBackend so the window is the same with
// Qt Multimedia, with no audio device at all, and in tests with a scripted
// player.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QSlider;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVideoWidget;

// The player's states, numbered as the window's status rule knows them.
enum class TMediaPlayState
{
    Undefined = 0,
    Stopped = 1,
    Paused = 2,
    Playing = 3,
};

// One player for one window. Everything runs on the window thread.
class IMediaBackend
{
public:
    virtual ~IMediaBackend() = default;
    // Where video goes; called once, before anything else.
    virtual void SetVideoOutput(QVideoWidget *output) = 0;
    // The file to play next; replaces the current one.
    virtual void SetSource(const QString &path) = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    // 0 to 100.
    virtual void SetVolume(int percent) = 0;
    virtual TMediaPlayState State() const = 0;
    // Length of the current media in milliseconds; 0 while unknown.
    virtual qint64 DurationMs() const = 0;

    // Set by the window.
    std::function<void(TMediaPlayState)> onStateChanged;
    // The duration became known or changed.
    std::function<void()> onDurationChanged;
    // The current media played to its end.
    std::function<void()> onEndOfMedia;
    // Loading or playing failed; text says why.
    std::function<void(const QString &text)> onError;
};

// QMediaPlayer with a QAudioOutput on the default device, or nothing when no
// player can be made on this machine; problem then says why.
std::unique_ptr<IMediaBackend> MakeQtMediaBackend(QString *problem = nullptr);
// A player that plays nothing and stays stopped: what the window uses when no
// player can be made (and what tests of other windows may hand it).
std::unique_ptr<IMediaBackend> MakeSilentMediaBackend();

// The ID3v1 tag at the end of an MP3 file, its texts as shown.
struct TID3v1Tag
{
    bool Found = false;
    QString Title, Artist, Album, Year, Genre, Comment;
};

// The genre names by number: the ID3v1 list (0 to 79) and Winamp's additions
// (80 to 147).
const QStringList &ID3v1GenreNames();
// The name for a genre byte, or the byte's value in decimal past the table.
QString ID3v1GenreText(quint8 genre);
// Reads the tag from the last 128 bytes of a file's contents. Anything that
// is not a tag (too short, no "TAG") gives Found = false.
TID3v1Tag ParseID3v1Tag(const QByteArray &last128);
// Reads the tag of a file. A file that cannot be read gives Found = false and,
// when error is given, the reason.
TID3v1Tag ReadID3v1Tag(const QString &fileName, QString *error = nullptr);

// The full path of a torrent's file inside folder, or nothing when the name
// (which comes from the torrent) is empty, absolute or climbs out with "..",
// or when an existing file there is a link to somewhere outside folder.
std::optional<QString> MediaPathIn(const QString &folder, const QString &name);

// What the list keeps per file.
struct TMediaData
{
    explicit TMediaData(const QString &fileName) : FileName(fileName) {}
    QString FileName;
};

// The torrent whose files the player plays.
struct TMediaPlayerTorrent
{
    // The torrent's own save path as the engine reports it for this torrent
    // (it follows a move of the torrent's storage); never the folder that new
    // torrents are saved to. Empty while not known: the files are then listed
    // as missing and the window says why.
    QString SavePath;
    // The chosen file rows' names, relative to SavePath, in order.
    QStringList Names;
};

class TMediaPlayerForm : public QWidget
{
    Q_OBJECT

public:
    // saveFolder: where the torrent's files lie; names: the chosen file rows'
    // names, in order. backend: empty means Qt Multimedia; when no player can
    // be made the window lists the files and says why it cannot play them.
    // The window frees itself when closed.
    TMediaPlayerForm(const QString &saveFolder, const QStringList &names,
                     std::unique_ptr<IMediaBackend> backend = nullptr, QWidget *parent = nullptr);
    // The same for a torrent: its own save path and its chosen files.
    explicit TMediaPlayerForm(const TMediaPlayerTorrent &torrent,
                              std::unique_ptr<IMediaBackend> backend = nullptr, QWidget *parent = nullptr);
    ~TMediaPlayerForm() override;

    static const char *const NoInformation;
    static const char *const UnknownFolder;

    QSplitter *cxSplitter1 = nullptr;
    QWidget *Panel1 = nullptr;
    QTreeWidget *ELVTag = nullptr;
    QWidget *Panel2 = nullptr;
    QTreeWidget *ELVFiles = nullptr;
    QSplitter *cxSplitter2 = nullptr;
    QVideoWidget *WMP = nullptr;
    QToolButton *BtnPrevious = nullptr;
    QToolButton *BtnPlay = nullptr;
    QToolButton *BtnPause = nullptr;
    QToolButton *BtnStop = nullptr;
    QToolButton *BtnNext = nullptr;
    QSlider *VolumeSlider = nullptr;
    QLabel *StatusLabel = nullptr;

    QString MediaFolder() const { return m_mediaFolder; }
    // The listed files' full paths, in order (unsafe names left out).
    QStringList Playlist() const;
    // Index of the file the player holds; -1 before any.
    int CurrentIndex() const { return m_current; }
    bool IsMissing(int index) const;
    // The six tag values as shown, in group order.
    QStringList TagTexts() const;
    bool TagViewHidden() const;
    IMediaBackend &Backend() { return *m_backend; }
    // False when no player could be made; the status line says why.
    bool CanPlay() const { return m_playerProblem.isEmpty(); }
    QString StatusText() const;

    // Handlers.
    void ELVFilesItemClick(int index);
    void WMPStatusChange(TMediaPlayState state);
    void BtnPlayClick();
    void BtnPauseClick();
    void BtnStopClick();
    void BtnPreviousClick();
    void BtnNextClick();
    void ShowTag(const TID3v1Tag &tag);

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    void BuildControls();
    void AddFiles(const QStringList &names);
    void MarkMissing(QTreeWidgetItem *item, const QString &path, bool missing);
    // Puts the file at index into the player without starting it; false when
    // it cannot be played (missing).
    bool LoadFile(int index);
    void ReadTagOf(const QString &path);
    void UpdateControls();
    void ShowStatus(const QString &text);
    void FormClose();

    std::unique_ptr<IMediaBackend> m_backend;
    QString m_mediaFolder;
    std::vector<TMediaData> m_files;
    int m_current = -1;
    bool m_closed = false;
    // Why no player could be made; empty when one was.
    QString m_playerProblem;
};
