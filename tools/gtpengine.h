#pragma once
// An engine of the games program: a command line run as a child process that speaks GTP.
#include <string>

#include "platform/process.h"

class GtpEngine {
  public:
    explicit GtpEngine(std::string command) : command_(std::move(command)) {}
    const std::string& command() const { return command_; }

    // Starts the engine (again, if it ran): false with what set when it cannot be started.
    bool start(std::string& what);
    bool running() const { return child_.running(); }
    // Ends it at once.
    void stop() { child_.kill(); }

    enum class Answer {
        ok,      // "= ..."
        refused, // "? ...": the engine is well and said no
        failed,  // it ended, hung past the time or answered no GTP: it needs a restart
        stopped, // stop was raised before the answer came: nothing is known of the engine
    };
    // Sends cmd and waits at most timeoutms for the whole answer; reply receives its text
    // (after "=" or "?", lines joined by '\n'), or for a failure what went wrong. Waits no
    // longer once stop (if given) is raised.
    Answer ask(const std::string& cmd, std::string& reply, int timeoutms,
               const StopRequest* stop = nullptr);

  private:
    std::string command_;
    ChildProcess child_;
};
