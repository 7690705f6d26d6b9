#include "game/activity.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "report/report.h"

namespace {

// Never destroyed: an activity thread may still run when the process ends.
struct State {
    std::mutex m;
    std::condition_variable idle;
    Activity kind = Activity::none;
    int pending = 0;      // play commands on their way to start
    std::string toolname; // of the running tool or inspection
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex launching; // held for a whole stop-then-start, taken before m
};
State& st = *new State;

const char* describe(Activity a) {
    switch (a) {
    case Activity::game:
        return "a game";
    case Activity::editing:
        return "board editing";
    case Activity::match:
        return "the self-play match";
    case Activity::tool:
    case Activity::inspection:
        return st.toolname.c_str();
    default:
        return "nothing";
    }
}

void refuse_tool_running() { logprint("*** %s is running", st.toolname.c_str()); }

// Ends the running activity; st.m is held through lk.
void stoplocked(std::unique_lock<std::mutex>& lk) {
    st.stop = true;
    st.idle.wait(lk, [] { return st.kind == Activity::none; });
    if (st.thread.joinable()) {
        std::thread t = std::move(st.thread);
        lk.unlock();
        t.join();
        lk.lock();
    }
}

void launch(Activity kind, std::function<void()> body) {
    st.kind = kind;
    st.stop = false;
    st.thread = std::thread([body = std::move(body)] {
        body();
        std::lock_guard<std::mutex> g(st.m);
        st.kind = Activity::none;
        st.idle.notify_all();
    });
}

} // namespace

bool startplay(Activity kind, std::function<void()> body) {
    std::unique_lock<std::mutex> lk(st.m);
    if (st.kind == Activity::tool) {
        refuse_tool_running();
        return false;
    }
    // The running activity may be in a search that must finish first: wait for it on a
    // thread of its own, so the interface thread never blocks (a fatal message box from
    // the ending activity needs the interface thread).
    ++st.pending;
    std::thread([kind, body = std::move(body)]() mutable {
        std::lock_guard<std::mutex> one(st.launching);
        std::unique_lock<std::mutex> l(st.m);
        stoplocked(l);
        launch(kind, std::move(body));
        --st.pending;
        st.idle.notify_all();
    }).detach();
    return true;
}

namespace {

// Starts a tool or an inspection when nothing runs.
bool startalone(Activity kind, const char* name, std::function<void()> body) {
    std::unique_lock<std::mutex> lk(st.m);
    if (st.kind != Activity::none || st.pending) {
        logprint("*** %s is running",
                 describe(st.kind == Activity::none ? Activity::game : st.kind));
        return false;
    }
    if (st.thread.joinable()) st.thread.join(); // the last activity has ended already
    st.toolname = name;
    launch(kind, std::move(body));
    return true;
}

} // namespace

bool starttool(const char* name, std::function<void()> body) {
    return startalone(Activity::tool, name, std::move(body));
}

bool startinspection(const char* name, std::function<void()> body) {
    return startalone(Activity::inspection, name, std::move(body));
}

bool commandallowed() {
    std::lock_guard<std::mutex> g(st.m);
    if (st.kind != Activity::tool && st.kind != Activity::inspection) return true;
    refuse_tool_running();
    return false;
}

bool stoprequested() { return st.stop.load(); }

Activity running() {
    std::lock_guard<std::mutex> g(st.m);
    return st.kind;
}

void stopactivity() {
    {
        std::unique_lock<std::mutex> lk(st.m);
        st.idle.wait(lk, [] { return st.pending == 0; });
    }
    std::lock_guard<std::mutex> one(st.launching);
    std::unique_lock<std::mutex> lk(st.m);
    stoplocked(lk);
}

void waitidle() {
    std::unique_lock<std::mutex> lk(st.m);
    st.idle.wait(lk, [] { return st.kind == Activity::none && st.pending == 0; });
    if (st.thread.joinable()) {
        std::thread t = std::move(st.thread);
        lk.unlock();
        t.join();
    }
}
