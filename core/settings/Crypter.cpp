/*
 * Implements the settings cipher. The constructor expands a key text into twelve sets of masking
 * and rotation subkeys. EncryptBlock and DecryptBlock run rounds with those subkeys over 16-byte
 * blocks, each read as four little-endian words. EncryptString and DecryptString wrap the block
 * calls with the "||" end mark and blank padding. F1 to F3 mix one word through the S1..S4 tables
 * and serve both the key schedule and the rounds. Crypter() builds one process-wide instance on
 * first use, taking its key from the registry when the stored value passes IsValidKeyText.
 */
#include "settings/Crypter.h"

#include "ErrorLogUnit.h"
#include "Registry.h"
#include "settings/CipherTables.h"

#include <QtEndian>
#include <cctype>
#include <mutex>

namespace {
using namespace bwcipher;

inline quint32 Rol(quint32 x, quint32 r)
{
    // Masking keeps the shift count below 32, and r = 0 returns x unchanged, because shifting a
    // 32-bit value by 32 is undefined in C++. Example: Rol(0x80000001, 33) uses r = 1 and gives
    // 0x00000003.
    r &= 31;
    return r ? (x << r) | (x >> (32 - r)) : x;
}

// Unlike RFC 2612, the lowest byte of I indexes S1.
inline quint32 F1(quint32 d, quint32 km, quint32 kr)
{
    const quint32 i = Rol(km + d, kr);
    return ((S1[i & 0xFF] ^ S2[(i >> 8) & 0xFF]) - S3[(i >> 16) & 0xFF]) + S4[i >> 24];
}

// F2 and F3 differ from F1 only in how the key word meets d (xor, subtract) and in the order of
// xor, subtract and add across the four lookups. For i = 0x11223344, S1 is indexed by 0x44, S2 by
// 0x33, S3 by 0x22 and S4 by 0x11.
inline quint32 F2(quint32 d, quint32 km, quint32 kr)
{
    const quint32 i = Rol(km ^ d, kr);
    return ((S1[i & 0xFF] - S2[(i >> 8) & 0xFF]) + S3[(i >> 16) & 0xFF]) ^ S4[i >> 24];
}

inline quint32 F3(quint32 d, quint32 km, quint32 kr)
{
    const quint32 i = Rol(km - d, kr);
    return ((S1[i & 0xFF] + S2[(i >> 8) & 0xFF]) ^ S3[(i >> 16) & 0xFF]) - S4[i >> 24];
}

struct TBlock
{
    quint32 a, b, c, d;
};

// The words are little-endian on every host, so bytes enciphered on one byte order decipher the
// same on another.
inline TBlock LoadBlock(const uchar *p)
{
    return {qFromLittleEndian<quint32>(p), qFromLittleEndian<quint32>(p + 4),
            qFromLittleEndian<quint32>(p + 8), qFromLittleEndian<quint32>(p + 12)};
}

inline void StoreBlock(const TBlock &w, uchar *p)
{
    qToLittleEndian(w.a, p);
    qToLittleEndian(w.b, p + 4);
    qToLittleEndian(w.c, p + 8);
    qToLittleEndian(w.d, p + 12);
}

inline void Q(TBlock &w, const std::array<quint32, 4> &km, const std::array<quint32, 4> &kr)
{
    w.c ^= F1(w.d, km[0], kr[0]);
    w.b ^= F2(w.c, km[1], kr[1]);
    w.a ^= F3(w.b, km[2], kr[2]);
    w.d ^= F1(w.a, km[3], kr[3]);
}

// Runs Q's four steps in reverse order, so QBar with the same keys undoes Q. Each step xors one
// word with a function of a word that the step leaves unchanged.
inline void QBar(TBlock &w, const std::array<quint32, 4> &km, const std::array<quint32, 4> &kr)
{
    w.d ^= F1(w.a, km[3], kr[3]);
    w.a ^= F3(w.b, km[2], kr[2]);
    w.b ^= F2(w.c, km[1], kr[1]);
    w.c ^= F1(w.d, km[0], kr[0]);
}

constexpr qsizetype BlockSize = 16;
} // namespace

TCrypter::TCrypter(const QByteArray &keyText)
{
    // K[0] is the key text's length, K[1..31] its first 31 characters.
    uchar key[32] = {};
    // uchar keeps only the low 8 bits of the length: a 32-character text gives 32, a 300-character
    // one gives 44.
    key[0] = uchar(keyText.size());
    for (int i = 0; i < 31 && i < keyText.size(); ++i)
        key[i + 1] = uchar(keyText[i]);
    // The 32 key bytes become eight little-endian words k[0..7], the material the octaves mix.
    quint32 k[8];
    for (int i = 0; i < 8; ++i)
        k[i] = qFromLittleEndian<quint32>(key + 4 * i);

    // M runs 0x5A827999, 0, 1, 0, 1, ...; R runs 19, 36 mod 32 = 4, 21, ...
    quint32 m[192], r[192];
    // All 192 pairs are precomputed so that octave g can index them as 8*g + j.
    m[0] = 0x5A827999u;
    r[0] = 19;
    for (int n = 1; n < 192; ++n) {
        const qint32 s = qint32(m[n - 1] + 0x6ED9EBA1u);
        m[n] = quint32(s % 2); // the sign of the dividend; 0 or 1 for every value met
        r[n] = (r[n - 1] + 17) % 32;
    }

    // In the octave the R values mask and the M values rotate.
    auto octave = [&](int g) {
        const int n = 8 * g;
        k[6] ^= F1(k[7], r[n + 0], m[n + 0]);
        k[5] ^= F2(k[6], r[n + 1], m[n + 1]);
        k[4] ^= F3(k[5], r[n + 2], m[n + 2]);
        k[3] ^= F1(k[4], r[n + 3], m[n + 3]);
        k[2] ^= F2(k[3], r[n + 4], m[n + 4]);
        k[1] ^= F3(k[2], r[n + 5], m[n + 5]);
        k[0] ^= F1(k[1], r[n + 6], m[n + 6]);
        k[7] ^= F2(k[0], r[n + 7], m[n + 7]);
    };
    // Each of the 12 subkey sets is taken after two octaves, using 24 octaves and all 192 pairs.
    // m_km takes the low five bits of the even words, and m_kr takes the odd words whole.
    for (int i = 0; i < 12; ++i) {
        octave(2 * i);
        octave(2 * i + 1);
        m_km[i] = {k[0] & 31, k[2] & 31, k[4] & 31, k[6] & 31};
        m_kr[i] = {k[1], k[3], k[5], k[7]};
    }
}

