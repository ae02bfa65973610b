// SPDX-License-Identifier: MIT
#include "SharedPicture.h"

#include "HelperProtocol.h"
#include "PictureMemory.h"

#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace HelperProtocol;

// A failed step returns early and leaves the pointers after it null; usable() then says no, and
// the destructor frees what was made.
SharedPicture::SharedPicture(qint64 capacity) : m_capacity(capacity) {
    m_fd = ::memfd_create("slideshow-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // Sealed at its size: a helper that shrank it would make reading the
    // pixels fault.
    if (m_fd < 0 || capacity < PixelsOffset || ::ftruncate(m_fd, off_t(capacity)) != 0 ||
        ::fcntl(m_fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return;
    void* control = ::mmap(nullptr, PixelsOffset, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (control == MAP_FAILED)
        return;
    m_control = static_cast<std::atomic<quint32>*>(control);
    if (pixelBytes() == 0)
        return;
    // Read-only, as this side only copies pixels out.
    void* pixels = ::mmap(nullptr, pixelBytes(), PROT_READ, MAP_SHARED, m_fd, off_t(PixelsOffset));
    if (pixels != MAP_FAILED)
        m_pixels = static_cast<const uchar*>(pixels);
}

SharedPicture::~SharedPicture() {
    if (m_pixels)
        ::munmap(const_cast<uchar*>(m_pixels), pixelBytes());
    if (m_control)
        ::munmap(m_control, PixelsOffset);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool SharedPicture::usable() const {
    // A capacity of just the control page is usable too, with no pixels to map.
    return m_control && (m_pixels || pixelBytes() == 0);
}

size_t SharedPicture::pixelBytes() const {
    return m_capacity > PixelsOffset ? size_t(m_capacity - PixelsOffset) : 0;
}

void SharedPicture::allocate() {
    if (m_mapped >= pixelBytes() ||
        ::fallocate(m_fd, 0, off_t(PixelsOffset), off_t(pixelBytes())) != 0)
        return;
    // Volatile keeps the compiler from dropping reads whose values go unused.
    const volatile uchar* pixels = m_pixels;
    for (size_t at = 0; at < pixelBytes(); at += PictureMemory::SmallestPage)
        (void)pixels[at];
    // prepare() then has no shared pages left to map.
    m_mapped = pixelBytes();
}

void SharedPicture::begin() {
    for (ControlWord word : {StopWord, FinalWidthWord, FinalRowsWord})
        m_control[word].store(0, std::memory_order_relaxed);
    // An expected picture that was never collected is dropped here.
    m_next = {};
    m_copied = 0;
}

void SharedPicture::stop() {
    m_control[StopWord].store(1, std::memory_order_relaxed);
}

void SharedPicture::expect(const QSize& size) {
    m_next = PictureMemory::image(size, QImage::Format_ARGB32_Premultiplied);
    m_touched = 0;
    m_copied = 0;
}

// Each call does at most 1 MiB of one kind of work. With nothing mapped, a 3 MiB picture takes
// three calls for the shared pages, three to clear its own memory, and a seventh that returns
// false.
bool SharedPicture::prepare() {
    const size_t bytes = m_next.isNull() ? 0 : size_t(m_next.sizeInBytes());
    const size_t shared = qMin(bytes, pixelBytes());
    if (m_mapped < shared) {
        const size_t chunk = qMin(PrepareChunk, shared - m_mapped);
        // Where the kernel cannot, the copy faults them in.
        if (::madvise(const_cast<uchar*>(m_pixels) + m_mapped, chunk, MADV_POPULATE_READ) == 0)
            m_mapped += chunk;
        else
            m_mapped = pixelBytes();
        return true;
    }
    if (m_touched >= bytes)
        return false;
    const size_t chunk = qMin(PrepareChunk, bytes - m_touched);
    // Clearing overwrites rows, so copyFinalRows() must wait until prepare() returns false:
    // picture() does not copy those rows again.
    std::memset(m_next.bits() + m_touched, 0, chunk);
    m_touched += chunk;
    return true;
}

bool SharedPicture::copyFinalRows() {
    if (!awaitingRows())
        return false;
    // Acquire pairs with a release store of the count, as Landing::rowsFinal() makes it, so the
    // counted rows are seen as written.
    const quint32 rows = m_control[FinalRowsWord].load(std::memory_order_acquire);
    const int end = int(qMin(quint64(rows), quint64(m_next.height())));
    // A chunk at a time, so that a reply that arrives meanwhile is read soon.
    const int chunkRows = int(qMax<size_t>(1, PrepareChunk / size_t(m_next.bytesPerLine())));
    const int from = m_copied;
    // A count that falls back copies nothing: with 262 rows copied and 100 reported, 262 stays.
    m_copied = qMax(from, qMin(end, from + chunkRows));
    copyRows(m_next, from, m_copied);
    return m_copied > from;
}

bool SharedPicture::awaitingRows() const {
    // begin() zeroes the width, so the count of an earlier picture does not match.
    return !m_next.isNull() && m_copied < m_next.height() &&
           m_control[FinalWidthWord].load(std::memory_order_relaxed) == quint32(m_next.width());
}

QImage SharedPicture::picture(const QSize& size, double devicePixelRatio) {
    // Another size than expected gets fresh memory and a full copy.
    const bool expected = !m_next.isNull() && m_next.size() == size;
    QImage image = expected ? std::exchange(m_next, {})
                            : PictureMemory::image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // For the expected picture, only the rows copyFinalRows() has not yet taken.
    copyRows(image, expected ? m_copied : 0, size.height());
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void SharedPicture::copyRows(QImage& image, int from, int end) const {
    const size_t row = size_t(image.width()) * 4;
    uchar* to = image.bits();
    // Shared rows are packed at four bytes a pixel; the image's own stride may differ.
    for (int y = from; y < end; ++y)
        std::memcpy(to + size_t(y) * size_t(image.bytesPerLine()), m_pixels + size_t(y) * row, row);
}
