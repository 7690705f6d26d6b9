#pragma once
// Fixtures for the tool tests: a scratch directory that is the current directory for one
// test, small file helpers, a canvas that keeps every drawing, and scripted answers for the
// modal questions.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board/rules.h"
#include "report/draw.h"
#include "report/inputbox.h"
#include "report/modal.h"
#include "testboard.h"
#include "testfiles.h"
#include "tools/records.h"

// Every tool works relative to the current directory; each test case runs in its own process,
// so changing it is safe.
class ScratchDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char t[] = "/tmp/kelmo-tools-XXXXXX";
        ASSERT_NE(mkdtemp(t), nullptr);
        dir_ = t;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        FOclosein();
        FOcloseout();
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, old_;
};

// A whole file as text.
inline std::string readtext(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Files the tools left behind in the working folder under a temporary name.
inline std::vector<std::string> leftovers() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().extension() == ".tmp") out.push_back(e.path().filename());
    return out;
}

inline void writetext(const std::string& path, const std::string& text) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<char> readbytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

inline bool exists(const std::string& path) { return std::filesystem::exists(path); }

// A record file: header words, then each record as head word 0 (words 1 and 2 as given) and
// n planes whose bytes all hold the low byte of head word 0.
struct RecordFile {
    int32_t type = 6100, planes = 2, reserved = 0;
    std::vector<std::vector<int32_t>> heads; // each {h0} or {h0, h1, h2}
    std::string extra;                       // bytes after the records
};

inline std::vector<char> recordbytes(int32_t h0, int32_t h1, int32_t h2, int planes) {
    std::vector<char> v(12 + 64 * planes, static_cast<char>(h0 & 0xff));
    const int32_t w[3] = {h0, h1, h2};
    std::memcpy(v.data(), w, 12);
    return v;
}

inline void writerecords(const std::string& path, const RecordFile& f) {
    std::string bytes(16, '\0');
    const int32_t words[4] = {FO_MAGIC, f.type, f.planes, f.reserved};
    std::memcpy(bytes.data(), words, 16);
    for (const auto& h : f.heads) {
        const std::vector<char> r =
            recordbytes(h[0], h.size() > 1 ? h[1] : 0, h.size() > 2 ? h[2] : 0, f.planes);
        bytes.append(r.begin(), r.end());
    }
    bytes += f.extra;
    writetext(path, bytes);
}

// A program run to its end: its exit status (128 + the signal's number when a signal ended it),
// its standard output and its standard error.
struct ProgramRun {
    int status = -1;
    std::string out, err;
};

// Runs argv (argv[0] a path) in the current directory as a shell runs a command: leading a
// process group of its own. While it runs, watch (if given) is called with its pid every 10 ms
// until it answers false. One still running after a minute is killed and the test fails. As
// nobody, it runs as that user (root reads any folder).
inline ProgramRun runprogram(const std::vector<std::string>& argv,
                             const std::function<bool(pid_t)>& watch = {}, bool asnobody = false) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        const int out = open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int err = open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (asnobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        execv(args[0], args.data());
        _exit(127);
    }
    ProgramRun r;
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return r;
    }
    setpgid(pid, pid);
    bool watching = static_cast<bool>(watch);
    int status = 0;
    for (int tick = 0; waitpid(pid, &status, WNOHANG) != pid; ++tick) {
        if (tick == 6000) {
            ADD_FAILURE() << argv[0] << " ran on for a minute";
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (watching) watching = watch(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = readtext("run.out");
    r.err = readtext("run.err");
    return r;
}

// A file read back: its header words and its whole records as byte strings of L bytes. A
// file that ends inside a record is a failure unless cut says it may.
struct ReadBack {
    int32_t header[4]{};
    std::vector<std::string> records;
};

inline ReadBack readrecords(const std::string& path, bool cut = false) {
    ReadBack r;
    const std::vector<char> b = readbytes(path);
    EXPECT_GE(b.size(), 16u) << path;
    if (b.size() < 16) return r;
    std::memcpy(r.header, b.data(), 16);
    const size_t L = 12 + 64 * static_cast<size_t>(r.header[2]);
    if (!cut) {
        EXPECT_EQ((b.size() - 16) % L, 0u) << path;
    }
    for (size_t at = 16; at + L <= b.size(); at += L) r.records.emplace_back(b.data() + at, L);
    return r;
}

inline int32_t headword(const std::string& record, int i) {
    int32_t w;
    std::memcpy(&w, record.data() + 4 * i, 4);
    return w;
}

// Keeps every drawing the tools make.
struct Drawing {
    Board board;
    Pos mark;
};
class KeepingCanvas : public BoardCanvas {
  public:
    KeepingCanvas() { setcanvas(this); }
    ~KeepingCanvas() override { setcanvas(nullptr); }
    void drawboard(BoardCells b, int mark) override { drawings.push_back({boardof(b), mark}); }
    std::vector<Drawing> drawings;
};

// Scripted answers: Yes/No answers in order, then input box answers (nullptr = Esc) in order,
// and the file to choose. Every question asked is kept.
class ScriptedDialogs : public ModalWindow, public InputBoxWindow {
  public:
    ScriptedDialogs() {
        setmodalwindow(this);
        setinputwindow(this);
    }
    ~ScriptedDialogs() override {
        setmodalwindow(nullptr);
        setinputwindow(nullptr);
    }
    bool askyesno(const std::string& text) override {
        asked.push_back("? " + text);
        if (yesno.empty()) return false;
        const bool a = yesno.front();
        yesno.pop_front();
        return a;
    }
    std::string openfile() override {
        asked.push_back("file");
        return file;
    }
    bool showinput(std::string& prompt, std::string& value) override {
        asked.push_back(prompt + "=" + value);
        if (inputs.empty() || inputs.front() == nullptr) {
            if (!inputs.empty()) inputs.pop_front();
            return false;
        }
        value = inputs.front();
        inputs.pop_front();
        return true;
    }
    std::deque<bool> yesno;
    std::deque<const char*> inputs;
    std::string file;
    std::vector<std::string> asked;
};

// A legal game from the start position, drawn with a fixed seed: the moves in order (0 for a
// pass) until the game ends or maxmoves discs are placed.
inline std::vector<int> randomgame(unsigned seed, int maxmoves = 60, bool allowpass = true) {
    std::mt19937 rng(seed);
    Board b;
    startposition(b);
    int k = BLACK;
    std::vector<int> moves;
    int placed = 0;
    while (placed < maxmoves) {
        std::vector<int> legal;
        for (Pos p = FIRSTSQ; p <= LASTSQ; ++p)
            if (isplaying(p) && canput(b, k, p)) legal.push_back(p);
        if (legal.empty()) {
            if (!hasmove(b, macroinv(k))) break;
            if (!allowpass) return {};
            moves.push_back(0);
        } else {
            const int p = legal[rng() % legal.size()];
            putstone(b, k, p);
            moves.push_back(p);
            ++placed;
        }
        k = macroinv(k);
    }
    return moves;
}

inline std::string gametext(const std::vector<int>& moves, const std::string& result) {
    std::string t;
    for (int m : moves) t += std::to_string(m) + "\n";
    return t + result;
}
