// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

// Figures of very large pictures: each decoded to the view's drawn size
// against its codec's own library decoding the same file to nowhere, and the
// time a long decode holds up the next slide.
namespace BigPictures {

// Writes big.png, big.tif (tiled), big.jpg (progressive) of `size` and a
// small small.jpg into `folder`, streamed by libvips.
bool make(const QString& folder, const QSize& size);
// Writes camera.png, a photo-like picture of `size` for the JPEG XL and
// JPEG 2000 encoders, preview.jpg of it, and camera.dng: its sensor data
// behind a colour filter with preview.jpg embedded.
bool makeCamera(const QString& folder, const QSize& size);
// The decode of `path` at `view`: "<name>_ms" and "<name>_rss_mb", the peak
// memory above this process's memory before the decode; then the reference
// decode of the same file (its codec's library or own tool), "<name>_reference_ms".
void decode(const QString& path, const QSize& view, const QByteArray& name);
// From Right during the decode of `big` to `small` ready, less the decode
// time of `small` alone, both through the decode helper: "<name>_ms".
void cancel(const QString& big, const QString& small, const QSize& view, const QByteArray& name);

} // namespace BigPictures
