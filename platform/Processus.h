#pragma once
// Starting a program directly (no shell) and waiting for it. Safe to call from many threads at once.
#include <string>
#include <vector>

// Runs `programme` with `arguments` (argv[1..]), inheriting the environment, the current directory and
// the standard streams (descriptors above them are not passed on), and waits for it. Returns the exit status
// (0..255), or the negated signal number when it ended by a signal. Throws ESysteme (code -1) naming the
// program when it could not be created (missing, not executable) or waited for. A program that the system
// could start but not execute may also come back as status 127.
int ExecuteEtAttend(const std::string& programme, const std::vector<std::string>& arguments);
