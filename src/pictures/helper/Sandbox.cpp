// SPDX-License-Identifier: MIT
#include "Sandbox.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/landlock.h>
#include <linux/securebits.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SLIDESHOW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SLIDESHOW_SANITIZED 1
#endif
#endif

namespace {

// The sanitizers' runtimes reserve terabytes of shadow address space: an
// address-space limit leaves them no room, so those builds go without it.
// They also test whether memory is readable by writing it into a pipe.
#ifdef SLIDESHOW_SANITIZED
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

std::atomic<qint64> addressBase{0};
std::atomic<qint64> addressCap{0};

QString errnoText(const char* what, int error) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(error)));
}

// The address space mapped now, from /proc, which is still open to it.
qint64 mappedBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readLine().split(' ').value(0).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// No filesystem access of any kind: a ruleset that handles every right the
// kernel knows and grants none. Empty when it holds, or the kernel has no
// Landlock (then `missing` is set).
QString restrictFilesystem(bool& missing) {
    const long abi =
        ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        missing = true;
        return {};
    }
    landlock_ruleset_attr attributes{};
    attributes.handled_access_fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (abi >= 2)
        attributes.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
    const int ruleset =
        int(::syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0));
    if (ruleset < 0)
        return errnoText("landlock_create_ruleset", errno);
    const long restricted = ::syscall(SYS_landlock_restrict_self, ruleset, 0);
    const int error = errno;
    ::close(ruleset);
    return restricted == 0 ? QString() : errnoText("landlock_restrict_self", error);
}

// In the mount namespace of its own the helper was started in: an empty,
// read-only file system becomes its root and the whole file system it came
// with is detached, so that no path leads anywhere.
QString emptyRoot() {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return errnoText("making the mounts private", errno);
    if (::mount("empty", "/tmp", "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "mode=0555") != 0)
        return errnoText("mounting the empty root", errno);
    if (::chdir("/tmp") != 0)
        return errnoText("chdir to the empty root", errno);
    // The old root ends up on top of the new one, from where it is detached.
    if (::syscall(SYS_pivot_root, ".", ".") != 0)
        return errnoText("pivot_root", errno);
    if (::umount2(".", MNT_DETACH) != 0)
        return errnoText("detaching the old root", errno);
    if (::chdir("/") != 0)
        return errnoText("chdir /", errno);
    return {};
}

bool capabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

// Drops every capability: those of its user namespace, where it has one, and
// those of a helper the super-user started without. Where it may, it also
// empties the bounding set and locks the rules that would give uid 0
// capabilities again.
QString dropCapabilities() {
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0)
        return errnoText("PR_CAP_AMBIENT_CLEAR_ALL", errno);
    __user_cap_data_struct data[2]{};
    if (!capabilities(data, false))
        return errnoText("capget", errno);
    if (data[0].effective & (1U << CAP_SETPCAP)) {
        const unsigned long locked = SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
                                     SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED |
                                     SECBIT_NO_CAP_AMBIENT_RAISE |
                                     SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;
        if (::prctl(PR_SET_SECUREBITS, locked, 0, 0, 0) != 0)
            return errnoText("PR_SET_SECUREBITS", errno);
        for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
            if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                return errnoText("PR_CAPBSET_DROP", errno);
    }
    __user_cap_data_struct none[2]{};
    if (!capabilities(none, true))
        return errnoText("capset", errno);
    return {};
}

// fstat() is fstatat(fd, "", buf, AT_EMPTY_PATH) in the C library. The
// filter cannot read the path, and with a path the call looks at a file by
// name whatever the flag says, so it traps every fstatat: here the call is
// answered as fstat() of the descriptor when the path is empty, and fails
// with EPERM otherwise. The path is read, never handed to the kernel.
void answerStat(int, siginfo_t* info, void* context) {
    greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
    const int saved = errno;
    long result = -EPERM;
    if (info->si_syscall == SYS_newfstatat) {
        const char* path = reinterpret_cast<const char*>(registers[REG_RSI]);
        if ((registers[REG_R10] & AT_EMPTY_PATH) && path && path[0] == '\0') {
            result = ::syscall(SYS_fstat, registers[REG_RDI], registers[REG_RDX]);
            if (result < 0)
                result = -errno;
        }
    }
    registers[REG_RAX] = result;
    errno = saved;
}

// The system calls decoding needs. Everything else fails with EPERM; the
// calls that would reach beyond the process (open, socket, execve, fork)
// are among them.
QString loadFilter(int socketFd) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ERRNO(EPERM));
    if (!filter)
        return QStringLiteral("seccomp_init failed");
    int failed = 0;
    const auto allow = [&](int call, std::initializer_list<scmp_arg_cmp> args = {}) {
        failed |= seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, unsigned(args.size()),
                                         args.begin());
    };
    for (int call : {// Reading the picture and the descriptors it was given.
                     SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv),
                     SCMP_SYS(lseek), SCMP_SYS(fstat), SCMP_SYS(close), SCMP_SYS(dup),
                     // Memory.
                     SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(brk),
                     // Threads of the decoding libraries, and waiting for them (GLib wakes
                     // its threads through an eventfd).
                     SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
                     SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(gettid),
                     SCMP_SYS(getpid), SCMP_SYS(set_tid_address), SCMP_SYS(eventfd2),
                     // Time, randomness, signals, the end.
                     SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                     SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(getrandom),
                     SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                     SCMP_SYS(sigaltstack), SCMP_SYS(exit), SCMP_SYS(exit_group)})
        allow(call);
    // The commands the libraries use on their descriptors. Not F_SETOWN,
    // F_SETSIG or O_ASYNC, which would have a descriptor signal another
    // process.
    for (int command : {F_GETFD, F_SETFD, F_GETFL, F_DUPFD_CLOEXEC})
        allow(SCMP_SYS(fcntl), {SCMP_A1(SCMP_CMP_EQ, scmp_datum_t(command))});
    allow(SCMP_SYS(fcntl),
          {SCMP_A1(SCMP_CMP_EQ, F_SETFL), SCMP_A2(SCMP_CMP_MASKED_EQ, O_ASYNC, 0)});
    // No executable memory: the libraries were loaded before, and none of
    // them compiles code.
    allow(SCMP_SYS(mmap), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    allow(SCMP_SYS(mprotect), {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    // fstat() by way of fstatat(): see answerStat(). statx() fails as on a
    // kernel without it; the C library and Qt then use fstat().
    failed |= seccomp_rule_add(filter, SCMP_ACT_TRAP, SCMP_SYS(newfstatat), 0);
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(statx), 0);
    // Only threads: a new process would be a way out of the filter's reach
    // for nothing a decoder needs. clone3 hides its flags from the filter;
    // without it the C library falls back to clone.
    allow(SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // The socket to the program.
    allow(SCMP_SYS(recvmsg), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(socketFd))});
    allow(SCMP_SYS(sendmsg), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(socketFd))});
    // Writes go to standard error and to what it holds above the socket: the
    // picture (open read-only), the shared memory (mapped writable anyway),
    // GLib's eventfds; never to standard input or output.
    for (int call : {SCMP_SYS(write), SCMP_SYS(writev)}) {
        allow(call, {SCMP_A0(SCMP_CMP_EQ, STDERR_FILENO)});
        allow(call, {SCMP_A0(SCMP_CMP_GT, scmp_datum_t(socketFd))});
    }
    // abort() signals the process itself.
    allow(SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(::getpid()))});
    // Thread names, and the address-space limit of each decode.
    allow(SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
    allow(SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A1(SCMP_CMP_EQ, RLIMIT_AS)});
    if (Sanitized)
        allow(SCMP_SYS(pipe2));
    // Every thread, should a library have started one already.
    failed |= seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1);
    if (failed) {
        seccomp_release(filter);
        return QStringLiteral("seccomp_rule_add failed");
    }
    const int loaded = seccomp_load(filter);
    seccomp_release(filter);
    return loaded == 0 ? QString() : errnoText("seccomp_load", -loaded);
}

} // namespace

