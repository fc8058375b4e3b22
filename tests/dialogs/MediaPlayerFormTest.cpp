// The media player window: the ID3v1 reader, the rule for where a torrent's
// file may lie, the file list, the player's controls over a scripted player,
// and closing with the real Qt Multimedia player.
#include "ErrorLogUnit.h"
#include "MediaBackendProbe.h"
#include "MediaPlayerFormUnit.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Lets gtest print QString values as quoted text in failure messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// 128 bytes of tag: the fields are copied in, the rest stays NUL.
struct TagBytes
{
    // An ID3v1 tag of 128 bytes, all NUL except the "TAG" marker at offset 0.
    QByteArray bytes = QByteArray(128, '\0');
    TagBytes() { bytes.replace(0, 3, "TAG"); }
    TagBytes &Put(int offset, const QByteArray &field)
    {
        // Put overwrites field.size() bytes at the offset. The slots are title 3..32, artist
        // 33..62, album 63..92, year 93..96, comment 97..126 and genre 127, so a field longer than
        // its slot spills into the next one.
        bytes.replace(offset, field.size(), field);
        return *this;
    }
    TagBytes &Title(const QByteArray &t) { return Put(3, t); }
    TagBytes &Artist(const QByteArray &t) { return Put(33, t); }
    TagBytes &Album(const QByteArray &t) { return Put(63, t); }
    TagBytes &Year(const QByteArray &t) { return Put(93, t); }
    TagBytes &Comment(const QByteArray &t) { return Put(97, t); }
    TagBytes &Genre(quint8 g) { return Put(127, QByteArray(1, char(g))); }
};

// Builds a full tag with fixed artist, album, year and comment. The genre defaults to byte 0,
// which reads as "Blues".
QByteArray Tag(const QByteArray &title, quint8 genre = 0)
{
    return TagBytes()
        .Title(title)
        .Artist("The Artist")
        .Album("The Album")
        .Year("1999")
        .Comment("A comment")
        .Genre(genre)
        .bytes;
}

// Creates the parent folders and returns the path, so a call can be nested in another call's
// arguments.
QString WriteFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    return path;
}

// Gives each test its own empty folder under TestRoot, ending in '/', with leftovers from earlier
// runs removed.
QString Folder(const char *name)
{
    const QString folder = bwtest::TestRoot() + "/media-" + name + "/";
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    return folder;
}

// A player that does at once what it is told and remembers it.
class TScriptedPlayer : public IMediaBackend
{
public:
    // The call log is shared, so the test can still read it, including "destroyed", after the form
    // has deleted this player.
    explicit TScriptedPlayer(std::shared_ptr<QStringList> calls) : m_calls(std::move(calls)) {}
    ~TScriptedPlayer() override { *m_calls << "destroyed"; }
    void SetVideoOutput(QVideoWidget *output) override { *m_calls << (output ? "video" : "no video"); }
    void SetSource(const QString &path) override { *m_calls << "source " + QFileInfo(path).fileName(); }
    // Play, Pause and Stop change the state at once, with no event loop, so the form's reaction
    // can be checked right after a click.
    void Play() override { Set("play", TMediaPlayState::Playing); }
    void Pause() override { Set("pause", TMediaPlayState::Paused); }
    void Stop() override { Set("stop", TMediaPlayState::Stopped); }
    void SetVolume(int percent) override { *m_calls << "volume " + QString::number(percent); }
    TMediaPlayState State() const override { return m_state; }
    // A fixed 65000 ms length is why the window titles end in "(01:05)": 65 s is 1 minute 5
    // seconds.
    qint64 DurationMs() const override { return 65000; }

private:
    void Set(const QString &call, TMediaPlayState state)
    {
        *m_calls << call;
        // The call is always logged, but the inherited onStateChanged callback runs only on a real
        // change of state.
        if (m_state == state) return;
        m_state = state;
        if (onStateChanged) onStateChanged(state);
    }
    std::shared_ptr<QStringList> m_calls;
    TMediaPlayState m_state = TMediaPlayState::Stopped;
};

struct Player
{
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    QPointer<TMediaPlayerForm> form;

