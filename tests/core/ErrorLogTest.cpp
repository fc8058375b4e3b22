/*
 * Checks the file log. Each Log call writes one CRLF-terminated line that starts with a date-time
 * stamp and carries its printf-style arguments. Line breaks are escaped as <EOL>, <CR> and <LF>,
 * other control characters as \xNN, and long text is cut with a count of what was left out.
 * Further tests cover whole lines from eight concurrent threads, a run's first line replacing the
 * previous file, and logging to an unwritable path without throwing.
 */
#include "ErrorLogUnit.h"
#include "LogText.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <set>

namespace {
// A missing file gives an empty list. Otherwise the text must end in CRLF, so the last piece after
// splitting is empty and is dropped.
QStringList ReadLines(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString all = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(all.isEmpty() || all.endsWith("\r\n"));
    QStringList lines = all.split("\r\n");
    lines.removeLast();
    return lines;
}
// The stamp plus its space is 20 characters, which is why lines are compared from mid(20).
const QRegularExpression Stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
} // namespace

TEST(ErrorLog, OneLinePerEntryWithStampEscapesAndArguments)
{
    const QString file = bwtest::TestRoot() + "/logs/test.log";
    TFileLogFile log(file, true);
    log.Log("[WMAddTorrent] (%s) %s: %s", "TAddTorrent", QString("Exception"), "line1\r\nline2\rline3\nend");
    log.Log("%d of %u at %.2f%%", -3, 7u, 2.5);
    // A lone QString is written as it stands, with no format processing, so %s and %20 survive.
    log.Log(QString("outside text with %s and %20 kept"));
    // An address of 200,000 characters ends up a line of the log's length.
    log.Log("[Test] refused: %s", QString(200000, QChar('a')));

    const QStringList lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 4);
    for (const QString &l : lines)
        EXPECT_TRUE(Stamp.match(l).hasMatch()) << l.toStdString();
    EXPECT_EQ(lines[0].mid(20), "[WMAddTorrent] (TAddTorrent) Exception: line1<EOL>line2<CR>line3<LF>end");
    EXPECT_EQ(lines[1].mid(20), "-3 of 7 at 2.50%");
    EXPECT_EQ(lines[2].mid(20), "outside text with %s and %20 kept");
    // "[Test] refused: " is 16 characters, so the kept 'a's fill the line to MaxLineChars. The
    // rest count is 200000 - (MaxLineChars - 16).
    EXPECT_EQ(lines[3].mid(20), "[Test] refused: " + QString(TFileLogFile::MaxLineChars - 16, QChar('a')) +
                                    "...(" + QString::number(200000 + 16 - TFileLogFile::MaxLineChars) +
                                    " more characters)");
}

TEST(ErrorLog, EscapeOrderTreatsCrLfAsOneBreak)
{
    TFileLogFile log(bwtest::TestRoot() + "/x.log", false);
    // "\n\r" is an LF followed by a CR, not a break. In "\r\r\n" the first CR stands alone and the
    // CR LF pair after it becomes <EOL>.
    EXPECT_EQ(log.Escape("a\n\rb\r\r\nc"), "a<LF><CR>b<CR><EOL>c");
}

