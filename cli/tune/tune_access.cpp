/*
 * Makes the page's token and decides whether a request may be answered. CheckAccess tests the
 * peer's address, then the Host header, then the token, and returns the first refusal with the
 * status and text to send.
 */
#include "cli/tune/tune_access.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace cli {

namespace {

// Equal in time that does not depend on where they differ.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    uint8_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ |= uint8_t(a[i] ^ b[i]);
    return differ == 0;
}

}  // namespace

std::string NewToken() {
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t read = getrandom(bytes + got, sizeof bytes - got, 0);
        // Interrupted by a signal before it gave anything: ask again. A short read is kept, and
        // the loop asks for the rest.
        if (read < 0 && errno == EINTR) continue;
        if (read < 0)
            throw std::system_error(errno, std::generic_category(), "cannot make the page's token");
        got += size_t(read);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string token;
    for (const uint8_t byte : bytes) {
        // High half first, with zeros kept: the byte 0x0a becomes "0a", so the token has 32 digits
        // whatever the bytes.
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return token;
}

bool IsLoopback(const std::string& peer) {
    in_addr v4{};
    if (inet_pton(AF_INET, peer.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, peer.c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    // A mapped address carries its IPv4 octets in bytes 12 to 15, so byte 12 is the first of them.
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::optional<Refusal> CheckAccess(const PageAddress& page, const std::string& peer,
                                   const std::string& host, const std::string& token) {
    if (!IsLoopback(peer))
        return Refusal{403, "kestrova tune answers this machine alone, not " + peer};
    // Compared as text, port included, so another name for the same machine, such as localhost, is
    // refused too.
    if (host != page.authority())
        return Refusal{421, "kestrova tune serves " + page.authority() + ", not \"" + host +
                                "\": open the address it printed"};
    if (!SameSecret(token, page.token))
        return Refusal{403,
                       "this request has no valid token: open the address kestrova tune "
                       "printed"};
    return std::nullopt;
}

}  // namespace cli
