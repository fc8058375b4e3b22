#pragma once
// The per-torrent start-up files in the torrents folder, tidied once per run
// before the session starts: old "*.started" files become "*.startup" files,
// and "*.startup" files whose torrent is gone are deleted.
#include <QString>
#include <QStringList>

// Each file is handled on its own: one that cannot be read, written or
// deleted is logged and skipped, and the others are still tidied. Returns
// the names of the files that failed.
QStringList ConvertStartedFiles(const QString &folder);
QStringList RemoveOrphanStartupFiles(const QString &folder);
