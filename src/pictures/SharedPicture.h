// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <cstddef>

// The shared memory a decode helper writes its pictures into: the control
// page, then the pixels. It is kept, and kept mapped on both sides, from one
// request to the next: a fresh page of shared memory costs a fault when it
// is first written, which for a whole picture takes longer than decoding a
// small one. Each picture is copied out of it into the program's own memory,
// the rows the helper says are final while it decodes the rest, the others
// once it replies, so that nothing the helper writes later can reach a slide.
// Nothing the helper writes here is trusted: its counts only steer what is
// copied when.
class SharedPicture {
public:
    // Memory of `capacity` bytes, control page included.
    explicit SharedPicture(qint64 capacity);
    ~SharedPicture();
    SharedPicture(const SharedPicture&) = delete;
    SharedPicture& operator=(const SharedPicture&) = delete;

    bool usable() const;
    // Handed to the helper with each request.
    int fd() const { return m_fd; }
    qint64 capacity() const { return m_capacity; }
    // Gives the pixels their pages now and reads each once here, rather
    // than at the first copy: under virtualisation a page's first touch
    // costs a fault of many µs, which populating the mapping does not spare.
    void allocate();
    // Before each request: the control words of the last one are cleared.
    void begin();
    void stop();

    // The picture that is expected back, of `size`: its memory is readied
    // and its final rows are copied while the helper decodes.
    void expect(const QSize& size);
    // Readies a little more of the memory the expected picture needs, so
    // that its first touch does not follow the decode: the shared pages as
    // mapped here, for the copy, then the picture's own. A fresh page costs
    // a fault, several µs under virtualisation. Whether more is left to do.
    bool prepare();
    // Copies some of the rows of the expected picture that the helper says
    // are final: a count or width that does not fit it is not acted on.
    // Whether it copied any.
    bool copyFinalRows();
    // Whether the helper has begun to count final rows of the expected
    // picture and not all of them have been copied.
    bool awaitingRows() const;
    // A copy of the picture of `size` the helper wrote, as the reply gives
    // it; null when there is no memory for it. The reply was checked to fit.
    QImage picture(const QSize& size, double devicePixelRatio);

private:
    static constexpr size_t PrepareChunk = size_t(1) << 20;
    size_t pixelBytes() const;
    // Rows [from, end) of the shared pixels into `image`, which fits them.
    void copyRows(QImage& image, int from, int end) const;

    qint64 m_capacity;
    int m_fd = -1;
    std::atomic<quint32>* m_control = nullptr;
    const uchar* m_pixels = nullptr;
    // How much of the shared pixels is mapped here already.
    size_t m_mapped = 0;
    QImage m_next;
    size_t m_touched = 0;
    // The rows of the expected picture copied so far.
    int m_copied = 0;
};
