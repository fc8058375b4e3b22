/*
 * Fills the scan option block from the persisted properties, clamps the scan size limit and keeps
 * the vendor package list deduplicated and sorted. TAVGSettings records the current instance for
 * AVGSettingsObj.
 */
#include "AVGSettingsUnit.h"

#include <algorithm>
#include <limits>

TAVGSettingsObj::TAVGSettingsObj(QObject *owner)
    : TPersistentSettingsObj(owner), m_scanOptions(new TAVGScanOptions{})
{
}

const TAVGScanOptions *TAVGSettingsObj::GetScanOptions()
{
    // Every call returns the same block, so a later call overwrites what an earlier caller sees;
    // the copy is done between Lock and Unlock.
    if (UseDefault) return nullptr;
    Lock();
    TAVGScanOptions &o = *m_scanOptions;
    o.sp = sp;
    o.dd = dd;
    o.u = u;
    o.h = h;
    o.m = m;
    o.r = r;
    o.b = b;
    o.e = e;
    o.c = c;
    o.pd = pd;
    o.pa = pa;
    o.ab = ab;
    o.mf = mf;
    o.i = i;
    o.ip = ip;
    o.n = n;
    o.d = d;
    o.a = a;
    o.ar = ar;
    o.rd = rd;
    o.max = max;
    o.maxsize = ScanByteLimit(MaxSizeBytes());
    Unlock();
    return m_scanOptions.get();
}

void TAVGSettingsObj::SetMaxSizeMB(quint32 mb)
{
    // For example, 5000 is clamped to 4095, and the shift gives 0xFFF00000 bytes, stored as a
    // negative int. Shifting as unsigned avoids signed overflow.
    maxsize = int(quint32(qMin<quint32>(mb, 4095) << 20));
}

int32_t TAVGSettingsObj::ScanByteLimit(quint32 bytes)
{
    // For example, 0xFFF00000 bytes gives 2147483647, not a negative value.
    return int32_t(qMin<quint32>(bytes, quint32(std::numeric_limits<int32_t>::max())));
}

void TAVGSettingsObj::SetPackageList(const QStringList &lines)
{
    QStringList list;
    for (const QString &line : lines) {
        // The duplicate test ignores case, so of "wget=1" and "WGET=1" only the one seen first is
        // kept.
        const bool known = std::any_of(list.cbegin(), list.cend(), [&](const QString &s) {
            return s.compare(line, Qt::CaseInsensitive) == 0;
        });
        if (!known) list.append(line);
    }
    std::sort(list.begin(), list.end(),
              [](const QString &x, const QString &y) { return x.compare(y, Qt::CaseInsensitive) < 0; });
    m_packages = list;
}

QString TAVGSettingsObj::PackageVersion(const QString &name) const
{
    for (const QString &line : m_packages) {
        const qsizetype eq = line.indexOf(u'=');
        // Compares the part before the first '=' without regard to case; the first match wins.
        if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0) return line.mid(eq + 1);
    }
    return QString();
}

namespace {
TAVGSettings *g_current = nullptr;
}

TAVGSettings::TAVGSettings() : settings(CreateSettings<TAVGSettingsObj>())
{
    g_current = this;
}

TAVGSettings::~TAVGSettings()
{
    // Cleared only while this object is still current, so destroying an older instance does not
    // unregister a newer one.
    if (g_current == this) g_current = nullptr;
}

TAVGSettings *TAVGSettings::Current()
{
    return g_current;
}

TAVGSettingsObj &AVGSettingsObj()
{
    // Dereferences g_current without a check.
    return *g_current->settings;
}
