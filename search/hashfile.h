#pragma once
// Hash files: both key tables, then one 1560-byte record per node, no header.
#include <string>

// Writes the key tables and every node of MChash visited more than 20000 times.
void hashsave(const std::string& path);
// Replaces the book (and the key tables) by the file's.
void hashload(const std::string& path);
