// SPDX-License-Identifier: MIT
#pragma once

#include "DecodeJob.h"

#include <QImage>
#include <QSize>
#include <QString>

// What a backend made of a file. Each value stands for one way a slide
// shows, whichever backend gave it.
enum class DecodeOutcome {
    // The whole picture.
    Decoded,
    // The picture as far as it decodes: the rows before the damage, the rest
    // as the backend leaves them.
    PartlyDecoded,
    // A layout this backend leaves to the next backend of the format.
    NotMine,
    // The picture is drawn at no size: the slide keeps only its own size.
    NotDrawn,
    // The content does not decode: a transparent picture of the declared size.
    Undecodable,
    // The decode would need more than the working limit: an empty slide, with
    // a warning.
    TooLarge,
    // Stopped before it ended: nothing of it is kept.
    Cancelled,
};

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
