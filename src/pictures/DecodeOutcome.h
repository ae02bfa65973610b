// SPDX-License-Identifier: MIT
#pragma once

// What became of a file's picture, from the backend that read it to the
// slide and the log. Each value stands for one way a slide shows, whichever
// backend or helper gave it.
enum class DecodeOutcome {
    // No picture to read: not a picture name, a file that cannot be read or
    // whose header declares no size. An empty slide.
    NoPicture,
    // The whole picture.
    Decoded,
    // The picture as far as it decodes: the rows before the damage, the rest
    // as the backend leaves them.
    PartlyDecoded,
    // A layout this backend leaves to the next backend of the format; never
    // the outcome of a slide.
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
