/*
 * Runs an engine as a child process and talks GTP with it, one command and one answer at a time.
 * ask() writes a line, then reads until the blank line that closes the answer, and hands back the
 * text without its status mark and id. After failed or stopped, part of an answer may still be
 * unread, so the process should be restarted before it is asked again.
 */
#include "tools/gtpengine.h"

#include <chrono>

bool GtpEngine::start(std::string& what) {
    const std::vector<std::string> words = commandwords(command_);
    return child_.start(words, what);
}

GtpEngine::Answer GtpEngine::ask(const std::string& cmd, std::string& reply, int timeoutms,
                                 const StopRequest* stop) {
    using clock = std::chrono::steady_clock;
    // One deadline covers the whole answer, so an engine that keeps sending lines cannot extend
    // its time.
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutms);
    if (!child_.writeline(cmd)) {
        reply = "it no longer reads its input";
        return Answer::failed;
    }
    bool started = false, ok = false;
    std::string text;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        std::string line;
        switch (child_.readline(line, left > 0 ? static_cast<int>(left) : 0, stop)) {
        case ChildProcess::Read::stopped:
            reply = "stopped at " + cmd;
            return Answer::stopped;
        case ChildProcess::Read::timeout:
            reply = "no answer in time to " + cmd;
            return Answer::failed;
        case ChildProcess::Read::ended:
            reply = "it ended at " + cmd;
            return Answer::failed;
        case ChildProcess::Read::line:
            break;
        }
        if (!started) {
            if (line.empty()) continue; // blank lines between answers
            if (line[0] != '=' && line[0] != '?') {
                reply = "not a GTP answer to " + cmd + ": " + line.substr(0, 80);
                return Answer::failed;
            }
            started = true;
            // "=3 d3" is accepted with the text "d3"; the id is skipped, not compared with
            // anything.
            ok = line[0] == '=';
            // "=id text": the id (digits), if any, then the text.
            size_t i = 1;
            while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            text = line.substr(i);
            continue;
        }
        if (line.empty()) break; // the answer ends with a blank line
        text += "\n" + line;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.pop_back();
    // A refusal's text is returned as well, so the caller can show the engine's reason.
    reply = text;
    return ok ? Answer::ok : Answer::refused;
}