    Player(const QString &folder, const QStringList &names)
    {
        // The form takes ownership of the scripted player and is shown at once, so
        // layout-dependent checks have a visible window.
        form = new TMediaPlayerForm(folder, names, std::make_unique<TScriptedPlayer>(calls));
        form->show();
    }
    // A form closed during the test has deleted itself and left the QPointer null; deleting null
    // does nothing.
    ~Player() { delete form.data(); }
    // Take returns the log and empties it, so each check sees only the calls since the last Take.
    QStringList Take()
    {
        QStringList taken = *calls;
        calls->clear();
        return taken;
    }
    QStringList Captions() const
    {
        QStringList c;
        for (int i = 0; i < form->ELVFiles->topLevelItemCount(); ++i)
            c << form->ELVFiles->topLevelItem(i)->text(0);
        return c;
    }
    // Selected gives -1 when the list has no current item.
    int Selected() const { return form->ELVFiles->indexOfTopLevelItem(form->ELVFiles->currentItem()); }
    // Play, Pause, Stop, Previous, Next: 'x' enabled, '-' not.
    QString Controls() const
    {
        // Builds one character per button, in the order Play, Pause, Stop, Previous, Next.
        QString s;
        for (QToolButton *b :
             {form->BtnPlay, form->BtnPause, form->BtnStop, form->BtnPrevious, form->BtnNext})
            s += b->isEnabled() ? 'x' : '-';
        return s;
    }
};

// What TagTexts gives for all six fields when no tag was read.
QStringList NoTag()
{
    return QStringList(6, TMediaPlayerForm::NoInformation);
}

} // namespace

// ---------------------------------------------------------------------------
// The tag reader

TEST(ID3v1Tag, FieldsAreReadUpToTheirFirstNulAndTrimmed)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QStringList want; // title, artist, album, year, genre, comment; empty: no tag
    };
    // Exactly 30 bytes fill the title slot with no NUL, so the reader has to stop at the slot's
    // end.
    const QByteArray thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    // Genre 0 is "Blues", so a TagBytes with no genre set reads as Blues. 147 is the last name in
    // the table; 148 and 255 come back as their numbers. Latin-1 bytes and UTF-8 bytes for the
    // same word both read as "Café".
    const Case cases[] = {
        {"all fields", Tag("Song", 17), {"Song", "The Artist", "The Album", "1999", "Rock", "A comment"}},
        {"title filling its 30 bytes runs into nothing else",
         Tag(thirty),
         {QString(thirty), "The Artist", "The Album", "1999", "Blues", "A comment"}},
        {"a short title ends at its NUL",
         Tag(QByteArray("Short\0junk", 10)),
         {"Short", "The Artist", "The Album", "1999", "Blues", "A comment"}},
        {"blank padding is trimmed",
         TagBytes().Title("Padded" + QByteArray(24, ' ')).Artist("  Lead").Year("2001").bytes,
         {"Padded", "Lead", "", "2001", "Blues", ""}},
        {"the track byte after a NUL in the comment is not part of it",
         TagBytes().Comment(QByteArray("Twenty-eight characters here") + '\0' + char(7)).bytes,
         {"", "", "", "", "Blues", "Twenty-eight characters here"}},
        {"Latin-1 text",
         TagBytes().Title("Caf\xe9").bytes,
         {QString::fromUtf8("Café"), "", "", "", "Blues", ""}},
        {"UTF-8 text",
         TagBytes().Title("Caf\xc3\xa9").bytes,
         {QString::fromUtf8("Café"), "", "", "", "Blues", ""}},
        {"genre 147", Tag("x", 147), {"x", "The Artist", "The Album", "1999", "Synthpop", "A comment"}},
        {"genre 148 past the table",
         Tag("x", 148),
         {"x", "The Artist", "The Album", "1999", "148", "A comment"}},
        {"genre 255", Tag("x", 255), {"x", "The Artist", "The Album", "1999", "255", "A comment"}},
        {"lower-case marker", QByteArray(Tag("x")).replace(0, 3, "tag"), {}},
        {"no marker", QByteArray(128, 'A'), {}},
        {"too short", Tag("x").left(127), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const TID3v1Tag tag = ParseID3v1Tag(c.bytes);
        EXPECT_EQ(tag.Found, !c.want.isEmpty());
        // When no tag is found, the field values are not compared.
        if (!tag.Found) continue;
        EXPECT_EQ((QStringList{tag.Title, tag.Artist, tag.Album, tag.Year, tag.Genre, tag.Comment}), c.want);
    }
}

