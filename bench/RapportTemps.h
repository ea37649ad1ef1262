#pragma once
// The usual console table, keeping each benchmark's real time per iteration, so that the program can
// check the ratio of two of them once all have run.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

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

private:
    std::map<std::string, double> Temps; // seconds
};
