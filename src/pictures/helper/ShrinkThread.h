// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class RowShrinker;

// Feeds a RowShrinker from a thread of its own, so that shrinking the rows
// overlaps decoding the next ones. The decoder writes each row into
// nextRow() and calls rowDone(); rows pass to the thread in batches. Where
// no thread can be started the rows are shrunk as they come. The shrinker
// is the thread's until finish() has returned.
class ShrinkThread {
public:
    ShrinkThread(RowShrinker& shrinker, size_t rowBytes);
    ~ShrinkThread();
    ShrinkThread(const ShrinkThread&) = delete;
    ShrinkThread& operator=(const ShrinkThread&) = delete;

    // Where the next row is to be written.
    uchar* nextRow() { return m_rows[m_filling].data() + m_filled * m_rowBytes; }
    void rowDone();
    // Hands over the rows done so far and waits until they are shrunk.
    void finish();

private:
    static constexpr size_t BatchRows = 16;

    void hand(int batch, size_t rows);
    void shrink(int batch, size_t rows);
    void run();

    RowShrinker& m_shrinker;
    size_t m_rowBytes;
    std::vector<uchar> m_rows[2];
    int m_filling = 0;
    size_t m_filled = 0;

    std::mutex m_lock;
    std::condition_variable m_changed;
    // The batch handed to the thread and its rows; -1 while it has none.
    int m_handed = -1;
    size_t m_handedRows = 0;
    bool m_busy = false;
    bool m_stop = false;
    std::thread m_thread;
};
