// SPDX-License-Identifier: MIT
#include "Sandbox.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
    for (int call :
         {// Reading the picture and the descriptors it was given.
          SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(preadv), SCMP_SYS(lseek),
          SCMP_SYS(fstat), SCMP_SYS(close), SCMP_SYS(fcntl), SCMP_SYS(dup),
          // Memory.
          SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(madvise), SCMP_SYS(mprotect),
          SCMP_SYS(brk),
          // Threads of the decoding libraries, and waiting for them (GLib wakes
          // its threads through an eventfd).
          SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
          SCMP_SYS(sched_getaffinity), SCMP_SYS(gettid), SCMP_SYS(getpid),
          SCMP_SYS(set_tid_address), SCMP_SYS(eventfd2),
          // Time, randomness, signals, the end.
          SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
          SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep), SCMP_SYS(getrandom),
          SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
          SCMP_SYS(sigaltstack), SCMP_SYS(exit), SCMP_SYS(exit_group)})
        allow(call);
    // fstat() is fstatat() on the descriptor itself; with a path it would
    // look at files by name.
    allow(SCMP_SYS(newfstatat), {SCMP_A3(SCMP_CMP_EQ, AT_EMPTY_PATH)});
    allow(SCMP_SYS(statx), {SCMP_A2(SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH)});
    // Only threads: a new process would be a way out of the filter's reach
    // for nothing a decoder needs. clone3 hides its flags from the filter;
    // without it the C library falls back to clone.
    allow(SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
    failed |= seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0);
    // The socket to the program. Writes go to the few descriptors it holds:
    // standard error, GLib's eventfds, the shared memory; the picture files
    // are open read-only.
    allow(SCMP_SYS(recvmsg), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(socketFd))});
    allow(SCMP_SYS(sendmsg), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(socketFd))});
    allow(SCMP_SYS(write));
    allow(SCMP_SYS(writev));
    // abort() signals the process itself.
    allow(SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, scmp_datum_t(::getpid()))});
    // Thread names, and the address-space limit of each decode.
    allow(SCMP_SYS(prctl), {SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)});
    allow(SCMP_SYS(prlimit64), {SCMP_A0(SCMP_CMP_EQ, 0), SCMP_A1(SCMP_CMP_EQ, RLIMIT_AS)});
    if (Sanitized)
        allow(SCMP_SYS(pipe2));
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
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return errnoText("PR_SET_NO_NEW_PRIVS", errno);
    QStringList left;
    if (!Sanitized) {
        const qint64 base = mappedBytes() + BaseAddressSpace;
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
