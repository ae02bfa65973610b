// SPDX-License-Identifier: MIT
#pragma once

#include "AppError.h"
#include "HttpResponseHead.h"

#include <curl/curl.h>
#include <optional>

// The error of a response head that grew beyond what any update server sends.
AppError ResponseHeaderTooLarge();
// The error of a body beyond the fetch's size bound.
AppError ResponseBodyTooLarge();
// The error of a fetch that reached its time bound for the whole transfer.
AppError TransferTooLong();
// The error of a transfer during which nothing arrived for too long: the
// socket layer's time-out.
AppError TransferTimedOut();

// The error a finished transfer ends with, if any, from libcurl's result,
// the system error number it saw, its message, and the response head that
// arrived.
std::optional<AppError> FetchFailure(CURLcode result, long osErrno, const HttpResponseHead& head,
                                     const QString& curlMessage);
