// The bridge's page side, run in V8 (node) against stand-ins of the engine:
// when a call goes as a message, what the message holds, and how its answer
// settles the page's promise, on either engine's way of posting.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "host/page_scripts.h"

namespace quenlith::host {
namespace {

constexpr char kKey[] = "00112233445566778899aabbccddeeff";
constexpr char kNode[] = "/usr/bin/node";

// Each scenario: the document gets the key or not, the engine posts as
// WebKitGTK's module ("gtk") or as WebView2 ("webview2"), the fetch to the
// bridge's scheme fails or is answered; the page makes `calls`, and the
// scenario reports what each call settled as, every fetch and every message.
constexpr char kHarness[] = R"JS(
const vm = require('vm'), fs = require('fs');
const script = fs.readFileSync(process.argv[2], 'utf8');
const KEY = process.argv[3];
const scenarios = JSON.parse(fs.readFileSync(process.argv[4], 'utf8'));

async function run(s) {
  const window = {}, fetched = [], posted = [], listeners = [];
  const context = vm.createContext({window, console: {info: () => {}}, encodeURIComponent, JSON, Object, Map,
                                    Promise, String, Array, setTimeout});
  const PageTypeError = vm.runInContext('TypeError', context);
  if (s.key) window.__QUENLITH_TAKE_KEY__ = () => KEY;
  const answer = (text) => s.answers.length ? s.answers.shift() : [200, 'true'];
  if (s.engine === 'gtk') {
    window.__QUENLITH_POST__ = (text, settle) => { posted.push(text); const [st, body] = answer(text); setTimeout(() => settle(st, body)); };
  } else {
    window.chrome = {webview: {
      addEventListener: (type, fn) => listeners.push(fn),
      postMessage: (text) => {
        posted.push(text);
        const id = Number(text.split('\n')[2]);
        const [st, body] = answer(text);
        setTimeout(() => {
          // Another message of the page first, then one for a call never made, then the answer.
          for (const data of ['hello', {'quenlith-answer': 999, status: 200, body: '"no"'},
                              {'quenlith-answer': id, status: st, body}]) {
            listeners.forEach((fn) => fn({data}));
          }
        });
      }}};
  }
  window.fetch = (url, init) => {
    fetched.push(url);
    switch (s.fetch) {
      case 'blocked': return Promise.reject(new PageTypeError('Load failed'));
      case 'aborted': return Promise.reject({name: 'AbortError'});
      case 'refused': return Promise.resolve({ok: false, text: () => Promise.resolve('Command x not allowed by ACL')});
      case 'broken answer': return Promise.resolve({ok: true, json: () => Promise.reject(new PageTypeError('bad json'))});
      default: return Promise.resolve({ok: true, json: () => Promise.resolve('by request')});
    }
  };
  vm.runInContext(script, context);
  const settled = [];
  for (const [command, args] of s.calls) {
    try {
      settled.push({value: await window.__QUENLITH_IPC__.invoke(command, args)});
    } catch (e) {
      settled.push({error: String(e), type: e instanceof PageTypeError});
    }
  }
  return {settled, fetched: fetched.length, posted,
          left: ['__QUENLITH_POST__', '__QUENLITH_TAKE_KEY__'].filter((k) => k in window)};
}

(async () => {
  for (const s of scenarios) console.log(JSON.stringify(await run(s)));
})();
)JS";

std::vector<nlohmann::json> RunInNode(const nlohmann::json& scenarios) {
    const auto folder = std::filesystem::temp_directory_path() / ("quenlith-bridge-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "bridge.js") << BridgeScript("main", "main");
    std::ofstream(folder / "run.js") << kHarness;
    std::ofstream(folder / "scenarios.json") << scenarios.dump();
    const std::string command = std::string(kNode) + " " + (folder / "run.js").string() + " " +
                                (folder / "bridge.js").string() + " " + kKey + " " +
                                (folder / "scenarios.json").string();
    std::vector<nlohmann::json> results;
    if (FILE* out = popen(command.c_str(), "r")) {
        std::string text;
        char chunk[4096];
        while (std::fgets(chunk, sizeof chunk, out)) {
            text += chunk;
            if (!text.empty() && text.back() == '\n') {
                results.push_back(nlohmann::json::parse(text, nullptr, false));
                text.clear();
            }
        }
        EXPECT_EQ(pclose(out), 0) << command;
    }
    std::filesystem::remove_all(folder);
    return results;
}

std::string Posted(int id, std::string_view command, std::string_view args, std::string_view key = kKey) {
    return "quenlith-call\n" + std::string(key) + "\n" + std::to_string(id) + "\n" + std::string(command) + "\n" +
           std::string(args);
}

TEST(BridgeScript, CallsGoAsMessagesOnlyWhenTheFetchNeverReachedTheShell) {
    if (access(kNode, X_OK) != 0) GTEST_SKIP() << kNode << " is missing (scripts/deps.sh test installs nodejs)";
    using nlohmann::json;
    const json notify = json::array({"plugin:notification|notify", {{"options", {{"title", "t"}}}}});
    const json granted = json::array({"plugin:notification|is_permission_granted", json::object()});
    const std::string notify_args = R"({"options":{"title":"t"}})";
    const std::string notify_name = "plugin%3Anotification%7Cnotify";
    const std::string granted_name = "plugin%3Anotification%7Cis_permission_granted";
    const json refusal = {{"error", "Command x not allowed by ACL"}, {"type", false}};
    struct Case {
        const char* what;
        json scenario;
        json expected;
    };
    const Case cases[] = {
        {"the policy blocks the fetch (WebKitGTK): the call and every later one go as messages",
         {{"key", true}, {"engine", "gtk"}, {"fetch", "blocked"}, {"answers", json::array()},
          {"calls", {notify, granted}}},
         {{"settled", {{{"value", true}}, {{"value", true}}}}, {"fetched", 1},
          {"posted", {Posted(1, notify_name, notify_args), Posted(2, granted_name, "{}")}}, {"left", json::array()}}},
        {"the same on WebView2: answers found by number, other messages ignored",
         {{"key", true}, {"engine", "webview2"}, {"fetch", "blocked"},
          {"answers", {{400, "Command show not found"}, {200, "null"}}}, {"calls", {granted, notify}}},
         {{"settled", {{{"error", "Command show not found"}, {"type", false}}, {{"value", nullptr}}}}, {"fetched", 1},
          {"posted", {Posted(1, granted_name, "{}"), Posted(2, notify_name, notify_args)}}, {"left", json::array()}}},
        {"a message let go unanswered fails as a fetch would",
         {{"key", true}, {"engine", "gtk"}, {"fetch", "blocked"}, {"answers", {{0, ""}}}, {"calls", {granted}}},
         {{"settled", {{{"error", "TypeError: Load failed"}, {"type", true}}}}, {"fetched", 1},
          {"posted", {Posted(1, granted_name, "{}")}}, {"left", json::array()}}},
        {"the shell's refusal is final",
         {{"key", true}, {"engine", "gtk"}, {"fetch", "refused"}, {"answers", json::array()}, {"calls", {granted}}},
         {{"settled", {refusal}}, {"fetched", 1}, {"posted", json::array()}, {"left", json::array()}}},
        {"an answer that cannot be read is not sent again",
         {{"key", true}, {"engine", "webview2"}, {"fetch", "broken answer"}, {"answers", json::array()},
          {"calls", {granted}}},
         {{"settled", {{{"error", "TypeError: bad json"}, {"type", true}}}}, {"fetched", 1}, {"posted", json::array()},
          {"left", json::array()}}},
        {"a fetch that failed otherwise is not sent again",
         {{"key", true}, {"engine", "gtk"}, {"fetch", "aborted"}, {"answers", json::array()}, {"calls", {granted}}},
         {{"settled", {{{"error", "[object Object]"}, {"type", false}}}}, {"fetched", 1}, {"posted", json::array()},
          {"left", json::array()}}},
        {"a document without the key posts nothing and gives nothing away",
         {{"key", false}, {"engine", "gtk"}, {"fetch", "blocked"}, {"answers", json::array()}, {"calls", {granted}}},
         {{"settled",
           {{{"error", "Command plugin:notification|is_permission_granted not allowed by ACL"}, {"type", false}}}},
          {"fetched", 0}, {"posted", json::array()}, {"left", json::array()}}},
    };
    json scenarios = json::array();
    for (const Case& c : cases) scenarios.push_back(c.scenario);
    const auto results = RunInNode(scenarios);
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], cases[i].expected) << cases[i].what;
}

}  // namespace
}  // namespace quenlith::host
