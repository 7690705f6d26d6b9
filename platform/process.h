#pragma once
// A program run as a child process that we talk to in lines over its standard input and
// output (an engine of the games program). Its standard error goes to /dev/null. Writing to a
// child that has ended raises SIGPIPE: a program that uses this class ignores that signal.
#include <atomic>
#include <string>
#include <sys/types.h>
#include <vector>

// A request to stop, raised once (from a signal handler too) and then raised for good; a wait
// on a child's output that is given it ends as soon as it is raised.
class StopRequest {
  public:
    StopRequest();
    ~StopRequest();
    StopRequest(const StopRequest&) = delete;
    StopRequest& operator=(const StopRequest&) = delete;
    // Async-signal-safe.
    void raise();
    bool raised() const { return raised_.load(); }
    // Readable once raised (and from then on): what a poll waits on beside the child's output.
    int fd() const { return pipe_[0]; }

  private:
    std::atomic<bool> raised_{false};
    int pipe_[2] = {-1, -1};
};

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child still running and reaps it.
    ~ChildProcess();

    // Starts argv[0] (looked up on PATH when it has no '/') with argv; no shell sees it. The
    // child leads a process group of its own: a Ctrl-C at our terminal does not reach it, and
    // kill() ends whatever it started too (a wrapper script's program). False when the program
    // cannot be started (what says why).
    bool start(const std::vector<std::string>& argv, std::string& what);
    bool running() const { return pid_ > 0; }
    // Writes line and a line end: false when the child no longer reads.
    bool writeline(const std::string& line);
    enum class Read { line, timeout, ended, stopped };
    // The next line of the child's output without its line end, waiting at most timeoutms;
    // stopped at once when stop (if given) is raised.
    Read readline(std::string& line, int timeoutms, const StopRequest* stop = nullptr);
    // Ends the child and every process of its group at once (SIGKILL) and reaps it.
    void kill();

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1; // our ends: the child's standard input and output
    std::string buffer_;     // read but not yet returned
};

// Splits a command line at spaces and tabs into its words (no quoting: engine command lines
// are a program and plain options).
std::vector<std::string> commandwords(const std::string& command);
