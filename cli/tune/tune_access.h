// Who may use the tuning page: the server listens on 127.0.0.1 alone, and
// answers a request only when it comes from a loopback address, names the
// page's own address as its Host (so that no web page the user visits can
// reach it under a name of its own, by DNS rebinding) and carries the
// page's token (so that no other local user or page can drive it).
#pragma once

#include <optional>
#include <string>

namespace cli {

// 128 random bits as 32 hexadecimal digits, from the kernel's generator.
// Throws std::system_error where it gives none.
std::string NewToken();

struct PageAddress {
    std::string host;  // "127.0.0.1"
    int port = 0;
    std::string token;

    // "127.0.0.1:41735", as a browser sends it in Host.
    std::string authority() const { return host + ":" + std::to_string(port); }
    // "http://127.0.0.1:41735/?t=...", the address printed for the user.
    std::string url() const { return "http://" + authority() + "/?t=" + token; }
};

struct Refusal {
    int status;  // 403, or 421 for a Host of another name
    std::string message;
};

// Whether `peer` (the client's address, as the socket gives it) is a loopback
// address: 127.0.0.0/8, ::1, or ::ffff:127.x.x.x.
bool IsLoopback(const std::string& peer);

// Why a request from `peer` with these `host` header and `token` query
// values is refused; none when it is allowed.
std::optional<Refusal> CheckAccess(const PageAddress& page, const std::string& peer,
                                   const std::string& host, const std::string& token);

}  // namespace cli
