// SPDX-License-Identifier: MIT
#include "PhotoPainter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Hashes of the seed and a position become numbers from 0 to 1, and these set the colours and
// shapes. noise() blends them between lattice points, fbm() adds up noise of four sizes, and
// ridge() draws a skyline from them. paint() first fixes the palette, the three ridges and the
// sun, then goes through the pixels row by row, choosing sky or a land layer for each. The grain
// state passes from pixel to pixel, so the result depends on visiting them in this order.
std::uint32_t hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ c * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

// Keeps the low 24 bits, which a float holds exactly; both 0 and 1 can come out.
float unit(std::uint32_t h) {
    return float(h & 0xFFFFFF) / float(0xFFFFFF);
}

// The slope is zero at 0 and 1, so neighbouring noise cells join without a crease; 0.25 gives
// 0.156.
float smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

struct Rgb {
    float r, g, b;
};

Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// One ridge line across the picture: midpoint displacement, so it is rough at
// every scale like a real skyline.
std::vector<float> ridge(int width, float base, float roughness, std::uint32_t seed) {
    const int n = 1 << 12;
    std::vector<float> points(n + 1, base);
    float amplitude = roughness;
    for (int step = n / 2; step >= 1; step /= 2) {
        // Each pass sets the midpoints between points already set: first 2048 from 0 and 4096,
        // then 1024 and 3072. The two end points stay at base.
        for (int i = step; i < n; i += 2 * step) {
            const float offset = (unit(hash(seed, i, step)) - 0.5f) * amplitude;
            points[i] = 0.5f * (points[i - step] + points[i + step]) + offset;
        }
        amplitude *= 0.55f;
    }
    std::vector<float> line(width);
    for (int x = 0; x < width; ++x) {
        const float pos = float(x) * n / float(std::max(1, width - 1));
        // The last column lands on point 4096; the limit makes that i = 4095 with fraction 1, so i
        // + 1 stays inside the vector.
        const int i = std::min(int(pos), n - 1);
        line[x] = points[i] + (points[i + 1] - points[i]) * (pos - i);
    }
    return line;
}

} // namespace

PhotoPainter::PhotoPainter(std::uint32_t seed) : m_seed(seed) {}

// Blends the four corner values of the cell around the pixel. With cell 48, x = 60 lies in column
// 1 at 0.25 of its width. A different salt gives an unrelated pattern.
float PhotoPainter::noise(int x, int y, int cell, std::uint32_t salt) const {
    const int cx = x / cell, cy = y / cell;
    const float fx = smooth(float(x - cx * cell) / cell);
    const float fy = smooth(float(y - cy * cell) / cell);
    const std::uint32_t s = m_seed * 31u + salt;
    const float a = unit(hash(s, cx, cy)), b = unit(hash(s, cx + 1, cy));
    const float c = unit(hash(s, cx, cy + 1)), d = unit(hash(s, cx + 1, cy + 1));
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

float PhotoPainter::fbm(int x, int y) const {
    // The weights add up to 1, so the sum stays between 0 and 1 like its parts.
    return 0.45f * noise(x, y, 192, 1) + 0.30f * noise(x, y, 48, 2) + 0.17f * noise(x, y, 12, 3) +
           0.08f * noise(x, y, 3, 4);
}

QImage PhotoPainter::paint(int width, int height) const {
    QImage image(width, height, QImage::Format_RGB32);
    const float hue = unit(hash(m_seed, 101, 7));
    const Rgb skyTop{20 + 60 * hue, 60 + 40 * hue, 150 - 40 * hue};
    const Rgb skyLow{230 - 30 * hue, 180 + 40 * hue, 140 + 80 * hue};
    const std::array<Rgb, 3> land{Rgb{110, 120, 140}, Rgb{70 + 40 * hue, 100, 60},
                                  Rgb{45, 60 - 20 * hue, 30}};
    const std::array<std::vector<float>, 3> ridges{ridge(width, 0.48f, 0.25f, m_seed * 7 + 1),
                                                   ridge(width, 0.63f, 0.18f, m_seed * 7 + 2),
                                                   ridge(width, 0.80f, 0.10f, m_seed * 7 + 3)};
    const float sunX = (0.2f + 0.6f * unit(hash(m_seed, 5, 5))) * width;
    const float sunY = (0.15f + 0.15f * unit(hash(m_seed, 6, 6))) * height;
    const float sunR = 0.05f * std::min(width, height);

    std::uint32_t grain = m_seed * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const float v = float(y) / height;
        for (int x = 0; x < width; ++x) {
            int layer = -1;
            // Tests the nearest ridge first, so that near land hides what lies behind it; -1 is
            // left for sky.
            for (int i = 2; i >= 0; --i) {
                if (v >= ridges[i][x]) {
                    layer = i;
                    break;
                }
            }
            Rgb c;
            const float f = fbm(x, y);
            if (layer < 0) {
                c = mix(skyTop, skyLow, std::min(1.0f, v / 0.6f));
                const float soft = 0.55f * noise(x, y, 400, 9) + 0.3f * noise(x, y, 150, 10) +
                                   0.15f * noise(x, y, 50, 12);
                // Only noise above 0.52 shows as cloud: 0.72 gives 0.5.
                const float cloud = std::max(0.0f, soft - 0.52f) * 2.5f;
                c = mix(c, Rgb{250, 250, 250}, std::min(1.0f, cloud * (0.6f + 0.4f * f)));
                const float dx = x - sunX, dy = y - sunY;
                // Distance in sun radii: a full disc below 1, then a glow that falls to 0.125 at 2
                // and is cut off at 6.
                const float d = std::sqrt(dx * dx + dy * dy) / sunR;
                if (d < 6.0f)
                    c = mix(c, Rgb{255, 245, 210}, d < 1.0f ? 1.0f : 0.5f / (d * d));
            } else {
                // Nearer layers are darker and carry coarser, stronger texture.
                const float depth = (v - ridges[layer][x]) * 3.0f;
                const float texture = (f - 0.5f) * (0.6f + 0.3f * layer);
                const float leaves = (noise(x, y, 2 + layer, 11) - 0.5f) * (0.2f + 0.2f * layer);
                const float shade = std::clamp(1.0f + texture + leaves - depth * 0.4f, 0.2f, 1.6f);
                c = {land[layer].r * shade, land[layer].g * shade, land[layer].b * shade};
            }
            grain ^= grain << 13;
            grain ^= grain >> 17;
            grain ^= grain << 5;
            // At most about 11.5 either way, the same for all three channels, so it changes
            // brightness more than hue. The sum can leave 0 to 255, hence the clamps.
            const float g = (float(grain & 0xFF) - 127.5f) * 0.09f;
            line[x] = qRgb(std::clamp(int(c.r + g), 0, 255), std::clamp(int(c.g + g), 0, 255),
                           std::clamp(int(c.b + g), 0, 255));
        }
    }
    return image;
}
