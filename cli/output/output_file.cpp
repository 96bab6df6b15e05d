#include "cli/output/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "cli/input_error.h"
#include "cli/signals_blocked.h"

namespace cli {

namespace {

// The signals whose default action ends the process and that a user or the
// system sends to end a run: each takes the temporaries with it.
constexpr int kEndingSignals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                  SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU};

// Links followed before giving up, as the kernel does.
constexpr int kMaxLinks = 40;
// Short and fixed, so that any name a folder can hold leaves room for it.
constexpr std::string_view kTemporaryPattern = ".kestrova-XXXXXX";

// The temporary files being written, for the signal handler: OUTPUT and
// the --stats file at most, with room to spare.
constexpr int kTemporarySlots = 4;
char g_temporaries[kTemporarySlots][PATH_MAX];

void RemoveTemporariesAndDie(int signal_number) {
    for (const char* temporary : g_temporaries)
        if (temporary[0] != '\0') unlink(temporary);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// The slot that now holds `temporary`, or -1 when none is free. Signals
// must be blocked.
int Remember(const std::string& temporary) {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (g_temporaries[slot][0] != '\0') continue;
        std::strncpy(g_temporaries[slot], temporary.c_str(), PATH_MAX - 1);
        return slot;
    }
    return -1;
}

void Forget(int slot) {
    if (slot >= 0) g_temporaries[slot][0] = '\0';
}

[[noreturn]] void CannotWriteDescribed(int error, const std::string& described) {
    throw std::system_error(error, std::generic_category(), "cannot write " + described);
}

[[noreturn]] void CannotWrite(int error, const std::string& name) {
    CannotWriteDescribed(error, "\"" + name + "\"");
}

// The folder part of `path`, with its slash: "" for a bare name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Where the link `path` points, read relative to the link's own folder.
std::string LinkTarget(const std::string& path, const std::string& name) {
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length < 0) CannotWrite(errno, name);
    const std::string text(target, size_t(length));
    return text.front() == '/' ? text : FolderOf(path) + text;
}

int ConnectedSocket(const std::string& path, const std::string& name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) CannotWrite(ENAMETOOLONG, name);
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) CannotWrite(errno, name);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        CannotWrite(error, name);
    }
    return fd;
}

// Renames `from` to `to` unless `to` exists (errno EEXIST), atomically; where
// the file system cannot, by a hard link and an unlink.
bool RenameKeepingExisting(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

}  // namespace

int DescriptorOfName(const std::string& name) {
    if (name == "-" || name == "/dev/stdout") return STDOUT_FILENO;
    if (name == "/dev/stdin") return STDIN_FILENO;
    if (name == "/dev/stderr") return STDERR_FILENO;
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
        if (name.compare(0, folder.size(), folder) != 0) continue;
        const char* first = name.data() + folder.size();
        const char* last = name.data() + name.size();
        int fd = -1;
        const auto [end, error] = std::from_chars(first, last, fd);
        if (first != last && error == std::errc() && end == last && fd >= 0) return fd;
    }
    return -1;
}

bool OutputTarget::Is(const struct stat& file) const {
    struct stat st {};
    const bool found =
        kind == Kind::kDescriptor ? fstat(descriptor, &st) == 0 : stat(path.c_str(), &st) == 0;
    return found && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

namespace {

// What a target writes into: the file, pipe or socket it names, or for a
// new name, its folder and its last part.
struct Destination {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    std::string leaf;
};

Destination DestinationOf(const OutputTarget& target) {
    struct stat st {};
    std::string leaf;
    const bool found = [&] {
        if (target.kind == OutputTarget::Kind::kDescriptor)
            return fstat(target.descriptor, &st) == 0;
        if (stat(target.path.c_str(), &st) == 0) return true;
        leaf = target.path.substr(FolderOf(target.path).size());
        const std::string folder = FolderOf(target.path);
        return stat(folder.empty() ? "." : folder.c_str(), &st) == 0;
    }();
    if (!found) return {};
    return {true, st.st_dev, st.st_ino, st.st_mode, leaf};
}

}  // namespace

bool OutputTarget::SameAs(const OutputTarget& other) const {
    const Destination a = DestinationOf(*this), b = DestinationOf(other);
    // Devices such as /dev/null take any number of writers.
    for (const Destination& d : {a, b})
        if (d.known && d.leaf.empty() && (S_ISCHR(d.mode) || S_ISBLK(d.mode))) return false;
    if (kind == Kind::kDescriptor && other.kind == Kind::kDescriptor)
        if (descriptor == other.descriptor) return true;
    if (kind != Kind::kDescriptor && other.kind != Kind::kDescriptor && path == other.path)
        return true;
    return a.known && b.known && a.device == b.device && a.inode == b.inode && a.leaf == b.leaf;
}

std::string DescribedOutput(const std::string& name) {
    return name == "-" ? "standard output" : "\"" + name + "\"";
}

std::string OutputTarget::Described() const {
    return DescribedOutput(name);
}

OutputTarget ResolveOutput(const std::string& name, const std::string& what) {
    OutputTarget target;
    target.name = name;
    std::string path = name;
    for (int links = 0;; ++links) {
        // Names of open descriptors are never resolved: their links lead
        // to pipes and terminals, or to a file someone else opened for us.
        if (const int fd = DescriptorOfName(path); fd >= 0) {
            target.kind = OutputTarget::Kind::kDescriptor;
            target.descriptor = fd;
            return target;
        }
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) CannotWrite(errno, name);
            target.path = path;  // a new name
            return target;
        }
        if (!S_ISLNK(st.st_mode)) {
            if (S_ISDIR(st.st_mode)) throw InputError(what + " \"" + name + "\" is a directory");
            target.kind =
                S_ISREG(st.st_mode) ? OutputTarget::Kind::kReplace : OutputTarget::Kind::kDirect;
            target.path = path;
            target.exists = true;
            target.existing = st;
            return target;
        }
        if (links == kMaxLinks) CannotWrite(ELOOP, name);
        path = LinkTarget(path, name);
    }
}

