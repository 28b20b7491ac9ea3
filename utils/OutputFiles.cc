/*
 * OutputFiles.cc -- standard descriptors, standard output as it was, output collisions, and the
 * outputs written at the end.
 *
 * The result file is the one output a user reads to learn the answer of a run, so it must never
 * be left empty, half written or stale.  It is written by one commit at the end (or by the exit
 * and signal handlers, with "INDET"), with plain system calls only: write, ftruncate, close,
 * rename, unlink, poll and nanosleep are async-signal-safe, so the interrupt handler that ends
 * the process while the formula is read can finish it as well.  The JSON summary is written the
 * same way.  The interrupt signals are blocked while the temporary file is made and while it is
 * committed, so a handler never sees it half set up and never ends the process between the
 * write and the rename.
 *
 * A FIFO is different: opening it for writing blocks until a reader comes, and writing to it
 * blocks while the reader lags.  With the signals blocked that would be a process only SIGKILL
 * ends, and even with them free the driver's handler after the reading only raises a flag, on
 * which the interrupted call starts again.  So a FIFO is checked when the outputs are prepared
 * (it must be writable) but opened only when it is written, at the end, with O_NONBLOCK: the
 * run polls for a reader and for room in the pipe every few milliseconds, with the signals
 * free, and gives the output up once the stop flag (the driver's record of an interrupt) is
 * set.
 */
#include "utils/OutputFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

namespace Kelmora {

void openMissingStdDescriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is fd itself, as every lower one is open by now.
        int got = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (got != fd && got >= 0) {
            dup2(got, fd);
            close(got);
        }
    }
}

//=================================================================================================
// Standard output as it was

static bool isNullDevice(const struct stat& st) {
    return S_ISCHR(st.st_mode) && major(st.st_rdev) == 1 && minor(st.st_rdev) == 3;
}

namespace StandardOutput {

static int saved_fd = -1;
static struct stat saved_st;
static bool known = false;

void capture() {
    if (saved_fd >= 0) return;
    saved_fd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    known = saved_fd >= 0 && fstat(saved_fd, &saved_st) == 0;
}

bool isNamedBy(const char* path) {
    struct stat st;
    if (!known || path == nullptr || *path == '\0' || stat(path, &st) != 0) return false;
    return st.st_dev == saved_st.st_dev && st.st_ino == saved_st.st_ino && !isNullDevice(st);
}

int duplicate() {
    if (saved_fd < 0) {
        errno = EBADF;
        return -1;
    }
    return fcntl(saved_fd, F_DUPFD_CLOEXEC, 3);
}

bool sharedWithStderr() {
    struct stat st;
    if (!known || fstat(2, &st) != 0) return false;
    return st.st_dev == saved_st.st_dev && st.st_ino == saved_st.st_ino && !S_ISCHR(st.st_mode);
}

} // namespace StandardOutput

//=================================================================================================
// Collisions

// The path a chain of symbolic links ends at, also when the file at its end does not exist.
static std::string followLinks(const char* path) {
    std::string p(path);
    char buf[PATH_MAX];
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        ssize_t n = readlink(p.c_str(), buf, sizeof(buf) - 1);
        if (n <= 0) break;
        buf[n] = '\0';
        size_t slash = p.find_last_of('/');
        p = buf[0] == '/' || slash == std::string::npos ? std::string(buf)
                                                        : p.substr(0, slash + 1) + buf;
    }
    return p;
}

// The absolute path of a file that may not exist: its directory resolved, then its last part.
static std::string canonicalPath(const char* path) {
    char buf[PATH_MAX];
    if (realpath(path, buf) != nullptr) return buf;
    std::string p = followLinks(path);
    size_t slash = p.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (realpath(dir.c_str(), buf) == nullptr) return p;
    std::string d(buf);
    return d == "/" ? "/" + base : d + "/" + base;
}

void OutputList::add(const char* what, const char* path, Kind kind) {
    if (path == nullptr || *path == '\0') return;
    Entry e{what, path, canonicalPath(path), false, 0, 0, 0, kind, StandardOutput::isNamedBy(path)};
    struct stat st;
    if (stat(path, &st) == 0) {
        e.exists = true;
        e.dev = st.st_dev;
        e.ino = st.st_ino;
        e.mode = st.st_mode;
    }
    entries.push_back(e);
}

