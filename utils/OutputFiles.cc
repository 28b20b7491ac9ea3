/*
 * OutputFiles.cc -- standard descriptors, output collisions and the result file.
 *
 * The result file is the one output a user reads to learn the answer of a run, so it must never
 * be left empty, half written or stale.  It is written by one commit at the end (or by the exit
 * and signal handlers, with "INDET"), with plain system calls only: write, ftruncate, close,
 * rename and unlink are async-signal-safe, so the interrupt handler that ends the process while
 * the formula is read can finish it as well.  The JSON summary is written the same way.  The
 * interrupt signals are blocked while the temporary file is made and while it is committed, so
 * a handler never sees it half set up and never ends the process between the write and the
 * rename.
 */
#include "utils/OutputFiles.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

void OutputList::add(const char* what, const char* path) {
    if (path == nullptr || *path == '\0') return;
    Entry e{what, path, canonicalPath(path), false, 0, 0, 0};
    struct stat st;
    if (stat(path, &st) == 0) {
        e.exists = true;
        e.dev = st.st_dev;
        e.ino = st.st_ino;
        e.mode = st.st_mode;
    }
    entries.push_back(e);
}

void OutputList::addDescriptor(const char* what, const char* label, int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    entries.push_back(Entry{what, label, std::string(), true, st.st_dev, st.st_ino, st.st_mode});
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
// The result file

// One output written whole at the end: the result file and the JSON summary each have one.
// Plain data only, so that the signal handlers can commit them.
struct AtomicOutput {
    volatile sig_atomic_t state;
    int fd;
    bool renamed;   // written as a temporary file, renamed over the target
    bool truncate;  // written in place: cut the old content off first
    char target[PATH_MAX];
    char temp[PATH_MAX + 16];
};

enum State { None, Open, Done };

static AtomicOutput result_file{None, -1, false, false, {0}, {0}};
static AtomicOutput json_file{None, -1, false, false, {0}, {0}};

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
static bool prepare(AtomicOutput& o, const char* path) {
    int& fd = o.fd;
    char* target = o.target;
    char* temp = o.temp;
    struct stat st;
    if (stat(path, &st) == 0) {
        if (sameAsDescriptor(st, 1) || sameAsDescriptor(st, 2)) {
            // Written after the text on that stream, never truncating it.
            fd = dup(sameAsDescriptor(st, 1) ? 1 : 2);
            return fd >= 0;
        }
        if (!S_ISREG(st.st_mode)) {
            fd = ::open(path, O_WRONLY | O_CLOEXEC);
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

static bool openOutput(AtomicOutput& o, const char* path) {
    sigset_t old;
    blockSignals(&old);
    bool ok = o.state == None && prepare(o, path);
    if (ok) o.state = Open;
    int saved = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return ok;
}

static bool commitOutput(AtomicOutput& o, const char* text, size_t len) {
    sigset_t old;
    blockSignals(&old);
    if (o.state != Open) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return true;
    }
    o.state = Done;
    bool ok = true;
    int err = 0;
    if (o.truncate && ftruncate(o.fd, 0) != 0 && errno != EINVAL) ok = false, err = errno;
    while (ok && len > 0) {
        ssize_t k = write(o.fd, text, len);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            ok = false;
            err = k < 0 ? errno : EIO;
            break;
        }
        text += k;
        len -= (size_t)k;
    }
    if (close(o.fd) != 0 && ok) ok = false, err = errno;
    o.fd = -1;
    if (o.renamed) {
        if (ok && rename(o.temp, o.target) != 0) ok = false, err = errno;
        if (!ok) unlink(o.temp);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    errno = err;
    return ok;
}

namespace ResultFile {

bool open(const char* path) { return openOutput(result_file, path); }

bool commit(const char* text, size_t len) { return commitOutput(result_file, text, len); }

void commitIndet() {
    static const char indet[] = "INDET\n";
    int saved = errno;
    commit(indet, sizeof(indet) - 1);
    errno = saved;
}

} // namespace ResultFile

namespace JsonFile {

bool open(const char* path) { return openOutput(json_file, path); }

bool isOpen() { return json_file.state == Open; }

bool commit(const char* text, size_t len) { return commitOutput(json_file, text, len); }

} // namespace JsonFile

} // namespace Kelmora
