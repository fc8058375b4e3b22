#pragma once
// The per-torrent start-up files in the torrents folder, tidied once per run
// before the session starts: old "*.started" files become "*.startup" files,
// "*.startup" files whose torrent is gone are deleted, and temporary files of
// writes a killed run left behind are removed.
#include <QString>
#include <QStringList>

// Each file is handled on its own: one that cannot be read, written or
// deleted is logged and skipped, and the others are still tidied. Returns
// the names of the files that failed.
QStringList ConvertStartedFiles(const QString &folder);
// A torrent is there while its ".torrent" exists or, for a magnet link whose
// metadata has not come yet, its ".fastresume".
QStringList RemoveOrphanStartupFiles(const QString &folder);

// The saved magnet links still without metadata: the hashes with a
// ".fastresume" but no ".torrent", by name.
QStringList MagnetsWithoutMetadata(const QString &folder);
// The saved ".torrent" files (any case, not folders), full paths, in the order
// they came: each was written when its torrent first came, so that is the
// order of their files' times, then names. A read-only one is made writable
// for its owner, as the engine rewrites it.
QStringList SavedTorrentFiles(const QString &folder);
// The magnet link that adds hash again; its resume data brings the rest.
QString MagnetLinkOf(const QString &hash);

// Removes the "<hash>.<kind>.tmp<digits>" files an atomic write leaves when
// the run is killed in the middle of it; one log line says how many. Only
// while no session runs: a running one may be writing them. Returns the
// names that could not be removed.
QStringList RemoveLeftoverTemporaryFiles(const QString &folder);
