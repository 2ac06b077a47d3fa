// A deterministic corpus of realistic URLs for the benchmarks: mostly https
// with paths, queries and fragments, some IPv4 and IPv6 hosts, some
// international domain names, and some relative references with a base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenlith::bench {

struct CorpusUrl {
    std::string input;
    std::string base;   // empty: parse `input` on its own
};

// The same count and seed always give the same corpus.
std::vector<CorpusUrl> MakeUrlCorpus(size_t count = 100000, uint64_t seed = 0x5eed);

}  // namespace quenlith::bench
