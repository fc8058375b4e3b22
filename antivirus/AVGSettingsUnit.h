#pragma once
// The persisted anti-virus settings ("TAVGSettingsObj.bin"): installed package
// versions, update and scan scheduling, the shown version texts and the scan
// options that the scan jobs hand to the library.
#include "AVGFlatUnit.h"
#include "settings/PersistentSettingsUnit.h"

#include <QStringList>
#include <memory>

class TAVGSettingsObj : public TPersistentSettingsObj
{
    Q_OBJECT
    // Stored in this order.
    Q_PROPERTY(QString avgavsdkbin MEMBER avgavsdkbin)
    Q_PROPERTY(QString avgavvdb MEMBER avgavvdb)
    Q_PROPERTY(QString AVGFlat MEMBER AVGFlat)
    Q_PROPERTY(QString msvc90 MEMBER msvc90)
    Q_PROPERTY(QString openssl MEMBER openssl)
    Q_PROPERTY(QString wget MEMBER wget)
    Q_PROPERTY(bool AutoUpdate MEMBER AutoUpdate)
    Q_PROPERTY(bool AutoScan MEMBER AutoScan)
    Q_PROPERTY(int Interval MEMBER Interval)
    Q_PROPERTY(QString LastScan MEMBER LastScan)
    Q_PROPERTY(QString LastUpdate MEMBER LastUpdate)
    Q_PROPERTY(QString VDBVersion MEMBER VDBVersion)
    Q_PROPERTY(QString SdkCoreVersion MEMBER SdkCoreVersion)
    Q_PROPERTY(int sp MEMBER sp)
    Q_PROPERTY(int dd MEMBER dd)
    Q_PROPERTY(bool u MEMBER u)
    Q_PROPERTY(bool h MEMBER h)
    Q_PROPERTY(bool m MEMBER m)
    Q_PROPERTY(bool r MEMBER r)
    Q_PROPERTY(bool b MEMBER b)
    Q_PROPERTY(bool e MEMBER e)
    Q_PROPERTY(bool c MEMBER c)
    Q_PROPERTY(bool pd MEMBER pd)
    Q_PROPERTY(bool pa MEMBER pa)
    Q_PROPERTY(bool ab MEMBER ab)
    Q_PROPERTY(bool mf MEMBER mf)
    Q_PROPERTY(bool i MEMBER i)
    Q_PROPERTY(bool ip MEMBER ip)
    Q_PROPERTY(bool n MEMBER n)
    Q_PROPERTY(bool d MEMBER d)
    Q_PROPERTY(bool a MEMBER a)
    Q_PROPERTY(bool ar MEMBER ar)
    Q_PROPERTY(bool UseDefault MEMBER UseDefault)
    Q_PROPERTY(int rd MEMBER rd)
    Q_PROPERTY(int max MEMBER max)
    Q_PROPERTY(int maxsize MEMBER maxsize)

public:
    explicit TAVGSettingsObj(QObject *owner = nullptr);

    // Null with UseDefault; otherwise the block, refilled in place from the
    // properties. Scan jobs copy it when they are made. Call on the window
    // thread only.
    const TAVGScanOptions *GetScanOptions();

    // maxsize is an unsigned 32-bit byte count kept in a 32-bit integer (as
    // the file stores it), so 2048 MB and more read back as negative ints.
    quint32 MaxSizeBytes() const { return quint32(maxsize); }
    // Whole megabytes as the options editor shows them; up to 4095 MB, larger
    // values are held at 4095 MB.
    quint32 MaxSizeMB() const { return MaxSizeBytes() >> 20; }
    void SetMaxSizeMB(quint32 mb);
    // The library's 32-bit signed byte limit for a byte count: anything from
    // 2 GiB up is held just under 2 GiB (the most the engine scans), never
    // wrapped into "no limit".
    static int32_t ScanByteLimit(quint32 bytes);

    // The vendor's package list, one "name=version" line per package: sorted,
    // letter case ignored, duplicates dropped.
    const QStringList &PackageList() const { return m_packages; }
    void SetPackageList(const QStringList &lines);
    // The version a package has in the list; empty when it has none.
    QString PackageVersion(const QString &name) const;

    QString avgavsdkbin, avgavvdb, AVGFlat, msvc90, openssl, wget;
    bool AutoUpdate = true;
    bool AutoScan = true;
    int Interval = 1800000;
    QString LastScan, LastUpdate, VDBVersion, SdkCoreVersion;
    int sp = 2; // 3 High, 2 Medium, 1 Low
    int dd = 1;
    bool u = true, h = true, m = true;
    bool r = false, b = false, e = false, c = false, pd = false, pa = false, ab = false, mf = false,
         i = false, ip = false, n = false;
    bool d = true, a = false, ar = false;
    bool UseDefault = true;
    int rd = 0, max = 0;
    int maxsize = 0; // see MaxSizeBytes

private:
    std::unique_ptr<TAVGScanOptions> m_scanOptions;
    QStringList m_packages;
};

// The program's one instance: created (and loaded) before the main window,
// saved and freed at program end. Tests make their own.
class TAVGSettings
{
public:
    TAVGSettings();
    ~TAVGSettings();
    TAVGSettings(const TAVGSettings &) = delete;
    TAVGSettings &operator=(const TAVGSettings &) = delete;
    static TAVGSettings *Current();

    TSettingsPtr<TAVGSettingsObj> settings;
};

// Only valid while a TAVGSettings exists.
TAVGSettingsObj &AVGSettingsObj();
