// SPDX-License-Identifier: MIT
#include "ShrinkThread.h"

#include "RowShrinker.h"

#include <system_error>
#include <utility>

ShrinkThread::ShrinkThread(RowShrinker& shrinker, size_t rowBytes)
    : m_shrinker(shrinker), m_rowBytes(rowBytes) {
    for (std::vector<uchar>& rows : m_rows)
        rows.resize(BatchRows * rowBytes);
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // At the address-space limit, say: the rows are shrunk as they come.
    }
}

ShrinkThread::~ShrinkThread() {
    finish();
}

void ShrinkThread::rowDone() {
    if (++m_filled < BatchRows)
        return;
    hand(m_filling, m_filled);
    m_filling ^= 1;
    m_filled = 0;
}

void ShrinkThread::finish() {
    if (m_filled > 0)
        hand(m_filling, m_filled);
    m_filled = 0;
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void ShrinkThread::hand(int batch, size_t rows) {
    if (!m_thread.joinable()) {
        shrink(batch, rows);
        return;
    }
    std::unique_lock lock(m_lock);
    // The thread holds at most one batch and works on at most one other:
    // the one about to be filled again must be done.
    m_changed.wait(lock, [this] { return m_handed < 0 && !m_busy; });
    m_handed = batch;
    m_handedRows = rows;
    lock.unlock();
    m_changed.notify_all();
}

void ShrinkThread::shrink(int batch, size_t rows) {
    const uchar* row = m_rows[batch].data();
    for (size_t i = 0; i < rows; ++i, row += m_rowBytes)
        m_shrinker.addRow(row);
}

void ShrinkThread::run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_handed >= 0 || m_stop; });
        if (m_handed < 0)
            return;
        const int batch = std::exchange(m_handed, -1);
        const size_t rows = m_handedRows;
        m_busy = true;
        lock.unlock();
        shrink(batch, rows);
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}
