// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <cstdint>

// Paints a deterministic landscape with photographic detail: smooth sky,
// textured ridges and ground, fine grain. The same seed and size always give
// the same pixels, so the cached photo set never depends on the library's
// random distributions.
class PhotoPainter {
public:
    explicit PhotoPainter(std::uint32_t seed);

    QImage paint(int width, int height) const;

private:
    float noise(int x, int y, int cell, std::uint32_t salt) const;
    float fbm(int x, int y) const;

    std::uint32_t m_seed;
};
