#pragma once
// Starts fn on a new thread that nobody joins: the thread lives until fn returns.
#include <functional>

void startthread(std::function<void()> fn);
