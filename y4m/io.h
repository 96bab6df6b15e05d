// Reading and writing file descriptors for the streams and the command's
// other outputs: reads that can be given up, and writes of every byte.
#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>

namespace y4m {

// Writing failed because the reader downstream has gone.
class BrokenPipe : public std::runtime_error {
  public:
    BrokenPipe() : std::runtime_error("broken pipe") {}
};

// The reading of a stream was given up: another part of the run has failed.
class ReadCancelled : public std::runtime_error {
  public:
    ReadCancelled() : std::runtime_error("reading was cancelled") {}
};

// Where a reader's bytes come from: bytes into `out` (count > 0 of them),
// and once `out` is full, on into `spill` (spill_count, possibly 0), where
// the reader keeps what follows: one readv(2). Returns how many were read in
// all, 0 at the end of the stream. Throws on a read error.
using ByteSource =
    std::function<size_t(uint8_t* out, size_t count, uint8_t* spill, size_t spill_count)>;

// readv(2) of `fd`, retried when a signal interrupts it. Throws
// std::system_error "cannot read " + target (target: "\"in.y4m\"", ...).
// With `cancel` (a descriptor, or -1), each read first waits until `fd` or
// `cancel` has something to read, and throws ReadCancelled for `cancel`.
ByteSource ReadFrom(int fd, std::string target, int cancel = -1);

// Writes every byte of `parts` (one writev(2) at a time), retrying short
// writes; a descriptor left non-blocking by whoever opened it is waited for
// with poll(2) when full. Throws BrokenPipe when the reader has gone, else
// std::system_error "cannot write " + target. `parts` is consumed.
void WriteAll(int fd, std::span<iovec> parts, const std::string& target);
// The same for one piece.
void WriteAll(int fd, const void* data, size_t size, const std::string& target);

}  // namespace y4m
