#pragma once
// Starting a program directly (no shell) and waiting for it. Safe to call from many threads at once.
#include <string>
#include <vector>

// Runs `programme` with `arguments` (argv[1..]), inheriting the environment, the current directory and
// the standard streams (descriptors above them are not passed on), and waits for it.
// On Linux: returns the exit status (0..255), or the negated signal number when it ended by a signal.
// Throws ESysteme (code -1) naming the program when it could not be created (missing, not executable) or
// waited for. A program that the system could start but not execute may also come back as status 127.
// In the Windows build: the program is started with the command line LigneCommandeWindows gives;
// returns its exit code as the system reports it (a crash gives a negative exception code). Throws
// ESysteme naming the program, with the system's error code, when it could not be created or waited for.
int ExecuteEtAttend(const std::string& programme, const std::vector<std::string>& arguments);
// The same, with the program's standard error read through a pipe: all of it still reaches ours as it
// comes, and the last non-empty line of it (cut to its last TailleFinErreur bytes, control characters
// made blanks) is left in `derniereLigneErreur`, empty when it wrote nothing there. Memory stays bounded
// whatever it writes. The program's own end is waited for, not the pipe's: a process it leaves behind
// holding its standard error does not hold the caller, and what that process writes after the program's
// end is not read.
int ExecuteEtAttend(const std::string& programme, const std::vector<std::string>& arguments,
                    std::string& derniereLigneErreur);
inline constexpr size_t TailleFinErreur = 1024;

// Has the Linux build wait as it does where the system gives no pidfd (before Linux 5.3, or when a
// sandbox refuses it): the program's end looked at between reads. For tests; nothing on Windows.
void ForceAttenteSansPidfd(bool force);

// The name of signal `numero` ("SIGKILL"), "" when unknown and in the Windows build.
std::string NomSignal(int numero);
// True when ExecuteEtAttend's status says the program ended by SIGKILL; never in the Windows build.
bool TueParSigkill(int statut);

// The Windows command line of `programme` with `arguments`: each in double quotes, separated by one
// blank. The program's name is taken as it is (a Windows file name holds no double quote). In the
// arguments, a double quote becomes \" and the backslashes just before a double quote or before the
// closing quote are doubled, so that the C runtime and CommandLineToArgvW give each argument back
// verbatim; other backslashes stay single. Built on every system, so that its rules are tested
// everywhere.
std::string LigneCommandeWindows(const std::string& programme, const std::vector<std::string>& arguments);
