#pragma once
// The folders the main window's areas share.
#include <QString>

// Where the program keeps the torrents it runs (with their resume and
// start-up files); ends with a slash.
QString TorrentsFolder();
// The default save folder when it is set, else the documents folder; no
// trailing slash.
QString DefaultSaveFolder();
