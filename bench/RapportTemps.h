#pragma once
// The usual console table, keeping each benchmark's real time per iteration, so that the program can
// check the ratio of two of them once all have run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Format.h"

class TRapportTemps : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                Temps[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }

    // The time of `grand` over that of `petit`; none when either did not run (a filtered run).
    std::optional<double> Rapport(const std::string& grand, const std::string& petit) const {
        const auto g = Temps.find(grand), p = Temps.find(petit);
        if (g == Temps.end() || p == Temps.end() || p->second <= 0)
            return std::nullopt;
        return g->second / p->second;
    }

    // The exit status of a program that checks the time of `grand` over that of `petit`: prints the ratio
    // after `titre` with its bounds (if any), and gives 0 when it lies within them or was not measured (a
    // filtered run), 1 otherwise.
    int Verifie(const std::string& grand, const std::string& petit, const std::string& titre, double mini,
                double maxi = std::numeric_limits<double>::infinity()) const {
        const auto ratio = Rapport(grand, petit);
        if (!ratio)
            return 0;
        std::string bornes;
        if (mini > 0)
            bornes = "au moins " + FormatFixe(mini, 0, 2);
        if (maxi < std::numeric_limits<double>::infinity())
            bornes += (bornes.empty() ? "au plus " : ", au plus ") + FormatFixe(maxi, 0, 2);
        std::fputs(
            (titre + " : " + FormatFixe(*ratio, 0, 2) + (bornes.empty() ? "" : " (" + bornes + ")") + "\n")
                .c_str(),
            stdout);
        return *ratio >= mini && *ratio <= maxi ? 0 : 1;
    }

private:
    std::map<std::string, double> Temps; // seconds
};

// One ratio that a program prints: the time of `Grand` over that of `Petit`, checked against its bounds.
struct TRatio {
    std::string Grand, Petit, Titre;
    double Mini = 0;
    double Maxi = std::numeric_limits<double>::infinity();
};

// The main of a program that checks its ratios: runs the benchmarks the command line selects, showing the
// usual table, then prints every ratio and gives 1 when any lies outside its bounds, 0 otherwise.
inline int LanceEtVerifie(int argc, char** argv, const std::vector<TRatio>& ratios) {
    benchmark::Initialize(&argc, argv);
    TRapportTemps rapport;
    benchmark::RunSpecifiedBenchmarks(&rapport);
    benchmark::Shutdown();
    int statut = 0;
    for (const TRatio& r : ratios)
        statut |= rapport.Verifie(r.Grand, r.Petit, r.Titre, r.Mini, r.Maxi);
    return statut;
}

inline int LanceEtVerifie(int argc, char** argv, const std::string& grand, const std::string& petit,
                          const std::string& titre, double mini,
                          double maxi = std::numeric_limits<double>::infinity()) {
    return LanceEtVerifie(argc, argv, {TRatio{grand, petit, titre, mini, maxi}});
}
