#pragma once
// A program run as a child process that we talk to in lines over its standard input and
// output (an engine of the games program). Its standard error goes to /dev/null. Writing to a
// child that has ended raises SIGPIPE: a program that uses this class ignores that signal.
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child still running and reaps it.
    ~ChildProcess();

    // Starts argv[0] (looked up on PATH when it has no '/') with argv; no shell sees it.
    // False when the program cannot be started (what says why).
    bool start(const std::vector<std::string>& argv, std::string& what);
    bool running() const { return pid_ > 0; }
    // Writes line and a line end: false when the child no longer reads.
    bool writeline(const std::string& line);
    enum class Read { line, timeout, ended };
    // The next line of the child's output without its line end, waiting at most timeoutms.
    Read readline(std::string& line, int timeoutms);
    // Ends the child at once (SIGKILL) and reaps it.
    void kill();

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1; // our ends: the child's standard input and output
    std::string buffer_;     // read but not yet returned
};

// Splits a command line at spaces and tabs into its words (no quoting: engine command lines
// are a program and plain options).
std::vector<std::string> commandwords(const std::string& command);
