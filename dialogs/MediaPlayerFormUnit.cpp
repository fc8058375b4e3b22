/*
 * Implements the media player window that lists a torrent's chosen files, plays them one at a time
 * through an IMediaBackend, and shows the ID3v1 tag of MP3 files. Names pass through MediaPathIn
 * into m_files and into the rows of ELVFiles, kept in step so that one index picks both a path and
 * a row. Clicks and buttons go to ELVFilesItemClick, which stops the player, loads the file with
 * LoadFile and starts it. The backend's callbacks come back through WMPStatusChange, the next-file
 * timer and the error handler. UpdateControls recomputes which buttons are enabled after each of
 * these steps.
 */
#include "MediaPlayerFormUnit.h"

#include "ErrorLogUnit.h"
#include "MediaBackendProbe.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QRegularExpression>
#include <QSlider>
#include <QSplitter>
#include <QStringDecoder>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

// Shown under every tag group until a tag is read, and under all six groups when a file has no
// tag.
const char *const TMediaPlayerForm::NoInformation = "No information found";
const char *const TMediaPlayerForm::UnknownFolder =
    "The torrent's save folder is not known: its files cannot be played.";

namespace {

// The order here must match the values array in ShowTag, which fills top-level items 0 to 5 by
// position.
const char *const TagGroups[6] = {"Title", "Artist", "Album", "Year", "Genre", "Comment"};

// The list item's data role holding whether the file was missing when listed.
constexpr int MissingRole = Qt::UserRole + 1;

// Wraps QMediaPlayer and forwards its signals to the IMediaBackend callbacks, calling each one
// only while it is set. The connections use the player as their context object, so they end
// together with it.
class TQtMediaBackend : public IMediaBackend
{
public:
    TQtMediaBackend()
    {
        // Qt 6.4's FFmpeg player crashes now and then writing decoded sound to
        // a sink that no device took, so the player gets its audio output only
        // once there is a device; until then it plays without sound.
        AttachAudioOnceADeviceIsThere();
        // Checked again each time the device list changes, so sound starts as soon as a device
        // appears while the window is open.
        QObject::connect(&m_devices, &QMediaDevices::audioOutputsChanged, &m_player,
                         [this] { AttachAudioOnceADeviceIsThere(); });
        // The callbacks are tested at signal time, not at connect time, because the window sets
        // them after construction and clears them in its destructor.
        QObject::connect(&m_player, &QMediaPlayer::playbackStateChanged, &m_player, [this] {
            if (onStateChanged) onStateChanged(State());
        });
        QObject::connect(&m_player, &QMediaPlayer::durationChanged, &m_player, [this] {
            if (onDurationChanged) onDurationChanged();
        });
        // Only the end of the media is forwarded; the loading and buffering statuses are ignored.
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia && onEndOfMedia) onEndOfMedia();
                         });
        // The error code is dropped; the window only shows and logs the text.
        QObject::connect(&m_player, &QMediaPlayer::errorOccurred, &m_player,
                         [this](QMediaPlayer::Error, const QString &text) {
                             if (onError) onError(text);
                         });
    }
    // Disconnecting first stops the stop() below from reaching the window's callbacks through
    // playbackStateChanged during teardown. Clearing the video output then releases the window's
    // video widget.
    ~TQtMediaBackend() override
    {
        m_player.disconnect();
        m_player.stop();
        m_player.setVideoOutput(nullptr);
    }

    void SetVideoOutput(QVideoWidget *output) override { m_player.setVideoOutput(output); }
    void SetSource(const QString &path) override { m_player.setSource(QUrl::fromLocalFile(path)); }
    void Play() override { m_player.play(); }
    void Pause() override { m_player.pause(); }
    void Stop() override { m_player.stop(); }
    // Clamps to 0–100 and scales to the 0.0–1.0 range QAudioOutput uses: 150 gives 1.0, 50 gives
    // 0.5. It is set even while the output is not attached, so the level already holds once a
    // device arrives.
    void SetVolume(int percent) override { m_audio.setVolume(float(qBound(0, percent, 100)) / 100.0f); }
    // This backend never reports Undefined; any state other than playing or paused reads as
    // Stopped.
    TMediaPlayState State() const override
    {
        switch (m_player.playbackState()) {
        case QMediaPlayer::PlayingState:
            return TMediaPlayState::Playing;
        case QMediaPlayer::PausedState:
            return TMediaPlayState::Paused;
        case QMediaPlayer::StoppedState:
            break;
        }
        return TMediaPlayState::Stopped;
    }
    qint64 DurationMs() const override { return m_player.duration(); }

