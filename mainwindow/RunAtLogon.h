#pragma once
// Starting with the desktop session: an autostart entry whose command starts
// the program hidden.
#include <QString>

// "$XDG_CONFIG_HOME/autostart/<executable name>.desktop".
QString AutostartFileName(const QString &programPath);
// A path as one double-quoted argument of an Exec line.
QString DesktopExecQuote(const QString &programPath);
// The Exec line's value: the quoted program path, then " -HIDE".
QString AutostartExecLine(const QString &programPath);
// Writes (Remove false) or deletes the entry; false when that failed.
bool SetRunAtLogon(bool remove, const QString &programPath);