void KeepExisting(OutputTarget& target, const std::string& what) {
    if (target.kind != OutputTarget::Kind::kReplace) return;
    if (target.exists)
        throw InputError(what + " " + target.Described() + " exists, and -n keeps it");
    target.keep_existing = true;
}

void AskBeforeReplacing(const OutputTarget& target, const std::string& what, bool can_ask) {
    if (target.kind != OutputTarget::Kind::kReplace || !target.exists) return;
    // The mode bits as well as our own access: root may write any file, but
    // one that grants no one write permission is meant to stay.
    const bool read_only = (target.existing.st_mode & 0222) == 0 ||
                           (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0 &&
                            (errno == EACCES || errno == EPERM));
    if (read_only)
        throw InputError(what + " " + target.Described() +
                         " is read-only: kestrova will not replace it without -y");
    if (!can_ask)
        throw InputError(what + " " + target.Described() +
                         " exists: -y replaces it (kestrova asks first only on a terminal)");
    std::fprintf(stderr, "File %s exists. Overwrite? [y/N] ", target.Described().c_str());
    std::fflush(stderr);
    std::string answer;
    char c = 0;
    while (read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        answer += c;
    if (answer != "y" && answer != "Y" && answer != "yes")
        throw InputError(what + " " + target.Described() + " exists, and is not replaced");
}

OutputFile::OutputFile(const OutputTarget& target)
    : described_(target.Described()), path_(target.path), keep_existing_(target.keep_existing) {
    switch (target.kind) {
        case OutputTarget::Kind::kDescriptor: {
            const int flags = fcntl(target.descriptor, F_GETFL);
            if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY)
                CannotWriteDescribed(EBADF, described_);
            fd_ = target.descriptor;
            return;
        }
        case OutputTarget::Kind::kDirect:
            fd_ = S_ISSOCK(target.existing.st_mode)
                      ? ConnectedSocket(path_, target.name)
                      : open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0) CannotWrite(errno, target.name);
            owned_ = true;
            return;
        case OutputTarget::Kind::kReplace:
            break;
    }

    // A name ending in a slash can only be a folder.
    if (path_.empty() || path_.back() == '/') CannotWrite(EISDIR, target.name);
    std::string temporary = FolderOf(path_) + std::string(kTemporaryPattern);
    if (temporary.size() >= PATH_MAX) CannotWrite(ENAMETOOLONG, target.name);
    {
        const SignalsBlocked blocked;
        fd_ = mkostemp(temporary.data(), O_CLOEXEC);
        if (fd_ >= 0 && (slot_ = Remember(temporary)) < 0) {
            unlink(temporary.c_str());
            close(std::exchange(fd_, -1));
            errno = EMFILE;
        }
    }
    if (fd_ < 0) CannotWrite(errno, target.name);
    temporary_ = temporary;
    owned_ = true;
    // mkostemp makes the file private: a new file gets the usual mode, a
    // replaced one its own owner (where we may give it) and mode.
    if (target.exists) {
        if (fchown(fd_, target.existing.st_uid, target.existing.st_gid) != 0) {
            // Not ours to give: the file becomes ours, as any new one would.
        }
        fchmod(fd_, target.existing.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
}

void OutputFile::Commit() {
    Finish();
    CheckKept();
    Publish();
}

void OutputFile::Finish() {
    if (!owned_) return;
    owned_ = false;
    if (close(std::exchange(fd_, -1)) != 0) CannotWriteDescribed(errno, described_);
}

void OutputFile::CheckKept() const {
    struct stat st {};
    if (keep_existing_ && !temporary_.empty() && lstat(path_.c_str(), &st) == 0) Appeared();
}

void OutputFile::Publish() {
    if (temporary_.empty()) return;
    const SignalsBlocked blocked;
    if (keep_existing_ ? !RenameKeepingExisting(temporary_, path_)
                       : rename(temporary_.c_str(), path_.c_str()) != 0) {
        if (errno == EEXIST) Appeared();
        CannotWriteDescribed(errno, described_);
    }
    Forget(std::exchange(slot_, -1));
    temporary_.clear();
}

void OutputFile::Appeared() const {
    throw InputError(described_ + " appeared during the run, and -n keeps it");
}

void CommitTogether(std::initializer_list<OutputFile*> files) {
    for (OutputFile* file : files)
        if (file) file->Finish();
    for (OutputFile* file : files)
        if (file) file->CheckKept();
    for (OutputFile* file : files)
        if (file) file->Publish();
}

OutputFile::~OutputFile() {
    if (owned_) close(fd_);
    if (temporary_.empty()) return;
    const SignalsBlocked blocked;
    unlink(temporary_.c_str());
    Forget(slot_);
}

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal_number : kEndingSignals) {
        // Ignored by whoever started us (nohup, a shell's background job):
        // the user asked for the run to outlive it.
        struct sigaction started {};
        if (sigaction(signal_number, nullptr, &started) == 0 && started.sa_handler == SIG_IGN)
            continue;
        sigaction(signal_number, &action, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

}  // namespace cli
