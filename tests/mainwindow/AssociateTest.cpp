// The window's links with the desktop: registering the association (with
// the real per-user helper and with one that refuses), the installer's save
// folder record, and dropped files.
#include "AssociationArea.h"
#include "CommandsFixture.h"
#include "PackageExtract.h"
#include "Registry.h"
#include "RunAtLogon.h"
#include "ShellAssociation.h"
#include "WindowContext.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace commandstest;

namespace {
// Records the calls and answers false from the call numbered failAt on
// (1-based; 0 never).
class TRecordingAssociate : public IBWAssociate
{
public:
    QStringList *calls;
    int failAt;
    TRecordingAssociate(QStringList *c, int f) : calls(c), failAt(f) {}

    bool Answer(const QString &call)
    {
        *calls << call;
        return failAt == 0 || calls->size() < failAt;
    }
    bool RegisterExtension(quint32 root, const QString &key, const QString &progId,
                           const QString &description, const QString &verb, const QString &command,
                           const QString &, qint32 iconIndex) override
    {
        return Answer(QStringLiteral("RegisterExtension %1 %2 %3 %4 %5 %6 %7")
                          .arg(QString::number(root, 16), key, progId, description, verb, command)
                          .arg(iconIndex));
    }
    bool RegisterDdeCommand(quint32, const QString &progId, const QString &verb, const QString &topic,
                            const QString &application, const QString &command) override
    {
        return Answer(QStringList{"RegisterDdeCommand", progId, verb, topic, application, command}.join(' '));
    }
    bool WriteClassesValue(quint32, const QString &key, const QString &name, const QString &value) override
    {
        return Answer(
            QStringList{"WriteClassesValue", key, name, value.isNull() ? "(null)" : value}.join(' '));
    }
    bool WriteMachineValue(const QString &key, const QString &name, const QString &value) override
    {
        return Answer(QStringList{"WriteMachineValue", key, name, value}.join('|'));
    }
    bool ExtractPackages(const QString &, const QString &) override { return false; }
    qint32 BeginElevatedWork(quint32) override { return 1; }
    void EndElevatedWork(qint32) override {}
};

struct AssociateWindow
{
    TSettingsObjects objects;
    QStringList intake;
    QStringList calls;
    // -1: the real helper; -2: creation fails; else TRecordingAssociate's failAt.
    int helper = -1;
    std::unique_ptr<TBrambleworthForm> form;

    AssociateWindow()
    {
        fake::Engine::Instance().Install();
        SetEngineSession(0);
        TMainFormServices s;
        s.makeTray = [] { return std::make_unique<TFakeTray>(); };
        s.prompts = std::make_shared<TAnsweringPrompts>();
        s.intakeObserver = [this](const QString &kind, const QString &text) { intake << kind + ' ' + text; };
        s.makeAssociate = [this]() -> std::unique_ptr<IBWAssociate> {
            if (helper == -1) return std::make_unique<TBWAssociate>("brambleworth.desktop", "Brambleworth");
            if (helper == -2) throw std::runtime_error("refused");
            return std::make_unique<TRecordingAssociate>(&calls, helper);
        };
        s.processorCount = 1;
        form = std::make_unique<TBrambleworthForm>(std::move(s));
    }
    ~AssociateWindow()
    {
        form.reset();
        SetEngineApi(nullptr);
        SetEngineSession(0);
    }

    void Drop(const QList<QUrl> &urls)
    {
        QMimeData data;
        data.setUrls(urls);
        // As a drag delivers it: the drop goes to the widget that took the enter.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &drop);
    }
};

// The association area alone, on a bare window with a context of its own.
struct AssociationOnly
{
    TSettingsObjects objects;
    QStringList calls;
    // -1: the real helper; -2: creation fails; else TRecordingAssociate's failAt.
    int helper = -1;
    QMainWindow window;
    TWindowContext context{window, Services()};
    TAssociationArea area{context};

