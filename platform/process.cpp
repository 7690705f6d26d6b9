/*
 * Runs a child process over two pipes and exchanges lines with it. start spawns the child and
 * keeps the parent's pipe ends; writeline sends through one, and readline collects the other's
 * bytes in buffer_ until a whole line is there. A StopRequest cuts a readline short through a pipe
 * of its own, which poll watches beside the child's output. kill closes the pipes, ends the
 * process group and reaps the child; start and the destructor call it too, so an object has at
 * most one child at a time.
 */
#include "platform/process.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

StopRequest::StopRequest() {
    // Non-blocking: a raise never waits, however often it comes.
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

StopRequest::~StopRequest() {
    for (const int fd : pipe_)
        if (fd >= 0) close(fd);
}

void StopRequest::raise() {
    const int saved = errno; // a signal handler leaves errno as it found it
    // The flag goes up before the byte, so a thread woken by the pipe already finds raised() true.
    // If the pipe could not be made, readline still sees the flag, but only between waits.
    raised_.store(true);
    // One byte is enough: nobody reads it, so the pipe stays readable for every waiter.
    if (pipe_[1] >= 0) {
        [[maybe_unused]] const ssize_t n = write(pipe_[1], "!", 1);
    }
    errno = saved;
}

ChildProcess::~ChildProcess() { kill(); }

bool ChildProcess::start(const std::vector<std::string>& argv, std::string& what) {
    kill();
    if (argv.empty()) {
        what = "empty command";
        return false;
    }
    int tochild[2], fromchild[2];
    // Close-on-exec keeps these descriptors out of the child, which gets only the copies made on 0
    // and 1. If it inherited tochild[1], closing our end would not give it end of file.
    if (pipe2(tochild, O_CLOEXEC) != 0) {
        what = std::strerror(errno);
        return false;
    }
    if (pipe2(fromchild, O_CLOEXEC) != 0) {
        what = std::strerror(errno);
        close(tochild[0]);
        close(tochild[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, tochild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromchild[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A process group of its own (led by the child): the terminal's Ctrl-C goes to our group
    // only, and kill() can reach the programs the child starts.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends are closed here whether or not the spawn worked. While our copy of
    // fromchild[1] stayed open, read could not report end of file after the child's exit.
    close(tochild[0]);
    close(fromchild[1]);
    // posix_spawnp returns its error code, so the message comes from rc and not from errno.
    if (rc != 0) {
        what = argv[0] + ": " + std::strerror(rc);
        close(tochild[1]);
        close(fromchild[0]);
        return false;
    }
    pid_ = pid;
    in_ = tochild[1];
    out_ = fromchild[0];
    buffer_.clear();
    return true;
}

bool ChildProcess::writeline(const std::string& line) {
    if (in_ < 0) return false;
    const std::string s = line + "\n";
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = write(in_, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

ChildProcess::Read ChildProcess::readline(std::string& line, int timeoutms,
                                          const StopRequest* stop) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutms);
    for (;;) {
        // Buffered lines come before the checks for end, stop and deadline: one read that brings
        // "a\nb\n" serves two calls, the second without waiting, even with a timeoutms of 0.
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            line = buffer_.substr(0, end);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            buffer_.erase(0, end + 1);
            return Read::line;
        }
        if (out_ < 0) return Read::ended;
        if (stop && stop->raised()) return Read::stopped;
        // Recomputed on each pass, so output that trickles in without a line end cannot extend the
        // wait. The cast drops fractions: 0.4 ms left counts as 0 and times out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0) return Read::timeout;
        // poll skips a negative descriptor, so without a stop request only the child's output is
        // watched.
        pollfd p[2] = {{out_, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        const int r = poll(p, 2, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r == 0) return Read::timeout;
        if (p[1].revents) return Read::stopped;
        char chunk[4096];
        const ssize_t n = read(out_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // Zero is end of file: every write end of the output pipe is closed.
        if (n <= 0) return Read::ended;
        buffer_.append(chunk, static_cast<size_t>(n));
    }
}

void ChildProcess::kill() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    in_ = out_ = -1;
    if (pid_ > 0) {
        // The whole group: a wrapper's program would otherwise run on (and hold our pipe). The
        // group cannot be another's until the child is reaped below.
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL); // in case it left its group
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    // With pid_ and both descriptors at -1, another kill() does nothing, and a reaped pid, which
    // the system may reuse, is not signalled again.
    pid_ = -1;
    buffer_.clear();
}

std::vector<std::string> commandwords(const std::string& command) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : command) {
        if (c == ' ' || c == '\t') {
            // Skips the empty words that repeated or leading blanks would give.
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}
