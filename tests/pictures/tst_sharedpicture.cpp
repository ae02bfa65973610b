// SPDX-License-Identifier: MIT
#include "HelperProtocol.h"
#include "SharedPicture.h"

#include <QTest>

#include <atomic>

#include <sys/mman.h>
#include <sys/stat.h>

using namespace HelperProtocol;

// The program's side of the shared picture memory, with the test writing
// into it as a helper would.
class TestSharedPicture : public QObject {
    Q_OBJECT
private slots:
    void rowsCopiedAsTold_data();
    void rowsCopiedAsTold();
    void allocateGivesEveryPixelItsPage();
};

namespace {

// The helper's view of the memory: control words and pixels.
struct HelperSide {
    explicit HelperSide(const SharedPicture& memory) : bytes(size_t(memory.capacity())) {
        base = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, memory.fd(), 0);
    }
    ~HelperSide() {
        if (base != MAP_FAILED)
            ::munmap(base, bytes);
    }
    HelperSide(const HelperSide&) = delete;
    HelperSide& operator=(const HelperSide&) = delete;

    void claim(quint32 width, quint32 rows) const {
        auto* control = static_cast<std::atomic<quint32>*>(base);
        control[FinalWidthWord].store(width);
        control[FinalRowsWord].store(rows, std::memory_order_release);
    }
    // Writes a picture of `size` whose pixel in row y is `base + y`.
    void write(const QSize& size, quint32 first) const {
        auto* pixels = reinterpret_cast<quint32*>(static_cast<uchar*>(base) + PixelsOffset);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                pixels[y * size.width() + x] = 0xff000000 | (first + quint32(y));
    }

    size_t bytes;
    void* base = MAP_FAILED;
};

constexpr quint32 early = 0x100, late = 0x200;

} // namespace

void TestSharedPicture::rowsCopiedAsTold_data() {
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<quint32>("claimedWidth");
    QTest::addColumn<quint32>("claimedRows");
    QTest::addColumn<QSize>("replied");
    // The leading rows of the slide that show what the memory held when the
    // rows were claimed, not what it holds at the reply.
    QTest::addColumn<int>("earlyRows");
    const QSize size(10, 6);
    QTest::newRow("no rows claimed") << size << 0u << 0u << size << 0;
    QTest::newRow("some rows final") << size << 10u << 4u << size << 4;
    QTest::newRow("every row final") << size << 10u << 6u << size << 6;
    QTest::newRow("more rows than the picture has") << size << 10u << ~0u << size << 6;
    QTest::newRow("rows of another width") << size << 11u << 6u << size << 0;
    QTest::newRow("a reply of another size") << size << 10u << 6u << QSize(6, 10) << 0;
    QTest::newRow("a reply smaller than expected") << size << 10u << 6u << QSize(10, 3) << 0;
}

// Rows the helper says are final are copied while it decodes, the rest at
// its reply; a claim that does not fit the expected picture, or a reply of
// another size, leaves the whole picture to be copied at the reply.
void TestSharedPicture::rowsCopiedAsTold() {
    QFETCH(QSize, expected);
    QFETCH(quint32, claimedWidth);
    QFETCH(quint32, claimedRows);
    QFETCH(QSize, replied);
    QFETCH(int, earlyRows);
    SharedPicture memory(PixelsOffset + 4 * 64);
    QVERIFY(memory.usable());
    const HelperSide helper(memory);
    QVERIFY(helper.base != MAP_FAILED);
    memory.begin();
    memory.expect(expected);
    while (memory.prepare()) {
    }
    helper.write(expected, early);
    helper.claim(claimedWidth, claimedRows);
    while (memory.copyFinalRows()) {
    }
    helper.write(replied, late);
    const QImage picture = memory.picture(replied, 2);
    QCOMPARE(picture.size(), replied);
    QCOMPARE(picture.devicePixelRatio(), 2.0);
    for (int y = 0; y < replied.height(); ++y) {
        const quint32 want = 0xff000000 | ((y < earlyRows ? early : late) + quint32(y));
        for (int x = 0; x < replied.width(); ++x)
            QCOMPARE(picture.pixel(x, y), want);
    }
}

// Warmed ahead, the memory holds its pages before any helper writes.
void TestSharedPicture::allocateGivesEveryPixelItsPage() {
    const qint64 capacity = PixelsOffset + (qint64(1) << 20);
    SharedPicture memory(capacity);
    QVERIFY(memory.usable());
    struct stat before {};
    QCOMPARE(::fstat(memory.fd(), &before), 0);
    QVERIFY(qint64(before.st_blocks) * 512 < capacity - PixelsOffset);
    memory.allocate();
    struct stat after {};
    QCOMPARE(::fstat(memory.fd(), &after), 0);
    QVERIFY(qint64(after.st_blocks) * 512 >= capacity - PixelsOffset);
    QCOMPARE(after.st_size, capacity);
}

QTEST_GUILESS_MAIN(TestSharedPicture)
#include "tst_sharedpicture.moc"
