#pragma once
// Starting a program directly (no shell) and waiting for it. Safe to call from many threads at once.
#include <string>
#include <vector>

// Runs `programme` with `arguments` (argv[1..]), inheriting the environment, the current directory and
// the standard streams, and waits for it. Returns the exit status (0..255), or the negated signal
// number when it ended by a signal. Throws ESysteme (code -1) when it could not be created.
int ExecuteEtAttend(const std::string& programme, const std::vector<std::string>& arguments);
