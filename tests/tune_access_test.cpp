// The tuning page's gatekeeping and request reading, as functions: who is
// refused and why, and which query values are taken.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "cli/tune/tune_access.h"
#include "cli/tune/tune_request.h"

namespace {

// The cases below depend on these values: the Host must repeat both address and port, and the
// token's 32 hex digits are varied by one digit or by length.
const cli::PageAddress kPage{"127.0.0.1", 41735, "0123456789abcdef0123456789abcdef"};

TEST(TuneAccess, RefusesOtherPeersHostsAndTokens) {
    struct Case {
        const char* peer;
        const char* host;
        const char* token;
        int status;  // 0: allowed
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1:41735", kPage.token.c_str(), 0},
        {"127.4.5.6", "127.0.0.1:41735", kPage.token.c_str(), 0},
        {"::1", "127.0.0.1:41735", kPage.token.c_str(), 0},
        {"::ffff:127.0.0.1", "127.0.0.1:41735", kPage.token.c_str(), 0},
        {"192.168.1.20", "127.0.0.1:41735", kPage.token.c_str(), 403},
        {"10.0.0.1", "127.0.0.1:41735", kPage.token.c_str(), 403},
        {"128.0.0.1", "127.0.0.1:41735", kPage.token.c_str(), 403},
        {"::ffff:10.0.0.1", "127.0.0.1:41735", kPage.token.c_str(), 403},
        {"::2", "127.0.0.1:41735", kPage.token.c_str(), 403},
        {"", "127.0.0.1:41735", kPage.token.c_str(), 403},
        {"127.0.0.1", "localhost:41735", kPage.token.c_str(), 421},
        {"127.0.0.1", "127.0.0.1", kPage.token.c_str(), 421},
        {"127.0.0.1", "127.0.0.1:41736", kPage.token.c_str(), 421},
        {"127.0.0.1", "attacker.example:41735", kPage.token.c_str(), 421},
        {"127.0.0.1", "", kPage.token.c_str(), 421},
        {"127.0.0.1", "127.0.0.1:41735", "", 403},
        {"127.0.0.1", "127.0.0.1:41735", "0123456789abcdef0123456789abcdee", 403},
        {"127.0.0.1", "127.0.0.1:41735", "0123456789abcdef0123456789abcde", 403},
        {"127.0.0.1", "127.0.0.1:41735", "0123456789abcdef0123456789abcdef0", 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " " + c.host + " " + c.token);
        const std::optional<cli::Refusal> refusal =
            cli::CheckAccess(kPage, c.peer, c.host, c.token);
        // No refusal counts as 0, the table's mark for an allowed request.
        EXPECT_EQ(refusal ? refusal->status : 0, c.status);
        if (refusal) {
            EXPECT_FALSE(refusal->message.empty());
        }
    }
}

TEST(TuneAccess, TokensAreFreshHex) {
    std::set<std::string> tokens;
    for (int i = 0; i < 8; ++i) {
        const std::string token = cli::NewToken();
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
        tokens.insert(token);
    }
    // The set drops duplicates, so a size of 8 means that no token repeated.
    EXPECT_EQ(tokens.size(), 8u);
    EXPECT_EQ(kPage.url(), "http://127.0.0.1:41735/?t=0123456789abcdef0123456789abcdef");
}

// Stands in for a request's query. The closure holds its own copy of the map, so it doesn't depend
// on the argument's lifetime. An absent name gives nullopt, which stays distinct from a name
// present with an empty value.
cli::QueryValue QueryOf(const std::map<std::string, std::string>& values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(TuneRequest, TakesFramesAndParametersInTheirRanges) {
    EXPECT_EQ(cli::FrameAsked(QueryOf({{"n", "0"}}), 30), 0);
    EXPECT_EQ(cli::FrameAsked(QueryOf({{"n", "29"}}), 30), 29);
    // With 30 frames the last is 29, so 30 is the first number out of range. 9223372036854775808
    // is 2^63, one more than int64_t holds. Forms such as " 1" and "+1" are ones strtoll would
    // accept, and they must be refused too.
    for (const char* bad : {"30", "-1", "", "+1", "1.0", "0x1", " 1", "9223372036854775808"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(cli::FrameAsked(QueryOf({{"n", bad}}), 30), cli::RequestError);
    }
    EXPECT_THROW(cli::FrameAsked(QueryOf({}), 30), cli::RequestError);
    // The loop above already requires a throw for 30, so this block only looks at the status the
    // error carries.
    try {
        cli::FrameAsked(QueryOf({{"n", "30"}}), 30);
    } catch (const cli::RequestError& error) {
        EXPECT_EQ(error.status(), 404);
    }

    const kestrova::FilterParams defaults = cli::ParamsAsked(QueryOf({}));
    EXPECT_EQ(defaults, kestrova::FilterParams{});
    // The accepted values sit on the limits: 46340 and 32768 pass here, while 46341 and 32769 are
    // refused below.
    const kestrova::FilterParams edges = cli::ParamsAsked(
        QueryOf({{"pass1", "0"}, {"pass2", "46340"}, {"w", "32768"}, {"checkmode", "1"}}));
    EXPECT_EQ(edges.pass1, 0);
    EXPECT_EQ(edges.pass2, 46340);
    EXPECT_EQ(edges.w, 32768);
    EXPECT_FALSE(edges.checkmode);  // a view, not a parameter of the request
    const std::pair<const char*, const char*> bad_params[] = {
        {"pass1", "46341"}, {"pass2", "-1"}, {"w", "32769"}, {"w", "4.5"}};
    for (const auto& [name, value] : bad_params) {
        SCOPED_TRACE(std::string(name) + "=" + value);
        EXPECT_THROW(cli::ParamsAsked(QueryOf({{name, value}})), cli::RequestError);
    }
    EXPECT_EQ(cli::JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}

}  // namespace