private:
    void AttachAudioOnceADeviceIsThere()
    {
        // Returns when an output is already attached or no device exists, so the output is
        // attached at most once.
        if (m_player.audioOutput() || QMediaDevices::audioOutputs().isEmpty()) return;
        m_audio.setDevice(QMediaDevices::defaultAudioOutput());
        m_player.setAudioOutput(&m_audio);
    }

    QMediaDevices m_devices;
    // Declared before the player so it outlives the player that plays into it.
    QAudioOutput m_audio;
    QMediaPlayer m_player;
};

// Used when no real player exists. It never fires a callback and always reports Stopped, so the
// Pause and Stop buttons stay disabled.
class TNoMediaBackend : public IMediaBackend
{
public:
    void SetVideoOutput(QVideoWidget *) override {}
    void SetSource(const QString &) override {}
    void Play() override {}
    void Pause() override {}
    void Stop() override {}
    void SetVolume(int) override {}
    TMediaPlayState State() const override { return TMediaPlayState::Stopped; }
    qint64 DurationMs() const override { return 0; }
};

// A tag's text field: the bytes up to the first NUL, as UTF-8 when they are
// valid UTF-8 and as Latin-1 otherwise (what most taggers wrote), trimmed.
QString TagText(const QByteArray &tag, int offset, int length)
{
    // mid clamps to the array, so a short input gives fewer bytes rather than failing. For
    // example, offset 3 with length 30 takes bytes 3 to 32.
    QByteArray bytes = tag.mid(offset, length);
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0) bytes.truncate(nul);
    // Stateless, so hasError reflects only this field. A lone byte above 0x7F, invalid as UTF-8,
    // makes the whole field fall back to Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError()) text = QString::fromLatin1(bytes);
    return text.trimmed();
}

QString DurationText(qint64 ms)
{
    // Negative values count as 0. For example, 3 723 500 ms is 3723 s, giving h=1, m=2, s=3 and
    // "1:02:03". 65 000 ms gives "01:05": minutes are padded to two digits even without hours.
    const qint64 seconds = qMax<qint64>(0, ms) / 1000;
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    const QString ms2 =
        QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return h > 0 ? QStringLiteral("%1:%2").arg(h).arg(ms2) : ms2;
}

} // namespace

std::unique_ptr<IMediaBackend> MakeSilentMediaBackend()
{
    return std::make_unique<TNoMediaBackend>();
}

// Returns null when PrepareMediaBackend names a problem, copying the text into problem when a
// pointer is given. Otherwise it returns a ready Qt player.
std::unique_ptr<IMediaBackend> MakeQtMediaBackend(QString *problem)
{
    const TMediaBackendChoice choice = PrepareMediaBackend();
    if (!choice.Problem.isEmpty()) {
        if (problem) *problem = choice.Problem;
        return nullptr;
    }
    return std::make_unique<TQtMediaBackend>();
}

// ---------------------------------------------------------------------------
// ID3v1

const QStringList &ID3v1GenreNames()
{
    // Built once on first use. Each genre byte is used directly as an index into this list.
    static const QStringList names = {
        // ID3v1
        "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
        "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
        "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
        "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
        "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
        "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
        "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
        "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
        "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
        "Retro", "Musical", "Rock & Roll", "Hard Rock",
        // Winamp
        "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
        "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock",
        "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson",
        "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire",
        "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul",
        "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House", "Dance Hall", "Goa",
        "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk",
        "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian",
        "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop"};
    return names;
}