TEST(ID3v1Tag, TheGenreTableHasTheStandardAndWinampNames)
{
    const QStringList &names = ID3v1GenreNames();
    // The table holds 148 names, indices 0 to 147. A number past it, like 200, is shown as itself.
    ASSERT_EQ(names.size(), 148);
    EXPECT_EQ(names.first(), "Blues");
    EXPECT_EQ(names.at(79), "Hard Rock");
    EXPECT_EQ(names.at(80), "Folk");
    EXPECT_EQ(names.last(), "Synthpop");
    EXPECT_EQ(ID3v1GenreText(0), "Blues");
    EXPECT_EQ(ID3v1GenreText(200), "200");
}

TEST(ID3v1Tag, TheTagIsTheLast128BytesOfAFileOfAnySize)
{
    const QString folder = Folder("tagfiles");
    struct Case
    {
        const char *name;
        QByteArray data;
        bool found;
    };
    // The tag must be the file's last 128 bytes. A file of 0, 3 or 127 bytes has no tag. Ten bytes
    // after a tag push its marker out of the final 128.
    const Case cases[] = {
        {"empty.mp3", QByteArray(), false},
        {"marker-only.mp3", "TAG", false},
        {"127.mp3", Tag("x").left(127), false},
        {"exact.mp3", Tag("Exact"), true},
        {"long.mp3", QByteArray(5000, '\x55') + Tag("Long"), true},
        {"tag-not-at-end.mp3", Tag("Early") + QByteArray(10, '\0'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const TID3v1Tag tag = ReadID3v1Tag(WriteFile(folder + c.name, c.data), &error);
        EXPECT_EQ(tag.Found, c.found);
        // A file too short for a tag is not an error; only a file that cannot be read sets one.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    EXPECT_EQ(ReadID3v1Tag(folder + "long.mp3").Title, "Long");

    QString error;
    EXPECT_FALSE(ReadID3v1Tag(folder + "absent.mp3", &error).Found);
    EXPECT_FALSE(error.isEmpty());
}

// ---------------------------------------------------------------------------
// Where a torrent's file may lie

TEST(MediaPath, ANameFromTheTorrentStaysInsideTheSaveFolder)
{
    const QString folder = "/data/downloads/";
    struct Case
    {
        QString name;
        QString want; // empty: refused
    };
    // Backslashes become '/', "." parts are dropped, and "...mp3" is an ordinary name. Any ".." is
    // refused, even "Album/../a.mp3", which would stay inside. Absolute, backslash-rooted and
    // drive-letter names are refused, as are "" and "./", which name the folder itself.
    const Case cases[] = {
        {"a.mp3", "/data/downloads/a.mp3"},
        {"Album/01 Song.mp3", "/data/downloads/Album/01 Song.mp3"},
        {"Album\\02.mp3", "/data/downloads/Album/02.mp3"},
        {"Album/./03.mp3", "/data/downloads/Album/03.mp3"},
        {"...mp3", "/data/downloads/...mp3"},
        {"../a.mp3", ""},
        {"Album/../../etc/passwd", ""},
        {"Album/../a.mp3", ""},
        {"..\\..\\a.mp3", ""},
        {"..", ""},
        {"/etc/passwd", ""},
        {"\\share\\a.mp3", ""},
        {"C:\\a.mp3", ""},
        {"", ""},
        {"./", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const std::optional<QString> path = MediaPathIn(folder, c.name);
        EXPECT_EQ(path.value_or(QString()), c.want);
    }
    // A folder given without a trailing '/' still gives a joined path with one '/'.
    EXPECT_EQ(MediaPathIn("/data/downloads", "a.mp3").value_or(QString()), "/data/downloads/a.mp3");
    // With no folder, every name is refused.
    EXPECT_FALSE(MediaPathIn(QString(), "a.mp3"));
}

TEST(MediaPath, ALinkOnTheDiskMayNotLeadOutOfTheSaveFolder)
{
    const QString folder = Folder("links");
    const QString outside = WriteFile(bwtest::TestRoot() + "/outside/secret.mp3", Tag("Secret"));
    WriteFile(folder + "inside.mp3", Tag("Inside"));
    // out.mp3 links to a file outside the folder, and outdir links to a folder outside it. Both
    // are refused even though the names themselves are harmless.
    ASSERT_TRUE(QFile::link(outside, folder + "out.mp3"));
    ASSERT_TRUE(QFile::link(bwtest::TestRoot() + "/outside", folder + "outdir"));
    ASSERT_TRUE(QFile::link(folder + "inside.mp3", folder + "in.mp3"));
    EXPECT_FALSE(MediaPathIn(folder, "out.mp3"));
    EXPECT_FALSE(MediaPathIn(folder, "outdir/secret.mp3"));
    EXPECT_EQ(MediaPathIn(folder, "in.mp3").value_or(QString()), folder + "in.mp3");
    // A file that does not exist yet is accepted, so a torrent's unfinished files can be listed.
    EXPECT_EQ(MediaPathIn(folder, "not-yet.mp3").value_or(QString()), folder + "not-yet.mp3");

    // Reached through a linked save folder, the files are inside it.
    const QString linkedFolder = bwtest::TestRoot() + "/linked-downloads";
    // A link left by an earlier run would make QFile::link fail, so it is removed first.
    QFile::remove(linkedFolder);
    // chopped(1) drops the trailing '/' so the link points at the folder itself.
    ASSERT_TRUE(QFile::link(folder.chopped(1), linkedFolder));
    // The result keeps the linked folder's path, not the folder it resolves to.
    EXPECT_EQ(MediaPathIn(linkedFolder, "inside.mp3").value_or(QString()), linkedFolder + "/inside.mp3");
}

// ---------------------------------------------------------------------------
// The window over a scripted player

TEST(MediaPlayerForm, ListsTheChosenFilesAndPlaysNothingYet)
{
    const QString folder = Folder("list");
    // 300 filler bytes and then the tag, with genre 13, which reads as "Pop".
    WriteFile(folder + "Album/one.mp3", QByteArray(300, '\x11') + Tag("First song", 13));
    WriteFile(folder + "two.ogg", QByteArray(300, '\x22'));
    // The folder is passed without its trailing '/'. "../outside.mp3" is refused and left out of
    // the list, and "gone.mp3" is never written.
    Player p(folder.chopped(1), {"Album/one.mp3", "../outside.mp3", "two.ogg", "gone.mp3"});
    TMediaPlayerForm &f = *p.form;

    EXPECT_EQ(f.MediaFolder(), folder);
    // The window title is the first name exactly as given, folder part included.
    EXPECT_EQ(f.windowTitle(), "Album/one.mp3");
    EXPECT_EQ(p.Captions(), (QStringList{"one.mp3", "two.ogg", "gone.mp3"})) << "the unsafe name is left out";
    EXPECT_EQ(f.Playlist(), (QStringList{folder + "Album/one.mp3", folder + "two.ogg", folder + "gone.mp3"}));
    EXPECT_FALSE(f.IsMissing(0));
    EXPECT_FALSE(f.IsMissing(1));
    EXPECT_TRUE(f.IsMissing(2));
    EXPECT_EQ(p.Selected(), 0);
    // The first row is selected, but CurrentIndex stays -1 until a file is loaded.
    EXPECT_EQ(f.CurrentIndex(), -1);
    EXPECT_EQ(f.TagTexts(),
              (QStringList{"First song", "The Artist", "The Album", "1999", "Pop", "A comment"}));
    // The splitter sizes only settle after layout, so the test waits for the tag pane to get
    // width.
    EXPECT_TRUE(bwtest::WaitFor([&] { return f.cxSplitter2->sizes().value(0) > 0; }));
    EXPECT_FALSE(f.TagViewHidden());
    EXPECT_EQ(f.VolumeSlider->value(), 50);
    // Building the window only attaches the video output and sets volume 50; it loads no source
    // and plays nothing.
    EXPECT_EQ(p.Take(), (QStringList{"video", "volume 50"})) << "nothing starts by itself";
    // Before anything plays, only Play and Next are on.
    EXPECT_EQ(p.Controls(), "x---x");
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f.parentWidget(), nullptr);
}

// The files lie where the torrent is saved, which need not be where new
// torrents go; a torrent whose folder is not known lists its files as missing
// and says why, instead of dropping them as unsafe names.
TEST(MediaPlayerForm, FilesAreLookedForInTheTorrentsOwnSavePath)
{
    const QString defaults = Folder("defaults");
    const QString own = Folder("own");
    WriteFile(defaults + "song.mp3", QByteArray(300, '\x11') + Tag("Wrong one"));
    WriteFile(own + "Album/song.mp3", QByteArray(300, '\x11') + Tag("Right one"));
    auto calls = std::make_shared<QStringList>();
    // TMediaPlayerTorrent carries the torrent's own save path and its file names; the defaults
    // folder holds a decoy with a different title.
    QPointer<TMediaPlayerForm> form = new TMediaPlayerForm(TMediaPlayerTorrent{own, {"Album/song.mp3"}},
                                                           std::make_unique<TScriptedPlayer>(calls));
    EXPECT_EQ(form->MediaFolder(), own);
    EXPECT_EQ(form->Playlist(), QStringList{own + "Album/song.mp3"});
    EXPECT_EQ(form->TagTexts().value(0), "Right one");
    form->ELVFilesItemClick(0);
    EXPECT_TRUE(calls->contains("source song.mp3"));
    EXPECT_TRUE(calls->contains("play"));
    delete form;

    calls->clear();
    // A null save path means the torrent's folder is unknown.
    form = new TMediaPlayerForm(TMediaPlayerTorrent{QString(), {"Album/song.mp3", "b.ogg"}},
                                std::make_unique<TScriptedPlayer>(calls));
    EXPECT_EQ(form->ELVFiles->topLevelItemCount(), 2);
    EXPECT_TRUE(form->IsMissing(0));
    EXPECT_TRUE(form->IsMissing(1));
    // Both names are kept in the list and marked missing, not refused, and the status explains
    // why.
    EXPECT_EQ(form->StatusText(), TMediaPlayerForm::UnknownFolder);
    EXPECT_FALSE(form->BtnPlay->isEnabled());
    form->ELVFilesItemClick(1);
    EXPECT_FALSE(calls->contains("play"));
    EXPECT_EQ(form->StatusText(), TMediaPlayerForm::UnknownFolder);
    // The log is read only if it exists. It must not report either name as leading outside the
    // folder.
    EXPECT_FALSE(QFile(ErrorLogFileName()).exists() && [] {
        QFile f(ErrorLogFileName());
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("leads outside");
    }());
    delete form;
}

TEST(MediaPlayerForm, TheTagViewIsShownOnlyForAFirstFileEndingInLowerCaseMp3)
{
    const QString folder = Folder("first");
    struct Case
    {
        const char *name;
        bool shown;
    };
    // Only a first file ending in lower-case ".mp3" opens the tag view. missing.mp3 opens it too
    // but has no tag to show.
    for (const Case &c : {Case{"song.mp3", true}, Case{"SONG.MP3", false}, Case{"song.Mp3", false},
                          Case{"clip.ogg", false}, Case{"missing.mp3", true}}) {
        SCOPED_TRACE(c.name);
        if (QByteArray(c.name) != "missing.mp3") WriteFile(folder + c.name, Tag("Tagged"));
        Player p(folder, {c.name});
        // Wait for the window to be laid out before reading whether the tag view is hidden.
        ASSERT_TRUE(bwtest::WaitFor([&] { return p.form->isVisible() && p.form->ELVFiles->height() > 0; }));
        EXPECT_EQ(p.form->TagViewHidden(), !c.shown);
        const bool read = c.shown && QByteArray(c.name) != "missing.mp3";
        EXPECT_EQ(p.form->TagTexts().value(0), read ? "Tagged" : TMediaPlayerForm::NoInformation);
    }
}

TEST(MediaPlayerForm, AClickStopsLoadsReadsAnMp3TagAndPlays)
{
    const QString folder = Folder("click");
    WriteFile(folder + "a.mp3", Tag("Song A", 0));
    WriteFile(folder + "b.ogg", QByteArray(200, '\x01'));
    WriteFile(folder + "c.mp3", QByteArray(200, '\x02'));
    Player p(folder, {"a.mp3", "b.ogg", "c.mp3"});
    TMediaPlayerForm &f = *p.form;
    // Take drops the construction calls, so the click's calls are checked alone.
    p.Take();

    f.ELVFilesItemClick(1);
    // A click always stops first, then loads the new source and plays.
    EXPECT_EQ(p.Take(), (QStringList{"stop", "source b.ogg", "play"}));
    EXPECT_EQ(f.windowTitle(), "b.ogg (01:05)");
    EXPECT_EQ(p.Selected(), 1);
    EXPECT_EQ(f.TagTexts().value(0), "Song A") << "a file that is not MP3 keeps the tag shown";
    // While a middle file plays, every button but Play is on.
    EXPECT_EQ(p.Controls(), "-xxxx");

    f.ELVFilesItemClick(2);
    EXPECT_EQ(p.Take(), (QStringList{"stop", "source c.mp3", "play"}));
    EXPECT_EQ(f.TagTexts(), NoTag()) << "an MP3 without a tag clears it";
    // On the last file, Next is off as well.
    EXPECT_EQ(p.Controls(), "-xxx-");
}

TEST(MediaPlayerForm, AMissingFileIsShownAndNeverPlayed)
{
    const QString folder = Folder("missing");
    WriteFile(folder + "here.mp3", Tag("Here"));
    Player p(folder, {"here.mp3", "gone.mp3"});
    TMediaPlayerForm &f = *p.form;
    p.Take();

    f.ELVFilesItemClick(1);
    // For a missing file, only the stop goes out; nothing is loaded or played.
    EXPECT_EQ(p.Take(), QStringList{"stop"});
    EXPECT_TRUE(f.StatusLabel->text().contains("File not found")) << f.StatusLabel->text().toStdString();
    EXPECT_EQ(f.TagTexts(), NoTag());
    EXPECT_FALSE(f.BtnPlay->isEnabled());

    // Once it is there it plays.
    WriteFile(folder + "gone.mp3", Tag("Back"));
    // The same click plays the file once it exists, and the status line is cleared.
    f.ELVFilesItemClick(1);
    EXPECT_EQ(p.Take(), (QStringList{"stop", "source gone.mp3", "play"}));
    EXPECT_TRUE(f.StatusLabel->text().isEmpty());
    EXPECT_EQ(f.TagTexts().value(0), "Back");
}

TEST(MediaPlayerForm, TheButtonsPlayPauseStopAndStepThroughTheList)
{
    const QString folder = Folder("buttons");
    for (const char *n : {"1.ogg", "2.ogg", "3.ogg"})
        WriteFile(folder + n, QByteArray(100, 'x'));
    Player p(folder, {"1.ogg", "2.ogg", "3.ogg"});
    TMediaPlayerForm &f = *p.form;
    p.Take();

    // Play with nothing loaded starts the first file in the list.
    f.BtnPlay->click();
    EXPECT_EQ(p.Take(), (QStringList{"stop", "source 1.ogg", "play"}));
    // On the first file, Previous is off.
    EXPECT_EQ(p.Controls(), "-xx-x");
    f.BtnPause->click();
    EXPECT_EQ(p.Take(), QStringList{"pause"});
    // Paused: Play comes back and Pause goes off.
    EXPECT_EQ(p.Controls(), "x-x-x");
    f.BtnPlay->click();
    // Play after a pause resumes without loading the source again.
    EXPECT_EQ(p.Take(), QStringList{"play"}) << "resumes the same file";
    f.BtnNext->click();
    EXPECT_EQ(p.Take(), (QStringList{"stop", "source 2.ogg", "play"}));
    f.BtnNext->click();
    EXPECT_EQ(p.Take(), (QStringList{"stop", "source 3.ogg", "play"}));
    EXPECT_EQ(p.Controls(), "-xxx-");
    f.BtnPrevious->click();
    EXPECT_EQ(p.Take(), (QStringList{"stop", "source 2.ogg", "play"}));
    EXPECT_EQ(f.windowTitle(), "2.ogg (01:05)");
    f.BtnStop->click();
    EXPECT_EQ(p.Take(), QStringList{"stop"});
    // Stopped on the middle file: Play, Previous and Next are on.
    EXPECT_EQ(p.Controls(), "x--xx");
    f.VolumeSlider->setValue(80);
    EXPECT_EQ(p.Take(), QStringList{"volume 80"});
}

TEST(MediaPlayerForm, AtTheEndOfAFileTheNextPlaysAndTheListFollows)
{
    const QString folder = Folder("end");
    for (const char *n : {"1.ogg", "2.ogg"})
        WriteFile(folder + n, QByteArray(100, 'x'));
    Player p(folder, {"1.ogg", "2.ogg"});
    TMediaPlayerForm &f = *p.form;
    f.ELVFilesItemClick(0);
    p.Take();

    // The test stops the player itself, as a real player does at the end, so the log gains an
    // extra "stop" before the form's own.
    f.Backend().Stop();
    f.Backend().onEndOfMedia();
    // The form moves to the next file only after the event loop runs, so the test waits for
    // CurrentIndex.
    ASSERT_TRUE(bwtest::WaitFor([&] { return f.CurrentIndex() == 1; }));
    EXPECT_EQ(p.Take(), (QStringList{"stop", "stop", "source 2.ogg", "play"}));
    EXPECT_EQ(p.Selected(), 1);

    // The last file ends the list.
    f.Backend().Stop();
    f.Backend().onEndOfMedia();
    // After the last file ends, there is nothing to advance to and the index stays put.
    QApplication::processEvents();
    EXPECT_EQ(f.CurrentIndex(), 1);
}

TEST(MediaPlayerForm, APlayerErrorIsShownAndTheWindowCarriesOn)
{
    const QString folder = Folder("error");
    WriteFile(folder + "bad.ogg", "not a media file");
    Player p(folder, {"bad.ogg"});
    p.form->ELVFilesItemClick(0);
    p.form->Backend().Stop();
    // An error from the player is shown as the status text, and Play is on again for another try.
    p.form->Backend().onError("Could not decode");
    EXPECT_EQ(p.form->StatusLabel->text(), "Could not decode");
    EXPECT_TRUE(p.form->BtnPlay->isEnabled());
}

TEST(MediaPlayerForm, ClosingStopsThePlayerAndFreesTheWindow)
{
    const QString folder = Folder("close");
    WriteFile(folder + "a.ogg", QByteArray(100, 'x'));
    // Two windows with separate players, to show that closing one leaves the other alone.
    Player first(folder, {"a.ogg"});
    Player second(folder, {"a.ogg"});
    first.form->ELVFilesItemClick(0);
    second.form->ELVFilesItemClick(0);
    first.Take();
    second.Take();

    first.form->close();
    // Closing deletes the window, which the QPointer shows by turning null.
    ASSERT_TRUE(bwtest::WaitFor([&] { return first.form.isNull(); }));
    // The closing window's player logs two stops and then its destruction.
    EXPECT_EQ(first.Take(), (QStringList{"stop", "stop", "destroyed"}));
    EXPECT_TRUE(second.calls->isEmpty()) << "the other window plays on";
    EXPECT_EQ(second.form->Backend().State(), TMediaPlayState::Playing);
}

// ---------------------------------------------------------------------------
// With Qt Multimedia: there may be no audio device and nothing decodes here;
// the window still lists, reads tags and closes cleanly.

TEST(MediaPlayerFormQt, OpensPlaysWhatItCanAndClosesWithoutAnAudioDevice)
{
    const QString folder = Folder("qt");
    WriteFile(folder + "a.mp3", QByteArray(1000, '\x33') + Tag("Real"));
    WriteFile(folder + "b.ogg", "not really ogg");
    // Without a backend argument, the form builds the real Qt Multimedia player.
    QPointer<TMediaPlayerForm> form = new TMediaPlayerForm(folder, {"a.mp3", "b.ogg", "c.mp3"});
    form->show();
    // Debian's Qt Multimedia plays here with nothing but its own package.
    EXPECT_TRUE(form->CanPlay()) << form->StatusText().toStdString();
    EXPECT_EQ(form->Playlist().size(), 3);
    EXPECT_EQ(form->TagTexts().value(0), "Real");
    // Clicking an MP3, an ogg that does not decode and a file that does not exist still leaves
    // CurrentIndex on the last one clicked.
    form->ELVFilesItemClick(0);
    form->ELVFilesItemClick(1);
    form->ELVFilesItemClick(2);
    EXPECT_EQ(form->CurrentIndex(), 2);
    form->close();
    ASSERT_TRUE(bwtest::WaitFor([&] { return form.isNull(); }));
}

TEST(MediaBackendChoice, TheUsersBackendElseFFmpegElseGStreamerAndWhatStandsInTheWay)
{
    struct Case
    {
        const char *requested;
        QStringList installed;
        QStringList missingElements;
        const char *name;
        const char *problemMentions; // nullptr: none
    } cases[] = {
        {"", {"gstreamer", "ffmpeg"}, {"videoconvert"}, "ffmpeg", nullptr},
        {"", {"ffmpeg"}, {}, "ffmpeg", nullptr},
        {"", {"gstreamer"}, {}, "gstreamer", nullptr},
        {"", {"gstreamer"}, {"videoconvert", "volume"}, "gstreamer", "videoconvert, volume"},
        {"gstreamer", {"gstreamer", "ffmpeg"}, {}, "gstreamer", nullptr},
        {"gstreamer", {"gstreamer", "ffmpeg"}, {"audioconvert"}, "gstreamer", "gstreamer1.0-plugins-base"},
        {"ffmpeg", {"gstreamer"}, {}, "ffmpeg", "\"ffmpeg\" is not installed"},
        {"", {}, {}, "", "no Qt Multimedia backend"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.requested << " / " << c.installed.join(',').toStdString());
        int asked = 0;
        TMediaBackendFacts facts;
        facts.Requested = QString::fromLatin1(c.requested);
        facts.Installed = c.installed;
        // Counts how often the GStreamer registry is asked and checks that it is asked about
        // exactly the player's elements.
        facts.MissingGStreamerElements = [&](const QStringList &elements) {
            ++asked;
            EXPECT_EQ(elements, GStreamerPlayerElements());
            return c.missingElements;
        };
        const TMediaBackendChoice choice = ChooseMediaBackend(facts);
        EXPECT_EQ(choice.Name, QString::fromLatin1(c.name));
        if (c.problemMentions)
            EXPECT_TRUE(choice.Problem.contains(QString::fromLatin1(c.problemMentions)))
                << choice.Problem.toStdString();
        else
            EXPECT_EQ(choice.Problem, QString());
        // GStreamer's registry is looked at only for the GStreamer backend.
        EXPECT_EQ(asked > 0, choice.Name == "gstreamer" && c.installed.contains("gstreamer"));
    }
}

// Qt 6.4's GStreamer backend crashes making a player without GStreamer's base
// plugins; the window must say so instead. GStreamer is pointed at an empty
// plugin folder, as on a machine without the plugin packages.
TEST(MediaPlayerFormQt, AGStreamerWithoutItsPluginsIsReportedInTheWindowNotACrash)
{
    const QString folder = Folder("gst");
    const QString noPlugins = Folder("no-gst-plugins");
    // Forces the GStreamer backend and points GStreamer's plugin search and registry at an empty
    // folder.
    qputenv("QT_MEDIA_BACKEND", "gstreamer");
    qputenv("GST_PLUGIN_SYSTEM_PATH", noPlugins.toUtf8());
    qputenv("GST_PLUGIN_PATH", noPlugins.toUtf8());
    qputenv("GST_REGISTRY", (noPlugins + "registry.bin").toUtf8());
    WriteFile(folder + "a.mp3", QByteArray(1000, '\x33') + Tag("Listed"));
    QPointer<TMediaPlayerForm> form = new TMediaPlayerForm(folder, {"a.mp3", "b.ogg"});
    form->show();
    // The window reports that it cannot play, and the status text says why.
    EXPECT_FALSE(form->CanPlay());
    EXPECT_TRUE(form->StatusText().startsWith("The media player cannot start"))
        << form->StatusText().toStdString();
    // The files are still listed and their tags read; nothing can be started.
    EXPECT_EQ(form->Playlist().size(), 2);
    EXPECT_EQ(form->TagTexts().value(0), "Listed");
    EXPECT_FALSE(form->BtnPlay->isEnabled());
    form->ELVFilesItemClick(0);
    // A click on a listed file leaves the player stopped and Play off.
    EXPECT_EQ(form->Backend().State(), TMediaPlayState::Stopped);
    EXPECT_FALSE(form->BtnPlay->isEnabled());
    EXPECT_TRUE(form->StatusText().startsWith("The media player cannot start"));
    form->close();
    ASSERT_TRUE(bwtest::WaitFor([&] { return form.isNull(); }));
}
