// URL parsing throughput: one typical https URL, and a 100,000-URL corpus
// (reported as ns per URL).
#include <benchmark/benchmark.h>

#include "url/url.h"
#include "url_corpus.h"

namespace {

using namespace quenlith;

void BM_ParseTypicalHttpsUrl(benchmark::State& state) {
    const std::string input = "https://www.quenlith.io/app/settings/profile?tab=notifications#top";  // 66 bytes
    for (auto _ : state) {
        auto url = url::Parse(input);
        benchmark::DoNotOptimize(url);
    }
}

void BM_ParseShortOrigin(benchmark::State& state) {
    const std::string input = "https://quenlith.io";
    for (auto _ : state) {
        auto url = url::Parse(input);
        benchmark::DoNotOptimize(url);
    }
}

void BM_ParseCorpus(benchmark::State& state) {
    static const std::vector<bench::CorpusUrl> corpus = bench::MakeUrlCorpus();
    // Bases are parsed once, as a page's base URL would be.
    static const std::vector<url::Url> bases = [] {
        std::vector<url::Url> parsed(corpus.size());
        for (size_t i = 0; i < corpus.size(); ++i) {
            if (corpus[i].base.empty()) continue;
            auto base = url::Parse(corpus[i].base);
            if (base) parsed[i] = std::move(*base);
        }
        return parsed;
    }();
    size_t bytes = 0;
    for (const auto& entry : corpus) bytes += entry.input.size();
    size_t failures = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < corpus.size(); ++i) {
            auto url = corpus[i].base.empty() ? url::Parse(corpus[i].input) : url::Parse(corpus[i].input, bases[i]);
            failures += url ? 0 : 1;
            benchmark::DoNotOptimize(url);
        }
    }
    const double urls = static_cast<double>(corpus.size()) * static_cast<double>(state.iterations());
    // Seconds per URL, printed with an SI prefix (e.g. "320n" is 320 ns).
    state.counters["time_per_url"] = benchmark::Counter(urls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["urls"] = static_cast<double>(corpus.size());
    state.counters["avg_bytes"] = static_cast<double>(bytes) / static_cast<double>(corpus.size());
    state.counters["failures"] = static_cast<double>(failures) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_ParseTypicalHttpsUrl);
BENCHMARK(BM_ParseShortOrigin);
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
