#pragma once
// Reads the version record that every binary built here carries in its
// ".bwversion" ELF section: the stand-in for a PE version resource.
#include <QString>
#include <QStringList>
#include <stdexcept>

class EVerInfoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class eNoFixeVerInfo : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The 52-byte fixed file information, laid out as on Windows.
struct TFixedFileInfo
{
    quint32 dwSignature;
    quint32 dwStrucVersion;
    quint32 dwFileVersionMS;
    quint32 dwFileVersionLS;
    quint32 dwProductVersionMS;
    quint32 dwProductVersionLS;
    quint32 dwFileFlagsMask;
    quint32 dwFileFlags;
    quint32 dwFileOS;
    quint32 dwFileType;
    quint32 dwFileSubtype;
    quint32 dwFileDateMS;
    quint32 dwFileDateLS;
};
static_assert(sizeof(TFixedFileInfo) == 52);

class TVerInfoRes
{
public:
    // Reads the file's version record; a file without one gives an empty
    // version. Throws EVerInfoError or eNoFixeVerInfo for a damaged record.
    explicit TVerInfoRes(const QString &fileName);

    QString FileVersion() const;
    const QStringList &Flags() const { return m_flags; }
    qint32 Size() const { return m_size; }

    // The version of the running program, "a.b.c.d".
    static QString ProgramVersion();

private:
    QString m_fileName;
    qint32 m_size = 0;
    TFixedFileInfo m_fixed{};
    QStringList m_flags;
};
