// SPDX-License-Identifier: MIT
// The download routine: one plain HTTP GET of a URL into a file.

#include "typy.h"

#include "AppError.h"
#include "FetchFailure.h"
#include "HttpResponseHead.h"

#include <QFile>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <optional>

namespace {

// A response head longer than this is not an update server's answer.
constexpr qsizetype MaxResponseHeadBytes = 64 * 1024;
// A failing response's body is read only to be dropped; past this much the
// fetch stops reading, so a server that never stops sending cannot hold the
// program. The error is still the response's status line.
constexpr qint64 MaxDroppedBodyBytes = 4 * 1024 * 1024;

using Clock = std::chrono::steady_clock;

struct Transfer {
    Transfer(QFile& file, const FetchBounds& bounds) : file(file), bounds(bounds) {}

    QFile& file;
    const FetchBounds& bounds;
    Clock::time_point lastByte = Clock::now();
    HttpResponseHead head;
    std::optional<AppError> failure;
    qint64 droppedBytes = 0;
    qint64 bodyBytes = 0;
};

size_t onHeaderLine(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    transfer.lastByte = Clock::now();
    transfer.head.addLine(QByteArrayView(data, qsizetype(length)));
    if (transfer.head.receivedBytes() > MaxResponseHeadBytes) {
        transfer.failure = ResponseHeaderTooLarge();
        return 0;
    }
    return length;
}

// The body of a failing response is read and dropped; a successful one goes
// to the file block by block, up to the size bound: past it the file keeps
// the bytes up to the bound and the fetch fails.
size_t onBodyBlock(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const size_t length = size * count;
    transfer.lastByte = Clock::now();
    if (!transfer.head.bodyBelongsInFile()) {
        transfer.droppedBytes += qint64(length);
        return transfer.droppedBytes > MaxDroppedBodyBytes ? 0 : length;
    }
    const qint64 room = transfer.bounds.maxBodyBytes - transfer.bodyBytes;
    const qint64 kept = qMin(qint64(length), room);
    if (transfer.file.write(data, kept) != kept) {
        transfer.failure =
            AppError(QStringLiteral("Cannot write file \"%1\". %2")
                         .arg(transfer.file.fileName(), transfer.file.errorString()));
        return 0;
    }
    transfer.bodyBytes += kept;
    if (kept < qint64(length)) {
        transfer.failure = ResponseBodyTooLarge();
        return 0;
    }
    return length;
}

// libcurl calls this at least once a second while the transfer runs, also
// while nothing arrives. The idle bound counts from the last byte received,
// not from a speed average, so a burst followed by silence ends on time.
int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (Clock::now() - transfer.lastByte < transfer.bounds.idle)
        return 0;
    transfer.failure = TransferTimedOut();
    return 1;
}

struct CurlEasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;

struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

void initialiseCurlOnce() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        throw AppError(QString::fromLatin1(curl_easy_strerror(initialised)));
}

// libcurl writes Host itself, first after the request line; the rest follow
// in this order and replace its own Accept.
CurlList requestHeaders() {
    curl_slist* list = nullptr;
    for (const char* header : {"Accept: text/html, */*", "Accept-Encoding: identity",
                               "User-Agent: Mozilla/3.0 (compatible; Kalvora Slide Show)"})
        list = curl_slist_append(list, header);
    return CurlList(list);
}

// Runs the GET into `transfer`; returns the error it ends with, if any.
std::optional<AppError> fetch(const QString& url, Transfer& transfer) {
    const FetchBounds& bounds = transfer.bounds;
    initialiseCurlOnce();
    const CurlEasy handle(curl_easy_init());
    const CurlList headers = requestHeaders();
    if (!handle || !headers)
        return AppError(QString::fromLatin1(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    char message[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toUtf8();
    CURL* curl = handle.get();

    // An option the installed libcurl refuses ends the fetch before it starts.
    CURLcode setup = CURLE_OK;
    const auto set = [&](CURLoption option, auto value) {
        if (setup == CURLE_OK)
            setup = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, message);
    set(CURLOPT_URL, address.constData());
    set(CURLOPT_PROTOCOLS_STR, "http");
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTPHEADER, headers.get());
    // Directly to the host, whatever the environment's proxy variables say.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, long(bounds.connect.count()));
    set(CURLOPT_TIMEOUT_MS, long(bounds.total.count()));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, onProgress);
    set(CURLOPT_XFERINFODATA, &transfer);
    set(CURLOPT_HEADERFUNCTION, onHeaderLine);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, onBodyBlock);
    set(CURLOPT_WRITEDATA, &transfer);
    if (setup != CURLE_OK)
        return AppError(QString::fromLatin1(curl_easy_strerror(setup)));

    const CURLcode result = curl_easy_perform(curl);
    if (transfer.failure)
        return transfer.failure;
    // Once connected, only the bound of the whole fetch times out in libcurl.
    curl_off_t connectTime = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    if (result == CURLE_OPERATION_TIMEDOUT && connectTime > 0)
        return TransferTooLong();
    long osErrno = 0;
    curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osErrno);
    const QString curlMessage =
        QString::fromLocal8Bit(message[0] != '\0' ? message : curl_easy_strerror(result));
    return FetchFailure(result, osErrno, transfer.head, curlMessage.trimmed());
}

} // namespace

void DownloadToFile(const QString& url, const QString& fileName) {
    DownloadToFile(url, fileName, StandardFetchBounds);
}

void DownloadToFile(const QString& url, const QString& fileName, const FetchBounds& bounds) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
        throw AppError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, file.errorString()));
    Transfer transfer(file, bounds);
    const std::optional<AppError> failure = fetch(url, transfer);
    file.close();
    if (failure)
        throw *failure;
}
