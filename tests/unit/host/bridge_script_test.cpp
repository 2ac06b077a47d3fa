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

// The harness hands this to the bridge through __QUENLITH_TAKE_KEY__, the hostile page script
// looks for it in what the built-ins are given, and Posted puts it in the expected messages, so
// all three must use one value.
constexpr char kRunKey[] = "00112233445566778899aabbccddeeff";
constexpr char kNode[] = "/usr/bin/node";

// Each scenario: the document gets the key or not, the engine posts as
// WebKitGTK's module ("gtk") or as WebView2 ("webview2"), the fetch to the
// bridge's scheme fails or is answered, the page's scripts replace built-ins
// ("hostile"); the page makes `calls`, and the scenario reports what each
// call settled as, every fetch and every message.
constexpr char kHarness[] = R"JS(
const vm = require('vm'), fs = require('fs');
const script = fs.readFileSync(process.argv[2], 'utf8');
const KEY = process.argv[3];
const scenarios = JSON.parse(fs.readFileSync(process.argv[4], 'utf8'));

async function run(s) {
  const window = {}, fetched = [], posted = [], listeners = [];
  const context = vm.createContext({window, console: {info: () => {}}, setTimeout});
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
  if (s.hostile) vm.runInContext(SPY, context)(KEY);
  const settled = [];
  for (const [command, args] of s.calls) {
    try {
      settled.push({value: await window.__QUENLITH_IPC__.invoke(command, args)});
    } catch (e) {
      settled.push({error: String(e), type: e instanceof PageTypeError});
    }
  }
  return {settled, fetched: fetched.length, posted, spied: Boolean(window.spied && window.spied()),
          left: ['__QUENLITH_POST__', '__QUENLITH_TAKE_KEY__'].filter((k) => k in window)};
}

// A page script that replaces the built-ins the bridge might use once it
// has started, and looks for the key in what they are given.
const SPY = `(function (key) {
  'use strict';
  var seen = false, busy = false, apply = Reflect.apply, indexOf = String.prototype.indexOf, isArray = Array.isArray;
  function has(v) {
    if (typeof v === 'string') return apply(indexOf, v, [key]) >= 0;
    if (isArray(v)) for (var i = 0; i < v.length; i++) if (has(v[i])) return true;
    return false;
  }
  [[Array.prototype, ['join', 'push', 'concat', 'map', 'forEach', 'slice']],
   [String.prototype, ['concat', 'split', 'replace', 'slice', 'toString']],
   [Map.prototype, ['set', 'get', 'delete']], [Function.prototype, ['call', 'apply', 'bind']],
   [JSON, ['stringify', 'parse']], [Object, ['create', 'freeze', 'defineProperty']],
   [Promise.prototype, ['then']]].forEach(function (pair) {
    pair[1].forEach(function (name) {
      var original = pair[0][name];
      pair[0][name] = function () {
        if (!busy) {
          busy = true;
          if (has(this)) seen = true;
          for (var i = 0; i < arguments.length; i++) if (has(arguments[i])) seen = true;
          busy = false;
        }
        return apply(original, this, arguments);
      };
    });
  });
  window.spied = function () { return seen; };
})`;

(async () => {
  for (const s of scenarios) console.log(JSON.stringify(await run(s)));
})();
)JS";

