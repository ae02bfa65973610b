// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

// One running decode helper: its process and the program's end of its socket.
class HelperProcess {
public:
    // The longest a helper is waited for once it was killed: one stuck in
    // the kernel is left to end by itself.
    static constexpr int ReapWaitMs = 2000;

    // Starts `program` with `arguments`, its socket as descriptor 3 and no
    // other descriptor of the program's but the standard ones; null, with
    // `error` set, when it cannot be started.
    static std::unique_ptr<HelperProcess> start(const QString& program,
                                                const QStringList& arguments, QString* error);
    // Kills the helper if it still runs, and waits for it at most ReapWaitMs.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    int socket() const { return m_socket; }
    pid_t pid() const { return m_pid; }
    // The processor time all its threads have taken, those ended included,
    // in ms.
    qint64 cpuMs() const;
    // Whether any of its threads is running or ready to run, rather than
    // asleep or blocked: on a busy machine a decode at nice 19 waits long
    // for a processor.
    bool working() const;
    // Ends the helper at once, without waiting for it.
    void kill();
    // True once the helper has ended and has been waited for.
    bool finished();
    // Kills the helper unless it has ended, waits for it at most ReapWaitMs
    // and says how it ended: "crashed (Aborted)", "ran out of memory",
    // "exited with code 2"; empty where the kill ended it or it has not
    // ended yet.
    QString end();

private:
    HelperProcess(pid_t pid, int socket) : m_pid(pid), m_socket(socket) {}
    // Waits for the helper at most `waitMs`; whether it was waited for.
    bool reap(int waitMs);

    pid_t m_pid;
    int m_socket;
    bool m_reaped = false;
    bool m_killed = false;
    int m_status = 0;
};
