#include "TorrentListModel.h"
#include "TorrentRecordView.h"
#include "ViewsCommon.h"

#include <cstring>

#include <gtest/gtest.h>

TEST(ColourConversion, WindowsValuesAreBlueGreenRed)
{
    struct Case
    {
        quint32 ref;
        int r, g, b;
    };
    for (const Case &c : {Case{0x0000FF, 255, 0, 0}, Case{0xFF0000, 0, 0, 255},
                          Case{0x578B2E, 0x2E, 0x8B, 0x57}, Case{0x00D328, 0x28, 0xD3, 0x00},
                          Case{0xFFD2D2, 0xD2, 0xD2, 0xFF}, Case{0x12345678, 0x78, 0x56, 0x34}}) {
        const QColor q = ColorFromColorRef(c.ref);
        EXPECT_EQ(q.red(), c.r) << std::hex << c.ref;
        EXPECT_EQ(q.green(), c.g) << std::hex << c.ref;
        EXPECT_EQ(q.blue(), c.b) << std::hex << c.ref;
    }
}

TEST(SizeAndRateTexts, FollowTheThresholdsAndRoundHalvesUp)
{
    EXPECT_EQ(FormatSize(0), "0.00 KB");
    EXPECT_EQ(FormatSize(1048575), "1024.00 KB");
    EXPECT_EQ(FormatSize(1048576), "1.00 MB");
    EXPECT_EQ(FormatSize(1073741824), "1.00 GB");
    EXPECT_EQ(FormatSize(1207959552), "1.13 GB"); // exactly 1.125
    EXPECT_EQ(FormatSize(qint64(5) << 40), "5120.00 GB");
    EXPECT_EQ(FormatRate(0), "0.00 KB");
    EXPECT_EQ(FormatRate(1048576), "1.00 MB");
    EXPECT_EQ(FormatRate(1536), "1.50 KB");
}

TEST(OneLineText, ControlCharactersBecomeVisibleSymbols)
{
    EXPECT_EQ(OneLineText("a\nb\rc\td"), QString::fromUtf8("a\u240Ab\u240Dc\u2409d"));
    EXPECT_EQ(OneLineText("<b>plain</b>"), "<b>plain</b>");
}

TEST(EtaText, SecondsFollowTheTextsTime)
{
    EXPECT_DOUBLE_EQ(EtaSecondsFromText("01:02:03"), 3723);
    EXPECT_DOUBLE_EQ(EtaSecondsFromText("3 days"), 3 * 86400);
    EXPECT_NEAR(EtaSecondsFromText("~1.3 day"), 1.3 * 86400, 1e-6);
    EXPECT_TRUE(std::isnan(EtaSecondsFromText(TTorrent::DashText)));
    EXPECT_TRUE(std::isnan(EtaSecondsFromText("")));
    // "2 days" is later than "23:59:59", whatever the texts say.
    EXPECT_GT(EtaSecondsFromText("2 days"), EtaSecondsFromText("23:59:59"));
}

TEST(StatusTexts, StatesPausesAndColoursInRgb)
{
    struct Case
    {
        int state, paused, autoManaged;
        bool sessionPaused;
        const char *text;
        QRgb rgb;
    };
    const Case cases[] = {
        {0, 0, 0, false, "checking (q)", 0xFF0000}, {1, 0, 0, false, "checking", 0xFF0000},
        {2, 0, 0, false, "dl metadata", 0x008080},  {3, 0, 0, false, "downloading", 0x008080},
        {4, 0, 0, false, "finished", 0x000080},     {5, 0, 0, false, "seeding", 0x0000FF},
        {6, 0, 0, false, "allocating", 0xFF0000},   {7, 0, 0, false, "resuming", 0x000000},
        {8, 0, 0, false, "unknown", 0x000000},      {-1, 0, 0, false, "unknown", 0x000000},
        {3, 1, 1, false, "queued", 0x2E8B57},       {3, 1, 0, false, "stopped", 0x000000},
        {5, 0, 1, true, "queued", 0x2E8B57},        {5, 0, 0, true, "stopped", 0x000000},
    };
    for (const Case &c : cases) {
        TTorrentStatusRec s{};
        s.state = c.state;
        s.paused = c.paused;
        s.auto_managed = c.autoManaged;
        EXPECT_EQ(TorrentListModel::StatusText(s, c.sessionPaused), c.text) << c.state;
        EXPECT_EQ(TorrentListModel::StatusColor(s, c.sessionPaused).rgb() & 0xFFFFFF, c.rgb) << c.text;
    }
}

TEST(StatusTexts, AnErrorShowsItsReasonInsteadOfQueuedOrStopped)
{
    TTorrentStatusRec s{};
    s.state = 3;
    s.paused = 1;
    s.auto_managed = 1;
    const char reason[] = "No space left on device (file_write: /d/a.bin)";
    std::memcpy(s.error, reason, sizeof reason);
    EXPECT_EQ(TorrentListModel::StatusText(s, false), QStringLiteral("error: ") + reason);
    EXPECT_EQ(TorrentListModel::StatusColor(s, false).rgb() & 0xFFFFFF, 0xFF0000u);
    // A full field without its terminating zero is read up to its end, never past it.
    std::memset(s.error, 'x', sizeof s.error);
    EXPECT_EQ(TorrentListModel::StatusText(s, false).size(), qsizetype(7 + sizeof s.error));
}
