// SPDX-License-Identifier: MIT
#pragma once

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
