// URL Pattern test of a parsed URL, the hot path of the command bridge's
// origin check: the two remote origin patterns against the shared URL corpus
// (parsed beforehand), and against URLs on the service that match.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "url/url.h"
#include "url/url_pattern.h"
#include "url_corpus.h"

namespace {

using quenlith::url::Parse;
using quenlith::url::Url;
using quenlith::url::UrlPattern;

// The remote origin patterns as the permission tables build them.
UrlPattern RemotePattern(std::string_view text) {
    auto init = quenlith::url::ParseConstructorString(text);
    if (init->hostname.has_value() && !init->port.has_value()) init->port = "";
    for (auto* field : {&init->search, &init->hash}) {
        if (!field->has_value() || (*field)->empty()) *field = "*";
    }
    if (!init->pathname.has_value() || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    return *UrlPattern::Create(*init);
}

const std::vector<Url>& Corpus() {
    static const std::vector<Url> urls = [] {
        std::vector<Url> out;
        for (const auto& entry : quenlith::bench::MakeUrlCorpus()) {
            auto url = entry.base.empty() ? Parse(entry.input) : Parse(entry.input, entry.base);
            if (url) out.push_back(std::move(*url));
        }
        return out;
    }();
    return urls;
}

const std::vector<Url>& ServiceUrls() {
    static const std::vector<Url> urls = [] {
        std::vector<Url> out;
        for (const char* text : {"https://quenlith.io/app", "https://quenlith.io/x?y#z", "https://a.b.quenlith.io/",
                                 "https://app.quenlith.io/app/settings/profile?tab=2#top",
                                 "https://quenlith.io:443/"}) {
            out.push_back(*Parse(text));
        }
        return out;
    }();
    return urls;
}

void Run(benchmark::State& state, const UrlPattern& pattern, const std::vector<Url>& urls) {
    size_t matches = 0;
    for (auto _ : state) {
        for (const Url& url : urls) matches += pattern.Test(url) ? 1 : 0;
    }
    benchmark::DoNotOptimize(matches);
    const double tests = static_cast<double>(urls.size()) * static_cast<double>(state.iterations());
    state.counters["ns_per_test"] = benchmark::Counter(tests * 1e-9, benchmark::Counter::kIsRate |
                                                                         benchmark::Counter::kInvert);
    state.counters["urls"] = static_cast<double>(urls.size());
    state.counters["match_share"] = static_cast<double>(matches) / tests;
}

void BM_ServicePatternCorpus(benchmark::State& state) {
    static const UrlPattern pattern = RemotePattern("https://quenlith.io");
    Run(state, pattern, Corpus());
}

void BM_SubdomainPatternCorpus(benchmark::State& state) {
    static const UrlPattern pattern = RemotePattern("https://*.quenlith.io");
    Run(state, pattern, Corpus());
}

void BM_ServicePatternOnService(benchmark::State& state) {
    static const UrlPattern pattern = RemotePattern("https://quenlith.io");
    Run(state, pattern, ServiceUrls());
}

void BM_SubdomainPatternOnService(benchmark::State& state) {
    static const UrlPattern pattern = RemotePattern("https://*.quenlith.io");
    Run(state, pattern, ServiceUrls());
}

BENCHMARK(BM_ServicePatternCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubdomainPatternCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ServicePatternOnService);
BENCHMARK(BM_SubdomainPatternOnService);

}  // namespace

BENCHMARK_MAIN();
