// shalvek-bench: what each event costs in time through the stand-in host, for the plugin
// (SHALVEK_PLUGIN, else the build's first artefact) and for the pass-through plugin of
// the same host side by side (event/ID/shalvek, event/ID/passthrough),
// and the info-string functions alone (info/ID/lookups, info/ID/find, info/ID/sets). Takes Google
// Benchmark's flags; `make bench` runs it and prints the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "events.h"
#include "info.h"

namespace {

void run_event(benchmark::State& state, const bench::Case* c, const std::string& path,
               bool passthrough) {
    std::unique_ptr<standin::Host> host = bench::prepare(*c, path);
    c->send(*host);
    std::string error = bench::check(*c, *host, passthrough);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        c->send(*host);
    error = bench::check(*c, *host, passthrough);
    if (!error.empty())
        state.SkipWithError(error.c_str());
}

void run_lookups(benchmark::State& state, const bench::InfoCase* c) {
    for (auto _ : state)
        benchmark::DoNotOptimize(shalvek_bench_lookups(c->text.c_str()));
}

void run_find(benchmark::State& state, const bench::InfoCase* c) {
    for (auto _ : state)
        benchmark::DoNotOptimize(shalvek_bench_find(c->text.c_str()));
}

// Each round works on a fresh copy, as the guard does on each user-info it reads.
void run_sets(benchmark::State& state, const bench::InfoCase* c) {
    char buffer[MAX_INFO_STRING];
    for (auto _ : state) {
        memcpy(buffer, c->text.c_str(), c->text.size() + 1);
        shalvek_bench_sets(buffer);
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 2;

    const bench::Fixtures fixtures = bench::load_fixtures(SHALVEK_FIXTURES_DIR);
    static const std::vector<bench::Case> cases = bench::event_cases(fixtures);
    static const std::vector<bench::InfoCase> infos = bench::info_cases(fixtures);
    static const std::string plugin = standin::Host::default_plugin_path();
    // The floor is the pass-through plugin of the host the measured plugin speaks, so
    // that both pay the same host's way of calling.
    std::string error;
    const std::unique_ptr<standin::Host> probe = standin::Host::load(plugin, &error);
    if (!probe) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    static const std::string passthrough = probe->kind() == standin::HostKind::Qmm2
                                               ? SHALVEK_PASSTHROUGH_QMM2_PATH
                                               : SHALVEK_PASSTHROUGH_PATH;

    for (const bench::Case& c : cases) {
        benchmark::RegisterBenchmark(("event/" + c.id + "/shalvek").c_str(), run_event, &c,
                                     plugin, false);
        benchmark::RegisterBenchmark(("event/" + c.id + "/passthrough").c_str(), run_event, &c,
                                     passthrough, true);
    }
    for (const bench::InfoCase& c : infos) {
        benchmark::RegisterBenchmark(("info/" + c.id + "/lookups").c_str(), run_lookups, &c);
        benchmark::RegisterBenchmark(("info/" + c.id + "/find").c_str(), run_find, &c);
        benchmark::RegisterBenchmark(("info/" + c.id + "/sets").c_str(), run_sets, &c);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
