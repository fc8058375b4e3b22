#include "WizardDownload.h"

#include "BwRules.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <strings.h>
#include <unistd.h>

namespace isxdl {

namespace {

constexpr int kMaxRedirects = 5;
constexpr long kConnectTimeoutMs = 10000;

struct CurlGlobal
{
    // curl_global_init must run before any easy handle is made. The function-local static in
    // EnsureCurl runs it once per process, also when several threads fetch.
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void EnsureCurl()
{
    static CurlGlobal once;
    (void)once;
}

struct UrlParts
{
    std::string scheme;
    std::string host;
};

bool ParseUrl(const std::string &url, UrlParts &parts)
{
    CURLU *h = curl_url();
    if (!h) return false;
    bool ok = curl_url_set(h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
    char *scheme = nullptr;
    char *host = nullptr;
    if (ok) ok = curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK;
    if (ok) {
        parts.scheme = scheme;
        for (char &c : parts.scheme)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // A file: address has no host; the scheme check refuses it.
        if (curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK) parts.host = host;
    }
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(h);
    return ok;
}

// Refuses what may not be fetched before any connection is made.
bool CheckAddress(const std::string &url, std::string &error)
{
    UrlParts parts;
    if (!ParseUrl(url, parts)) {
        error = "Not a valid address: " + url;
        return false;
    }
    if (parts.scheme != "http" && parts.scheme != "https") {
        error = "Only http and https addresses can be downloaded: " + url;
        return false;
    }
    if (LoopbackOnly() && !IsLoopbackHost(parts.host)) {
        error = "Refused in loopback-only mode: " + parts.host;
        return false;
    }
    return true;
}

// Lives for one curl_easy_perform; cancel and progress point at FetchFile's own arguments.
struct Transfer
{
    int fd = -1;
    std::uint64_t written = 0;
    std::uint64_t sizeHint = 0;
    std::uint64_t maxBytes = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    int writeErrno = 0;
    const std::atomic<bool> *cancel = nullptr;
    const ProgressFn *progress = nullptr;
};

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t n = size * count;
    // Checked before writing, so the part file never passes the limit: with maxBytes 1000 and 900
    // written, a 200-byte chunk is refused. Returning less than n makes curl end the transfer with
    // a write error.
    if (t->maxBytes > 0 && t->written + n > t->maxBytes) {
        t->tooLarge = true;
        return 0;
    }
    size_t off = 0;
    while (off < n) {
        const ssize_t w = ::write(t->fd, data + off, n - off);
        if (w < 0) {
            if (errno == EINTR) continue;
            t->writeFailed = true;
            t->writeErrno = errno;
            return 0;
        }
        off += size_t(w);
    }
    t->written += n;
    return n;
}

int OnProgress(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    // A nonzero return ends the transfer with CURLE_ABORTED_BY_CALLBACK. So Cancel, and an
    // announced length over the limit, stop it before more of the body arrives.
    if (t->cancel->load()) return 1;
    if (t->maxBytes > 0 && total > 0 && std::uint64_t(total) > t->maxBytes) {
        t->tooLarge = true;
        return 1;
    }
    if (*t->progress) {
        // Without an announced length, the item's size hint is passed as the total.
        const std::uint64_t announced = total > 0 ? std::uint64_t(total) : t->sizeHint;
        (*t->progress)(std::uint64_t(now), announced);
    }
    return 0;
}

} // namespace

bool LoopbackOnly()
{
    return bwrules::LoopbackOnly();
}

bool IsLoopbackHost(const std::string &rawHost)
{
    std::string host = rawHost;
    // Strips the brackets of an IPv6 literal as it appears in an address, e.g. "[::1]".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (strcasecmp(host.c_str(), "localhost") == 0) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool FetchFile(const DownloadItem &item, long totalTimeoutSeconds, const std::atomic<bool> &cancel,
               const ProgressFn &progress, std::string &error)
{
    EnsureCurl();
    if (item.url.empty() || item.fileName.empty()) {
        error = "Nothing to download.";
        return false;
    }
    const std::string part = item.fileName + ".part";
    std::string url = item.url;
    // Each pass checks the address and the cancel flag again and truncates the part file, so a
    // redirect's body never mixes with the next answer.
    for (int hop = 0;; ++hop) {
        if (!CheckAddress(url, error)) return false;
        if (cancel.load()) {
            error = "Cancelled.";
            return false;
        }
        Transfer t;
        t.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (t.fd < 0) {
            error = "Cannot write " + part + ": " + std::strerror(errno);
            return false;
        }
        t.sizeHint = item.sizeHint;
        t.maxBytes = item.maxBytes;
        t.cancel = &cancel;
        t.progress = &progress;

        std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
        char curlError[CURL_ERROR_SIZE] = {};
        CURL *c = curl.get();
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
        // Keeps libcurl from using signals for its time-outs, which it needs when running on a
        // worker thread.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // Off, so the loop below can pass each redirect target through CheckAddress.
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, totalTimeoutSeconds > 0 ? totalTimeoutSeconds : 600L);
        // An empty text asks for every encoding libcurl supports and has it decode the body, so
        // WriteBody and the size limit see decoded bytes.
        curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(c, CURLOPT_USERAGENT, "Brambleworth download wizard");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
        // A proxy from the environment could carry the request off this machine.
        if (LoopbackOnly()) curl_easy_setopt(c, CURLOPT_PROXY, "");

        const CURLcode rc = curl_easy_perform(c);
        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        char *location = nullptr;
        curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
        const std::string next = location ? location : "";
        // Synced and closed before any verdict so the part file can be unlinked or renamed. A sync
        // error fails only an answer that is otherwise good.
        const int syncError = ::fsync(t.fd) == 0 ? 0 : errno;
        ::close(t.fd);

        auto fail = [&](const std::string &why) {
            ::unlink(part.c_str());
            error = why;
            return false;
        };
        // A size refusal also shows as an abort or a write error, and a write failure as a curl
        // error. So the specific reasons are checked first, and moving them below the rc checks
        // would report the wrong cause.
        if (t.tooLarge)
            return fail(url + ": larger than " + std::to_string(item.maxBytes) +
                        " bytes, the most it may have");
        if (cancel.load() || rc == CURLE_ABORTED_BY_CALLBACK) return fail("Cancelled.");
        if (t.writeFailed) return fail("Cannot write " + part + ": " + std::strerror(t.writeErrno));
        if (rc != CURLE_OK) return fail(url + ": " + (curlError[0] ? curlError : curl_easy_strerror(rc)));
        if (status >= 300 && status < 400 && !next.empty()) {
            ::unlink(part.c_str());
            // The sixth redirect arrives at hop 5, and 5 + 1 > kMaxRedirects fails the file, so at
            // most five redirects are followed.
            if (hop + 1 > kMaxRedirects) {
                error = url + ": too many redirects";
                return false;
            }
            url = next;
            continue;
        }
        if (status >= 400 || status < 200)
            return fail(url + ": the server answered " + std::to_string(status));
        if (syncError != 0) return fail("Cannot write " + part + ": " + std::strerror(syncError));
        // rename replaces an older file of that name in one step.
        if (::rename(part.c_str(), item.fileName.c_str()) != 0)
            return fail("Cannot write " + item.fileName + ": " + std::strerror(errno));
        return true;
    }
}

} // namespace isxdl
