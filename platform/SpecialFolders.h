#pragma once
// The shell's special folders, mapped to the XDG folders.
#include <QString>

constexpr int CSIDL_PERSONAL = 5;        // documents
constexpr int CSIDL_APPDATA = 26;        // user application data
constexpr int CSIDL_COMMON_APPDATA = 35; // shared caches
constexpr int CSIDL_PROFILE = 40;        // the user's home
constexpr int CSIDL_FLAG_CREATE = 0x2000;

// The folder for csidl (the create flag may be or-ed in, or passed as
// create), always ending in '/'; empty for an unknown csidl or when a folder
// asked to be created cannot be.
QString SpecialFolder(int csidl, bool create = false);
