// Output files of a run: the standard descriptors, the check that no two outputs (and no output
// and the input) are the same file, and the result file, which is written once, whole.
#ifndef Kelmora_OutputFiles_h
#define Kelmora_OutputFiles_h

#include <sys/types.h>

#include <string>
#include <vector>

namespace Kelmora {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is not open, so that no file
// opened later takes the place of a standard stream.
void openMissingStdDescriptors();

// The files a run writes, each named by a path or standing for a standard descriptor (the proof
// on standard output).  refuseCollisions() prints one error and returns false when an output is
// the input file, or two outputs are the same file: the same path, or the same existing file
// (device and inode, so also through symbolic and hard links).  Character devices such as
// /dev/null may be shared by outputs.  Nothing is opened or created.
class OutputList {
  public:
    void add(const char* what, const char* path);       // ignored when path is null or empty
    void addDescriptor(const char* what, const char* label, int fd);

    // input is the input file's path, or null for standard input (checked when it is a
    // regular file).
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
    };
    std::vector<Entry> entries;
};

// The result file.  A regular file (or one that does not exist yet) is written as a temporary
// file beside it (beside the file a symbolic link points to), which is renamed over it when the
// run ends: the old content stays until then and the new one appears whole.  A special file
// (a FIFO, a character device such as /dev/stdout on a terminal, or the file standard output or
// standard error already writes to) is written directly at the end.  When no temporary file
// can be made but the target can be opened, it is written in place at the end.
//
// Only one result file exists per process, so that the signal handlers can reach it.
namespace ResultFile {

// Prepares the result file; false (errno set) when it can be written neither way.
bool open(const char* path);

// Writes the text, puts the file in place and closes it.  False (errno set) when a write, the
// close or the rename failed; the temporary file is then removed.  Later calls do nothing and
// return true.
bool commit(const char* text, size_t len);

// Writes "INDET" when nothing was committed yet.  Async-signal-safe: the interrupt handlers and
// the exit handler call it, so that no run ends with an empty result file or a temporary
// file left behind.
void commitIndet();

} // namespace ResultFile

// The JSON summary of the run, written like the result file: open() prepares a temporary file
// beside it, commit() puts it in place whole.  Both async-signal-safe but open().
namespace JsonFile {

bool open(const char* path);
bool isOpen();  // opened and not committed yet
bool commit(const char* text, size_t len);

} // namespace JsonFile

} // namespace Kelmora

#endif
