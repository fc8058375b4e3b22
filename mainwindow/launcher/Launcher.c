// The program as the desktop and users start it. The real program loads
// Qt, its browser engine and libtorrent, which takes up to seconds before its
// first instruction; a stop signal in that time would kill it with nothing
// saved. This launcher loads no library and so starts at once: it holds the
// stop signals back and becomes the real program beside it (same process, same
// arguments). Blocked signals stay blocked and pending across exec; the
// program takes them as soon as its handlers are in place.
#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

static void Say(const char *a, const char *b, const char *c, const char *d)
{
    const char *parts[] = {"brambleworth: ", a, b, c, d, "\n"};
    for (unsigned i = 0; i < sizeof parts / sizeof parts[0]; ++i)
        if (write(STDERR_FILENO, parts[i], strlen(parts[i])) < 0) return;
}

int main(int argc, char **argv)
{
    (void)argc;
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGHUP);
    sigaddset(&stops, SIGQUIT);
    sigprocmask(SIG_BLOCK, &stops, NULL);

    // The real program lives beside this file, wherever it was installed.
    static const char name[] = BW_REAL_PROGRAM_NAME;
    char path[PATH_MAX + sizeof name];
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) {
        Say("cannot find where it is installed: ", strerror(errno), "", "");
        return 127;
    }
    path[n] = '\0';
    char *slash = strrchr(path, '/');
    memcpy(slash ? slash + 1 : path, name, sizeof name);

    execv(path, argv);
    const int error = errno;
    Say("cannot start ", path, ": ", strerror(error));
    return error == ENOENT ? 127 : 126;
}
