// SPDX-License-Identifier: MIT
#pragma once

#include "PictureBackend.h"

#include <mutex>

// The layouts the other backends leave, through one of libvips' loaders: it
// streams the strips or tiles of a TIFF through its shrink, so even a very
// large picture is reduced to the drawn size in bounded memory, it handles
// every sample layout, orientation and colour profile, and it stops between
// tiles when told to. Only the loaders of the formats' table are let run.
class VipsDecoder final : public PictureBackend {
public:
    // `loader` is the libvips operation ("pngload_source"); `wholeBytes`, if
    // given, tells the working memory of a file the loader reads whole first.
    explicit VipsDecoder(const char* loader, qint64 (*wholeBytes)(const DecodeJob&) = nullptr)
        : m_loader(loader), m_wholeBytes(wholeBytes) {}
    const char* name() const override { return "libvips"; }
    BackendResult decode(const DecodeJob& job) const override;

    // Starts libvips once per process; it loads its modules from disk.
    static void initialise();
    // An interlaced PNG is decoded whole before it can shrink.
    static qint64 interlacedPngBytes(const DecodeJob& job);

private:
    const char* m_loader;
    qint64 (*m_wholeBytes)(const DecodeJob&);
    mutable std::once_flag m_unblocked;
};
