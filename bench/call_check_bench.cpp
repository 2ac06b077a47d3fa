// The complete check around one bridge call, as the bridge runs it: parse the
// Origin header, classify, compare the invoke key, look up, test entries.
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <benchmark/benchmark.h>

#include "build_constants.h"
#include "permissions/call_check.h"
#include "url/url.h"

namespace {

using namespace quenlith;

constexpr std::string_view kKey = "00112233445566778899aabbccddeeff";

struct Setup {
    permissions::PermissionAuthority authority;
    permissions::OriginRules rules;

    Setup() {
        auto table = permissions::BuildCommandAllowList(build::kServiceDomain);
        auto base = url::Parse(build::kFrontendUrl);
        if (!table || !base) std::abort();
        authority.table = std::move(*table);
        rules.base = std::move(*base);
        rules.local_host = std::string(permissions::kLocalContentHost);
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

template <class Expected>
void RunCheck(benchmark::State& state, std::string origin_header, std::string_view command) {
    Setup& setup = Shared();
    for (auto _ : state) {
        auto origin = url::Parse(origin_header);
        if (!origin) {
            state.SkipWithError("origin does not parse");
            break;
        }
        permissions::CallDecision decision = permissions::CheckCall(
            setup.authority, permissions::IncomingCall{command, kKey, *origin, "main", "main"}, kKey, setup.rules);
        if (!std::holds_alternative<Expected>(decision)) {
            state.SkipWithError("unexpected decision");
            break;
        }
        benchmark::DoNotOptimize(decision);
    }
}

void BM_GrantedFromServiceDomain(benchmark::State& state) {
    RunCheck<permissions::DispatchService>(state, "https://" + std::string(build::kServiceDomain),
                                           "plugin:notification|notify");
}
void BM_GrantedFromFrontEnd(benchmark::State& state) {
    RunCheck<permissions::DispatchService>(state, "https://" + std::string(build::kFrontendHost),
                                           "plugin:notification|notify");
}
void BM_RefusedCommandFromServiceDomain(benchmark::State& state) {
    RunCheck<permissions::Refused>(state, "https://" + std::string(build::kServiceDomain), "plugin:opener|open_url");
}
void BM_RefusedUntrustedOrigin(benchmark::State& state) {
    RunCheck<permissions::Refused>(state, "https://" + std::string(build::kServiceDomain) + ":8443",
                                   "plugin:notification|notify");
}
void BM_DroppedKeyMismatch(benchmark::State& state) {
    Setup& setup = Shared();
    const std::string origin_header = "https://" + std::string(build::kServiceDomain);
    for (auto _ : state) {
        auto origin = url::Parse(origin_header);
        if (!origin) {
            state.SkipWithError("origin does not parse");
            break;
        }
        auto decision = permissions::CheckCall(
            setup.authority,
            permissions::IncomingCall{"plugin:notification|notify", "00112233445566778899aabbccddeefe", *origin,
                                      "main", "main"},
            kKey, setup.rules);
        benchmark::DoNotOptimize(decision);
    }
}

// The parse alone, to read the check's own share off the figures above.
void BM_OriginParseOnly(benchmark::State& state) {
    const std::string origin_header = "https://" + std::string(build::kServiceDomain);
    for (auto _ : state) {
        auto origin = url::Parse(origin_header);
        benchmark::DoNotOptimize(origin);
    }
}

BENCHMARK(BM_GrantedFromServiceDomain);
BENCHMARK(BM_GrantedFromFrontEnd);
BENCHMARK(BM_RefusedCommandFromServiceDomain);
BENCHMARK(BM_RefusedUntrustedOrigin);
BENCHMARK(BM_DroppedKeyMismatch);
BENCHMARK(BM_OriginParseOnly);

}  // namespace

BENCHMARK_MAIN();
