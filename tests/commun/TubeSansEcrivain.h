#pragma once
// A FIFO that nobody writes to: a plain open for reading would wait on it for ever. Linux only.
#include <atomic>
#include <exception>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes the FIFO `nom`; false when the system cannot.
inline bool CreeTube(const std::string& nom) {
    return ::mkfifo(nom.c_str(), 0600) == 0;
}

// Runs `action` on a thread of its own and rethrows what it throws. Should the action wait in the open of
// the FIFO `tube` (the fault these tests look for), a writer opened and closed at once releases it: it
// then reads an empty pipe and ends, so the fault shows as a failed expectation, never as a hang.
template <class F> void SansAttendreLeTube(const std::string& tube, F&& action) {
    std::atomic<bool> fini{false};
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
        if (fd >= 0)
            ::close(fd);
        std::this_thread::yield();
    }
    fil.join();
    if (erreur)
        std::rethrow_exception(erreur);
}
