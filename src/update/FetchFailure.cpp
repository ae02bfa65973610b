// SPDX-License-Identifier: MIT
#include "FetchFailure.h"

#include "SocketError.h"

namespace {

AppError closedGracefully() {
    return AppError(QStringLiteral("Connection Closed Gracefully."));
}

AppError statusFailure(const HttpResponseHead& head) {
    return AppError(head.statusLine(), head.statusCode());
}

} // namespace

AppError ResponseHeaderTooLarge() {
    return AppError(QStringLiteral("Response header too large."));
}

AppError ResponseBodyTooLarge() {
    return AppError(QStringLiteral("Response body too large."));
}

AppError TransferTooLong() {
    return AppError(QStringLiteral("Transfer took too long."));
}

AppError TransferTimedOut() {
    // Dereferencing is sound because ofTransfer gives a value for CURLE_OPERATION_TIMEDOUT
    // whatever the errno, so 0 will do here.
    const SocketError timedOut = *SocketError::ofTransfer(CURLE_OPERATION_TIMEDOUT, 0);
    return AppError(timedOut.text(), timedOut.number);
}

std::optional<AppError> FetchFailure(CURLcode result, long osErrno, const HttpResponseHead& head,
                                     const QString& curlMessage) {
    // Socket errors are tested first, so a connection reset while a 404 body arrives reports the
    // socket number and not the status line.
    if (const auto socketError = SocketError::ofTransfer(result, osErrno))
        return AppError(socketError->text(), socketError->number);

    const HttpResponseHead::Verdict verdict = head.verdict();
    // A failing status outranks the remaining libcurl results: a 404 whose body was cut short, or
    // dropped past its limit, still reports its status line.
    if (verdict == HttpResponseHead::Verdict::Failure)
        return statusFailure(head);

    switch (result) {
    case CURLE_OK:
        // A transfer can end without an error while the verdict is still Pending; with no complete
        // final head there is no body to accept, so it is reported as a closed connection.
        if (verdict == HttpResponseHead::Verdict::Success)
            return std::nullopt;
        return closedGracefully();
    case CURLE_GOT_NOTHING:
        return closedGracefully();
    case CURLE_OUT_OF_MEMORY:
        // libcurl refuses a header line longer than it buffers this way.
        if (verdict == HttpResponseHead::Verdict::Pending)
            return ResponseHeaderTooLarge();
        return AppError(curlMessage);
    case CURLE_PARTIAL_FILE:
        // An orderly close before the announced length still counts as the
        // body; a chunked body cut short does not.
        if (verdict == HttpResponseHead::Verdict::Success && !head.chunked())
            return std::nullopt;
        return closedGracefully();
    default:
        return AppError(curlMessage);
    }
}