QString ID3v1GenreText(quint8 genre)
{
    const QStringList &names = ID3v1GenreNames();
    // A byte past the end of the list shows as its decimal value, for example "200".
    return genre < names.size() ? names.at(genre) : QString::number(genre);
}

TID3v1Tag ParseID3v1Tag(const QByteArray &last128)
{
    TID3v1Tag tag;
    // Both the exact length and the "TAG" prefix are required. Anything else leaves Found false
    // and every text empty.
    if (last128.size() != 128 || !last128.startsWith("TAG")) return tag;
    tag.Found = true;
    // The fields follow one another with no gap: title 3–32, artist 33–62, album 63–92, year
    // 93–96, comment 97–126, and the genre byte at 127.
    tag.Title = TagText(last128, 3, 30);
    tag.Artist = TagText(last128, 33, 30);
    tag.Album = TagText(last128, 63, 30);
    tag.Year = TagText(last128, 93, 4);
    tag.Comment = TagText(last128, 97, 30);
    // The cast to quint8 keeps bytes above 127 from turning negative before the lookup.
    tag.Genre = ID3v1GenreText(quint8(last128.at(127)));
    return tag;
}

TID3v1Tag ReadID3v1Tag(const QString &fileName, QString *error)
{
    QFile file(fileName);
    // Only open and seek failures fill error. A readable file without a tag gives an empty tag and
    // no error.
    if (!file.open(QIODevice::ReadOnly)) {
        if (error) *error = file.errorString();
        return {};
    }
    // A file shorter than a tag holds none.
    if (file.size() < 128) return {};
    if (!file.seek(file.size() - 128)) {
        if (error) *error = file.errorString();
        return {};
    }
    // A short read leaves fewer than 128 bytes, which ParseID3v1Tag treats as no tag.
    return ParseID3v1Tag(file.read(128));
}

std::optional<QString> MediaPathIn(const QString &folder, const QString &name)
{
    // For example, folder "/d/t" with name "a\b.mp3" gives "/d/t/a/b.mp3". The names "/x", "C:x"
    // and "a/../b" each give nothing.
    if (name.isEmpty() || folder.isEmpty()) return std::nullopt;
    // The name comes from the torrent: nothing in it may lead out of folder.
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) ||
        (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return std::nullopt;
    // Both slash kinds separate parts, so a backslash cannot hide a ".." part. Empty parts from
    // doubled slashes are dropped.
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.contains(QStringLiteral(".."))) return std::nullopt;
    const QString root = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(root + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    // The trailing slash keeps a sibling such as "/d/tx/f" from passing for root "/d/t". The
    // second test rejects a name such as "." that cleans down to the root itself.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!path.startsWith(prefix) || path.size() == prefix.size()) return std::nullopt;
    // Nor may a link on the disk (torrents can make them) lead out.
    const QString real = QFileInfo(path).canonicalFilePath();
    if (!real.isEmpty()) {
        const QString realRoot = QFileInfo(root).canonicalFilePath();
        // If the file resolves but the root does not, the path is refused rather than compared
        // against nothing.
        if (realRoot.isEmpty() ||
            !real.startsWith(realRoot.endsWith(QLatin1Char('/')) ? realRoot : realRoot + '/'))
            return std::nullopt;
    }
    return path;
}

// ---------------------------------------------------------------------------
// The window

