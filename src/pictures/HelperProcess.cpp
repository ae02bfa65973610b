// SPDX-License-Identifier: MIT
#include "HelperProcess.h"

#include "DecodedPicture.h"
#include "HelperProtocol.h"

#include <QDir>
#include <QFile>
#include <QMutex>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

// The starting child shares the program's memory and runs on a stack of its
// own: no sanitizer runtime may act in it.
#define SLIDESHOW_NO_SANITIZE __attribute__((no_sanitize("address", "thread", "undefined")))

namespace {

QMutex optionsLock;
HelperProcess::StartOptions startOptions;
// Once the kernel has refused the namespaces, later helpers start without
// trying again.
std::atomic<bool> namespacesRefused{false};

constexpr int Namespaces = CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET | CLONE_NEWNS | CLONE_NEWIPC;
constexpr size_t ChildStack = 64 * 1024;
constexpr qint64 MaxLogRead = 8 * 1024;

// What the child does between clone() and execve(), all made ready before:
// it shares the program's memory while the program's thread waits, so it
// only makes system calls.
struct Launch {
    const char* path;
    char* const* argv;
    char* const* envp;
    int socket, null, log;
    bool namespaces;
    rlimit processor;
    char uidMap[48], gidMap[48];
    // Set by the child where a step before execve() failed.
    enum Step { None, IdentityMaps, Capabilities, Execute } failed = None;
    int error = 0;
};

// A system call's result, or minus its error.
SLIDESHOW_NO_SANITIZE long call(long number, long a = 0, long b = 0, long c = 0, long d = 0) {
    const long result = ::syscall(number, a, b, c, d);
    return result < 0 ? -errno : result;
}

SLIDESHOW_NO_SANITIZE long writeFile(const char* path, const char* text) {
    const long fd = call(SYS_openat, AT_FDCWD, long(path), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return fd;
    long length = 0;
    while (text[length])
        ++length;
    const long written = call(SYS_write, fd, long(text), length);
    call(SYS_close, fd);
    return written < 0 ? written : 0;
}

SLIDESHOW_NO_SANITIZE int failed(Launch& launch, Launch::Step step, long result) {
    launch.failed = step;
    launch.error = int(-result);
    return 127;
}

SLIDESHOW_NO_SANITIZE int runChild(void* argument) {
    Launch& launch = *static_cast<Launch*>(argument);
    // No handler of the program's may run in this copy of it, nor in the helper.
    struct {
        long handler = long(SIG_DFL);
        unsigned long flags = 0, restorer = 0, mask = 0;
    } standard;
    for (int sig = 1; sig < _NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            call(SYS_rt_sigaction, sig, long(&standard), 0, sizeof(unsigned long));
    // Set while the program's thread waits for this one: it cannot miss it.
    call(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
    long result = 0;
    if (launch.namespaces) {
        if ((result = writeFile("/proc/self/setgroups", "deny")) < 0 ||
            (result = writeFile("/proc/self/uid_map", launch.uidMap)) < 0 ||
            (result = writeFile("/proc/self/gid_map", launch.gidMap)) < 0)
            return failed(launch, Launch::IdentityMaps, result);
        // The helper keeps what it needs to empty its root across execve(),
        // as an ordinary user of its namespace, and drops it after.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if ((result = call(SYS_capget, long(&header), long(data))) < 0)
            return failed(launch, Launch::Capabilities, result);
        data[0].inheritable = (1U << CAP_SYS_ADMIN) | (1U << CAP_SETPCAP);
        if ((result = call(SYS_capset, long(&header), long(data))) < 0 ||
            (result = call(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_ADMIN)) < 0 ||
            (result = call(SYS_prctl, PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SETPCAP)) < 0)
            return failed(launch, Launch::Capabilities, result);
    }
    // Every descriptor was made above the standard ones.
    call(SYS_dup2, launch.null, STDIN_FILENO);
    call(SYS_dup2, launch.null, STDOUT_FILENO);
    call(SYS_dup2, launch.log, STDERR_FILENO);
    call(SYS_dup2, launch.socket, HelperProtocol::SocketFd);
    call(SYS_close_range, HelperProtocol::SocketFd + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    call(SYS_prlimit64, 0, RLIMIT_CPU, long(&launch.processor), 0);
    const unsigned long none = 0;
    call(SYS_rt_sigprocmask, SIG_SETMASK, long(&none), 0, sizeof none);
    result = call(SYS_execve, long(launch.path), long(launch.argv), long(launch.envp));
    return failed(launch, Launch::Execute, result);
}

// Starts the child of `launch`; its pid, or -1 with `error` set.
pid_t startChild(Launch& launch, int& error) {
    void* stack = ::mmap(nullptr, ChildStack, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        error = errno;
        return -1;
    }
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old);
    const int flags = CLONE_VM | CLONE_VFORK | SIGCHLD | (launch.namespaces ? Namespaces : 0);
    pid_t pid = ::clone(runChild, static_cast<char*>(stack) + ChildStack, flags, &launch);
    error = errno;
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    ::munmap(stack, ChildStack);
    if (pid > 0 && launch.failed != Launch::None) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        error = launch.error;
        pid = -1;
    }
    return pid;
}

// Runs startChild() on the one thread that starts helpers, which lasts as
// long as the program: a helper's death signal follows the thread that
// started it, not the process, and the picture loader's thread ends each
// time the show is loaded again, which would take its spare helper along.
pid_t startChildFromStarter(Launch& launch, int& error) {
    struct Starter {
        std::mutex callers;
        std::mutex lock;
        std::condition_variable changed;
        std::function<void()> work;
    };
    // Never destroyed: the thread waits for work until the program ends.
    static Starter* const starter = [] {
        auto* created = new Starter;
        std::thread([created] {
            std::unique_lock lock(created->lock);
            for (;;) {
                created->changed.wait(lock, [created] { return bool(created->work); });
                created->work();
                created->work = nullptr;
                created->changed.notify_all();
            }
        }).detach();
        return created;
    }();
    pid_t pid = -1;
    const std::lock_guard caller(starter->callers);
    std::unique_lock lock(starter->lock);
    starter->work = [&] { pid = startChild(launch, error); };
    starter->changed.notify_all();
    starter->changed.wait(lock, [] { return !starter->work; });
    return pid;
}

// A descriptor of its own above the standard ones and the socket's number,
// close-on-exec, in place of `fd`.
int aboveStandard(int fd) {
    if (fd < 0 || fd > HelperProtocol::SocketFd)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, HelperProtocol::SocketFd + 1);
    ::close(fd);
    return moved;
}

// Whether the namespaced start failed because the kernel refuses the
// namespaces, rather than for want of memory or of the program.
bool refusal(const Launch& launch, int error) {
    if (launch.failed == Launch::IdentityMaps || launch.failed == Launch::Capabilities)
        return true;
    return launch.failed == Launch::None && (error == EPERM || error == EACCES || error == EINVAL ||
                                             error == ENOSPC || error == EUSERS || error == ENOSYS);
}

QString errorText(int error) {
    return QString::fromLocal8Bit(strerror(error));
}

} // namespace

void HelperProcess::setStartOptions(const StartOptions& options) {
    const QMutexLocker lock(&optionsLock);
    startOptions = options;
}

std::unique_ptr<HelperProcess> HelperProcess::start(const QString& program,
                                                    const QStringList& arguments, QString* error) {
    StartOptions options;
    {
        const QMutexLocker lock(&optionsLock);
        options = startOptions;
    }
    int ends[2], log[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = QStringLiteral("socketpair: %1").arg(errorText(errno));
        return nullptr;
    }
    if (::pipe2(log, O_CLOEXEC) != 0) {
        *error = QStringLiteral("pipe: %1").arg(errorText(errno));
        ::close(ends[0]);
        ::close(ends[1]);
        return nullptr;
    }
    ::fcntl(log[0], F_SETFL, O_NONBLOCK);
    Launch launch{};
    launch.socket = aboveStandard(ends[1]);
    launch.log = aboveStandard(log[1]);
    launch.null = aboveStandard(::open("/dev/null", O_RDWR | O_CLOEXEC));
    const auto closeChildEnds = [&] {
        for (int fd : {launch.socket, launch.log, launch.null})
            if (fd >= 0)
                ::close(fd);
    };
    if (launch.socket < 0 || launch.log < 0 || launch.null < 0) {
        *error = QStringLiteral("descriptors: %1").arg(errorText(errno));
        closeChildEnds();
        ::close(ends[0]);
        ::close(log[0]);
        return nullptr;
    }
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> texts{path};
    for (const QString& argument : arguments)
        texts.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    char* noEnvironment[] = {nullptr};
    launch.path = path.constData();
    launch.argv = argv.data();
    launch.envp = noEnvironment;
    launch.processor = {rlim_t(options.processorSeconds), rlim_t(options.processorSeconds + 1)};
    // The program's user and group are the helper's own in its namespace.
    std::snprintf(launch.uidMap, sizeof launch.uidMap, "%u %u 1\n", ::geteuid(), ::geteuid());
    std::snprintf(launch.gidMap, sizeof launch.gidMap, "%u %u 1\n", ::getegid(), ::getegid());

    launch.namespaces = options.namespaces && !namespacesRefused;
    int failure = 0;
    pid_t pid = startChildFromStarter(launch, failure);
    if (pid < 0 && launch.namespaces && refusal(launch, failure)) {
        // Inside a chroot, in some containers, or with unprivileged user
        // namespaces switched off.
        if (!namespacesRefused.exchange(true))
            qCWarning(lcPictures,
                      "decode helpers start without namespaces of their own: the kernel refuses "
                      "them (%s); the rest of their confinement holds",
                      qPrintable(errorText(failure)));
        launch.namespaces = false;
        launch.failed = Launch::None;
        pid = startChildFromStarter(launch, failure);
    }
    closeChildEnds();
    if (pid < 0) {
        ::close(ends[0]);
        ::close(log[0]);
        *error = QStringLiteral("%1: %2").arg(program, errorText(failure));
        return nullptr;
    }
    auto helper =
        std::unique_ptr<HelperProcess>(new HelperProcess(pid, ends[0], log[0], launch.namespaces));
    helper->m_processorSeconds = options.processorSeconds;
    return helper;
}

HelperProcess::~HelperProcess() {
    ::close(m_socket);
    if (!reap(0)) {
        kill();
        reap(ReapWaitMs);
    }
    readLog();
    ::close(m_log);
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
    rusage usage{};
    pid_t done;
    do
        done = ::wait4(m_pid, &m_status, WNOHANG, &usage);
    while (done < 0 && errno == EINTR);
    m_reaped = done == m_pid || (done < 0 && errno == ECHILD);
    if (done == m_pid) {
        m_cpuUs = (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
                  usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
        readLog();
    }
    return m_reaped;
}

QString HelperProcess::end() {
    if (!reap(0)) {
        kill();
        reap(ReapWaitMs);
    }
    if (!m_reaped || (m_killed && WIFSIGNALED(m_status) && WTERMSIG(m_status) == SIGKILL))
        return {};
    int signal = 0;
    if (WIFSIGNALED(m_status))
        signal = WTERMSIG(m_status);
    else if (WIFEXITED(m_status) && WEXITSTATUS(m_status) > SignalExit &&
             WEXITSTATUS(m_status) < SignalExit + _NSIG)
        signal = WEXITSTATUS(m_status) - SignalExit;
    // The kernel sends SIGXCPU at the limit and SIGKILL a second past it.
    if (signal == SIGXCPU ||
        (signal == SIGKILL && !m_killed && m_cpuUs >= qint64(m_processorSeconds) * 1000000))
        return QStringLiteral("ran past its processor time");
    if (signal != 0)
        return QStringLiteral("crashed (%1)").arg(QString::fromLocal8Bit(sigdescr_np(signal)));
    if (WIFEXITED(m_status) && WEXITSTATUS(m_status) == HelperProtocol::OutOfMemoryExit)
        return QStringLiteral("ran out of memory");
    if (WIFEXITED(m_status))
        return QStringLiteral("exited with code %1").arg(WEXITSTATUS(m_status));
    return QStringLiteral("ended");
}

void HelperProcess::readLog() {
    char buffer[MaxLogRead];
    const ssize_t length = ::read(m_log, buffer, sizeof buffer);
    if (length > 0)
        m_partialLine.append(buffer, length);
    // A line longer than one read is cut where the read ends.
    const bool whole = m_reaped || m_partialLine.size() >= MaxLogRead;
    qsizetype end = whole ? m_partialLine.size() : m_partialLine.lastIndexOf('\n') + 1;
    if (end <= 0)
        return;
    const QByteArray lines = m_partialLine.left(end);
    m_partialLine.remove(0, end);
    for (const QByteArray& line : lines.split('\n'))
        if (!line.isEmpty())
            qCWarning(lcPictures, "%s",
                      qPrintable(HelperProtocol::helperText(m_pid, QString::fromUtf8(line))));
}
