#pragma once
// A FIFO that nobody writes to (a plain open for reading would wait on it for ever) or reads from (as
// would a plain open for writing); device nodes made in a test's own folder. Linux only.
#include <atomic>
#include <exception>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

// Makes the FIFO `nom`; false when the system cannot.
inline bool CreeTube(const std::string& nom) {
    return ::mkfifo(nom.c_str(), 0600) == 0;
}

// Makes the character device `nom` of that number in the test's own folder (1 5: the one that reads as
// zeros, 1 3: the one that swallows everything); false when the system does not let us (not root).
inline bool CreePeripherique(const std::string& nom, unsigned majeur, unsigned mineur) {
    return ::mknod(nom.c_str(), S_IFCHR | 0666, makedev(majeur, mineur)) == 0;
}

// Runs `action` on a thread of its own and rethrows what it throws. Should the action wait in the open of
// the FIFO `tube` (the fault these tests look for), a writer or a reader opened and closed at once
// releases it: it then meets an empty pipe, or one that nobody reads, and ends, so the fault shows as a
// failed expectation, never as a hang. True when the action had the FIFO open for reading at some point
// (where a reader that waits for nothing would not have opened it at all).
template <class F> bool SansAttendreLeTube(const std::string& tube, F&& action) {
    std::atomic<bool> fini{false};
    bool lu = false;
    std::exception_ptr erreur;
    std::thread fil([&] {
        try {
            action();
        } catch (...) {
            erreur = std::current_exception();
        }
        fini = true;
    });
    while (!fini) {
        // Succeeds only while a reader has the FIFO open, waiting or not.
        const int fd = ::open(tube.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            lu = true;
            ::close(fd);
        }
        // Releases a writer that waits for a reader.
        const int lecteur = ::open(tube.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (lecteur >= 0)
            ::close(lecteur);
        std::this_thread::yield();
    }
    fil.join();
    if (erreur)
        std::rethrow_exception(erreur);
    return lu;
}