void OutputList::addStdout(const char* what, const char* label) {
    struct stat st;
    int fd = StandardOutput::duplicate();
    bool known = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0) close(fd);
    if (!known) st = {};
    entries.push_back(
        Entry{what, label, std::string(), known, st.st_dev, st.st_ino, st.st_mode, Stream, true});
}

bool OutputList::onStdout(const char* what) const {
    for (const Entry& e : entries)
        if (strcmp(e.what, what) == 0) return e.on_stdout;
    return false;
}

const char* OutputList::stdoutOwner() const {
    for (const Entry& e : entries)
        if (e.on_stdout && e.kind == Stream) return e.what;
    return nullptr;
}

bool OutputList::refuseSharedStdout() const {
    const Entry* owner = nullptr;
    for (const Entry& e : entries)
        if (e.on_stdout && e.kind == Stream) {
            owner = &e;
            break;
        }
    if (owner == nullptr) return true;
    for (const Entry& e : entries)
        if (&e != owner && e.on_stdout) {
            fprintf(stderr,
                    "ERROR! The %s file \"%s\" and the %s file \"%s\" both go to standard "
                    "output, which the %s needs to itself; refusing to mix them.\n",
                    owner->what, owner->shown.c_str(), e.what, e.shown.c_str(), owner->what);
            return false;
        }
    if (StandardOutput::sharedWithStderr()) {
        fprintf(stderr,
                "ERROR! The %s file \"%s\" goes to standard output and standard error is the "
                "same file, so the text cannot be kept apart from it; refusing to mix them "
                "(send standard error elsewhere).\n",
                owner->what, owner->shown.c_str());
        return false;
    }
    return true;
}

bool OutputList::refuseCollisions(const char* input) const {
    struct stat in;
    bool have_input = input != nullptr ? stat(input, &in) == 0
                                       : fstat(0, &in) == 0 && S_ISREG(in.st_mode);
    const char* input_shown = input != nullptr ? input : "<stdin>";
    for (const Entry& o : entries) {
        // A named output that is the named input is refused whatever kind of file it is; standard
        // input and output take part only when they are regular files.
        bool counts = input != nullptr && !o.canon.empty() ? true : S_ISREG(o.mode);
        if (have_input && o.exists && counts && o.dev == in.st_dev && o.ino == in.st_ino) {
            fprintf(stderr,
                    "ERROR! The %s file \"%s\" is the input file \"%s\"; refusing to overwrite "
                    "it.\n",
                    o.what, o.shown.c_str(), input_shown);
            return false;
        }
    }
    for (size_t i = 0; i < entries.size(); i++)
        for (size_t j = i + 1; j < entries.size(); j++) {
            const Entry& a = entries[i];
            const Entry& b = entries[j];
            bool same = a.exists && b.exists
                            ? a.dev == b.dev && a.ino == b.ino && !S_ISCHR(a.mode)
                            : !a.exists && !b.exists && a.canon == b.canon;
            if (same) {
                fprintf(stderr,
                        "ERROR! The %s file \"%s\" is the %s file \"%s\"; refusing to write both "
                        "to it.\n",
                        b.what, b.shown.c_str(), a.what, a.shown.c_str());
                return false;
            }
        }
    return true;
}

//=================================================================================================
// Waiting for a FIFO's reader

static const volatile sig_atomic_t* stop_flag = nullptr;

void setOutputStopFlag(const volatile sig_atomic_t* flag) { stop_flag = flag; }

static bool stopped() { return stop_flag != nullptr && *stop_flag != 0; }

static void pause(int ms) {
    struct timespec ts = {0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

// Opens a FIFO for writing without blocking: tries again every few milliseconds while it has no
// reader (ENXIO), until one comes or the stop flag is set (-1, errno EINTR).  The descriptor
// stays non-blocking.
static int openFifo(const char* path) {
    for (;;) {
        int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        if (errno != ENXIO) return -1;
        if (stopped()) {
            errno = EINTR;
            return -1;
        }
        pause(10);
    }
}

// Writes all n bytes; on a non-blocking descriptor waits for room, until the stop flag is set
// (false, errno EINTR).
static bool writeAll(int fd, const char* s, size_t n) {
    while (n > 0) {
        ssize_t k = write(fd, s, n);
        if (k > 0) {
            s += k;
            n -= (size_t)k;
            continue;
        }
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (stopped()) {
                errno = EINTR;
                return false;
            }
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 20);
            continue;
        }
        if (k == 0) errno = EIO;
        return false;
    }
    return true;
}