namespace Sandbox {

QString confine(int socketFd, qint64 addressSpaceCap, QString* notes) {
    // Read while /proc is still there.
    const qint64 base = mappedBytes() + BaseAddressSpace;
    QStringList left;
    // The first process of a pid namespace: the program started it in
    // namespaces of its own.
    if (::getpid() == 1) {
        const QString root = emptyRoot();
        if (!root.isEmpty())
            return root;
    }
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errnoText("PR_SET_NO_NEW_PRIVS", errno);
    if (!Sanitized) {
        const rlimit limit{rlim_t(base + addressSpaceCap), rlim_t(base + addressSpaceCap)};
        if (::setrlimit(RLIMIT_AS, &limit) != 0)
            return errnoText("RLIMIT_AS", errno);
        addressBase = base;
        addressCap = addressSpaceCap;
    } else {
        left << QStringLiteral("no address-space limit in a sanitizer build");
    }
    bool noLandlock = false;
    const QString landlock = restrictFilesystem(noLandlock);
    if (!landlock.isEmpty())
        return landlock;
    if (noLandlock)
        left << QStringLiteral("the kernel offers no Landlock");
    const QString dropped = dropCapabilities();
    if (!dropped.isEmpty())
        return dropped;
    struct sigaction trap {};
    trap.sa_sigaction = answerStat;
    trap.sa_flags = SA_SIGINFO;
    if (::sigaction(SIGSYS, &trap, nullptr) != 0)
        return errnoText("sigaction SIGSYS", errno);
    const QString filter = loadFilter(socketFd);
    if (!filter.isEmpty())
        return filter;
    if (notes)
        *notes = left.join(QStringLiteral("; "));
    return {};
}

void limitAddressSpace(qint64 bytes) {
    const qint64 base = addressBase;
    if (base == 0)
        return;
    const rlimit limit{rlim_t(base + qBound(qint64(0), bytes, qint64(addressCap))),
                       rlim_t(base + addressCap)};
    ::setrlimit(RLIMIT_AS, &limit);
}

} // namespace Sandbox
