#pragma once
// The settings cipher: a 128-bit block cipher of the CAST-256 family used in
// ECB mode. It only obfuscates (the key ships with the program), so the files
// it protects are also kept user-only (0600).
#include <QByteArray>
#include <QString>
#include <array>

class TCrypter
{
public:
    // The key text used when the store holds no valid `SettingsKey`.
    static constexpr const char *DefaultKeyText = "7B3E91C04DA25F68E1907C3AB45D26F9";

    // keyText: 32 characters; the 32nd is not used by the key layout.
    explicit TCrypter(const QByteArray &keyText = DefaultKeyText);

    // text + "||" + blanks up to a multiple of 16, enciphered block by block.
    QByteArray EncryptString(const QByteArray &text) const;
    // The reverse: whole blocks are deciphered, a partial last block is
    // copied as it is, trailing blanks and then the "||" end mark are removed.
    // False (and an empty output) when the end mark is missing.
    bool DecryptString(const QByteArray &text, QByteArray &output) const;

    void EncryptBlock(const uchar *in, uchar *out) const;
    void DecryptBlock(const uchar *in, uchar *out) const;

    // True for a usable key text: 32 hexadecimal characters.
    static bool IsValidKeyText(const QString &keyText);

private:
    std::array<std::array<quint32, 4>, 12> m_km{}; // masking keys, five bits each
    std::array<std::array<quint32, 4>, 12> m_kr{}; // rotation keys
};

// The process-wide cipher. The key is the `SettingsKey` text of the user's
// "Software\\Brambleworth" key when it holds a valid key, else the built-in
// one; the key schedule is computed once, on first use, thread-safely.
const TCrypter &Crypter();
