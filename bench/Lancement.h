#pragma once
// Programs started by the benchmarks, their standard output thrown away (the extractor's and the
// run's console lines would bury the results).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

#include "LancementProgramme.h"

extern char** environ;

inline pid_t Demarre(const std::vector<std::string>& commande) {
    TArgumentsProgramme argv(commande.front(), {commande.begin() + 1, commande.end()});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, commande.front().c_str(), &actions, nullptr, argv.Argv(), environ) != 0) {
        std::fprintf(stderr, "impossible de lancer %s\n", commande.front().c_str());
        std::exit(1);
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}
