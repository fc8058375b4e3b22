/*
 * Turns torrent rows into scan targets, and scan verdicts into balloon and dialog text, and
 * rewrites the database description file. Each function stands alone and keeps no state between
 * calls.
 */
#include "AVGScanUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QList<TAVGScanTarget> PlanAVGScan(const QList<TAVGScanCandidate> &rows)
{
    QList<TAVGScanTarget> targets;
    for (const TAVGScanCandidate &row : rows) {
        if (!row.hasStatus) continue;
        // A row passes when paused is 1 or its state is 3, 4 or 5; every other row is skipped.
        if (row.paused != 1 && row.state != 3 && row.state != 4 && row.state != 5) continue;
        const QString &name = row.name;
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
            name.contains(u'/') || name.contains(u'\\') || row.savePath.isEmpty())
            continue;
        const QString target = QDir(row.savePath).filePath(name);
        const QFileInfo info(target);
        // A path that is neither a folder nor a file, for example one not yet created, gives no
        // target.
        if (info.isDir())
            targets.append({row.infoHash, target, true});
        else if (info.isFile())
            targets.append({row.infoHash, target, false});
    }
    return targets;
}

// Verdicts 1 and 2 both give the clean balloon and no headline, and 3 to 5 give a balloon plus a
// threat headline with rising icon severity. Any other value gives an empty view: no balloon and
// no dialog.
TAVGVerdictView AVGVerdictView(int verdict)
{
    switch (verdict) {
    case 1:
    case 2:
        return {QString::fromLatin1(AVGCleanFormat), TAVGBalloonIcon::Information, QString()};
    case 3:
        return {QStringLiteral("Object %s is potentially dangerous"), TAVGBalloonIcon::Warning,
                QStringLiteral("Object is potentially dangerous...")};
    case 4:
        return {QStringLiteral("Object %s is a potentially unwanted program"), TAVGBalloonIcon::Warning,
                QStringLiteral("Object is a potentially unwanted program...")};
    case 5:
        return {QStringLiteral("Object %s is infected by a virus or a trojan"), TAVGBalloonIcon::Error,
                QStringLiteral("Object is infected by a virus or a trojan.")};
    default:
        return {};
    }
}

// The result is ten lines, each label followed by its value indented two spaces, joined by
// newlines with no trailing newline.
QString AVGThreatText(const QString &description, const QString &scanPath, const QString &location,
                      const QString &category, const QString &name)
{
    const QString lines[] = {QStringLiteral("Threat Description Tag:"),
                             QStringLiteral("  ") + description,
                             QStringLiteral("Original Scan Path:"),
                             QStringLiteral("  ") + scanPath,
                             QStringLiteral("Threat Location:"),
                             QStringLiteral("  ") + location,
                             QStringLiteral("Threat Category:"),
                             QStringLiteral("  ") + category,
                             QStringLiteral("Threat Name:"),
                             QStringLiteral("  ") + name};
    QStringList all;
    for (const QString &l : lines)
        all << l;
    return all.join(u'\n');
}

bool RewriteAVGDatabaseDescription(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QByteArray text = in.readAll();
    in.close();
    text.replace("avgavivdb", "avgavvdb");
    QSaveFile out(file);
    // QSaveFile writes to a temporary file and replaces the original only on commit, so a failed
    // or short write leaves the original intact.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size()) return false;
    return out.commit();
}
