// A pipe whose one byte wakes a reader that waits for input (y4m::ReadFrom
// with the read end as its `cancel`), when a run gives up.
#pragma once

namespace cli {

class CancelPipe {
  public:
    // Throws std::system_error when the pipe cannot be made.
    CancelPipe();
    ~CancelPipe();
    CancelPipe(const CancelPipe&) = delete;
    CancelPipe& operator=(const CancelPipe&) = delete;

    int read_end() const { return fds_[0]; }
    // Makes the read end readable, for good.
    void Cancel() const;

  private:
    int fds_[2];
};

}  // namespace cli
