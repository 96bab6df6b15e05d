// Every signal held off for the calling thread while a SignalsBlocked
// lives, and the thread's mask restored after: for a change a handler must
// not see half made, and for threads started meanwhile, which inherit the
// mask and so never take a signal sent to the process.
#pragma once

#include <signal.h>

namespace cli {

class SignalsBlocked {
  public:
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t previous_;
};

}  // namespace cli
