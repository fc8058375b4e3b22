// The eight entry points over one list of files and a few options.
#include "isxdl.h"

#include "WizardDownload.h"
#include "WizardWindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <map>
#include <mutex>
#include <net/if.h>
#include <string>
#include <vector>

namespace {

// Process-wide list and options behind one mutex. The entry points copy what they need under the
// lock and work on the copies, so a long wizard run never holds it.
struct State
{
    std::mutex lock;
    std::vector<isxdl::DownloadItem> items;
    std::map<std::string, std::string> options;
};

State &Global()
{
    static State s;
    return s;
}

// NULL reads as empty, so SetOption(NULL, ...) matches no known name and a NULL value is stored as
// "".
std::string Text(const char *s)
{
    return s ? std::string(s) : std::string();
}

// Anything but a whole positive decimal gives 600 seconds: "30" gives 30, while "30s", "0", "-5"
// and "" give 600.
long TimeoutSeconds(const std::map<std::string, std::string> &options)
{
    const auto it = options.find("timeout");
    if (it == options.end()) return 600;
    char *end = nullptr;
    const long v = std::strtol(it->second.c_str(), &end, 10);
    return (end && *end == '\0' && v > 0) ? v : 600;
}

// "maxsize": the most bytes any one file may have; none or 0: no limit.
std::uint64_t MaxFileBytes(const std::map<std::string, std::string> &options)
{
    const auto it = options.find("maxsize");
    if (it == options.end()) return 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(it->second.c_str(), &end, 10);
    // A partial number such as "10MB" reads as 0, which means no limit.
    return (end && *end == '\0') ? std::uint64_t(v) : 0;
}

QString Option(const std::map<std::string, std::string> &options, const char *name)
{
    const auto it = options.find(name);
    return it == options.end() ? QString() : QString::fromStdString(it->second);
}

bool RunList(void *parentWindow, std::vector<isxdl::DownloadItem> items,
             const std::map<std::string, std::string> &options)
{
    if (items.empty()) return false;
    const long timeout = TimeoutSeconds(options);
    for (auto &item : items)
        item.maxBytes = MaxFileBytes(options);
    // qobject_cast gives null both without an application object and under a plain
    // QCoreApplication, so either case takes the windowless path.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) {
        // No window system: fetch in place, one after the other.
        std::atomic<bool> cancel{false};
        // Nothing sets cancel here, and the empty progress function is skipped by the fetch code.
        // The first failure ends the run and leaves earlier files in place.
        for (const auto &item : items) {
            std::string error;
            if (!isxdl::FetchFile(item, timeout, cancel, {}, error)) {
                std::fprintf(stderr, "isxdl: %s\n", error.c_str());
                return false;
            }
        }
        return true;
    }
    isxdl::WizardTexts texts;
    texts.title = Option(options, "title");
    texts.label = Option(options, "label");
    texts.description = Option(options, "description");
    texts.imageFile = Option(options, "smallwizardimage");
    // A path that is not an existing regular file is dropped, so the window shows no picture.
    if (!texts.imageFile.isEmpty() && !QFileInfo(texts.imageFile).isFile()) texts.imageFile.clear();
    QPointer<QWidget> parent = static_cast<QWidget *>(parentWindow);
    // parentWindow must be a QWidget* or NULL. Run blocks in the dialog's own event loop until all
    // items arrived or one failed.
    isxdl::WizardWindow window(texts, std::move(items), timeout, parent.data());
    const bool ok = window.Run();
    if (!ok) std::fprintf(stderr, "isxdl: %s\n", window.ErrorText().toLocal8Bit().constData());
    return ok;
}

} // namespace

extern "C" {

int isxdl_Download(void *parentWindow, const char *url, const char *fileName)
{
    if (!url || !*url || !fileName || !*fileName) return 0;
    std::map<std::string, std::string> options;
    {
        std::lock_guard<std::mutex> g(Global().lock);
        options = Global().options;
    }
    // Uses the stored options only; the list is neither read nor changed.
    return RunList(parentWindow, {isxdl::DownloadItem{url, fileName, 0}}, options) ? 1 : 0;
}

int isxdl_AddFileSize(const char *url, const char *fileName, unsigned int size)
{
    if (!url || !*url || !fileName || !*fileName) return 0;
    std::lock_guard<std::mutex> g(Global().lock);
    Global().items.push_back(isxdl::DownloadItem{url, fileName, size});
    return 1;
}

int isxdl_AddFile(const char *url, const char *fileName)
{
    return isxdl_AddFileSize(url, fileName, 0);
}

int isxdl_DownloadFiles(void *parentWindow)
{
    std::vector<isxdl::DownloadItem> items;
    std::map<std::string, std::string> options;
    {
        std::lock_guard<std::mutex> g(Global().lock);
        // Copied, not moved: the list stays after the run, so a second call fetches it again until
        // isxdl_ClearFiles empties it.
        items = Global().items;
        options = Global().options;
    }
    return RunList(parentWindow, std::move(items), options) ? 1 : 0;
}

int isxdl_ClearFiles(void)
{
    std::lock_guard<std::mutex> g(Global().lock);
    Global().items.clear();
    return 1;
}

int isxdl_IsConnected(void)
{
    if (isxdl::LoopbackOnly()) return 1;
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int up = 0;
    // Stops at the first entry that is up, not loopback and has an address. getifaddrs gives one
    // entry per address, so an interface can appear more than once.
    for (ifaddrs *a = list; a && !up; a = a->ifa_next)
        up = (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK) && a->ifa_addr ? 1 : 0;
    freeifaddrs(list);
    return up;
}

int isxdl_SetOption(const char *option, const char *value)
{
    static const char *const known[] = {"title",  "label",   "description", "smallwizardimage",
                                        "resume", "timeout", "maxsize"};
    const std::string name = Text(option);
    for (const char *k : known) {
        if (name == k) {
            std::lock_guard<std::mutex> g(Global().lock);
            // Setting a name again overwrites its earlier value.
            Global().options[name] = Text(value);
            return 1;
        }
    }
    return 0;
}

int isxdl_GetFileName(const char *url, char *buffer, int bufferSize)
{
    const std::string key = Text(url);
    std::lock_guard<std::mutex> g(Global().lock);
    for (const auto &item : Global().items) {
        if (item.url != key) continue;
        const int needed = int(item.fileName.size()) + 1;
        // The first entry for the address answers, and needed counts the NUL. For "a.zip" a 5-byte
        // buffer returns 6 and stays untouched, while a 6-byte buffer receives the text and
        // returns 5.
        if (!buffer || bufferSize < needed) return needed;
        std::memcpy(buffer, item.fileName.c_str(), size_t(needed));
        return needed - 1;
    }
    return 0;
}

} // extern "C"
