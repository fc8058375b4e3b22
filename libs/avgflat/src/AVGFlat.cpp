// The anti-virus engine over libclamav. One engine per process, loaded from
// the folder of the database file the caller names and reloaded when that
// folder or its files change.
#include "AVGFlat.h"
#include "BwRules.h"

#include <arpa/inet.h>
#include <clamav.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int32_t SdkVersion = 1;

std::string ToUtf8(const TAVGChar *text)
{
    // A null text gives an empty string.
    std::string out;
    if (!text) return out;
    for (const TAVGChar *p = text; *p; ++p) {
        uint32_t c = *p;
        // A high surrogate followed by a low one becomes one code point. For example, D83D DE00
        // gives 0x1F600, written below as the four bytes F0 9F 98 80. Any other surrogate becomes
        // U+FFFD. Reading p[1] stays within the text, because a high surrogate at the end sees the
        // terminating NUL.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // The byte count follows the code point: one byte below 0x80, two below 0x800, three below
        // 0x10000, else four.
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Copies UTF-8 text into a fixed UTF-16 field, cut short to leave room for the NUL.
template <std::size_t N> void PutText(TAVGChar (&field)[N], const std::string &text)
{
    // n counts the UTF-16 units written so far. N includes the slot for the NUL, so a field of 4
    // holds at most 3 units.
    std::size_t n = 0;
    const auto *s = reinterpret_cast<const unsigned char *>(text.c_str());
    // Returns false when the character does not fit. A surrogate pair is written whole or not at
    // all, so the field never ends in half a pair.
    auto put = [&](uint32_t c) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c >= 0x10000) {
            if (n + 2 >= N) return false;
            c -= 0x10000;
            field[n++] = TAVGChar(0xD800 + (c >> 10));
            field[n++] = TAVGChar(0xDC00 + (c & 0x3FF));
        } else {
            if (n + 1 >= N) return false;
            field[n++] = TAVGChar(c);
        }
        return true;
    };
    while (*s) {
        uint32_t c = *s;
        int extra = 0;
        // The lead byte sets how many continuation bytes follow. Bytes 0x80 to 0xBF and 0xF8 to
        // 0xFF start no sequence and become U+FFFD on their own.
        if (c >= 0xF8)
            c = 0xFFFD;
        else if (c >= 0xF0)
            c &= 0x07, extra = 3;
        else if (c >= 0xE0)
            c &= 0x0F, extra = 2;
        else if (c >= 0xC0)
            c &= 0x1F, extra = 1;
        else if (c >= 0x80)
            c = 0xFFFD;
        ++s;
        for (int i = 0; i < extra; ++i) {
            // A missing continuation byte, the terminating NUL included, gives U+FFFD and is not
            // consumed. The next pass starts on it, so decoding never reads past the end of the
            // string.
            if ((*s & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (*s++ & 0x3F);
        }
        // Stops at the first character that no longer fits, so the text is cut on a character
        // boundary.
        if (!put(c)) break;
    }
    // By the checks in put, n is at most N-1 here.
    field[n] = 0;
}

std::string DataHome()
{
    // As the program finds it: a relative XDG value is ignored.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') return xdg;
    // With neither variable usable, the current directory is the base.
    if (const char *home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
    return ".";
}

std::string DefaultDataFolder()
{
    return DataHome() + "/Brambleworth/avgx/";
}

// ---- The engine's log --------------------------------------------------
// One line per scan and per database update, appended to the file the
// program's anti-virus page shows ("Scan & Update Log"). Past its size limit
// the log starts afresh, the previous one kept beside it.

constexpr std::uintmax_t LogLimit = std::uintmax_t(1) << 20;

std::string LogFileName()
{
    // The log sits in the parent of the default database folder, not inside it.
    return DataHome() + "/Brambleworth/bw_avgsdk.log";
}

// Paths and names come from the disk and the signatures: no control
// character may break a line of the log.
std::string LogSafe(std::string text)
{
    // Example: a path holding a newline is logged with '?' in its place, so it still takes one
    // line.
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

void WriteLog(const std::string &text)
{
    // Serializes the writers of this process, so rotation and append never overlap within it.
    static std::mutex lock;
    std::lock_guard guard(lock);
    const fs::path file = LogFileName();
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // A missing file makes file_size set ec, so the first write skips the rename. Past 1 MiB the
    // file is renamed to the ".old" name, replacing any earlier one, and the open below starts a
    // new file.
    if (fs::file_size(file, ec) > LogLimit && !ec) fs::rename(file, fs::path(file.string() + ".old"), ec);
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // If local time cannot be had, the stamp stays empty and the line starts with a space.
    if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string line = std::string(stamp) + ' ' + LogSafe(text) + '\n';
    // O_APPEND puts each write at the current end of the file. The file is created readable and
    // writable by its owner only.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Logging is best effort: if the file cannot be opened, the line is dropped without an error.
    if (fd < 0) return;
    // One write per line, so lines of several processes never mix.
    [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// Gives the log text for the negative codes. Any code not listed, AVG_E_GENERIC among them, reads
// as plain "failed".
const char *ErrorText(int32_t code)
{
    switch (code) {
    case AVG_E_DATABASE:
        return "failed: no usable virus database";
    case AVG_E_TARGET:
        return "failed: the target cannot be read";
    case AVG_E_STOPPED:
        return "stopped";
    case AVG_E_UPDATE:
        return "failed: the update source is missing, refused or unusable";
    default:
        return "failed";
    }
}

// A file the engine may take as signatures; anything else in the folder
// (above all native code) is ignored by updates.
bool IsSignatureFile(const fs::path &p)
{
    static const char *const kinds[] = {".cvd", ".cld", ".cud", ".cdb", ".db",   ".hdb",  ".hsb",  ".hdu",
                                        ".hsu", ".mdb", ".msb", ".mdu", ".msu",  ".ndb",  ".ndu",  ".ldb",
                                        ".ldu", ".idb", ".fp",  ".sfp", ".ign",  ".ign2", ".ftm",  ".cfg",
                                        ".crb", ".pdb", ".gdb", ".wdb", ".info", ".yar",  ".yara", ".imp"};
    // Only the last extension is compared, exactly and case-sensitively. "main.cvd" matches;
    // "MAIN.CVD" and "main.cvd.tmp" do not.
    const std::string ext = p.extension().string();
    return std::any_of(std::begin(kinds), std::end(kinds), [&](const char *k) { return ext == k; });
}

// Kept in the same order as TEngine::limits, so limits[i] holds the value of LimitFields[i].
constexpr cl_engine_field LimitFields[4] = {CL_ENGINE_MAX_RECURSION, CL_ENGINE_MAX_FILES,
                                            CL_ENGINE_MAX_FILESIZE, CL_ENGINE_MAX_SCANSIZE};

// Holds the single engine state of the process. In the shown code, every field is read and written
// only while lock is held.
struct TEngine
{
    std::mutex lock;
    // Set once cl_init succeeds. Free leaves it as it is, so cl_init is not called again after a
    // success.
    bool clReady = false;
    // The engine is owned here: it is freed only through Free and replaced only by EnsureEngine.
    cl_engine *engine = nullptr;
    // The normalized folder the engine was loaded from. Requested folders are compared with it to
    // decide whether to reload.
    std::string folder;
    // The signature count reported by cl_load, which GetVDBVersion returns.
    unsigned signatures = 0;
    // Filled by cl_statinidir at load; cl_statchkdir compares the folder against it.
    cl_stat stat{};
    // True only when the snapshot was taken. Without it, a loaded engine is kept until another
    // folder is asked for or Free runs.
    bool statActive = false;
    // The engine's own limits, put back for scans without options.
    long long limits[4] = {};

    // Drops the engine and its snapshot. clReady and limits stay; limits are read again on the
    // next load.
    void Free()
    {
        if (statActive) cl_statfree(&stat);
        statActive = false;
        if (engine) cl_engine_free(engine);
        engine = nullptr;
        folder.clear();
        signatures = 0;
    }
};

TEngine &Engine()
{
    // Built on first use. The object lives for the whole process; FinalizeAVGFlat only empties it.
    static TEngine e;
    return e;
}

// Written by SetEventTerminated without the lock, so a running scan or update sees it at its next
// stop check.
std::atomic<bool> g_terminated{false};

bool EnsureClamav(TEngine &e)
{
    // A failed cl_init is tried again on the next call.
    if (!e.clReady) e.clReady = cl_init(CL_INIT_DEFAULT) == CL_SUCCESS;
    return e.clReady;
}

// A fresh engine with every signature database of folder; null when the
// folder holds none or one of them does not load.
cl_engine *LoadFolder(const std::string &folder, unsigned *signatures)
{
    std::error_code ec;
    // Checked first, so a missing folder fails before any engine is created.
    if (!fs::is_directory(folder, ec)) return nullptr;
    cl_engine *engine = cl_engine_new();
    if (!engine) return nullptr;
    unsigned sigs = 0;
    // No bytecode: it is native-like code from the database folder.
    if (cl_load(folder.c_str(), engine, &sigs, CL_DB_STDOPT & ~CL_DB_BYTECODE) != CL_SUCCESS || sigs == 0 ||
        cl_engine_compile(engine) != CL_SUCCESS) {
        // A load error, a folder with no signatures and a failed compile all end here. The
        // half-built engine is freed, so on null the caller owns nothing.
        cl_engine_free(engine);
        return nullptr;
    }
    // On success the caller owns the engine and must free it with cl_engine_free or keep it in
    // TEngine.
    if (signatures) *signatures = sigs;
    return engine;
}

std::string NormalFolder(std::string folder)
{
    // Trailing slashes are removed so "/db/" and "/db" compare equal; "/" itself is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Loads (or keeps) the engine for folder. Caller holds the lock.
bool EnsureEngine(TEngine &e, const std::string &folderIn)
{
    if (!EnsureClamav(e)) return false;
    const std::string folder = NormalFolder(folderIn);
    // The engine is reused only for the same folder and when cl_statchkdir does not return 1,
    // which reports a change since cl_statinidir.
    if (e.engine && e.folder == folder && !(e.statActive && cl_statchkdir(&e.stat) == 1)) return true;
    // The old engine is freed before the new one loads. If the load fails, the state stays empty
    // and the caller reports AVG_E_DATABASE.
    e.Free();
    unsigned sigs = 0;
    cl_engine *engine = LoadFolder(folder, &sigs);
    if (!engine) return false;
    e.engine = engine;
    e.folder = folder;
    e.signatures = sigs;
    // The snapshot is zeroed before cl_statinidir fills it.
    std::memset(&e.stat, 0, sizeof e.stat);
    e.statActive = cl_statinidir(folder.c_str(), &e.stat) == CL_SUCCESS;
    // Read right after the load, before ScanOptions changes anything, so these are the engine's
    // own values.
    for (int i = 0; i < 4; ++i)
        e.limits[i] = cl_engine_get_num(engine, LimitFields[i], nullptr);
    return true;
}

std::string FolderOf(const std::string &file)
{
    // An empty or null databaseFile means the default data folder.
    if (file.empty()) return DefaultDataFolder();
    fs::path p(file);
    std::error_code ec;
    // A folder is taken as it is, and a file stands for its parent folder. "/db/main.cvd" gives
    // "/db"; a bare "main.cvd" gives ".".
    if (fs::is_directory(p, ec)) return p.string();
    const fs::path parent = p.parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// Asks the caller's callback and the terminated flag whether to stop.
struct TStopCheck
{
    // Called with a pointer to an int32_t that starts at 0. Setting it to 1 asks to stop; any
    // other value lets the work go on.
    TAbortCallback callback;
    // Sticky: once true, every later call returns true without asking again.
    bool stopped = false;

    bool operator()()
    {
        if (stopped) return true;
        // The terminated flag is checked before the callback. Once it is seen, the callback is not
        // called again.
        if (g_terminated.load()) return stopped = true;
        if (callback) {
            int32_t flag = 0;
            callback(&flag);
            if (flag == 1) stopped = true;
        }
        return stopped;
    }
};

// Pre-scan hook of libclamav. It receives the TStopCheck that ScanOne passes as context to
// cl_scandesc_callback; the file type and name go unused.
cl_error_t PreScan(int, const char *, void *context)
{
    auto *stop = static_cast<TStopCheck *>(context);
    // Skipping the rest is all the engine offers; the caller sees the stop.
    return stop && (*stop)() ? CL_BREAK : CL_CLEAN;
}

// Builds the scan flags and sets the limits for this scan. The limits live on the shared engine,
// so each call first restores the values saved at load. Without that, one scan's limits would
// carry over into the next scan without options.
cl_scan_options ScanOptions(TEngine &e, const TAVGScanOptions *o)
{
    cl_engine *engine = e.engine;
    for (int i = 0; i < 4; ++i)
        cl_engine_set_num(engine, LimitFields[i], e.limits[i]);
    cl_scan_options s{};
    // Trace: null options give every parse flag plus heuristics, with the engine's own limits.
    // Options with a and d both zero start from no parse flags at all, so only u can add archive
    // parsing.
    const bool all = o && o->a;
    const bool standard = !o || o->d || all;
    if (standard) {
        s.parse = ~0u;
        s.general = CL_SCAN_GENERAL_HEURISTICS;
    }
    if (o) {
        // Archive parsing follows u alone, unless a forces it on.
        if (!o->u && !all) s.parse &= ~unsigned(CL_SCAN_PARSE_ARCHIVE);
        if (o->u || all) s.parse |= CL_SCAN_PARSE_ARCHIVE;
        if (o->h || all)
            s.general |= CL_SCAN_GENERAL_HEURISTICS;
        else
            s.general &= ~unsigned(CL_SCAN_GENERAL_HEURISTICS);
        // When dd is 2 or more, the engine collects all matches instead of stopping at the first.
        if (o->dd >= 2 || all) s.general |= CL_SCAN_GENERAL_ALLMATCHES;
        if (o->pd || o->ar || all) s.heuristic |= CL_SCAN_HEURISTIC_ENCRYPTED_DOC;
        if (o->pa || o->ar || all) s.heuristic |= CL_SCAN_HEURISTIC_ENCRYPTED_ARCHIVE;
        if (o->ab || o->ar || all) s.heuristic |= CL_SCAN_HEURISTIC_EXCEEDS_MAX;
        if (o->c || o->ar || all) s.heuristic |= CL_SCAN_HEURISTIC_MACROS;
        // With options given, a non-positive rd gives a recursion limit of 40, and a non-positive
        // max or maxsize gives 0. maxsize sets both the file-size and the scan-size limit.
        cl_engine_set_num(engine, CL_ENGINE_MAX_RECURSION, o->rd > 0 ? o->rd : 40);
        cl_engine_set_num(engine, CL_ENGINE_MAX_FILES, o->max > 0 ? o->max : 0);
        cl_engine_set_num(engine, CL_ENGINE_MAX_FILESIZE, o->maxsize > 0 ? o->maxsize : 0);
        cl_engine_set_num(engine, CL_ENGINE_MAX_SCANSIZE, o->maxsize > 0 ? o->maxsize : 0);
    }
    return s;
}

int32_t VerdictOf(const std::string &name)
{
    // Prefix test: "PUA.Win.Tool" gives 4 and "Heuristics.Encrypted.PDF" gives 3; every other name
    // gives 5.
    if (name.rfind("PUA.", 0) == 0) return 4;
    if (name.rfind("Heuristics.", 0) == 0) return 3;
    return 5;
}

// Gives the text for the Category field. 5, and any value other than 3 or 4, reads as "Virus".
const char *CategoryOf(int32_t verdict)
{
    switch (verdict) {
    case 3:
        return "Potentially dangerous";
    case 4:
        return "Potentially unwanted program";
    default:
        return "Virus";
    }
}

// 0 clean, 1 found (name set), or a negative AVG_E_ value.
int32_t ScanOne(cl_engine *engine, const std::string &file, cl_scan_options &opts, TStopCheck &stop,
                std::string &name)
{
    // A stop asked before this file skips even opening it.
    if (stop()) return AVG_E_STOPPED;
    const char *virname = nullptr;
    unsigned long scanned = 0;
    // The descriptor is closed after the scan on every path. An open failure is mapped to
    // CL_EOPEN, the same code libclamav gives.
    const cl_error_t rc = [&] {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return CL_EOPEN;
        const cl_error_t r = cl_scandesc_callback(fd, file.c_str(), &virname, &scanned, engine, &opts, &stop);
        ::close(fd);
        return r;
    }();
    // Checked before rc, so a stopped scan reports AVG_E_STOPPED even when a match came back.
    if (stop.stopped) return AVG_E_STOPPED;
    if (rc == CL_VIRUS) {
        // virname points into the engine's memory, so it is copied before the engine can be freed
        // or reloaded.
        name = virname ? virname : "";
        return 1;
    }
    // A CL_BREAK that reaches this point did not come from a stop, and counts as clean.
    if (rc == CL_CLEAN || rc == CL_BREAK) return 0;
    // Open, permission and stat errors become AVG_E_TARGET; any other libclamav error becomes
    // AVG_E_GENERIC.
    if (rc == CL_EOPEN || rc == CL_EACCES || rc == CL_ESTAT) return AVG_E_TARGET;
    return AVG_E_GENERIC;
}

void FillFound(TAVGScanResult *result, const std::string &target, const std::string &location,
               const std::string &name, const std::string &description)
{
    // Verdict and Category both follow from the prefix of the signature name.
    const int32_t verdict = VerdictOf(name);
    PutText(result->Description, description);
    PutText(result->ScanPath, target);
    PutText(result->Location, location);
    PutText(result->Category, CategoryOf(verdict));
    PutText(result->Name, name);
    result->Verdict = verdict;
}

// Does the scan; Scan wraps it to write the log. The engine lock is held for the whole scan, so
// scans, updates and version queries of the process run one at a time.
int32_t ScanUnlogged(const TAVGChar *databaseFile, const TAVGChar *target, TAbortCallback callback,
                     const TAVGScanOptions *options, TAVGScanResult *result, bool folder)
{
    if (!result || !target) return AVG_E_GENERIC;
    // result is zeroed and its ScanPath set first, so even an error return carries the target
    // path.
    std::memset(result, 0, sizeof *result);
    const std::string targetPath = ToUtf8(target);
    PutText(result->ScanPath, targetPath);
    TEngine &e = Engine();
    std::lock_guard guard(e.lock);
    // One TStopCheck serves the walk and every file, so a single stop ends the whole scan.
    TStopCheck stop{callback};
    if (stop()) return AVG_E_STOPPED;
    if (!EnsureEngine(e, FolderOf(ToUtf8(databaseFile)))) return AVG_E_DATABASE;
    // Installed on every scan, since the engine may have been reloaded since the last one.
    cl_engine_set_clcb_pre_scan(e.engine, PreScan);
    cl_scan_options opts = ScanOptions(e, options);

    std::error_code ec;
    if (!folder) {
        // Symlinks to regular files pass this check, because is_regular_file follows links.
        if (!fs::is_regular_file(targetPath, ec)) return AVG_E_TARGET;
        std::string name;
        const int32_t r = ScanOne(e.engine, targetPath, opts, stop, name);
        if (r == 1) FillFound(result, targetPath, targetPath, name, name + " found");
        return r;
    }

    if (!fs::is_directory(targetPath, ec)) return AVG_E_TARGET;
    // Files are gathered first and then sorted. The scan order, and so which threat is reported
    // first, does not depend on directory order.
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator it(targetPath, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec)) {
        // is_regular_file follows links while is_symlink does not, so links to files are left out.
        // Unreadable subfolders are skipped through skip_permission_denied.
        if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
        // Checked at each entry, so a stop is seen even during a long walk.
        if (stop()) return AVG_E_STOPPED;
    }
    // Any other walk error fails the whole folder before any file is scanned.
    if (ec) return AVG_E_TARGET;
    std::sort(files.begin(), files.end());
    int32_t found = 0;
    std::string firstName, firstLocation;
    for (const fs::path &f : files) {
        std::string name;
        const int32_t r = ScanOne(e.engine, f.string(), opts, stop, name);
        // Other negative results for a single file, such as an unreadable file, are passed over
        // and the loop goes on.
        if (r == AVG_E_STOPPED) return r;
        // found++ == 0 is true only for the first match in sorted order.
        if (r == 1 && found++ == 0) {
            firstName = name;
            firstLocation = f.string();
        }
    }
    if (found > 0) {
        // Example: three matches give "X and 2 more found", where X is the first match and its
        // file becomes Location.
        FillFound(result, targetPath, firstLocation, firstName,
                  found == 1 ? firstName + " found"
                             : firstName + " and " + std::to_string(found - 1) + " more found");
    }
    // Returns the number of infected files, 0 when clean.
    return found;
}

int32_t Scan(const TAVGChar *databaseFile, const TAVGChar *target, TAbortCallback callback,
             const TAVGScanOptions *options, TAVGScanResult *result, bool folder)
{
    const int32_t r = ScanUnlogged(databaseFile, target, callback, options, result, folder);
    // A null target is logged as an empty path.
    std::string line = std::string(folder ? "Scan folder " : "Scan file ") + ToUtf8(target) + ": ";
    if (r == 0) {
        line += "clean";
    } else if (r > 0) {
        // r > 0 means result was non-null and filled by FillFound, so Name and Location are set.
        line += (r == 1 ? std::string("1 threat") : std::to_string(r) + " threats") + ", " +
                ToUtf8(result->Name) + " in " + ToUtf8(result->Location);
    } else {
        line += ErrorText(r);
    }
    WriteLog(line);
    return r;
}

// Takes the highest header version among .cvd and .cld files directly in the folder. It gives 0
// when there are none or no header can be read.
int32_t HighestCvdVersion(const std::string &folder)
{
    int32_t best = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (ext != ".cvd" && ext != ".cld") continue;
        if (cl_cvd *head = cl_cvdhead(it->path().c_str())) {
            best = std::max<int32_t>(best, int32_t(head->version));
            cl_cvdfree(head);
        }
    }
    return best;
}

// The option value of "-name=" among opts, or null when absent.
const std::string *Option(const std::vector<std::string> &opts, const char *name)
{
    // Matches by prefix; the first matching entry wins. It is returned whole, "-name=" included,
    // so callers strip it with substr(6).
    for (const std::string &o : opts)
        if (o.rfind(name, 0) == 0) return &o;
    return nullptr;
}

std::string FolderFromSource(const std::string &source)
{
    if (source.rfind("file://", 0) == 0) {
        std::string rest = source.substr(7);
        // file://host/path: only the local host is allowed.
        if (!rest.empty() && rest[0] != '/') {
            const auto slash = rest.find('/');
            const std::string host = rest.substr(0, slash);
            if (host != "localhost" || slash == std::string::npos) return {};
            rest = rest.substr(slash);
        }
        return rest;
    }
    if (!source.empty() && source[0] == '/') return source;
    return {}; // network addresses are not fetched by this engine
}

// ---- Updates over HTTP -------------------------------------------------

constexpr std::size_t MaxDownload = std::size_t(512) << 20;

bool LoopbackOnly()
{
    return bwrules::LoopbackOnly();
}

bool IsLoopbackHost(std::string host)
{
    for (char &ch : host)
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (host == "localhost") return true;
    if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    in_addr a4{};
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6{};
    return inet_pton(AF_INET6, host.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
}

// Shared by the write, progress and socket callbacks of one transfer.
struct TFetch
{
    std::string data;
    TStopCheck *stop = nullptr;
    bool loopbackOnly = false;
    // Set when FetchOpenSocket turned an address down.
    bool refused = false;
};

std::size_t FetchWrite(char *p, std::size_t size, std::size_t n, void *user)
{
    auto *f = static_cast<TFetch *>(user);
    // Returning 0 instead of size*n makes curl end the transfer with a write error. A body over
    // 512 MiB therefore fails the fetch.
    if (f->data.size() + size * n > MaxDownload) return 0;
    f->data.append(p, size * n);
    return size * n;
}

int FetchProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto *f = static_cast<TFetch *>(user);
    // A non-zero return makes curl abort; HttpGet then sees stop.stopped.
    return (*f->stop)() ? 1 : 0;
}

// Whatever a host name turned into, no socket is opened outside loopback
// while the program is confined to it.
curl_socket_t FetchOpenSocket(void *user, curlsocktype, curl_sockaddr *address)
{
    // curl calls this for each connection, including those of redirects.
    auto *f = static_cast<TFetch *>(user);
    if (f->loopbackOnly) {
        bool loopback = false;
        if (address->family == AF_INET)
            loopback =
                (ntohl(reinterpret_cast<const sockaddr_in *>(&address->addr)->sin_addr.s_addr) >> 24) == 127;
        else if (address->family == AF_INET6)
            loopback =
                IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6 *>(&address->addr)->sin6_addr);
        if (!loopback) {
            f->refused = true;
            return CURL_SOCKET_BAD;
        }
    }
    // Sockets are opened close-on-exec, so child processes do not inherit them.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// The address of name relative to base; empty when it cannot be made.
std::string Resolve(const std::string &base, const std::string &name)
{
    CURLU *u = curl_url();
    std::string out;
    char *text = nullptr;
    if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
        curl_url_set(u, CURLUPART_URL, name.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) {
        out = text;
    }
    // curl_free also accepts the null left when a step failed.
    curl_free(text);
    curl_url_cleanup(u);
    return out;
}

// AVG_OK with the body, or AVG_E_UPDATE / AVG_E_STOPPED.
int32_t HttpGet(const std::string &url, std::string &body, TStopCheck &stop)
{
    TFetch f;
    f.stop = &stop;
    f.loopbackOnly = LoopbackOnly();
    {
        CURLU *u = curl_url();
        char *host = nullptr;
        const bool parsed = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK;
        // Checked before curl runs, on the host as written in the URL. FetchOpenSocket checks
        // again on the resolved addresses.
        const bool allowed = parsed && (!f.loopbackOnly || IsLoopbackHost(host));
        curl_free(host);
        curl_url_cleanup(u);
        if (!allowed) return AVG_E_UPDATE; // refused before any connection
    }
    CURL *c = curl_easy_init();
    if (!c) return AVG_E_UPDATE;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Only http and https are allowed, for the first request and for up to 5 redirects.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    // Keeps curl from using signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // HTTP error statuses count as failures rather than as bodies.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
    // A transfer slower than 1 byte per second for 60 seconds is aborted.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // An empty string lets curl offer every encoding it supports and decode the body itself.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    // Refused early when the server announces a larger size; FetchWrite also counts the bytes that
    // actually arrive.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(MaxDownload));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, FetchWrite);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &f);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, FetchProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &f);
    // Must be 0, or curl never calls FetchProgress and a stop would wait for the transfer to end.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, FetchOpenSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &f);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // Checked before rc, so an abort by the progress callback reports AVG_E_STOPPED, not an update
    // failure.
    if (stop.stopped) return AVG_E_STOPPED;
    if (rc != CURLE_OK) return AVG_E_UPDATE;
    body = std::move(f.data);
    return AVG_OK;
}

// The index names one signature file per line, relative to the index's own
// address; blank lines and lines starting with '#' are skipped.
int32_t FetchFromIndex(const std::string &indexUrl, const fs::path &stage, TStopCheck &stop,
                       std::vector<fs::path> &taken)
{
    // Initialized once per process as a function-local static. A failure is kept, and every later
    // update then fails.
    static const bool curlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!curlReady) return AVG_E_UPDATE;
    std::string index;
    if (const int32_t r = HttpGet(indexUrl, index, stop); r != AVG_OK) return r;
    // Lines end at '\n'; a last line without one is still read.
    std::size_t pos = 0;
    while (pos < index.size()) {
        std::size_t end = index.find('\n', pos);
        if (end == std::string::npos) end = index.size();
        std::string name = index.substr(pos, end - pos);
        pos = end + 1;
        // Example: "  main.cvd \r" becomes "main.cvd" after both trims.
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        const std::size_t first = name.find_first_not_of(" \t");
        name = first == std::string::npos ? std::string() : name.substr(first);
        if (name.empty() || name[0] == '#') continue;
        // Plain file names of signature kinds only: nothing may land outside the
        // stage, and nothing executable is ever taken.
        if (name[0] == '.' || name.find_first_of("/\\?#%:") != std::string::npos || !IsSignatureFile(name))
            return AVG_E_UPDATE;
        // Each file is fetched whole into memory and written out before the next line is read.
        const std::string url = Resolve(indexUrl, name);
        if (url.empty()) return AVG_E_UPDATE;
        std::string body;
        if (const int32_t r = HttpGet(url, body, stop); r != AVG_OK) return r;
        const fs::path file = stage / name;
        // "x" opens the file exclusively. A name listed twice in the index fails the update
        // instead of overwriting the first copy.
        FILE *out = std::fopen(file.c_str(), "wbx");
        if (!out) return AVG_E_UPDATE;
        const bool written = std::fwrite(body.data(), 1, body.size(), out) == body.size();
        if (std::fclose(out) != 0 || !written) return AVG_E_UPDATE;
        // Recorded for Update's test load and final renames.
        taken.push_back(name);
    }
    return AVG_OK;
}

bool IsHttpSource(const std::string &source)
{
    return source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0;
}

// The update itself; takenCount: the signature files it put in place.
int32_t Update(TAbortCallback callback, const std::vector<std::string> &opts, std::size_t &takenCount);

} // namespace

extern "C" {

// Resets the terminated flag and prepares libclamav. With option 1, it loads the engine now from
// dataPath, taken as a folder. Any other value leaves the load to the first call that needs it.
// The third argument is not used.
int32_t InitializeAVGFlat(const TAVGChar *dataPath, int32_t option, int32_t)
{
    TEngine &e = Engine();
    std::lock_guard guard(e.lock);
    g_terminated = false;
    if (!EnsureClamav(e)) return AVG_E_GENERIC;
    std::string folder = ToUtf8(dataPath);
    if (folder.empty()) folder = DefaultDataFolder();
    if (option == 1 && !EnsureEngine(e, folder)) return AVG_E_DATABASE;
    return AVG_OK;
}

void SetEventTerminated(void)
{
    // Takes no lock, so it works while another thread holds the engine. The flag stays set until
    // InitializeAVGFlat or FinalizeAVGFlat clears it.
    g_terminated = true;
}

void FinalizeAVGFlat(void)
{
    TEngine &e = Engine();
    std::lock_guard guard(e.lock);
    // Frees the engine but leaves clReady set, so a later call can load again without cl_init.
    e.Free();
    g_terminated = false;
}

int32_t GetAVGVersion(TAVGVersionBuffer *buffer)
{
    if (!buffer) return AVG_E_GENERIC;
    std::memset(buffer, 0, sizeof *buffer);
    buffer->SdkVersion = SdkVersion;
    // cl_retflevel gives libclamav's functionality level, not its release version.
    buffer->CoreVersion = int32_t(cl_retflevel());
    return AVG_OK;
}

int32_t GetVDBVersion(const TAVGChar *databaseFile, TAVGVdbVersionBuffer *buffer)
{
    if (!buffer) return AVG_E_GENERIC;
    std::memset(buffer, 0, sizeof *buffer);
    TEngine &e = Engine();
    std::lock_guard guard(e.lock);
    const std::string folder = FolderOf(ToUtf8(databaseFile));
    // May load or reload the engine, as a scan would.
    if (!EnsureEngine(e, folder)) return AVG_E_DATABASE;
    buffer->Signatures = int32_t(e.signatures);
    // Read from the folder's file headers on each call, separately from the loaded engine.
    buffer->Version = HighestCvdVersion(folder);
    return AVG_OK;
}

int32_t ScanFile(const TAVGChar *databaseFile, const TAVGChar *target, TAbortCallback callback,
                 const TAVGScanOptions *options, TAVGScanResult *result)
{
    return Scan(databaseFile, target, callback, options, result, false);
}

int32_t ScanPartialFile(const TAVGChar *, const TAVGChar *, int64_t, int64_t, TAbortCallback,
                        const TAVGScanOptions *, TAVGScanResult *)
{
    // Returns AVG_E_GENERIC whatever the arguments.
    return AVG_E_GENERIC;
}

int32_t ScanPath(const TAVGChar *databaseFile, const TAVGChar *target, TAbortCallback callback,
                 const TAVGScanOptions *options, TAVGScanResult *result)
{
    return Scan(databaseFile, target, callback, options, result, true);
}

int32_t ScanStream(const void *, int32_t, TAbortCallback, const TAVGScanOptions *, TAVGScanResult *)
{
    // Returns AVG_E_GENERIC whatever the arguments.
    return AVG_E_GENERIC;
}

int32_t UpdVdbSingleFile(const TAVGChar *)
{
    return AVG_E_GENERIC;
}

int32_t UpdVdbMultiFile(const TAVGChar *)
{
    return AVG_E_GENERIC;
}

int32_t UpdVdbIncremental(TAbortCallback callback, int32_t count, ...)
{
    if (count < 1 || count > 16) {
        WriteLog("Database update: failed: bad arguments");
        return AVG_E_GENERIC;
    }
    std::vector<std::string> opts;
    va_list args;
    va_start(args, count);
    for (int32_t i = 0; i < count; ++i)
        opts.push_back(ToUtf8(va_arg(args, const TAVGChar *)));
    va_end(args);
    std::size_t taken = 0;
    const int32_t r = Update(callback, opts, taken);
    const std::string *http = Option(opts, "-http=");
    std::string line = "Database update";
    if (http) line += " from " + http->substr(6);
    line += ": ";
    if (r == AVG_OK)
        line += std::to_string(taken) + (taken == 1 ? " signature file" : " signature files") + " updated";
    else if (r == AVG_E_DATABASE)
        line += "failed: the new signatures do not load";
    else if (r == AVG_E_GENERIC)
        line += "failed: bad arguments";
    else
        line += ErrorText(r);
    WriteLog(line);
    return r;
}

} // extern "C"

namespace {

// Copies or downloads signature files into a stage folder inside the target, test-loads them, then
// renames them into the target. The options are checked before the lock; from there on the lock is
// held, so no scan sees a half-renamed set.
int32_t Update(TAbortCallback callback, const std::vector<std::string> &opts, std::size_t &takenCount)
{

    const std::string *path = Option(opts, "-path=");
    const std::string *http = Option(opts, "-http=");
    // A "-path=" with nothing after it gives AVG_E_GENERIC.
    if (!path || path->size() <= 6) return AVG_E_GENERIC;
    const std::string target = NormalFolder(path->substr(6));
    const std::string source = http ? http->substr(6) : std::string();
    const bool overHttp = IsHttpSource(source);
    // With no "-http=" option, the source is empty and the check below returns AVG_E_UPDATE.
    const std::string sourceFolder = overHttp ? std::string() : FolderFromSource(source);
    std::error_code ec;
    if (!overHttp && (sourceFolder.empty() || !fs::is_directory(sourceFolder, ec))) return AVG_E_UPDATE;

    TEngine &e = Engine();
    std::lock_guard guard(e.lock);
    TStopCheck stop{callback};
    if (stop()) return AVG_E_STOPPED;
    if (!EnsureClamav(e)) return AVG_E_GENERIC;

    // Stage the new files beside the database so the final renames stay on one file system.
    fs::create_directories(target, ec);
    const fs::path stage = fs::path(target) / ".update";
    // A stage left by an earlier run is removed first. If create_directory then returns false, as
    // it also does for a path that already exists, the update ends.
    fs::remove_all(stage, ec);
    if (!fs::create_directory(stage, ec)) return AVG_E_UPDATE;
    // Removes the stage on every return from here on, on success or failure.
    struct Cleanup
    {
        fs::path p;
        ~Cleanup()
        {
            std::error_code ignored;
            fs::remove_all(p, ignored);
        }
    } cleanup{stage};

    std::vector<fs::path> taken;
    if (overHttp) {
        if (const int32_t r = FetchFromIndex(source, stage, stop, taken); r != AVG_OK) return r;
    } else {
        // Copies only regular, non-link files with a signature extension, and only from the top
        // level of the source folder.
        for (fs::directory_iterator it(sourceFolder, ec), end; !ec && it != end; it.increment(ec)) {
            if (stop()) return AVG_E_STOPPED;
            if (!it->is_regular_file(ec) || it->is_symlink(ec) || !IsSignatureFile(it->path())) continue;
            if (!fs::copy_file(it->path(), stage / it->path().filename(), ec)) return AVG_E_UPDATE;
            taken.push_back(it->path().filename());
        }
        if (ec) return AVG_E_UPDATE;
    }
    // A source with no usable file counts as a failure, not as an empty success.
    if (taken.empty()) return AVG_E_UPDATE;
    unsigned sigs = 0;
    // Only the new files are test-loaded, on their own. They must yield at least one signature and
    // compile, or the target is left unchanged.
    cl_engine *check = LoadFolder(stage.string(), &sigs);
    if (!check) return AVG_E_DATABASE;
    cl_engine_free(check);
    // The last point where a stop leaves the target as it was.
    if (stop()) return AVG_E_STOPPED;
    for (const fs::path &name : taken) {
        // The stage is on the same file system, so each rename replaces any file of that name in
        // the target. Files already in the target but not in the new set stay.
        fs::rename(stage / name, fs::path(target) / name, ec);
        if (ec) return AVG_E_UPDATE;
    }
    // The next call loads the new signatures.
    if (e.folder == target) e.Free();
    // Set only on success; on failure the caller's count keeps its old value.
    takenCount = taken.size();
    return AVG_OK;
}

} // namespace

extern "C" {

int32_t UpdGetFullDatabase(const TAVGChar *)
{
    // Returns AVG_E_GENERIC whatever the argument.
    return AVG_E_GENERIC;
}

} // extern "C"
