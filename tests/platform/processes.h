#pragma once
// What the process table says (Linux /proc): the processes of a process group still alive.
// Zombies are not counted: an orphan waits for whoever adopted it to reap it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

inline int livemembers(pid_t group) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        std::string stat;
        if (!std::getline(f, stat)) continue; // gone meanwhile
        // "pid (comm) state ppid pgrp ...": the command may hold anything but ends at the last ')'.
        std::istringstream rest(stat.substr(stat.rfind(')') + 1));
        char state = 0;
        long ppid = 0, pgrp = 0;
        rest >> state >> ppid >> pgrp;
        n += pgrp == group && state != 'Z' && state != 'X';
    }
    return n;
}

// Waits up to ten seconds for the group to have no live process: SIGKILL is delivered at once,
// but the end of a process is not.
inline bool groupgone(pid_t group) {
    for (int i = 0; i < 1000 && livemembers(group) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return livemembers(group) == 0;
}
