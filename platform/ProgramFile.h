#pragma once
// The file users and the desktop start the program by. The installed
// "brambleworth" is a small launcher that execs the real program,
// "brambleworth-bin" beside it; the desktop entries, the autostart entry and
// the help file are named after the launcher.
#include <QString>

inline constexpr const char *RealProgramSuffix = "-bin";

// For a real program's path with its launcher beside it, the launcher's path;
// any other path as it is.
QString LauncherOf(const QString &programPath);
// LauncherOf(this process's executable).
QString ProgramFilePath();
