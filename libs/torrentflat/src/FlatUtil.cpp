#include "FlatUtil.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace ltflat {

std::string AppDataFolder()
{
    std::string base;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::string(home) + "/.local/share";
    else
        base = "/tmp";
    if (base.back() != '/') base += '/';
    return base + "Brambleworth/";
}

std::string TorrentsFolder()
{
    std::string folder = AppDataFolder() + "torrents/";
    MakePath(folder);
    return folder;
}

bool MakePath(const std::string &path)
{
    std::string partial;
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!partial.empty()) ::mkdir(partial.c_str(), 0755);
        }
        if (i < path.size()) partial += path[i];
    }
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::vector<char>> ReadWholeFile(const std::string &path, std::size_t maxBytes,
                                               std::string *why)
{
    auto fail = [&](std::string text) -> std::optional<std::vector<char>> {
        if (why) *why = std::move(text);
        return std::nullopt;
    };
    // Non-blocking, so opening a FIFO with no writer returns at once instead of waiting.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return fail("larger than " + std::to_string(maxBytes) + " bytes");
    }
    std::vector<char> data;
    data.reserve(static_cast<std::size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(std::strerror(err));
        }
        if (n == 0) break;
        // The file may grow while it is read.
        if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            return fail("larger than " + std::to_string(maxBytes) + " bytes");
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    ::close(fd);
    return data;
}

bool WriteFileAtomically(const std::string &path, const char *data, std::size_t size, bool sync)
{
    thread_local std::mt19937 rng{std::random_device{}()};
    std::string temp = path + ".tmp" + std::to_string(rng() % 1000000);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    if ((sync && ::fsync(fd) != 0) || ::close(fd) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

void RemoveFileQuietly(const std::string &path)
{
    ::unlink(path.c_str());
}

std::string TextArg(const char *text, int32_t len)
{
    if (!text || len <= 0) return {};
    // Stop at an embedded NUL: callers pass C buffers whose length may overshoot.
    std::size_t n = ::strnlen(text, static_cast<std::size_t>(len));
    return std::string(text, n);
}

std::optional<std::string> HashArg(const char *hash)
{
    if (!hash) return std::nullopt;
    std::string out;
    out.reserve(40);
    for (int i = 0; i < 40; ++i) {
        char c = hash[i];
        if (c >= '0' && c <= '9')
            out += c;
        else if (c >= 'a' && c <= 'f')
            out += c;
        else if (c >= 'A' && c <= 'F')
            out += static_cast<char>(c - 'A' + 'a');
        else
            return std::nullopt;
    }
    if (hash[40] != '\0') return std::nullopt;
    return out;
}

std::size_t Utf8Cut(std::string_view text, std::size_t max)
{
    if (text.size() <= max) return text.size();
    std::size_t n = max;
    // Step back over continuation bytes to the start of the character that would be split.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

void CopyField(char *field, std::size_t fieldSize, std::string_view text)
{
    std::memset(field, 0, fieldSize);
    std::size_t n = Utf8Cut(text, fieldSize);
    std::memcpy(field, text.data(), n);
}

std::string ReplaceControls(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = '_';
    }
    return out;
}

std::string CommaItem(std::string_view text)
{
    bool quote = text.empty();
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F || c == ',' || c == '"') {
            quote = true;
            break;
        }
    }
    if (!quote) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

namespace {
std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}
} // namespace

std::string NormalizeMagnetLink(std::string_view link)
{
    constexpr std::string_view scheme = "magnet:";
    if (link.size() < scheme.size() || Lower(link.substr(0, scheme.size())) != scheme)
        return std::string(link);
    std::string out(scheme);
    std::string_view rest = link.substr(scheme.size());
    std::size_t q = rest.find('?');
    if (q == std::string_view::npos) return out + std::string(rest);
    out += rest.substr(0, q + 1);
    rest = rest.substr(q + 1);
    bool first = true;
    while (true) {
        std::size_t amp = rest.find('&');
        std::string_view param = rest.substr(0, amp);
        if (!first) out += '&';
        first = false;
        std::size_t eq = param.find('=');
        std::string name = Lower(param.substr(0, eq));
        out += name;
        if (eq != std::string_view::npos) {
            std::string_view value = param.substr(eq + 1);
            out += '=';
            if (name == "xt" || name.rfind("xt.", 0) == 0) {
                for (std::string_view urn : {"urn:btih:", "urn:btmh:"})
                    if (value.size() >= urn.size() && Lower(value.substr(0, urn.size())) == urn) {
                        out += urn;
                        value.remove_prefix(urn.size());
                        break;
                    }
            }
            out += value;
        }
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return out;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && static_cast<unsigned char>(line.front()) <= 0x20)
            line.remove_prefix(1);
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 0x20)
            line.remove_suffix(1);
        if (!line.empty()) lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

} // namespace ltflat
