// The tuning page's requests read: a frame number and the filter's
// parameters from the query, each checked, with a message for the page
// where one is wrong.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/params.h"

namespace cli {

// A request the server cannot answer: its HTTP status and why, in words
// for the page.
class RequestError : public std::runtime_error {
  public:
    RequestError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

// A query value by name; none where the request has none.
using QueryValue = std::function<std::optional<std::string>(const std::string& name)>;

// Frame `n` of a video of `frames` frames. Throws RequestError 400 for a
// missing or malformed number, 404 for one past the end.
int64_t FrameAsked(const QueryValue& query, int64_t frames);

// pass1, pass2 and w where given (the defaults where not), each an integer
// in its range of kestrova::kParams; checkmode is left off. Throws
// RequestError 400 naming the parameter and its range.
kestrova::FilterParams ParamsAsked(const QueryValue& query);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

}  // namespace cli
