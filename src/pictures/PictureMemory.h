// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstddef>

// Memory for large pictures, laid on transparent huge pages where the system
// offers them on request. A fresh 4 KiB page costs a fault when first
// written, and under virtualisation that fault can cost more than decoding
// the pixels it holds; a 2 MiB page takes one fault for 512 of them. Only
// whole huge pages inside the block are used that way, so nothing beyond
// the block is ever resident, and the memory returns to the system when it
// is freed.
namespace PictureMemory {

// Below this a block is allocated as usual.
constexpr size_t HugePage = size_t(2) << 20;
// No page is smaller: touching one byte in each of these touches every page.
constexpr size_t SmallestPage = 4096;

// A picture of `size`; null when there is no memory for it.
QImage image(const QSize& size, QImage::Format format);

// Memory that a picture is handed over in: premultiplied ARGB, rows without
// padding. While a landing is set up on a thread, the first picture made
// there in that layout that fits is made in it, so that a decode's result
// need not be copied over. The landing must outlive that picture.
class Landing {
public:
    // `finalRows`, where given, are two words that the landing's reader
    // watches: the width of the picture made in it, then how many of its
    // leading rows are final.
    Landing(uchar* data, size_t bytes, std::atomic<quint32>* finalRows = nullptr);
    ~Landing();
    Landing(const Landing&) = delete;
    Landing& operator=(const Landing&) = delete;

    // The landing set up on this thread; null where there is none.
    static const Landing* current();
    // Whether `picture` is the one made in it, in the handed-over layout.
    bool made(const QImage& picture) const;
    // Tells the reader that the first `rows` rows of `picture`, where it is
    // the one made here, are written for good: a decoder calls it only for
    // rows that nothing changes afterwards, from any thread.
    void rowsFinal(const QImage& picture, int rows) const;
    uchar* data() const { return m_data; }
    size_t bytes() const { return m_bytes; }

private:
    friend QImage image(const QSize&, QImage::Format);
    uchar* m_data;
    size_t m_bytes;
    std::atomic<quint32>* m_finalRows;
    bool m_taken = false;
    Landing* m_outer;
};

// A block of `bytes` for rows in passing.
class Block {
public:
    explicit Block(size_t bytes);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    uchar* data() const { return m_data; }
    bool valid() const { return m_data != nullptr; }

private:
    uchar* m_data = nullptr;
    bool m_mapped = false;
};

} // namespace PictureMemory