TEST(ErrorLog, ControlCharactersFromOutsideAreWrittenAsHexAndLongTextIsCut)
{
    const QString file = bwtest::TestRoot() + "/logs/controls.log";
    TFileLogFile log(file, true);
    const struct
    {
        QString text;
        QString written;
    } cases[] = {
        {QString("a") + QChar(0) + "b", "a\\x00b"},
        {"bell\a tab\t esc\x1b[2J del\x7f", "bell\\x07 tab\\x09 esc\\x1B[2J del\\x7F"},
        {QString("c1 ") + QChar(0x9b) + "31m", "c1 \\x9B31m"},
        {"line1\r\nline2\rline3\nend", "line1<EOL>line2<CR>line3<LF>end"},
        {QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")},
    };
    for (const auto &c : cases)
        log.Log("[Test] srcText=%s", c.text);
    const QStringList lines = ReadLines(file);
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(lines[int(i)].mid(20), "[Test] srcText=" + cases[i].written);
        // No Other_Control character may survive in the written line, including the C1 character
        // 0x9B.
        for (const QChar c : lines[int(i)])
            EXPECT_NE(c.category(), QChar::Other_Control) << lines[int(i)].toStdString();
    }

    const QString reply = QString(1000, QChar('x'));
    // The default clip is 200 characters; 1000 - 200 = 800 are counted as left out.
    EXPECT_EQ(ClippedForLog(reply), QString(200, QChar('x')) + "...(800 more characters)");
    EXPECT_EQ(ClippedForLog("short"), "short");
    EXPECT_EQ(ClippedForLog(reply, 10), "xxxxxxxxxx...(990 more characters)");
    // A character outside the basic plane is kept whole or left out whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // With a limit of 4, the emoji's surrogate pair would occupy positions 3 and 4. It is dropped
    // whole, and the rest is 2 + 3 = 5 code units.
    EXPECT_EQ(ClippedForLog("abc" + emoji + "def", 4), "abc...(5 more characters)");
}

TEST(ErrorLog, ConcurrentWritersGiveOnlyWholeLines)
{
    const QString file = bwtest::TestRoot() + "/concurrent.log";
    TFileLogFile log(file, true);
    QList<QThread *> threads;
    // Eight threads of 200 lines give 1600 lines. Thread t writes 40 copies of the letter 'a' + t.
    for (int t = 0; t < 8; ++t)
        threads << QThread::create([&log, t] {
            for (int i = 0; i < 200; ++i)
                log.Log("thread %d line %d %s", t, i, QString(40, QChar('a' + t)));
        });
    for (QThread *t : threads)
        t->start();
    for (QThread *t : threads) {
        t->wait();
        delete t;
    }
    const QStringList lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 1600);
    const QRegularExpression whole(
        R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} thread (\d) line (\d+) ([a-h])\3{39}$)");
    std::set<QString> seen;
    for (const QString &l : lines) {
        const auto m = whole.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        seen.insert(m.captured(1) + "/" + m.captured(2));
    }
    // 1600 distinct thread/line pairs show that every line appears exactly once.
    EXPECT_EQ(seen.size(), 1600u);
}

TEST(ErrorLog, TheFirstLineOfARunReplacesTheOldFileAndASilentRunKeepsIt)
{
    const QString file = bwtest::TestRoot() + "/run.log";
    {
        TFileLogFile first(file, true);
        first.Log("from the first run");
    }
    // The program's own log is created (and the old one removed) only when a
    // run writes its first line; finding its name does not touch it.
    EXPECT_EQ(ReadLines(file).size(), 1);
    {
        // A second log on the same file replaces it with its first line.
        TFileLogFile second(file, true);
        second.Log("from the second run");
    }
    const QStringList lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("from the second run"));

    const QString programLog = ErrorLogFileName();
    EXPECT_TRUE(programLog.endsWith("/Brambleworth/bw_error.log"));
    QDir().mkpath(QFileInfo(programLog).path());
    QFile old(programLog);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous run\r\n");
    old.close();
    EXPECT_EQ(ReadLines(programLog), QStringList{"previous run"});
    // ErrorLog() writes to the program log found above; its first line replaces the previous run's
    // text.
    ErrorLog().Log("new run");
    const QStringList now = ReadLines(programLog);
    ASSERT_EQ(now.size(), 1);
    EXPECT_TRUE(now[0].endsWith("new run"));
}

TEST(ErrorLog, AnUnwritableLogNeverThrows)
{
    // The folder under /proc cannot be created, so the write fails and Log must swallow the
    // failure.
    TFileLogFile log("/proc/brambleworth-no-such-dir/x.log", true);
    EXPECT_NO_THROW(log.Log("nothing happens %s", "here"));
    TFileLogFile relative("relative.log", false);
    // A relative name is resolved against the application's folder.
    EXPECT_TRUE(relative.FileName().startsWith(QCoreApplication::applicationDirPath()));
}
