// An output written under a temporary name in its folder and renamed into
// place only when complete, so a failed or interrupted run leaves neither a
// truncated file nor the temporary behind. "-" is standard output.
#pragma once

#include <string>

namespace cli {

class OutputFile {
  public:
    // Throws std::system_error naming the path.
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int fd() const { return fd_; }
    // Closes the file and renames it into place.
    void Commit();

  private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
};

// SIGINT, SIGTERM and SIGHUP remove the temporary file of the output being
// written and end the process as the signal would; SIGPIPE is ignored, so
// that a closed pipe shows as a write error.
void InstallSignalHandlers();

}  // namespace cli
