#pragma once
// The program's one HTTP client, over libcurl. Synchronous and usable from any
// thread: each request uses its own handle. Redirects are followed only to
// http and https, gzip and deflate bodies are decoded, TLS peers are verified,
// and BRAMBLEWORTH_LOOPBACK_ONLY confines every request (redirects included)
// to loopback hosts. Failures come back in the result, never as exceptions.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <functional>

using THttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The first value of a header, matched without regard to letter case; empty
// when it is missing.
QByteArray HttpHeaderValue(const THttpHeaders &headers, const QByteArray &name);

enum class THttpError
{
    None,
    InvalidUrl,    // not an absolute http or https address
    RefusedHost,   // not loopback while BRAMBLEWORTH_LOOPBACK_ONLY is set; nothing was sent
    RefusedScheme, // a redirect to anything but http or https
    TooManyRedirects,
    Timeout,
    Aborted,    // the progress callback or the abort flag stopped it
    Incomplete, // the body ended before its announced length, or no length was announced where one is
                // required
    HttpStatus, // the server answered with status 400 or more
    File,       // the output file could not be written
    TooLarge,   // a body grew past maxBodyBytes (in memory) or maxFileBytes (to a file)
    Transfer    // any other failure of the connection or the protocol
};

struct THttpRequest
{
    QString url;
    // "GET" or "POST"; a POST sends body (as it is) with contentType.
    QByteArray method = "GET";
    QByteArray body;
    QByteArray contentType = "application/x-www-form-urlencoded";
    THttpHeaders headers;
    QByteArray userAgent;

    // When set, the body goes to this file instead of into the result. It is
    // written beside the target under a temporary name and renamed over it only
    // when the whole transfer succeeded, so a failure never leaves a partial
    // file under this name nor touches a file already there.
    QString outputFile;
    // Fail (Incomplete) unless the final response announced its length in
    // "Content-Length" and exactly that many bytes arrived.
    bool requireContentLength = false;

    int connectTimeoutMs = 30000;
    // The whole request with its redirects, 0 for no limit.
    int timeoutMs = 0;
    // Give up when no byte arrives for this long (whole seconds), 0 for never.
    int stallTimeoutSec = 60;
    int maxRedirects = 5;
    // A body kept in memory may not grow past this.
    qint64 maxBodyBytes = 256 * 1024 * 1024;
    // Nor a body written to outputFile past this (TooLarge; the file is then
    // left out as on any failure); 0 for no limit. A response announcing a
    // larger length is refused before its body arrives.
    qint64 maxFileBytes = qint64(4) * 1024 * 1024 * 1024;

    // Called for the final response once its headers are complete (redirects
    // that are followed do not call it).
    std::function<void(int status, const THttpHeaders &headers)> onHeaders;
    // Called now and then while the body arrives; total is -1 when unknown.
    // Returning false aborts the transfer.
    std::function<bool(qint64 received, qint64 total)> onProgress;
    // Another thread may set this to abort the transfer.
    const std::atomic<bool> *abortFlag = nullptr;
};

struct THttpResult
{
    bool ok = false;
    THttpError error = THttpError::None;
    // curl's error text and, when a response came, its HTTP status.
    QString message;
    int status = 0; // of the last response, 0 when none came
    THttpHeaders headers;
    QByteArray body; // empty when the request named an output file
    qint64 bytesReceived = 0;
    QString finalUrl;
    int redirects = 0;
};

class THttpClient
{
public:
    // True while BRAMBLEWORTH_LOOPBACK_ONLY is set to anything but "0".
    static bool LoopbackOnly();
    // "localhost", 127.0.0.0/8 and ::1; names that would need a DNS look-up are not.
    static bool IsLoopbackHost(const QString &host);

    // The exit's stop for every request in flight, from any thread: each
    // ends within about a second as Aborted (the transfer's progress check
    // sees it even while the server sends nothing), and every later request
    // fails at once the same way. Off again with false.
    static void AbortAll(bool on = true);
    static bool AbortingAll();

    THttpResult Perform(const THttpRequest &request) const;
    THttpResult Get(const QString &url) const;
    THttpResult Post(const QString &url, const QByteArray &body,
                     const QByteArray &contentType = "application/x-www-form-urlencoded") const;
};

// A short name of the error kind for logs, e.g. "Timeout".
QString HttpErrorName(THttpError error);
