#pragma once
// File opening for the readers and writers above: regular files only where a file is read
// whole, and temporary files that no other file can be.
#include <cstdio>
#include <string>

// Opens path for reading ("rb") only if it is a regular file: a FIFO would block the reader
// and a directory is no file. nullptr otherwise (errno says why where the system said).
FILE* openregular(const std::string& path);

// Creates a new, empty file beside path for writing, named path + ".<pid>-<n>.tmp" with the
// first n that no file has (O_EXCL: never an existing file, whoever made it). The descriptor,
// or -1 with errno set; name receives the name.
int createtemp(const std::string& path, std::string& name);
// Finishes a file written under the temporary name temp: when ok, renames it onto path (an
// earlier file there is replaced) and returns true; otherwise, or when the rename fails,
// removes it and returns false.
bool committemp(const std::string& temp, const std::string& path, bool ok);
// Writes text to path whole or not at all: under a temporary name, then renamed onto path.
// False (an earlier file at path as it was) when any of it fails.
bool writewhole(const std::string& path, const std::string& text);
