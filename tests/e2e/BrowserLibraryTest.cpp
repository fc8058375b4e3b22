// The browser engine lives in a library of its own that the program loads only
// when its browser starts: the program itself must not need the engine's
// libraries, and every call the library makes must be answered by the program
// or by a library already named, or loading it would fail at run time.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QString Run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The libraries the dynamic loader finds for a file, by path.
QStringList Needed(const QString &file)
{
    QStringList paths;
    static const QRegularExpression line(QStringLiteral("=>\\s+(\\S+)\\s+\\("));
    for (const QString &l : Run(QStringLiteral("ldd"), {file}).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch()) paths << m.captured(1);
    }
    return paths;
}

// Dynamic symbols without their version, defined (true) or undefined (false).
QSet<QString> Symbols(const QString &file, bool defined)
{
    QSet<QString> names;
    const QStringList args{QStringLiteral("-D"),
                           defined ? QStringLiteral("--defined-only") : QStringLiteral("--undefined-only"),
                           file};
    for (const QString &l : Run(QStringLiteral("nm"), args).split(QLatin1Char('\n'))) {
        const QStringList parts = l.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 2) continue;
        // Undefined weak symbols ("w", "v") may stay unresolved.
        if (!defined && parts.value(parts.size() - 2) != QLatin1String("U")) continue;
        names.insert(parts.last().section(QLatin1Char('@'), 0, 0));
    }
    return names;
}

const QString BinDir = QStringLiteral(BW_BIN_DIR_FOR_LIBRARY);
const QString Program = BinDir + QStringLiteral("/brambleworth-bin");
const QString Library = BinDir + QStringLiteral("/libbwbrowser.so");

} // namespace

TEST(BrowserLibrary, TheProgramStartsWithoutTheBrowserEnginesLibraries)
{
    ASSERT_TRUE(QFileInfo::exists(Program));
    ASSERT_TRUE(QFileInfo::exists(Library));
    const QStringList programNeeds = Needed(Program);
    ASSERT_FALSE(programNeeds.isEmpty()) << "ldd gave nothing for " << Program.toStdString();
    for (const QString &path : programNeeds)
        EXPECT_FALSE(path.contains(QLatin1String("WebEngine"))) << path.toStdString();
    EXPECT_TRUE(Needed(Library).join(QLatin1Char(' ')).contains(QLatin1String("libQt6WebEngineCore")));
}

TEST(BrowserLibrary, EveryCallOfTheLibraryIsAnsweredByTheProgramOrTheLibrariesLoaded)
{
    QSet<QString> available = Symbols(Program, true);
    ASSERT_FALSE(available.isEmpty()) << "the program exports nothing: the library could not resolve into it";
    for (const QString &path : Needed(Program) + Needed(Library))
        available.unite(Symbols(path, true));
    const QSet<QString> wanted = Symbols(Library, false);
    ASSERT_FALSE(wanted.isEmpty());
    QStringList missing;
    for (const QString &name : wanted)
        if (!available.contains(name)) missing << name;
    missing.sort();
    EXPECT_TRUE(missing.isEmpty()) << "unresolved: " << missing.join(QLatin1Char(' ')).toStdString();
}
