#pragma once
// Programs started by the benchmarks, their standard output thrown away (the extractor's and the
// run's console lines would bury the results).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

extern char** environ;

inline pid_t Demarre(const std::vector<std::string>& commande) {
    std::vector<std::string> textes = commande;
    std::vector<char*> argv;
    for (auto& t : textes)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "impossible de lancer %s\n", argv[0]);
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
