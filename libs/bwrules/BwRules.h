#pragma once
// Decisions that the program, the flat engine libraries and the platform layer
// must all make alike. Header-only and free of Qt: the flat libraries include
// it without linking anything of the program.
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace bwrules {

// BRAMBLEWORTH_LOOPBACK_ONLY confines the run to 127.0.0.0/8 when it holds
// anything but "" or "0" ("1", "yes", "true" ...): a value someone set to
// confine the run must never be read as "not confined" by one part.
inline bool LoopbackOnly()
{
    const char *v = std::getenv("BRAMBLEWORTH_LOOPBACK_ONLY");
    return v && *v && std::strcmp(v, "0") != 0;
}

// The user's data home: $XDG_DATA_HOME when it is absolute (XDG says a
// relative value is to be ignored), else ~/.local/share; with a trailing '/'.
inline std::string UserDataHome()
{
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        std::string base = xdg;
        if (base.back() != '/') base += '/';
        return base;
    }
    std::string home;
    if (const char *h = std::getenv("HOME"); h && *h)
        home = h;
    else if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        home = pw->pw_dir;
    else
        home = "/tmp";
    if (home.back() != '/') home += '/';
    return home + ".local/share/";
}

// The program's user data folder: "<data home>/Brambleworth/" (settings/,
// torrents/, the logs).
inline std::string UserDataFolder()
{
    return UserDataHome() + "Brambleworth/";
}

} // namespace bwrules