TMediaPlayerForm::TMediaPlayerForm(const QString &saveFolder, const QStringList &names,
                                   std::unique_ptr<IMediaBackend> backend, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_backend(std::move(backend))
{
    // A backend handed in by the caller is used as is. Only the fallback path fills
    // m_playerProblem, which makes CanPlay false for the window's whole life.
    if (!m_backend) m_backend = MakeQtMediaBackend(&m_playerProblem);
    if (!m_backend) {
        if (m_playerProblem.isEmpty()) m_playerProblem = QStringLiteral("The media player cannot start.");
        ErrorLog().Log("[TMediaPlayerForm.Create] %s", m_playerProblem);
        m_backend = MakeSilentMediaBackend();
    }
    // The window deletes itself once a close is accepted.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("MediaPlayerForm"));
    m_mediaFolder = saveFolder;
    // An empty folder stays empty, which marks it as unknown in AddFiles and below.
    if (!m_mediaFolder.isEmpty() && !m_mediaFolder.endsWith(QLatin1Char('/')))
        m_mediaFolder += QLatin1Char('/');
    if (!names.isEmpty()) setWindowTitle(names.first());
    // Must come before the wiring below: SetVideoOutput needs WMP, and UpdateControls needs the
    // buttons.
    BuildControls();

    m_backend->SetVideoOutput(WMP);
    m_backend->onStateChanged = [this](TMediaPlayState state) { WMPStatusChange(state); };
    // The title is built from DurationMs when playing starts, which may still be 0 and show
    // "00:00". Re-running the playing step once the length is known corrects it.
    m_backend->onDurationChanged = [this] {
        if (m_backend->State() == TMediaPlayState::Playing) WMPStatusChange(TMediaPlayState::Playing);
    };
    m_backend->onEndOfMedia = [this] {
        // On to the next file, as a playlist does; later, so the player has
        // finished its own end-of-media work first.
        QTimer::singleShot(0, this, [this] {
            // Stops after the last row. It also stops once the window has closed or when nothing
            // was loaded.
            if (m_closed || m_current < 0 || m_current + 1 >= ELVFiles->topLevelItemCount()) return;
            ELVFilesItemClick(m_current + 1);
        });
    };
    m_backend->onError = [this](const QString &text) {
        // Errors can come before any file is loaded; the log then names no file.
        const QString file = m_current >= 0 ? m_files.at(size_t(m_current)).FileName : QString();
        ErrorLog().Log("[TMediaPlayerForm] %s: %s", file, text);
        ShowStatus(text);
        UpdateControls();
    };

    AddFiles(names);
    if (ELVFiles->topLevelItemCount() > 0) {
        ELVFiles->setCurrentItem(ELVFiles->topLevelItem(0));
        ELVFiles->setFocus();
    }
    // Passes the slider's starting value of 50 to the player, since setValue ran before the
    // backend was wired.
    m_backend->SetVolume(VolumeSlider->value());
    // Nothing plays until asked.

    const QString first = names.value(0);
    // When the first name ends in ".mp3", its tag is read now. Otherwise the tag pane is collapsed
    // to zero height, which TagViewHidden reports.
    if (first.endsWith(QStringLiteral(".mp3")) && !m_files.empty())
        ReadTagOf(m_files.front().FileName);
    else
        cxSplitter2->setSizes({0, 1});
    // An unknown folder takes precedence in the status line. Otherwise ShowStatus with empty text
    // shows why no player could be made.
    if (m_mediaFolder.isEmpty() && !names.isEmpty())
        ShowStatus(QString::fromLatin1(UnknownFolder));
    else if (!CanPlay())
        ShowStatus(QString());
    UpdateControls();
}

// Delegates with the torrent's own save path and names.
TMediaPlayerForm::TMediaPlayerForm(const TMediaPlayerTorrent &torrent, std::unique_ptr<IMediaBackend> backend,
                                   QWidget *parent)
    : TMediaPlayerForm(torrent.SavePath, torrent.Names, std::move(backend), parent)
{
}

TMediaPlayerForm::~TMediaPlayerForm()
{
    // The player goes before the video widget it plays into.
    if (m_backend) {
        // The callbacks are cleared before Stop, so state signals raised while stopping cannot
        // reach a window already being destroyed.
        m_backend->onStateChanged = nullptr;
        m_backend->onDurationChanged = nullptr;
        m_backend->onEndOfMedia = nullptr;
        m_backend->onError = nullptr;
        m_backend->Stop();
        // Reset here, in the body, rather than by member destruction, so the player is gone before
        // QWidget's destructor deletes WMP.
        m_backend.reset();
    }
}

void TMediaPlayerForm::BuildControls()
{
    resize(760, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    cxSplitter1 = new QSplitter(Qt::Horizontal, this);
    cxSplitter1->setObjectName(QStringLiteral("cxSplitter1"));
    cxSplitter1->setChildrenCollapsible(false);
    layout->addWidget(cxSplitter1);

    Panel1 = new QWidget(cxSplitter1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setMinimumWidth(220);
    auto *left = new QVBoxLayout(Panel1);
    left->setContentsMargins(0, 0, 0, 0);
    cxSplitter2 = new QSplitter(Qt::Vertical, Panel1);
    cxSplitter2->setObjectName(QStringLiteral("cxSplitter2"));
    left->addWidget(cxSplitter2);

    ELVTag = new QTreeWidget(cxSplitter2);
    ELVTag->setObjectName(QStringLiteral("ELVTag"));
    ELVTag->setHeaderLabel(QStringLiteral("MP3 Tag Information"));
    ELVTag->setSelectionMode(QAbstractItemView::NoSelection);
    ELVTag->setFocusPolicy(Qt::NoFocus);
    for (const char *group : TagGroups) {
        // Each group is a bold row with exactly one child that holds its value. ShowTag and
        // TagTexts both reach that value through child(0).
        auto *g = new QTreeWidgetItem(ELVTag, {QString::fromLatin1(group)});
        g->setFlags(Qt::ItemIsEnabled);
        QFont bold = g->font(0);
        bold.setBold(true);
        g->setFont(0, bold);
        auto *value = new QTreeWidgetItem(g, {QString::fromLatin1(NoInformation)});
        value->setFlags(Qt::ItemIsEnabled);
    }
    ELVTag->expandAll();
    // Expanded first, then locked, so the values always stay visible and the tree shows no expand
    // arrows.
    ELVTag->setItemsExpandable(false);
    ELVTag->setRootIsDecorated(false);

    ELVFiles = new QTreeWidget(cxSplitter2);
    ELVFiles->setObjectName(QStringLiteral("ELVFiles"));
    ELVFiles->setHeaderLabel(QStringLiteral("Media Files"));
    ELVFiles->setRootIsDecorated(false);
    ELVFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    cxSplitter2->setCollapsible(1, false);
    connect(ELVFiles, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { ELVFilesItemClick(ELVFiles->indexOfTopLevelItem(item)); });
    // Moving the selection only refreshes the buttons; nothing is loaded until a click or Play.
    connect(ELVFiles, &QTreeWidget::currentItemChanged, this, [this] { UpdateControls(); });

    Panel2 = new QWidget(cxSplitter1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto *right = new QVBoxLayout(Panel2);
    right->setContentsMargins(0, 0, 0, 0);
    WMP = new QVideoWidget(Panel2);
    WMP->setObjectName(QStringLiteral("WMP"));
    right->addWidget(WMP, 1);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    // Makes one tool button with a standard icon and connects its click to the given member
    // handler. The button is added to the control bar in call order.
    auto button = [this, bar](const char *name, const QString &text, QStyle::StandardPixmap icon,
                              void (TMediaPlayerForm::*handler)()) {
        auto *b = new QToolButton(Panel2);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(text);
        b->setText(text);
        b->setIcon(style()->standardIcon(icon));
        connect(b, &QToolButton::clicked, this, handler);
        bar->addWidget(b);
        return b;
    };
    BtnPrevious = button("BtnPrevious", QStringLiteral("Previous"), QStyle::SP_MediaSkipBackward,
                         &TMediaPlayerForm::BtnPreviousClick);
    BtnPlay =
        button("BtnPlay", QStringLiteral("Play"), QStyle::SP_MediaPlay, &TMediaPlayerForm::BtnPlayClick);
    BtnPause =
        button("BtnPause", QStringLiteral("Pause"), QStyle::SP_MediaPause, &TMediaPlayerForm::BtnPauseClick);
    BtnStop =
        button("BtnStop", QStringLiteral("Stop"), QStyle::SP_MediaStop, &TMediaPlayerForm::BtnStopClick);
    BtnNext = button("BtnNext", QStringLiteral("Next"), QStyle::SP_MediaSkipForward,
                     &TMediaPlayerForm::BtnNextClick);
    bar->addSpacing(12);
    VolumeSlider = new QSlider(Qt::Horizontal, Panel2);
    VolumeSlider->setObjectName(QStringLiteral("VolumeSlider"));
    VolumeSlider->setRange(0, 100);
    VolumeSlider->setMaximumWidth(120);
    VolumeSlider->setToolTip(QStringLiteral("Volume"));
    VolumeSlider->setValue(50);
    // The backend clamps the value, so the slider's range alone decides the level.
    connect(VolumeSlider, &QSlider::valueChanged, this, [this](int v) { m_backend->SetVolume(v); });
    bar->addWidget(VolumeSlider);
    StatusLabel = new QLabel(Panel2);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    // Plain text, so file names and player error texts are never read as markup.
    StatusLabel->setTextFormat(Qt::PlainText);
    bar->addWidget(StatusLabel, 1);
    right->addLayout(bar);

    cxSplitter1->setStretchFactor(0, 0);
    cxSplitter1->setStretchFactor(1, 1);
    cxSplitter1->setSizes({220, 540});
}

void TMediaPlayerForm::AddFiles(const QStringList &names)
{
    QFileIconProvider icons;
    // Repainting is held off while many rows are added at once.
    ELVFiles->setUpdatesEnabled(false);
    for (const QString &name : names) {
        // With no folder, an empty path is still stored, so m_files and the rows stay
        // index-aligned. LoadFile then reports the unknown folder.
        if (m_mediaFolder.isEmpty()) {
            // Listed, so the user sees what was chosen, but nowhere to look.
            m_files.emplace_back(QString());
            auto *item = new QTreeWidgetItem(ELVFiles, {QFileInfo(name).fileName()});
            item->setData(0, MissingRole, true);
            item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
            item->setToolTip(0, QString::fromLatin1(UnknownFolder));
            continue;
        }
        const std::optional<QString> path = MediaPathIn(m_mediaFolder, name);
        if (!path) {
            // A refused name gets neither an entry nor a row, which keeps the alignment. The file
            // is left out of Playlist.
            ErrorLog().Log("[TMediaPlayerForm.Create] Skipped a file name that leads outside %s: %s",
                           m_mediaFolder, name);
            continue;
        }
        m_files.emplace_back(*path);
        const QFileInfo info(*path);
        auto *item = new QTreeWidgetItem(ELVFiles, {info.fileName()});
        item->setIcon(0, icons.icon(info));
        // Anything that is not a regular file counts as missing, such as a download not yet
        // written or a directory.
        MarkMissing(item, *path, !info.isFile());
    }
    ELVFiles->setUpdatesEnabled(true);
}

void TMediaPlayerForm::MarkMissing(QTreeWidgetItem *item, const QString &path, bool missing)
{
    // The flag stored here is what IsMissing reads, and it drives the Play button through
    // UpdateControls.
    item->setData(0, MissingRole, missing);
    item->setForeground(0, palette().brush(missing ? QPalette::Disabled : QPalette::Active, QPalette::Text));
    item->setToolTip(0, missing ? QStringLiteral("File not found: %1").arg(path) : path);
}

QStringList TMediaPlayerForm::Playlist() const
{
    QStringList paths;
    for (const TMediaData &d : m_files)
        paths << d.FileName;
    return paths;
}

bool TMediaPlayerForm::IsMissing(int index) const
{
    const QTreeWidgetItem *item = ELVFiles->topLevelItem(index);
    // An index with no row counts as missing, so -1 or a past-the-end index never enables Play.
    return !item || item->data(0, MissingRole).toBool();
}

QStringList TMediaPlayerForm::TagTexts() const
{
    QStringList texts;
    for (int i = 0; i < ELVTag->topLevelItemCount(); ++i)
        texts << ELVTag->topLevelItem(i)->child(0)->text(0);
    return texts;
}

bool TMediaPlayerForm::TagViewHidden() const
{
    // True when the tag pane, the splitter's first widget, has zero height.
    return cxSplitter2->sizes().value(0) == 0;
}

void TMediaPlayerForm::ShowTag(const TID3v1Tag &tag)
{
    const QString none = QString::fromLatin1(NoInformation);
    const QString values[6] = {tag.Title, tag.Artist, tag.Album, tag.Year, tag.Genre, tag.Comment};
    for (int i = 0; i < 6; ++i)
        ELVTag->topLevelItem(i)->child(0)->setText(0, tag.Found ? values[i] : none);
}

void TMediaPlayerForm::ReadTagOf(const QString &path)
{
    QString error;
    ShowTag(ReadID3v1Tag(path, &error));
    // Read errors are shown only for files that exist. For a missing file, the tag is cleared
    // without a message.
    if (!error.isEmpty() && QFileInfo(path).isFile()) {
        ErrorLog().Log("[TMediaPlayerForm] %s: %s", path, error);
        ShowStatus(error);
    }
}

bool TMediaPlayerForm::LoadFile(int index)
{
    // Set even when loading fails, so pressing Play again retries this index. It also becomes the
    // starting point for Previous and Next.
    m_current = index;
    const QString &path = m_files.at(size_t(index)).FileName;
    // Looked at again: the download may have finished or the file gone since.
    if (path.isEmpty()) {
        ShowStatus(QString::fromLatin1(UnknownFolder));
        return false;
    }
    const bool missing = !QFileInfo(path).isFile();
    // Refreshes the row's mark, since the file may have appeared or vanished since listing.
    MarkMissing(ELVFiles->topLevelItem(index), path, missing);
    if (missing) {
        ShowStatus(QStringLiteral("File not found: %1").arg(path));
        return false;
    }
    // Clears the status, which falls back to the player problem if there is one.
    ShowStatus(QString());
    m_backend->SetSource(path);
    return true;
}

void TMediaPlayerForm::ELVFilesItemClick(int index)
{
    if (index < 0 || index >= ELVFiles->topLevelItemCount()) return;
    // Stopped first, so the old file does not keep playing when the new one cannot be loaded.
    m_backend->Stop();
    ELVFiles->setCurrentItem(ELVFiles->topLevelItem(index));
    const bool playable = LoadFile(index);
    // Decided by the row's shown name, so a tag is read even for a missing MP3, and its pane is
    // cleared.
    if (ELVFiles->topLevelItem(index)->text(0).endsWith(QStringLiteral(".mp3")))
        ReadTagOf(m_files.at(size_t(index)).FileName);
    // Without a real player the file is still loaded and its tag shown, but nothing starts.
    if (playable && CanPlay()) m_backend->Play();
    UpdateControls();
}

void TMediaPlayerForm::WMPStatusChange(TMediaPlayState state)
{
    // State changes that arrive after close, for example from Stop in FormClose, leave the window
    // alone.
    if (m_closed) return;
    if (state == TMediaPlayState::Playing && m_current >= 0) {
        const QString name = QFileInfo(m_files.at(size_t(m_current)).FileName).fileName();
        // For example, "song.mp3 (03:25)".
        setWindowTitle(QStringLiteral("%1 (%2)").arg(name, DurationText(m_backend->DurationMs())));
        // Selects the first row whose shown name equals the playing file's name.
        for (int i = 0; i < ELVFiles->topLevelItemCount(); ++i)
            if (ELVFiles->topLevelItem(i)->text(0) == name) {
                ELVFiles->setCurrentItem(ELVFiles->topLevelItem(i));
                break;
            }
    } else if ((state == TMediaPlayState::Stopped || state == TMediaPlayState::Undefined) && m_current >= 0) {
        const QString &path = m_files.at(size_t(m_current)).FileName;
        // Re-reads the tag after stopping, for a file whose tag changed while it played. Undefined
        // comes only from backends other than the Qt one.
        if (path.endsWith(QStringLiteral(".mp3"))) ReadTagOf(path);
    }
    UpdateControls();
}

void TMediaPlayerForm::BtnPlayClick()
{
    QTreeWidgetItem *item = ELVFiles->currentItem();
    // With no selection, Play starts from the first row.
    const int index = item ? ELVFiles->indexOfTopLevelItem(item) : 0;
    // A different row gets a full switch. For the same row, a paused file resumes, and anything
    // else is reloaded first so that a file that has since vanished is caught.
    if (index != m_current)
        ELVFilesItemClick(index);
    else if (m_current >= 0 && (m_backend->State() == TMediaPlayState::Paused || LoadFile(m_current)))
        m_backend->Play();
    UpdateControls();
}

void TMediaPlayerForm::BtnPauseClick()
{
    if (m_backend->State() == TMediaPlayState::Playing) m_backend->Pause();
    UpdateControls();
}

void TMediaPlayerForm::BtnStopClick()
{
    m_backend->Stop();
    UpdateControls();
}

void TMediaPlayerForm::BtnPreviousClick()
{
    // Counts from the loaded file, or from the selection before any load. At row 0, or with
    // neither, nothing happens.
    const int at = m_current >= 0 ? m_current : ELVFiles->indexOfTopLevelItem(ELVFiles->currentItem());
    if (at > 0) ELVFilesItemClick(at - 1);
}

void TMediaPlayerForm::BtnNextClick()
{
    const int at = m_current >= 0 ? m_current : ELVFiles->indexOfTopLevelItem(ELVFiles->currentItem());
    // Before any load and with no selection, at is -1, so Next starts the first row.
    if (at + 1 < ELVFiles->topLevelItemCount()) ELVFilesItemClick(at + 1);
}

void TMediaPlayerForm::UpdateControls()
{
    // currentItemChanged can fire while BuildControls is still adding rows, before the buttons
    // exist.
    if (!BtnPlay) return;
    const TMediaPlayState state = m_backend->State();
    const int count = ELVFiles->topLevelItemCount();
    QTreeWidgetItem *item = ELVFiles->currentItem();
    const int selected = item ? ELVFiles->indexOfTopLevelItem(item) : -1;
    const int at = m_current >= 0 ? m_current : selected;
    // Play follows the selected row and requires a working player. Previous and Next follow the
    // loaded file when there is one.
    BtnPlay->setEnabled(CanPlay() && state != TMediaPlayState::Playing && selected >= 0 &&
                        !IsMissing(selected));
    BtnPause->setEnabled(state == TMediaPlayState::Playing);
    BtnStop->setEnabled(state == TMediaPlayState::Playing || state == TMediaPlayState::Paused);
    BtnPrevious->setEnabled(at > 0);
    BtnNext->setEnabled(at >= 0 && at + 1 < count);
}

void TMediaPlayerForm::ShowStatus(const QString &text)
{
    // Why nothing plays stays in view until something more pressing is said.
    StatusLabel->setText(text.isEmpty() ? m_playerProblem : text);
}

QString TMediaPlayerForm::StatusText() const
{
    return StatusLabel->text();
}

void TMediaPlayerForm::FormClose()
{
    // Set before stopping, so the pending next-file timer and late state changes do nothing.
    m_closed = true;
    m_backend->Stop();
}

void TMediaPlayerForm::closeEvent(QCloseEvent *e)
{
    FormClose();
    // Accepting lets WA_DeleteOnClose delete the window, which runs the destructor above.
    e->accept();
}
