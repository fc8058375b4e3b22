#pragma once
// What a scan run scans and what a scan reply shows: plain functions, so the
// window's handlers stay thin.
#include <QList>
#include <QString>

// One row of the torrent list as the scan run sees it.
struct TAVGScanCandidate
{
    QString infoHash;
    bool hasStatus = false; // a latest status with its record exists
    int paused = 0;         // the status record's "paused"
    int state = 0;          // the status record's "state"
    QString savePath;       // the torrent's own save folder, from its status
    QString name;           // the status record's "name"
};

struct TAVGScanTarget
{
    QString infoHash;
    QString target;
    bool folder = false; // TScanPathObj when true, else TScanFileObj
};

// Rows that are paused, downloading, finished or seeding, whose save folder
// joined with their name is an existing folder or file. A name that is empty,
// holds a separator or is "." or ".." is skipped, so a scan never leaves the
// torrent's own folder.
QList<TAVGScanTarget> PlanAVGScan(const QList<TAVGScanCandidate> &rows);

enum class TAVGBalloonIcon
{
    None,
    Information,
    Warning,
    Error
};

// What a scan reply with a non-zero result shows for a verdict.
struct TAVGVerdictView
{
    QString balloonFormat; // "%s" is the target; empty for no balloon
    TAVGBalloonIcon icon = TAVGBalloonIcon::None;
    QString headline; // empty for no threat dialog
};
TAVGVerdictView AVGVerdictView(int verdict);

inline constexpr const char *AVGBalloonTitle = "Brambleworth - AVG Module";
inline constexpr const char *AVGCleanFormat = "Object %s is clean";

// The threat dialog's text for the five fields of a scan result.
QString AVGThreatText(const QString &description, const QString &scanPath, const QString &location,
                      const QString &category, const QString &name);

// Replaces every "avgavivdb" by "avgavvdb" in the database description,
// written atomically; false when it could not be read or written.
bool RewriteAVGDatabaseDescription(const QString &file);