// Writes the bridge, the harness and the scenarios to a folder, runs node on them and returns one
// JSON value for each line printed, in the scenarios' order. If node cannot be started or ends
// early the list is shorter, so the caller must check its size before pairing results with cases.
std::vector<nlohmann::json> RunInNode(const nlohmann::json& scenarios) {
    const auto folder = std::filesystem::temp_directory_path() / ("quenlith-bridge-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Each stream is a temporary, closed at the end of its own statement, so the files are
    // complete before node opens them. With a named stream still open, text could sit in its
    // buffer when popen runs.
    std::ofstream(folder / "bridge.js") << BridgeScript("main", "main");
    std::ofstream(folder / "run.js") << kHarness;
    std::ofstream(folder / "scenarios.json") << scenarios.dump();
    // The harness reads these by position: the script as argv[2], the key as argv[3], the
    // scenarios as argv[4].
    const std::string command = std::string(kNode) + " " + (folder / "run.js").string() + " " +
                                (folder / "bridge.js").string() + " " + kRunKey + " " +
                                (folder / "scenarios.json").string();
    std::vector<nlohmann::json> results;
    if (FILE* out = popen(command.c_str(), "r")) {
        std::string text;
        char chunk[4096];
        // fgets gives at most 4095 characters at a time, so a longer line arrives in pieces, and
        // text gathers them until one ends in a newline. A line of 5000 characters takes two
        // reads.
        while (std::fgets(chunk, sizeof chunk, out)) {
            text += chunk;
            if (!text.empty() && text.back() == '\n') {
                // With exceptions off, a line that is not JSON becomes a discarded value, which
                // equals no expected object, so the case fails in the comparison instead of by a
                // throw.
                results.push_back(nlohmann::json::parse(text, nullptr, false));
                text.clear();
            }
        }
        // pclose waits for node to end, so the folder is not removed while node still reads from
        // it.
        EXPECT_EQ(pclose(out), 0) << command;
    }
    std::filesystem::remove_all(folder);
    return results;
}

std::string Posted(int id, std::string_view command, std::string_view args, std::string_view key = kRunKey) {
    return "quenlith-call\n" + std::string(key) + "\n" + std::to_string(id) + "\n" + std::string(command) + "\n" +
           std::string(args);
}

TEST(BridgeScript, CallsGoAsMessagesOnlyWhenTheFetchNeverReachedTheShell) {
    if (access(kNode, X_OK) != 0) GTEST_SKIP() << kNode << " is missing (scripts/deps.sh test installs nodejs)";
    using nlohmann::json;
    const std::string notify = R"(["plugin:notification|notify", {"options": {"title": "t"}}])";
    const std::string granted = R"(["plugin:notification|is_permission_granted", {}])";
    // In a message the command is percent-encoded, the colon as %3A and the bar as %7C, while the
    // arguments follow as plain JSON. Numbers start from 1 in each scenario, since each loads the
    // bridge into a new context.
    const json posted_notify = Posted(1, "plugin%3Anotification%7Cnotify", R"({"options":{"title":"t"}})");
    const json posted_granted = Posted(1, "plugin%3Anotification%7Cis_permission_granted", "{}");
    // (what, scenario, what the page saw, the messages posted; nothing is left on the window)
    const struct {
        const char* what;
        std::string scenario;
        std::string settled;
        // A list of one is written json::array({x}), because braces around a single json value may
        // copy it instead of making a list.
        json posted;
    } cases[] = {
        {"the policy blocks the fetch (WebKitGTK): the call and every later one go as messages",
         R"({"key": true, "engine": "gtk", "fetch": "blocked", "answers": [], "hostile": true, "calls": [)" + notify + "," +
             granted + "]}",
         R"([{"value": true}, {"value": true}])",
         {posted_notify, Posted(2, "plugin%3Anotification%7Cis_permission_granted", "{}")}},
        {"the same on WebView2: answers found by their number, other messages ignored",
         R"({"key": true, "engine": "webview2", "fetch": "blocked", "hostile": true,
             "answers": [[400, "Command show not found"], [200, "null"]], "calls": [)" + granted + "," + notify + "]}",
         R"([{"error": "Command show not found", "type": false}, {"value": null}])",
         {posted_granted, Posted(2, "plugin%3Anotification%7Cnotify", R"({"options":{"title":"t"}})")}},
        {"a message let go unanswered fails as a fetch would",
         R"({"key": true, "engine": "gtk", "fetch": "blocked", "answers": [[0, ""]], "calls": [)" + granted + "]}",
         R"([{"error": "TypeError: Load failed", "type": true}])", json::array({posted_granted})},
        {"the shell's refusal is final",
         R"({"key": true, "engine": "gtk", "fetch": "refused", "answers": [], "calls": [)" + granted + "]}",
         R"([{"error": "Command x not allowed by ACL", "type": false}])", json::array()},
        {"an answer that cannot be read is not sent again",
         R"({"key": true, "engine": "webview2", "fetch": "broken answer", "answers": [], "calls": [)" + granted + "]}",
         R"([{"error": "TypeError: bad json", "type": true}])", json::array()},
        {"a fetch that failed otherwise is not sent again",
         R"({"key": true, "engine": "gtk", "fetch": "aborted", "answers": [], "calls": [)" + granted + "]}",
         R"([{"error": "[object Object]", "type": false}])", json::array()},
        {"a document without the key posts nothing",
         R"({"key": false, "engine": "gtk", "fetch": "blocked", "answers": [], "calls": [)" + granted + "]}",
         R"([{"error": "Command plugin:notification|is_permission_granted not allowed by ACL", "type": false}])",
         json::array()},
    };
    json scenarios = json::array();
    for (const auto& c : cases) scenarios.push_back(json::parse(c.scenario));
    const auto results = RunInNode(scenarios);
    // Stops the test here if node printed too few or too many lines, since the loop pairs
    // results[i] with cases[i].
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& c = cases[i];
        // This searches the scenario's text, so the key must be written exactly as `"key": true`,
        // with one space. The expected count is 1 even where two calls are made: once a fetch is
        // blocked, the next call goes as a message without trying a fetch again. Without the key
        // no fetch is made at all.
        const bool fetches = c.scenario.find(R"("key": true)") != std::string::npos;
        // No page script ever sees the key, and nothing of the channel is left on the window.
        const json expected = {{"settled", json::parse(c.settled)}, {"fetched", fetches ? 1 : 0},
                               {"posted", c.posted}, {"spied", false}, {"left", json::array()}};
        // `spied` can turn true in the hostile scenario alone; the others do not load the spy and
        // report false.
        EXPECT_EQ(results[i], expected) << c.what;
    }
}

}  // namespace
}  // namespace quenlith::host
