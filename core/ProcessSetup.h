#pragma once
// Process-wide set-up that must happen once, on the main thread, before any
// other thread starts: glibc's getenv and setenv are not safe against each
// other, and libcurl's global initialisation reads the environment.
#include <QStringList>

// Initialises libcurl and sets every environment variable the program sets
// for itself (the browser engine's switches, the media backend). First thing
// in main, in the program and in every test executable.
void PrepareProcess();

// Qt Multimedia backends in the order the media player prefers them.
const QStringList &PreferredMediaBackends();

// Backend plugins found in Qt's plugin folders, by name ("ffmpeg", "gstreamer").
QStringList InstalledMediaBackends();

// The variable the browser engine (QtWebEngine on Linux) sets to "true"
// when it starts.
inline constexpr const char *BrowserEngineOwnVariable = "force_s3tc_enable";

// The Chromium switch that keeps the browser engine from calling home.
inline constexpr const char *NoBackgroundNetworkingSwitch = "--disable-background-networking";
