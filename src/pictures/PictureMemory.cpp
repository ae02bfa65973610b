// SPDX-License-Identifier: MIT
#include "PictureMemory.h"

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace {

size_t pageSize() {
    static const size_t size = size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

// Rounds up to a multiple of `to`, which must not be zero: 5000 to 4096 gives 8192. Near the top
// of size_t the sum wraps, which map() checks for.
size_t roundUp(size_t value, size_t to) {
    return (value + to - 1) / to * to;
}

// Maps `bytes` starting on a huge-page boundary, with one page before the
// start that records the length for unmap().
uchar* map(size_t bytes) {
    const size_t page = pageSize();
    const size_t length = roundUp(bytes, page);
    // Room to slide the start to a huge-page boundary and still keep the page before it, wherever
    // mmap() places the mapping.
    const size_t reserved = length + PictureMemory::HugePage + page;
    if (length < bytes || reserved < length)
        return nullptr;
    void* mapped =
        ::mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto* base = static_cast<uchar*>(mapped);
    auto* start = reinterpret_cast<uchar*>(
        roundUp(reinterpret_cast<uintptr_t>(base + page), PictureMemory::HugePage));
    uchar* head = start - page;
    // Gives back what lies before the length page, and below what lies past the block, so that
    // unmap() has one range to free.
    if (head > base)
        ::munmap(base, size_t(head - base));
    uchar* end = start + length;
    if (base + reserved > end)
        ::munmap(end, size_t(base + reserved - end));
    *reinterpret_cast<size_t*>(head) = length;
    ::madvise(start, length, MADV_HUGEPAGE);
    return start;
}

void unmap(void* data) {
    uchar* head = static_cast<uchar*>(data) - pageSize();
    ::munmap(head, *reinterpret_cast<size_t*>(head) + pageSize());
}

// The innermost landing of this thread; image() looks here, so decoders need not be passed it.
thread_local PictureMemory::Landing* landing = nullptr;

} // namespace

namespace PictureMemory {

QImage image(const QSize& size, QImage::Format format) {
    const size_t bits = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype lineBytes = qsizetype(roundUp(size_t(qMax(0, size.width())) * bits / 8, 4));
    // Dividing rather than multiplying keeps a huge height from wrapping; the empty test comes
    // first, so the divisor is not zero.
    if (landing && !landing->m_taken && format == QImage::Format_ARGB32_Premultiplied &&
        !size.isEmpty() && size_t(size.height()) <= landing->m_bytes / size_t(lineBytes)) {
        // One picture only: a second would overwrite the first.
        landing->m_taken = true;
        return QImage(landing->m_data, size.width(), size.height(), lineBytes, format);
    }
    if (size.isEmpty() || lineBytes <= 0 || size_t(lineBytes) * size_t(size.height()) < HugePage)
        return QImage(size, format);
    if (size_t(size.height()) > SIZE_MAX / size_t(lineBytes))
        return {};
    uchar* data = map(size_t(lineBytes) * size_t(size.height()));
    if (!data)
        return {};
    // QImage calls unmap() on the data when its last copy goes.
    return QImage(data, size.width(), size.height(), lineBytes, format, unmap, data);
}

Landing::Landing(uchar* data, size_t bytes, std::atomic<quint32>* finalRows)
    : m_data(data), m_bytes(bytes), m_finalRows(finalRows), m_outer(landing) {
    landing = this;
}

const Landing* Landing::current() {
    return landing;
}

Landing::~Landing() {
    // Landings nest, so they must end in reverse order on the thread that made them.
    landing = m_outer;
}

bool Landing::made(const QImage& picture) const {
    // A detached copy has its pixels at another address and fails here.
    return m_taken && picture.constBits() == m_data &&
           picture.format() == QImage::Format_ARGB32_Premultiplied &&
           picture.bytesPerLine() == qsizetype(picture.width()) * 4;
}

void Landing::rowsFinal(const QImage& picture, int rows) const {
    if (!m_finalRows || !made(picture))
        return;
    m_finalRows[0].store(quint32(picture.width()), std::memory_order_relaxed);
    // The release comes last: a reader that acquires this count also sees the width and the rows
    // written before it.
    m_finalRows[1].store(quint32(qBound(0, rows, picture.height())), std::memory_order_release);
}

Block::Block(size_t bytes) {
    if (bytes >= HugePage) {
        m_data = map(bytes);
        m_mapped = true;
    } else {
        // malloc(0) may return null, which valid() would take for failure.
        m_data = static_cast<uchar*>(std::malloc(qMax<size_t>(bytes, 1)));
    }
}

Block::~Block() {
    if (m_data && m_mapped)
        unmap(m_data);
    else
        std::free(m_data);
}

} // namespace PictureMemory
