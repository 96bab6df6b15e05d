// An AVIOContext that writes to a descriptor the caller owns (the command's
// safe output file), seeking where the descriptor can, for the muxers that
// go back to finish their index (MP4, Matroska's cues).
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

namespace media {

class FdIo {
  public:
    // `described` names the file in messages ("\"out.mkv\""). Throws
    // MediaError when libav has no memory for the context.
    FdIo(int fd, std::string described);
    ~FdIo();
    FdIo(const FdIo&) = delete;
    FdIo& operator=(const FdIo&) = delete;

    AVIOContext* context() const { return context_; }
    const std::string& described() const { return described_; }
    // The errno of the first write or seek that failed, else 0.
    int failed_errno() const { return failed_errno_; }

  private:
    static int Write(void* opaque, uint8_t* data, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);

    int fd_;
    std::string described_;
    AVIOContext* context_ = nullptr;
    int failed_errno_ = 0;
};

}  // namespace media
