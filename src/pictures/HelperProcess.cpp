// SPDX-License-Identifier: MIT
#include "HelperProcess.h"

#include "HelperProtocol.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::unique_ptr<HelperProcess> HelperProcess::start(const QString& program,
                                                    const QStringList& arguments, QString* error) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = QStringLiteral("socketpair: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return nullptr;
    }
    // dup2() onto its own number would keep the close-on-exec flag.
    if (ends[1] == HelperProtocol::SocketFd) {
        const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, HelperProtocol::SocketFd + 1);
        ::close(ends[1]);
        ends[1] = moved;
    }
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> texts{path};
    for (const QString& argument : arguments)
        texts.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], HelperProtocol::SocketFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, HelperProtocol::SocketFd + 1);
    // Signals as a fresh process has them, whatever the starting thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int failed =
        ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (failed != 0) {
        ::close(ends[0]);
        *error = QStringLiteral("%1: %2").arg(program, QString::fromLocal8Bit(strerror(failed)));
        return nullptr;
    }
    return std::unique_ptr<HelperProcess>(new HelperProcess(pid, ends[0]));
}

HelperProcess::~HelperProcess() {
    ::close(m_socket);
    if (!reap(0)) {
        kill();
        reap(ReapWaitMs);
    }
}

namespace {

// The fields of a /proc stat line after "pid (name)"; the name may hold
// anything but ends at the last ')'.
QList<QByteArray> statFields(const QString& path) {
    QFile stat(path);
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 ? QList<QByteArray>() : line.mid(end + 2).split(' ');
}

} // namespace

qint64 HelperProcess::cpuMs() const {
    // utime and stime, the 14th and 15th fields, in clock ticks.
    const QList<QByteArray> fields = statFields(QStringLiteral("/proc/%1/stat").arg(m_pid));
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    return (fields.value(11).toLongLong() + fields.value(12).toLongLong()) * 1000 / ticks;
}

bool HelperProcess::working() const {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(m_pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (statFields(tasks + u'/' + task + QStringLiteral("/stat")).value(0) == "R")
            return true;
    return false;
}

void HelperProcess::kill() {
    if (!m_reaped && ::kill(m_pid, SIGKILL) == 0)
        m_killed = true;
}

bool HelperProcess::finished() {
    return reap(0);
}

bool HelperProcess::reap(int waitMs) {
    if (m_reaped)
        return true;
    // A pid descriptor turns readable when the process ends, so the wait
    // needs no polling; the pid is the helper's until it is reaped here.
    const int ended = waitMs > 0 ? int(::syscall(SYS_pidfd_open, m_pid, 0)) : -1;
    if (ended >= 0) {
        pollfd wait{ended, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&wait, 1, waitMs);
        while (ready < 0 && errno == EINTR);
        ::close(ended);
    }
    pid_t done;
    do
        done = ::waitpid(m_pid, &m_status, WNOHANG);
    while (done < 0 && errno == EINTR);
    m_reaped = done == m_pid || (done < 0 && errno == ECHILD);
    return m_reaped;
}

QString HelperProcess::end() {
    if (!reap(0)) {
        kill();
        reap(ReapWaitMs);
    }
    if (!m_reaped || (m_killed && WIFSIGNALED(m_status) && WTERMSIG(m_status) == SIGKILL))
        return {};
    if (WIFSIGNALED(m_status))
        return QStringLiteral("crashed (%1)")
            .arg(QString::fromLocal8Bit(sigdescr_np(WTERMSIG(m_status))));
    if (WIFEXITED(m_status) && WEXITSTATUS(m_status) == HelperProtocol::OutOfMemoryExit)
        return QStringLiteral("ran out of memory");
    if (WIFEXITED(m_status))
        return QStringLiteral("exited with code %1").arg(WEXITSTATUS(m_status));
    return QStringLiteral("ended");
}