// Six Q rounds with sets 0..5, then six QBar rounds with sets 6..11. in and out may be the same
// buffer, because the block is copied into w first.
void TCrypter::EncryptBlock(const uchar *in, uchar *out) const
{
    TBlock w = LoadBlock(in);
    for (int i = 0; i < 6; ++i)
        Q(w, m_km[i], m_kr[i]);
    for (int i = 6; i < 12; ++i)
        QBar(w, m_km[i], m_kr[i]);
    StoreBlock(w, out);
}

// Walks the sets backwards: Q with 11..6 undoes the QBar rounds, then QBar with 5..0 undoes the Q
// rounds.
void TCrypter::DecryptBlock(const uchar *in, uchar *out) const
{
    TBlock w = LoadBlock(in);
    for (int i = 11; i >= 6; --i)
        Q(w, m_km[i], m_kr[i]);
    for (int i = 5; i >= 0; --i)
        QBar(w, m_km[i], m_kr[i]);
    StoreBlock(w, out);
}

QByteArray TCrypter::EncryptString(const QByteArray &text) const
{
    // A 5-byte text becomes 7 bytes and gets 9 blanks to reach 16. A 14-byte text fills 16
    // exactly, and a 15-byte one grows to 17 and pads to 32. An empty text still yields one block.
    QByteArray data = text + "||";
    const qsizetype padded = (data.size() + BlockSize - 1) / BlockSize * BlockSize;
    data.append(padded - data.size(), ' ');
    auto *p = reinterpret_cast<uchar *>(data.data());
    for (qsizetype i = 0; i < data.size(); i += BlockSize)
        EncryptBlock(p + i, p + i);
    return data;
}

bool TCrypter::DecryptString(const QByteArray &text, QByteArray &output) const
{
    output.clear();
    QByteArray data = text;
    auto *p = reinterpret_cast<uchar *>(data.data());
    // whole is the size rounded down to 16: of 40 bytes, 32 are deciphered and the last 8 stay as
    // read.
    const qsizetype whole = data.size() / BlockSize * BlockSize;
    for (qsizetype i = 0; i < whole; i += BlockSize)
        DecryptBlock(p + i, p + i);
    qsizetype end = data.size();
    // Blanks that belong to the text sit before the end mark, so "ab " comes back as "ab "; only
    // blanks after the mark are removed.
    while (end > 0 && data[end - 1] == ' ')
        --end;
    // Only a text that ends with the end mark is ours; anything else is damaged.
    if (end < 2 || data[end - 1] != '|' || data[end - 2] != '|') return false;
    // output was cleared at the start, so it stays empty on every false return.
    data.truncate(end - 2);
    output = data;
    return true;
}

bool TCrypter::IsValidKeyText(const QString &keyText)
{
    if (keyText.size() != 32) return false;
    for (QChar c : keyText)
        if (!isxdigit(c.unicode() < 128 ? c.toLatin1() : 'g')) return false;
    return true;
}

const TCrypter &Crypter()
{
    static std::once_flag once;
    static const TCrypter *crypter = nullptr;
    // call_once makes concurrent first callers wait until one of them has built the cipher. The
    // registry is read only that once, so a later change to SettingsKey does not reach the running
    // process.
    std::call_once(once, [] {
        QByteArray keyText = TCrypter::DefaultKeyText;
        TRegistry registry(RegistryRoot::CurrentUser);
        // When the key cannot be opened or holds no SettingsKey, the built-in key is used without
        // a log entry; only a present value that fails IsValidKeyText is logged.
        if (registry.OpenKey(QStringLiteral("Software\\Brambleworth"), false)) {
            const std::optional<QString> stored = registry.ReadString(QStringLiteral("SettingsKey"));
            if (stored && TCrypter::IsValidKeyText(*stored)) {
                // A valid key text is all ASCII, so toLatin1 keeps every character.
                keyText = stored->toLatin1();
            } else if (stored) {
                ErrorLog().Log(
                    "[TCrypter] SettingsKey is not 32 hexadecimal characters; the built-in key is used");
            }
        }
        // Never freed: other threads may still use it while the program ends.
        crypter = new TCrypter(keyText);
    });
    return *crypter;
}
