// Where the command writes, decided from what the name is when the run starts:
// - "-", /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N
//   are the descriptor already open in this process, written directly;
// - a character or block device, a FIFO or a socket is opened (a socket is
//   connected to) and written directly: it cannot hold a partial file;
// - a symbolic link is followed, and its target is written as below;
// - a regular file or a new name is written under a temporary name in its
//   folder and renamed into place only when complete, so that a failed or
//   interrupted run leaves neither a truncated file nor the temporary
//   behind. A file replaced keeps its mode (and its owner, where allowed);
// - a directory is refused.
#pragma once

#include <sys/stat.h>

#include <initializer_list>
#include <string>

namespace cli {

struct OutputTarget {
    enum class Kind { kDescriptor, kDirect, kReplace };

    std::string name;  // as given, for messages
    Kind kind = Kind::kReplace;
    int descriptor = -1;         // kDescriptor
    std::string path;            // kDirect, kReplace: the name with every link followed
    bool exists = false;         // kReplace: a regular file is there now
    struct stat existing {};     // kDirect, and kReplace when `exists`
    bool keep_existing = false;  // kReplace: never over a file that appears meanwhile (-n)

    // Whether this output is `file` itself, under whatever name.
    bool Is(const struct stat& file) const;
    // Whether this output and `other` would write into one file or pipe,
    // under whatever names: the same descriptor, the same file, pipe or
    // socket, or one new name. Devices such as /dev/null take both.
    bool SameAs(const OutputTarget& other) const;
    // "standard output" for "-", else the name in quotes.
    std::string Described() const;
};

// The descriptor that names such as "-" and /dev/fd/N stand for, else -1.
int DescriptorOfName(const std::string& name);
// How messages name an output: "standard output" for "-", else the name in
// quotes.
std::string DescribedOutput(const std::string& name);

// Follows `name` to what will be written. `what` names the option in the
// error for a directory ("OUTPUT", "--preview"), an InputError; other
// failures throw std::system_error naming the file.
OutputTarget ResolveOutput(const std::string& name, const std::string& what);

// What -n asks of an output (`what` names it as above): a file it would
// replace is refused now, an InputError "WHAT \"NAME\" exists, and -n keeps
// it", and one that appears at its name during the run is kept at commit.
void KeepExisting(OutputTarget& target, const std::string& what);

// What an output asks without -y or -n, of a regular file it would replace
// (devices, FIFOs, sockets and descriptors are written as they are): a
// read-only one (that grants no one write permission, or not us) is
// refused now, an InputError "WHAT \"NAME\" is read-only: kestrova will not
// replace it without -y", as cp and ffmpeg will not write it; another is
// replaced only when the user says so, asked as ffmpeg asks ("File
// \"NAME\" exists. Overwrite? [y/N] ") on standard error and answered on
// standard input, where `can_ask` (a terminal that the run does not read);
// else refused now, an InputError.
void AskBeforeReplacing(const OutputTarget& target, const std::string& what, bool can_ask);

class OutputFile {
  public:
    // Opens the target for writing. Throws std::system_error naming it.
    explicit OutputFile(const OutputTarget& target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }
    // How messages name this output: "\"out.y4m\"", "standard output".
    const std::string& described() const { return described_; }
    // Finish, CheckKept and Publish: this output alone.
    void Commit();

    // Closes what was opened; a temporary stays where it is.
    void Finish();
    // With `keep_existing`: throws the InputError "NAME appeared during the
    // run, and -n keeps it" when a file has appeared at its name.
    void CheckKept() const;
    // Renames a finished temporary into place (with `keep_existing`, never
    // over a file, whatever appeared since CheckKept).
    void Publish();

  private:
    [[noreturn]] void Appeared() const;

    std::string described_;
    std::string path_;
    std::string temporary_;  // while a temporary is being written
    int slot_ = -1;          // where the signal handler finds it
    int fd_ = -1;
    bool owned_ = false;  // fd_ is ours to close
    bool keep_existing_ = false;
};

// Commits several outputs as one: every one is finished, then every -n is
// checked, then each is renamed into place in the order given, so that a
// failure before the renames leaves every name as it was (and the
// temporaries go with the files' destructors). Put the output that matters
// most last: a rename that fails leaves the ones after it untouched.
void CommitTogether(std::initializer_list<OutputFile*> files);

// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2 and SIGXCPU
// remove the temporary files of the outputs being written and end the
// process as the signal would, except those that were ignored when the
// command started (nohup, a shell's background job), which stay ignored.
// SIGPIPE and SIGXFSZ are ignored, so that a closed pipe or a file size
// limit shows as a write error (and the temporary goes with the file's
// destructor). Threads other than the caller's must block the signals.
void InstallSignalHandlers();

}  // namespace cli
