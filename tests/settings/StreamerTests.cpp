// The component text: what is written, and every property type round-tripping.
#include "settings/ComponentStreamer.h"

#include <QObject>
#include <gtest/gtest.h>

// Declares one property of each type the streamer writes, with Tag first and an int last. Lines
// appear in the saved text in declaration order, and last shows how far a failed load got.
class TStreamProbe : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Tag MEMBER Tag)
    Q_PROPERTY(int count MEMBER count)
    Q_PROPERTY(bool flag MEMBER flag)
    Q_PROPERTY(float ratio MEMBER ratio)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(uchar tos MEMBER tos)
    Q_PROPERTY(int last MEMBER last)

public:
    int Tag = 0;
    int count = 0;
    bool flag = false;
    float ratio = 0.0f;
    QString text;
    uchar tos = 0;
    int last = 0;
};

namespace {
// Saves o with a fresh streamer and returns the component text.
QByteArray Save(const QObject &o)
{
    QByteArray s;
    TBinaryComponentStreamer().Save(o, s);
    return s;
}
} // namespace

TEST(SettingsStreamer, WritesZeroAndFalseButNotEmptyTextOrZeroFloat)
{
    TStreamProbe probe;
    // Zero ints, zero uchar and false are written. Tag at zero, the zero float and the empty text
    // are left out.
    EXPECT_EQ(Save(probe), QByteArray("object TStreamProbe\r\n"
                                      "  count = 0\r\n"
                                      "  flag = False\r\n"
                                      "  tos = 0\r\n"
                                      "  last = 0\r\n"
                                      "end\r\n"));
    probe.Tag = 7;
    probe.count = -5;
    probe.flag = true;
    probe.ratio = 0.02f;
    // The quote inside the text must come out doubled.
    probe.text = QStringLiteral("it's");
    probe.tos = 200;
    // A named object writes its name before the class name in the header line.
    probe.setObjectName(QStringLiteral("Probe1"));
    EXPECT_EQ(Save(probe), QByteArray("object Probe1: TStreamProbe\r\n"
                                      "  Tag = 7\r\n"
                                      "  count = -5\r\n"
                                      "  flag = True\r\n"
                                      "  ratio = 0.02\r\n"
                                      "  text = 'it''s'\r\n"
                                      "  tos = 200\r\n"
                                      "  last = 0\r\n"
                                      "end\r\n"));
}

TEST(SettingsStreamer, EveryTypeRoundTrips)
{
    // The cases cover the int limits, a zero, a tiny, a negative and the largest float, an empty
    // text, quotes, CR LF, a tab, non-ASCII characters and a control character.
    struct Case
    {
        int count;
        bool flag;
        float ratio;
        QString text;
        uchar tos;
    } cases[] = {
        {0, false, 0.0f, QString(), 0},
        {std::numeric_limits<int>::min(), true, 3.0f, QStringLiteral("'"), 255},
        {std::numeric_limits<int>::max(), false, 0.02f, QStringLiteral("line1\r\nline2\ttab"), 1},
        {-1, true, 1e-30f, QStringLiteral("non-ASCII: é ü 日本 😀"), 63},
        {42, true, -123456.78f, QStringLiteral("'quoted' at both ends'"), 0},
        {1, false, 7.0f, QStringLiteral("\x01#13 not a control ' = end"), 7},
        {2, true, std::numeric_limits<float>::max(), QStringLiteral("  blanks around  "), 9},
    };
    for (const Case &c : cases) {
        TStreamProbe out;
        out.count = c.count;
        out.flag = c.flag;
        out.ratio = c.ratio;
        out.text = c.text;
        out.tos = c.tos;
        const QByteArray text = Save(out);
        // Every LF in the output belongs to a CR LF, so the line breaks inside the text must have
        // been written as character codes.
        EXPECT_EQ(text.count('\n'), text.count("\r\n")) << "CR LF only";
        TStreamProbe in;
        // in starts from values other than the case's, so any property the load skipped shows up
        // as a mismatch. ratio stays 0, which matches the case where a zero float is not written.
        in.count = 99;
        in.flag = !c.flag;
        in.text = QStringLiteral("old");
        TBinaryComponentStreamer().Load(text, in);
        EXPECT_EQ(in.count, c.count);
        EXPECT_EQ(in.flag, c.flag);
        // An exact compare: the written decimal must read back to the same float, including 1e-30
        // and the largest float.
        EXPECT_EQ(in.ratio, c.ratio) << text.toStdString();
        if (!c.text.isEmpty()) { // an empty text is not written, so the old value stays
            EXPECT_EQ(in.text, c.text) << text.toStdString();
        }
        EXPECT_EQ(in.tos, c.tos);
    }
}

TEST(SettingsStreamer, ControlCharactersAreWrittenAsCodes)
{
    TStreamProbe probe;
    probe.text = QStringLiteral("a\r\nb");
    // A run of control characters sits between the quoted parts as #13#10 codes.
    EXPECT_TRUE(Save(probe).contains("  text = 'a'#13#10'b'\r\n"));
    probe.text = QStringLiteral("\n");
    // A text made only of a control character is written as its code alone, with no quotes.
    EXPECT_TRUE(Save(probe).contains("  text = #10\r\n"));
}

TEST(SettingsStreamer, BadTextRaisesAndEarlierPropertiesKeepTheirValues)
{
    // Each text fails on a different fault after count = 5 has been applied. The faults are an
    // unknown name, a bad boolean, an int out of range, an unclosed quote, a uchar above 255, a
    // line without =, a missing end and text after end.
    const QByteArray cases[] = {
        "object TStreamProbe\r\n  count = 5\r\n  nosuch = 1\r\n  last = 9\r\nend\r\n",
        "object TStreamProbe\r\n  count = 5\r\n  flag = maybe\r\n  last = 9\r\nend\r\n",
        "object TStreamProbe\r\n  count = 5\r\n  last = 99999999999\r\nend\r\n",
        "object TStreamProbe\r\n  count = 5\r\n  text = 'open\r\nend\r\n",
        "object TStreamProbe\r\n  count = 5\r\n  tos = 256\r\nend\r\n",
        "object TStreamProbe\r\n  count = 5\r\n  last\r\nend\r\n",
        "object TStreamProbe\r\n  count = 5\r\n",
        "object TStreamProbe\r\n  count = 5\r\nend\r\ntrailing\r\n",
    };
    for (const QByteArray &text : cases) {
        TStreamProbe probe;
        EXPECT_THROW(TBinaryComponentStreamer().Load(text, probe), EReadError) << text.toStdString();
        // Properties read before the fault keep their new values; those after it, such as last =
        // 9, are never applied.
        EXPECT_EQ(probe.count, 5) << text.toStdString();
        EXPECT_EQ(probe.last, 0);
    }
    for (const QByteArray &text :
         {QByteArray(), QByteArray("garbage"), QByteArray("object TOther\r\nend\r\n")}) {
        TStreamProbe probe;
        EXPECT_THROW(TBinaryComponentStreamer().Load(text, probe), EReadError) << text.toStdString();
    }
}

TEST(SettingsStreamer, ReadsLfOnlyAndBlankLines)
{
    TStreamProbe probe;
    // LF-only line ends, a blank line, a lowercase true and an integer literal for the float are
    // all accepted.
    TBinaryComponentStreamer().Load("object TStreamProbe\n\n  count = 3\n  ratio = 2\n  flag = true\nend\n",
                                    probe);
    EXPECT_EQ(probe.count, 3);
    EXPECT_EQ(probe.ratio, 2.0f);
    EXPECT_TRUE(probe.flag);
}

#include "StreamerTests.moc"
