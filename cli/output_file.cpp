/*
 * Writes an output under a temporary name in its own folder and renames it over the final path on
 * Commit; "-" goes straight to standard output. An OutputFile destroyed before a successful Commit
 * removes its temporary. A signal runs no destructors, so g_temporary repeats the name for the
 * handler. It has room for one name, so only one temporary can be on record at a time.
 */
#include "cli/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>
#include <utility>

namespace cli {

namespace {

// The temporary file being written, for the signal handler.
char g_temporary[PATH_MAX];

void RemoveTemporaryAndDie(int signal_number) {
    if (g_temporary[0] != '\0') unlink(g_temporary);
    // The signal is blocked while its handler runs, so the raised one waits for the return and
    // then ends the process by the default action.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Holds off signals while the temporary file and its record change together.
class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

  private:
    sigset_t previous_;
};

void Remember(const std::string& temporary) {
    // The last byte is never written and stays zero, which keeps the name terminated; "" clears
    // the record.
    std::strncpy(g_temporary, temporary.c_str(), sizeof g_temporary - 1);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path == "-") {
        fd_ = STDOUT_FILENO;
        return;
    }
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The 20 covers what is added below: at most "/.", the 16 characters of the suffix and the
    // terminating zero.
    if (name.empty() || folder.size() + name.size() + 20 >= PATH_MAX)
        throw std::system_error(EINVAL, std::generic_category(), "cannot write \"" + path + "\"");

    // "out.y4m" becomes "./.out.y4m.kestrova-XXXXXX"; the same folder keeps the rename within one
    // file system.
    std::string temporary =
        folder + (slash == std::string::npos ? "/." : ".") + name + ".kestrova-XXXXXX";
    {
        const SignalsBlocked blocked;
        fd_ = mkstemp(temporary.data());
        if (fd_ >= 0) Remember(temporary);
    }
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "cannot write \"" + path + "\"");
    temporary_ = temporary;
    // mkstemp makes the file private; the finished file gets the usual mode.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so it is put back at once; 022 gives mode 0644.
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
}

void OutputFile::Commit() {
    if (temporary_.empty()) return;
    // fd_ is given up before the result is known, so the destructor cannot close it again after a
    // failure.
    if (close(std::exchange(fd_, -1)) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write \"" + path_ + "\"");
    const SignalsBlocked blocked;
    if (rename(temporary_.c_str(), path_.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot write \"" + path_ + "\"");
    // Only after the rename: if that throws, the destructor still finds the temporary to remove.
    Remember("");
    temporary_.clear();
}

OutputFile::~OutputFile() {
    if (temporary_.empty()) return;
    if (fd_ >= 0) close(fd_);
    const SignalsBlocked blocked;
    unlink(temporary_.c_str());
    Remember("");
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal_number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace cli
