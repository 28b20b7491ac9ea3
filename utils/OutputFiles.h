// Output files of a run: the standard descriptors, standard output as it was at the start, the
// check that no two outputs (and no output and the input) are the same file, and the outputs
// written at the end: the result file and the JSON summary, each written once, whole, and the
// formula files of -dimacs and -cube.
#ifndef Kelmora_OutputFiles_h
#define Kelmora_OutputFiles_h

#include <signal.h>
#include <stdio.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace Kelmora {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is not open, so that no file
// opened later takes the place of a standard stream.
void openMissingStdDescriptors();

// Standard output as it was when the run started.  The driver moves descriptor 1 (to standard
// error when an output has standard output to itself, to /dev/null under -quiet), so the
// outputs named on the command line are compared with, and written to, what it was before.
namespace StandardOutput {

// Keeps a duplicate of descriptor 1 and its device and inode; called before descriptor 1 is
// moved.
void capture();

// True when path names the file the original standard output writes to, by device and inode:
// /dev/stdout, /proc/self/fd/1, or the file standard output was redirected to.  Never for the
// null device, which has nothing to keep apart.  Called before descriptor 1 is moved (the
// names /dev/stdout and /proc/self/fd/1 follow descriptor 1).
bool isNamedBy(const char* path);

// A new descriptor (close-on-exec) on the original standard output, or -1 with errno set.
int duplicate();

// True when descriptor 2 writes to that same file, unless it is a character device (a
// terminal, /dev/null): text moved to standard error would still land among its bytes.
bool sharedWithStderr();

} // namespace StandardOutput

// The files a run writes, each named by a path or standing for standard output (the proof of
// -drup).  refuseSharedStdout() and refuseCollisions() each print one error and return false
// when the outputs cannot be kept apart; nothing is opened or created.
class OutputList {
  public:
    // How an output is written.  A Stream is written while the run goes (the proof) or as a
    // file of its own (the formula of -dimacs, the cubes); on standard output it has that
    // stream to itself, and the text goes to standard error.  An AtEnd output is a short text
    // written once at the end (the result file, the JSON summary): on standard output it
    // follows the text.
    enum Kind { Stream, AtEnd };

    void add(const char* what, const char* path, Kind kind);  // ignored when path is null/empty
    void addStdout(const char* what, const char* label);       // standard output itself

    // Whether the output `what` ends up on standard output, by whatever name.
    bool onStdout(const char* what) const;
    // The Stream output on standard output, or null when there is none.
    const char* stdoutOwner() const;

    // A Stream output on standard output cannot share it: not with a second output there, and
    // not with the text, which it sends to standard error (refused when standard error is the
    // same file).
    bool refuseSharedStdout() const;

    // An output that is the input file, or two outputs that are the same file: the same path,
    // or the same existing file (device and inode, so also through symbolic and hard links).
    // Character devices such as /dev/null may be shared by outputs.  input is the input file's
    // path, or null for standard input (checked when it is a regular file).
    bool refuseCollisions(const char* input) const;

  private:
    struct Entry {
        const char* what;
        std::string shown;  // the name as given, for the messages
        std::string canon;  // absolute path with the directory resolved (for files not there)
        bool exists;
        dev_t dev;
        ino_t ino;
        mode_t mode;
        Kind kind;
        bool on_stdout;
    };
    std::vector<Entry> entries;
};

// While the run waits for the reader of a FIFO, or for a slow reader to make room in it, it
// looks at this flag (the driver's record of an interrupt signal): once it is non-zero the
// output is given up (errno EINTR) rather than waited for.
void setOutputStopFlag(const volatile sig_atomic_t* flag);

// The result file.  A regular file (or one that does not exist yet) is written as a temporary
// file beside it (beside the file a symbolic link points to), which is renamed over it when the
// run ends: the old content stays until then and the new one appears whole.  Other files are
// written directly at the end: standard output (the descriptor given to open(), after the
// text), the file standard error writes to, a character device, and a FIFO, which is only
// opened then, without blocking: the run waits for its reader with the interrupt signals free,
// and an interrupt gives it up.  When no temporary file can be made but the target can be
// opened, it is written in place at the end.
//
// Only one result file exists per process, so that the signal handlers can reach it.
namespace ResultFile {

// Prepares the result file; false (errno set) when it can be written neither way.  With
// stdout_fd >= 0 (a descriptor on standard output, which it then owns) the file is that
// descriptor.
bool open(const char* path, int stdout_fd = -1);

// Writes the text in pieces: begin(), append() as often as needed, end().  end() puts the file
// in place and closes it.  False (errno set) when a write, the close or the rename failed; the
// temporary file is then removed.  Once the file was written (or begun), later calls do
// nothing and return true.
bool begin();
bool append(const char* text, size_t len);
bool end();

// begin(), append(text), end().
bool commit(const char* text, size_t len);

// Writes "INDET" when nothing was committed yet.  Async-signal-safe: the interrupt handlers and
// the exit handler call it, so that no run ends with an empty result file or a temporary
// file left behind.
void commitIndet();

} // namespace ResultFile

// The JSON summary of the run, written like the result file: open() prepares a temporary file
// beside it, commit() puts it in place whole.  Both async-signal-safe but open().
namespace JsonFile {

bool open(const char* path, int stdout_fd = -1);
bool isOpen();  // opened and not committed yet
bool commit(const char* text, size_t len);

} // namespace JsonFile

// Opens a file written through stdio at the end of the run (the formula of -dimacs, the cubes):
// stdout_fd when it is >= 0 (a descriptor on standard output, which the stream then owns), a
// FIFO as the result file is (the reader waited for without blocking, an interrupt gives it
// up), any other file with fopen(path, "w").  Null with errno set when it cannot be opened.
// *removable tells whether a failed write may remove what was written: true for a regular file
// opened by its path, never for standard output, a FIFO or a device.
FILE* openOutputAtEnd(const char* path, int stdout_fd, bool* removable);

} // namespace Kelmora

#endif
