// The settings cipher against the independent model's golden vectors, and the
// properties of its padding and block handling.
#include "settings/Crypter.h"

#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
// One golden vector: kind is "block" or "string", followed by the key text, the input bytes and
// the expected output bytes.
struct TVector
{
    QByteArray kind, key, input, output;
};

std::vector<TVector> LoadVectors()
{
    QFile file(QStringLiteral(BW_SETTINGS_FIXTURES "/settings_cipher_vectors.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    std::vector<TVector> vectors;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Blank lines and lines starting with # are skipped.
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> f = line.split(' ');
        EXPECT_EQ(f.size(), 4) << line.toStdString();
        // A field of "-" stands for empty bytes; any other field is read as hex.
        auto hex = [](const QByteArray &h) { return h == "-" ? QByteArray() : QByteArray::fromHex(h); };
        vectors.push_back({f[0], f[1], hex(f[2]), hex(f[3])});
    }
    return vectors;
}

// Comparing hex text makes failure messages readable.
QByteArray Hex(const QByteArray &b)
{
    return b.toHex();
}
} // namespace

TEST(SettingsCipher, MatchesTheIndependentModelsGoldenVectors)
{
    const std::vector<TVector> vectors = LoadVectors();
    int blocks = 0, strings = 0;
    for (const TVector &v : vectors) {
        // Each vector carries its own key.
        const TCrypter crypter(v.key);
        if (v.kind == "block") {
            // Block vectors are exactly one 16-byte block, enciphered and then deciphered back to
            // the input.
            ASSERT_EQ(v.input.size(), 16);
            uchar out[16];
            crypter.EncryptBlock(reinterpret_cast<const uchar *>(v.input.constData()), out);
            EXPECT_EQ(Hex(QByteArray(reinterpret_cast<char *>(out), 16)), Hex(v.output))
                << v.key.toStdString();
            uchar back[16];
            crypter.DecryptBlock(out, back);
            EXPECT_EQ(QByteArray(reinterpret_cast<char *>(back), 16), v.input);
            ++blocks;
        } else if (v.kind == "string") {
            // String vectors go through the padded string form in both directions.
            EXPECT_EQ(Hex(crypter.EncryptString(v.input)), Hex(v.output)) << Hex(v.input).toStdString();
            QByteArray plain;
            EXPECT_TRUE(crypter.DecryptString(v.output, plain));
            EXPECT_EQ(plain, v.input);
            ++strings;
        }
    }
    // Lower bounds on the counts stop the test from passing when the fixture loads few or no
    // vectors.
    EXPECT_GE(blocks, 12);
    EXPECT_GE(strings, 20);
}

TEST(SettingsCipher, PaddingLengthsAndEndMark)
{
    const TCrypter crypter;
    struct Case
    {
        QByteArray text;
        qsizetype enciphered;
    } cases[] = {{"", 16},
                 {QByteArray(14, 'a'), 16},
                 {QByteArray(15, 'a'), 32},
                 {QByteArray(30, 'a'), 32},
                 {QByteArray(31, 'a'), 48},
                 {"ends with blanks   ", 32},
                 {"ends with bars||", 32},
                 {"||", 16},
                 {"  ", 16}};
    // The expected sizes match the text plus two bytes, rounded up to 16: 14+2 fills one block,
    // 15+2=17 needs two, 30+2 fits two and 31+2=33 needs three.
    for (const Case &c : cases) {
        const QByteArray enc = crypter.EncryptString(c.text);
        EXPECT_EQ(enc.size(), c.enciphered) << c.text.toStdString();
        QByteArray plain;
        ASSERT_TRUE(crypter.DecryptString(enc, plain));
        EXPECT_EQ(plain, c.text) << "only the blanks after the end mark go";
    }
}

TEST(SettingsCipher, EqualBlocksEncipherEquallyAndRandomBinaryRoundTrips)
{
    const TCrypter crypter;
    const QByteArray twoBlocks = QByteArray(16, 'q') + QByteArray(16, 'q');
    const QByteArray enc = crypter.EncryptString(twoBlocks);
    // Two equal 16-byte input blocks encipher to equal output blocks, so each block is enciphered
    // on its own.
    EXPECT_EQ(enc.mid(0, 16), enc.mid(16, 16));
    EXPECT_EQ(crypter.EncryptString(twoBlocks), enc) << "deterministic";

    // The fixed seed makes the random data the same on each run.
    QRandomGenerator rng(1234);
    // Lengths around one block and far beyond it, up to 200000 bytes, with arbitrary byte values.
    for (int len : {1, 15, 16, 17, 255, 4096, 200000}) {
        QByteArray data(len, Qt::Uninitialized);
        for (char &c : data)
            c = char(rng.bounded(256));
        QByteArray plain;
        ASSERT_TRUE(crypter.DecryptString(crypter.EncryptString(data), plain));
        EXPECT_EQ(plain, data) << len;
    }
}

TEST(SettingsCipher, OnlyTheFirst31KeyCharactersCount)
{
    const QByteArray text = "some settings text";
    // These keys differ only in the 32nd character and give equal output.
    EXPECT_EQ(TCrypter("0123456789ABCDEF0123456789ABCDE0").EncryptString(text),
              TCrypter("0123456789ABCDEF0123456789ABCDEF").EncryptString(text));
    // A change in the first character does change the output.
    EXPECT_NE(TCrypter("1123456789ABCDEF0123456789ABCDEF").EncryptString(text),
              TCrypter("0123456789ABCDEF0123456789ABCDEF").EncryptString(text));
}

TEST(SettingsCipher, DamagedOrForeignTextIsRefused)
{
    const TCrypter crypter;
    QByteArray enc = crypter.EncryptString("abc");
    QByteArray plain = "stale";
    // Decrypting under another key fails and empties the output, which held "stale".
    EXPECT_FALSE(TCrypter("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF").DecryptString(enc, plain)) << "another key";
    EXPECT_TRUE(plain.isEmpty());
    // Flipping one bit of byte 3 makes the text refused.
    enc[3] = char(enc[3] ^ 0x40);
    EXPECT_FALSE(crypter.DecryptString(enc, plain));
    // A partial last block passes through unchanged.
    const QByteArray whole = crypter.EncryptString("0123456789abcdefXYZ");
    ASSERT_TRUE(crypter.DecryptString(whole + "||", plain));
    // 32 bytes come back: the 19 text bytes, the two appended bars, then 11 blanks.
    EXPECT_EQ(plain, "0123456789abcdefXYZ||" + QByteArray(11, ' '));
}

TEST(SettingsCipher, KeyTextValidationAndSharedInstance)
{
    EXPECT_TRUE(TCrypter::IsValidKeyText(TCrypter::DefaultKeyText));
    // Text that is too short is rejected, and so is text with a non-hex character.
    EXPECT_FALSE(TCrypter::IsValidKeyText("0123"));
    EXPECT_FALSE(TCrypter::IsValidKeyText("G123456789ABCDEF0123456789ABCDEF"));

    // First use from several threads at once computes one schedule.
    std::vector<QByteArray> results(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&results, i] { results[i] = Crypter().EncryptString("shared"); });
    for (std::thread &t : threads)
        t.join();
    for (const QByteArray &r : results)
        EXPECT_EQ(r, TCrypter().EncryptString("shared"));
}