    TMainFormServices Services()
    {
        TMainFormServices s;
        s.makeAssociate = [this]() -> std::unique_ptr<IBWAssociate> {
            if (helper == -1) return std::make_unique<TBWAssociate>("brambleworth.desktop", "Brambleworth");
            if (helper == -2) throw std::runtime_error("refused");
            return std::make_unique<TRecordingAssociate>(&calls, helper);
        };
        return s;
    }
};

QString ExecLineOf(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QString &line : QString::fromUtf8(f.readAll()).split('\n'))
        if (line.startsWith("Exec=")) return line.mid(5);
    return {};
}
} // namespace

TEST(Association, RegisteringMakesTheTestTrue)
{
    AssociationOnly w;
    EXPECT_FALSE(TAssociationArea::IsFileAssociated(".torrent", "Brambleworth"));
    w.area.RegisterAssociation();
    EXPECT_TRUE(TAssociationArea::IsFileAssociated(".torrent", "Brambleworth"));
    EXPECT_FALSE(TAssociationArea::IsFileAssociated(".torrent", "brambleworth"));
    EXPECT_EQ(ExecLineOf(ShellAssociation::DesktopEntryFile("brambleworth.desktop")),
              DesktopExecQuote(QCoreApplication::applicationFilePath()) + " %U");
    EXPECT_EQ(ShellAssociation::MimeAppsValue("Default Applications", "x-scheme-handler/magnet"),
              "brambleworth.desktop;");
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\Classes\\Magnet"));
    EXPECT_EQ(reg.ReadString("Content Type"), "application/x-magnet");
}

TEST(Association, TheCallsStopAtTheFirstRefusal)
{
    const QString exe = QCoreApplication::applicationFilePath();
    const QString command = DesktopExecQuote(exe) + " %U";
    const QStringList all = {
        "RegisterExtension 80000000 .torrent Brambleworth BitTorrent MetaData File open " + command + " -1",
        "WriteClassesValue .torrent\\OpenWithProgIds Brambleworth (null)",
        "RegisterDdeCommand Brambleworth open DdeServerConv " + QFileInfo(exe).completeBaseName().toUpper() +
            " [Open(\"%1\")]",
        "RegisterExtension 80000000 Magnet Magnet URL:Magnet URI Protocol open " + command + " -1",
        "WriteClassesValue Magnet Content Type application/x-magnet",
        "WriteClassesValue Magnet URL Protocol (null)",
    };
    for (int failAt : {0, 2, 6}) {
        AssociationOnly w;
        w.helper = failAt;
        w.area.RegisterAssociation();
        EXPECT_EQ(w.calls, failAt == 0 ? all : all.mid(0, failAt)) << failAt;
    }
    AssociationOnly refused;
    refused.helper = -2;
    refused.area.RegisterAssociation();
    EXPECT_TRUE(LogText().contains("[RegisterAssociation] ")) << LogText().toStdString();
    EXPECT_TRUE(LogText().contains(": refused"));
}

TEST(Association, TheInstallersSaveFolderRecord)
{
    const QString key =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0034E9B7-20C1-4700-815D-DEC1F1181142}_is1";
    AssociationOnly w;
    AddTorrentParamsObj().save_path = "/home/me/My Torrents";
    EXPECT_TRUE(w.area.UpdateInnoSavePath());
    TRegistry machine(RegistryRoot::LocalMachine);
    ASSERT_TRUE(machine.OpenKeyReadOnly(key));
    EXPECT_EQ(machine.ReadString("Inno Setup CodeFile: SavePath"), "/home/me/My Torrents");

    // The helper's own answer is not consulted; only a failure to reach it counts.
    w.helper = 1;
    EXPECT_TRUE(w.area.UpdateInnoSavePath());
    EXPECT_EQ(w.calls, QStringList{"WriteMachineValue|" + key +
                                   "|Inno Setup CodeFile: SavePath|/home/me/My Torrents"});
    w.helper = -2;
    EXPECT_FALSE(w.area.UpdateInnoSavePath());
    EXPECT_TRUE(LogText().contains("[UpdateInnoSavePath] "));
}