//=================================================================================================
// The result file

// One output written whole at the end: the result file and the JSON summary each have one.
// Plain data only, so that the signal handlers can commit them.
struct AtomicOutput {
    volatile sig_atomic_t state;
    int fd;
    bool renamed;   // written as a temporary file, renamed over the target
    bool truncate;  // written in place: cut the old content off first
    bool fifo;      // a FIFO, opened only when written (target holds its path)
    bool failed;    // a write of the current commit failed (err says why)
    int err;
    sigset_t saved_mask; // the signal mask before begin()
    char target[PATH_MAX];
    char temp[PATH_MAX + 16];
};

enum State { None, Open, Writing, Done };

static AtomicOutput result_file{None, -1, false, false, false, false, 0, {}, {0}, {0}};
static AtomicOutput json_file{None, -1, false, false, false, false, 0, {}, {0}, {0}};

// The signals whose handlers touch the outputs.
static void blockSignals(sigset_t* old) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGXCPU);
    sigaddset(&set, SIGALRM);
    sigprocmask(SIG_BLOCK, &set, old);
}

static bool sameAsDescriptor(const struct stat& st, int d) {
    struct stat ds;
    return fstat(d, &ds) == 0 && ds.st_dev == st.st_dev && ds.st_ino == st.st_ino;
}

// Sets up the file; signals are blocked by the caller.
static bool prepare(AtomicOutput& o, const char* path, int stdout_fd) {
    int& fd = o.fd;
    char* target = o.target;
    char* temp = o.temp;
    if (stdout_fd >= 0) { // written after the text on standard output, never truncating it
        fd = stdout_fd;
        return true;
    }
    struct stat st;
    if (stat(path, &st) == 0) {
        if (sameAsDescriptor(st, 2)) {
            // Written after the text on that stream, never truncating it.
            fd = dup(2);
            return fd >= 0;
        }
        if (S_ISFIFO(st.st_mode)) {
            // Opened at the end; opening it now would wait for a reader.
            if (access(path, W_OK) != 0) return false;
            if (strlen(path) >= sizeof(o.target)) {
                errno = ENAMETOOLONG;
                return false;
            }
            strcpy(target, path);
            o.fifo = true;
            return true;
        }
        if (!S_ISREG(st.st_mode)) {
            fd = ::open(path, O_WRONLY | O_CLOEXEC | O_NONBLOCK);
            if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd >= 0;
        }
        // A symbolic link stays a link: the file it points to is replaced.
        if (realpath(path, target) == nullptr) return false;
    } else {
        if (errno != ENOENT) return false;
        // A new file; through a symbolic link to a file not there yet, the file at its end.
        std::string p = followLinks(path);
        if (p.size() >= sizeof(o.target)) {
            errno = ENAMETOOLONG;
            return false;
        }
        strcpy(target, p.c_str());
        st.st_mode = 0;
    }
    if (snprintf(temp, sizeof(o.temp), "%s.tmp.XXXXXX", target) < (int)sizeof(o.temp)) {
        fd = mkostemp(temp, O_CLOEXEC);
        if (fd >= 0) {
            mode_t mode;
            if (st.st_mode != 0) {
                mode = st.st_mode & 07777;
            } else {
                mode_t mask = umask(0);
                umask(mask);
                mode = 0666 & ~mask;
            }
            fchmod(fd, mode);
            o.renamed = true;
            return true;
        }
    } else {
        errno = ENAMETOOLONG;
    }
    // No temporary file beside it (a directory we may not write to): an existing file we may
    // write is written in place at the end.
    int saved = errno;
    if (st.st_mode != 0) {
        fd = ::open(target, O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            o.truncate = true;
            return true;
        }
    }
    errno = saved;
    return false;
}

