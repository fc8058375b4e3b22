// The package envelope: exact bytes, round trips and malformed input.
#include "settings/Crypter.h"
#include "settings/Packager.h"

#include <QFile>
#include <gtest/gtest.h>

TEST(SettingsEnvelope, AbcGivesTheDocumentedBytes)
{
    const QByteArray env = TPackager::Pack("abc");
    ASSERT_EQ(env.size(), 38);
    EXPECT_TRUE(env.startsWith("<DATA113>"));
    EXPECT_TRUE(env.endsWith("<TAIL_PACKET>"));
    QByteArray payload;
    ASSERT_TRUE(Crypter().DecryptString(env.mid(9, 16), payload));
    EXPECT_EQ(payload.toHex(' '), QByteArray("78 9c 4b 4c 4a 06 00 02 4d 01 27"));
    EXPECT_EQ(TPackager::Unpack(env), "abc");

    // Byte for byte what the independent model packs.
    QFile file(QStringLiteral(BW_SETTINGS_FIXTURES "/settings_cipher_vectors.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    int envelopes = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 4 || f[0] != "envelope") continue;
        EXPECT_EQ(TPackager::Pack(QByteArray::fromHex(f[2])).toHex(), f[3]);
        ++envelopes;
    }
    EXPECT_EQ(envelopes, 3);
}

TEST(SettingsEnvelope, ThreeHundredBytesRoundTrip)
{
    const QByteArray data(300, 'x');
    const QByteArray env = TPackager::Pack(data);
    EXPECT_EQ(env.size(), 40);
    EXPECT_TRUE(env.startsWith("<DATA11300>"));
    EXPECT_EQ(TPackager::Unpack(env), data);

    TPackager::THeader header;
    ASSERT_TRUE(TPackager::ParseHeader(env, header));
    EXPECT_EQ(header.length, 300);
    EXPECT_TRUE(header.compressed);
    EXPECT_TRUE(header.enciphered);

    // Uncompressed and plain envelopes open too.
    EXPECT_EQ(TPackager::Unpack(TPackager::Pack(data, false, -1, true)), data);
    EXPECT_EQ(TPackager::Unpack(TPackager::Pack(data, true, 9, false)), data);
    const QByteArray plain = TPackager::Pack("hi", false, -1, false);
    EXPECT_EQ(plain, "<DATA002>hi<TAIL_PACKET>");
    EXPECT_EQ(TPackager::Unpack(plain), "hi");
}

TEST(SettingsEnvelope, MalformedEnvelopesGiveAnEmptyResult)
{
    const QByteArray good = TPackager::Pack("abc");
    const QByteArray payload = good.mid(9, 16);
    const QByteArray cases[] = {
        "",
        "<DATA",
        "<DATA11",
        "<DATAx13>" + payload + "<TAIL_PACKET>",           // a letter as a flag
        "<DATA1x3>" + payload + "<TAIL_PACKET>",           // a letter as the second flag
        "<DATA11abc>" + payload + "<TAIL_PACKET>",         // a non-numeric length
        "<DATA11>" + payload + "<TAIL_PACKET>",            // no length
        "<DATA11-3>" + payload + "<TAIL_PACKET>",          // a sign
        "<DATA1103>" + payload + "<TAIL_PACKET>",          // a leading zero
        "<DATA1199999999999>" + payload + "<TAIL_PACKET>", // too large
        "<DATA113>" + payload,                             // no tail
        "<DATA113>" + payload + "<TAIL_PACKET",            // a cut tail
        "<DATA113>" + payload + "<TAIL_PACKET>>",          // a '>' after the tail
        "<DATA113>" + payload + "<TAIL_PACKET>x",          // anything after the tail
        "<BAD_113>" + payload + "<TAIL_PACKET>",           // wrong magic
        "<DATA113<TAIL_PACKET>",                           // no '>' before the tail
    };
    for (const QByteArray &env : cases) {
        QByteArray out = "x";
        EXPECT_NO_THROW(out = TPackager::Unpack(env)) << env.toStdString();
        EXPECT_TRUE(out.isEmpty()) << env.toStdString();
    }
}

TEST(SettingsEnvelope, DamagedPayloadThrows)
{
    const QByteArray good = TPackager::Pack(QByteArray(300, 'x'));
    QByteArray flipped = good;
    flipped[12] = char(flipped[12] ^ 0x01);
    EXPECT_THROW(TPackager::Unpack(flipped), EPackageError);

    // A payload that deciphers but does not inflate.
    const QByteArray notZlib = "<DATA113>" + Crypter().EncryptString("not zlib") + "<TAIL_PACKET>";
    EXPECT_THROW(TPackager::Unpack(notZlib), EPackageError);

    // The header must say how much the payload holds.
    QByteArray wrongLength = good;
    wrongLength.replace(0, 11, "<DATA11299>");
    EXPECT_THROW(TPackager::Unpack(wrongLength), EPackageError);
    // A length no payload that small can hold is refused before inflating.
    QByteArray huge = good;
    huge.replace(0, 11, "<DATA112000000000>");
    EXPECT_THROW(TPackager::Unpack(huge), EPackageError);

    // The tail text inside the payload does not end it: the suffix does.
    const QByteArray tricky = QByteArray("before<TAIL_PACKET>after");
    EXPECT_EQ(TPackager::Unpack(TPackager::Pack(tricky, false, -1, false)), tricky);
}