TEST(Drops, TorrentFilesAreAddedLastFirstAndOnlyWhileTheSessionRuns)
{
    AssociateWindow w;
    const QList<QUrl> urls = {
        QUrl::fromLocalFile("/data/one.torrent"),
        QUrl::fromLocalFile("/data/LOUD.TORRENT"),
        QUrl::fromLocalFile("/data/notes.torrent.txt"),
        QUrl::fromLocalFile("/data/picture.png"),
        QUrl("http://127.0.0.1:9/remote.torrent"),
        QUrl("magnet:?xt=urn:btih:0123456789abcdef0123456789abcdef01234567&dn=x.torrent"),
        QUrl::fromLocalFile("/data/with blank.torrent"),
    };
    w.Drop(urls);
    EXPECT_TRUE(w.intake.isEmpty());

    w.form->SessionTimer().start(100000);
    w.Drop(urls);
    EXPECT_EQ(w.intake, QStringList({"torrent /data/with blank.torrent", "torrent /data/notes.torrent.txt",
                                     "torrent /data/one.torrent"}));
}

namespace {
// Reads an Exec value back as the desktop does: the string escapes of the
// key first, then the quoted arguments, then "%%" as one '%'.
QStringList ExecArguments(const QString &value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != '\\' || i + 1 == value.size()) {
            text += c;
            continue;
        }
        const QChar n = value[++i];
        text += n == 'n'   ? QChar('\n')
                : n == 't' ? QChar('\t')
                : n == 'r' ? QChar('\r')
                : n == 's' ? QChar(' ')
                           : n;
    }
    QStringList args;
    QString arg;
    bool quoted = false, inArg = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == '"')
                quoted = false;
            else if (c == '\\' && i + 1 < text.size())
                arg += text[++i];
            else
                arg += c;
        } else if (c == '"') {
            quoted = inArg = true;
        } else if (c == ' ') {
            if (inArg) args << arg;
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    if (inArg) args << arg;
    for (QString &a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}
} // namespace

TEST(Association, TheOpenCommandKeepsAnyProgramPathWhole)
{
    for (const QString &path :
         {QStringLiteral("/opt/bw/brambleworth"), QStringLiteral("/home/me/My Programs/bw"),
          QStringLiteral("/opt/\"quoted\" 100% $HOME `id` back\\slash/bw"),
          QStringLiteral("/opt/line\nbreak\tand tab/bw")}) {
        const QString command = DesktopExecQuote(path) + " %U";
        EXPECT_FALSE(command.contains('\n'));
        EXPECT_EQ(ExecArguments(command), QStringList({path, "%U"})) << command.toStdString();
    }
    EXPECT_EQ(DesktopExecQuote("/a b/100%\"x\""), "\"/a b/100%%\\\\\"x\\\\\"\"");
}

TEST(Association, PackagesAreUnpackedWithTheArchiveLibrary)
{
    const QString sevenZip = QStandardPaths::findExecutable("7z");
    if (sevenZip.isEmpty() || !QFileInfo::exists("/usr/lib/p7zip/7z.so")) GTEST_SKIP() << "no 7-Zip here";
    const QString root = bwtest::TestRoot() + "/packages";
    QDir().mkpath(root + "/src/defs");
    {
        QFile f(root + "/src/defs/main.cvd");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("signatures");
    }
    QProcess zip;
    zip.setWorkingDirectory(root + "/src");
    zip.start(sevenZip, {"a", "-tzip", root + "/defs.zip", "defs"});
    ASSERT_TRUE(zip.waitForFinished(60000));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardOutput().toStdString();

    TBWAssociate helper("brambleworth.desktop", "Brambleworth", &ExtractPackageArchive);
    const QString program = root + "/program/";
    EXPECT_TRUE(helper.ExtractPackages('"' + root + "/defs.zip=avgx\"", program));
    QFile out(program + "avgx/defs/main.cvd");
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "signatures");

    // An archive that is not there, or of no known kind, unpacks nothing.
    EXPECT_FALSE(helper.ExtractPackages('"' + root + "/missing.zip=avgx\"", program));
    EXPECT_FALSE(helper.ExtractPackages('"' + root + "/src/defs/main.cvd=avgx\"", program));
    EXPECT_TRUE(LogText().contains("[ExtractPackages] "));
}
