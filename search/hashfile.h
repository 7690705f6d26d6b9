#pragma once
// Hash files: both key tables, then one 1560-byte record per node, no header.
#include <string>

#include "search/tree.h"

// Writes the key tables and every node of the tree's node table visited more than 20000 times;
// the file appears (or is replaced) only when all of it is written.
void hashsave(SearchTree& tree, const std::string& path);
// Replaces the tree's book (and its key tables) by the file's: true when the whole file was
// read. Key tables with a zero or repeated entry are refused, and nothing changes; a duplicate
// key or a bad record stops the load, keeping what came before. Every outcome logs one line,
// which message (when given) receives too. Only while the tree's search does not search
// (Search::exclusive): the key tables change.
bool hashload(SearchTree& tree, const std::string& path, std::string* message = nullptr);

// The same for the default search's tables.
void hashsave(const std::string& path);
bool hashload(const std::string& path, std::string* message = nullptr);