static bool openOutput(AtomicOutput& o, const char* path, int stdout_fd) {
    sigset_t old;
    blockSignals(&old);
    bool ok = o.state == None && prepare(o, path, stdout_fd);
    if (ok) o.state = Open;
    int saved = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (!ok && stdout_fd >= 0) close(stdout_fd);
    errno = saved;
    return ok;
}

// Starts the commit: true when it is this call's to write.  A FIFO is opened here, with the
// signals free; every other target keeps them blocked until end().
static bool beginOutput(AtomicOutput& o) {
    sigset_t old;
    blockSignals(&old);
    if (o.state != Open) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return false;
    }
    o.state = Writing;
    o.failed = false;
    o.err = 0;
    o.saved_mask = old;
    if (o.fifo) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        o.fd = openFifo(o.target);
        if (o.fd < 0) o.failed = true, o.err = errno;
    } else if (o.truncate && ftruncate(o.fd, 0) != 0 && errno != EINVAL) {
        o.failed = true, o.err = errno;
    }
    return true;
}

static void appendOutput(AtomicOutput& o, const char* text, size_t len) {
    if (o.state != Writing || o.failed) return;
    if (!writeAll(o.fd, text, len)) o.failed = true, o.err = errno;
}

static bool endOutput(AtomicOutput& o) {
    if (o.state != Writing) return true;
    bool ok = !o.failed;
    int err = o.err;
    if (o.fd >= 0 && close(o.fd) != 0 && ok) ok = false, err = errno;
    o.fd = -1;
    if (o.renamed) {
        if (ok && rename(o.temp, o.target) != 0) ok = false, err = errno;
        if (!ok) unlink(o.temp);
    }
    o.state = Done;
    if (!o.fifo) sigprocmask(SIG_SETMASK, &o.saved_mask, nullptr);
    errno = err;
    return ok;
}

static bool commitOutput(AtomicOutput& o, const char* text, size_t len) {
    if (!beginOutput(o)) return true;
    appendOutput(o, text, len);
    return endOutput(o);
}

namespace ResultFile {

bool open(const char* path, int stdout_fd) { return openOutput(result_file, path, stdout_fd); }

bool begin() {
    beginOutput(result_file);
    return true;
}

bool append(const char* text, size_t len) {
    appendOutput(result_file, text, len);
    return !result_file.failed;
}

bool end() { return endOutput(result_file); }

bool commit(const char* text, size_t len) { return commitOutput(result_file, text, len); }

void commitIndet() {
    static const char indet[] = "INDET\n";
    int saved = errno;
    commit(indet, sizeof(indet) - 1);
    errno = saved;
}

} // namespace ResultFile

namespace JsonFile {

bool open(const char* path, int stdout_fd) { return openOutput(json_file, path, stdout_fd); }

bool isOpen() { return json_file.state == Open; }

bool commit(const char* text, size_t len) { return commitOutput(json_file, text, len); }

} // namespace JsonFile

//=================================================================================================
// Formula files written at the end

static ssize_t cookieWrite(void* cookie, const char* buf, size_t n) {
    int fd = (int)(intptr_t)cookie;
    return writeAll(fd, buf, n) ? (ssize_t)n : -1;
}

static int cookieClose(void* cookie) { return close((int)(intptr_t)cookie); }

FILE* openOutputAtEnd(const char* path, int stdout_fd, bool* removable) {
    *removable = false;
    if (stdout_fd >= 0) {
        FILE* f = fdopen(stdout_fd, "w");
        if (f == nullptr) {
            int saved = errno;
            close(stdout_fd);
            errno = saved;
        }
        return f;
    }
    struct stat st;
    if (stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) {
        int fd = openFifo(path);
        if (fd < 0) return nullptr;
        cookie_io_functions_t io = {nullptr, cookieWrite, nullptr, cookieClose};
        FILE* f = fopencookie((void*)(intptr_t)fd, "w", io);
        if (f == nullptr) {
            int saved = errno;
            close(fd);
            errno = saved;
        }
        return f;
    }
    FILE* f = fopen(path, "w");
    if (f != nullptr && fstat(fileno(f), &st) == 0) *removable = S_ISREG(st.st_mode);
    return f;
}

} // namespace Kelmora
