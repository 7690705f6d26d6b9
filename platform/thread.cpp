/*
 * Hands fn over to a detached thread, which then owns it.
 */
#include "platform/thread.h"

#include <thread>

void startthread(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }
