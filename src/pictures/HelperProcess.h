// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include <sys/types.h>

// One running decode helper: its process, the program's end of its socket
// and of the pipe its standard error goes to.
class HelperProcess {
public:
    // The longest a helper is waited for once it was killed: one stuck in
    // the kernel is left to end by itself.
    static constexpr int ReapWaitMs = 2000;

    // How helpers are started. The program keeps the defaults; the tests
    // change them to see the fallback start and the processor limit at work.
    struct StartOptions {
        // In namespaces of its own where the kernel allows them.
        bool namespaces = true;
        // The processor time a helper may take over its whole life; past it
        // the kernel ends it. Generous: a helper serves a bounded number of
        // pictures, and each decode has a deadline of its own.
        int processorSeconds = 600;
    };
    // A helper that exits with this plus a signal's number was ended by that
    // signal: the first process of a pid namespace cannot be ended by a
    // signal it sends itself, so its handler exits so instead.
    static constexpr int SignalExit = 128;

    // Starts `program` with `arguments`, an empty environment, standard
    // input and output on /dev/null, standard error into a pipe read here,
    // its socket as descriptor 3 and no other descriptor of the program's;
    // in new user, pid, network, mount and IPC namespaces where the kernel
    // allows them (otherwise without, said once in the log). Null, with
    // `error` set, when it cannot be started.
    static std::unique_ptr<HelperProcess> start(const QString& program,
                                                const QStringList& arguments, QString* error);
    static void setStartOptions(const StartOptions& options);

    // Kills the helper if it still runs, waits for it at most ReapWaitMs,
    // and logs what it had left on its standard error.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    int socket() const { return m_socket; }
    pid_t pid() const { return m_pid; }
    // Whether it was started in namespaces of its own.
    bool namespaced() const { return m_namespaced; }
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
    // and says how it ended: "crashed (Aborted)", "ran out of memory", "ran
    // past its processor time", "exited with code 2"; empty where the kill
    // ended it or it has not ended yet.
    QString end();
    // Writes the whole lines the helper has written to its standard error
    // since the last call to the log, at most 8 KiB of them, each marked as
    // the helper's and without control characters; once it has ended, the
    // unfinished line too.
    void readLog();

private:
    HelperProcess(pid_t pid, int socket, int log, bool namespaced)
        : m_pid(pid), m_socket(socket), m_log(log), m_namespaced(namespaced) {}
    // Waits for the helper at most `waitMs`; whether it was waited for.
    bool reap(int waitMs);

    pid_t m_pid;
    int m_socket;
    int m_log;
    bool m_namespaced;
    int m_processorSeconds = 0;
    bool m_killed = false;
    bool m_reaped = false;
    int m_status = 0;
    // The processor time of the ended helper, in µs.
    qint64 m_cpuUs = 0;
    QByteArray m_partialLine;
};
