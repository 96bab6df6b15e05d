// The tuning page in a build without cpp-httplib or libpng: refused.
#include "cli/tune/tune_command.h"

namespace cli {

bool TuneBuilt() {
    return false;
}

int RunTune(const Options&) {
    throw UsageError(kNoTuneMessage);
}

}  // namespace cli
