// SPDX-License-Identifier: MIT
#pragma once

#include "DecodeJob.h"
#include "DecodeOutcome.h"

#include <QImage>
#include <QSize>
#include <QString>

struct BackendResult {
    DecodeOutcome outcome = DecodeOutcome::Undecodable;
    // Decoded or partly decoded: in sRGB, turned as it is shown, at or near
    // the drawn size, in any format.
    QImage picture;
    // The picture's own size once turned, where the backend turns it;
    // otherwise invalid, and the declared size stands.
    QSize ownSize;
    // Too large: the bytes of working memory the decode would take.
    qint64 needed = 0;
    // Why it does not decode or was left, for the log; may be empty.
    QString detail;

    static BackendResult of(DecodeOutcome outcome, QString detail = {}) {
        return BackendResult{outcome, {}, {}, 0, std::move(detail)};
    }
    // The file could not be opened again for the backend's library.
    static BackendResult unreadable() {
        return of(DecodeOutcome::Undecodable, QStringLiteral("cannot read the file again"));
    }
    static BackendResult tooLarge(qint64 needed) {
        return BackendResult{DecodeOutcome::TooLarge, {}, {}, needed, {}};
    }
};

// One library's decoding of a format's files, or of some layouts of them.
class PictureBackend {
public:
    virtual ~PictureBackend() = default;
    // The name in the log and in the tests: the library that decodes.
    virtual const char* name() const = 0;
    virtual BackendResult decode(const DecodeJob& job) const = 0;
};
