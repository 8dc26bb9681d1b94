// Benchmark, not a test (scripts/bench-matcher builds and runs it): the time
// the six prefs.js patterns take on hostile lines, a preference written up to
// its comma and then long runs of what the repeats take, without the closing
// parenthesis, beside a line that matches. A backtracking matcher that tried
// every split of the runs would take time exponential or polynomial in the
// run; this one tries each (item, position) state once. Also the cost of
// compiling the six patterns and of ParsePrefsLine on each line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "net/prefs_parser.h"
#include "net/re.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kNames[] = {"type", "autoconfig_url", "http", "http_port", "ssl", "ssl_port"};

// Median nanoseconds per call of `f` over a few rounds.
template <typename F>
double NanosecondsPerCall(F f) {
  std::vector<double> rounds;
  int calls = 1;
  for (;;) {  // enough calls for a round of about 20 ms
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    if (ns > 2e7 || calls > (1 << 24)) break;
    calls *= 2;
  }
  for (int r = 0; r < 7; ++r) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    rounds.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
                     calls);
  }
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

std::string Head(int pattern) {
  return std::string("user_pref(\"network.proxy.") + kNames[pattern] + "\",";
}

std::wstring Wide(const std::string& bytes) { return std::wstring(bytes.begin(), bytes.end()); }

}  // namespace

int main() {
  struct Line {
    const char* what;
    std::string (*make)(int pattern, size_t run);
  };
  const Line lines[] = {
      {"blanks, no )", [](int p, size_t n) { return Head(p) + std::string(n, ' '); }},
      {"digits, no )", [](int p, size_t n) { return Head(p) + std::string(n, '1'); }},
      {"blanks+digits, no )",
       [](int p, size_t n) { return Head(p) + std::string(n / 2, ' ') + std::string(n / 2, '7'); }},
      {"blanks, \"+blanks, no )",
       [](int p, size_t n) { return Head(p) + std::string(n / 2, ' ') + '"' + std::string(n / 2, ' '); }},
      {"quotes, no )", [](int p, size_t n) { return Head(p) + std::string(n, '"'); }},
      {"blanks before the comma",
       [](int p, size_t n) {
         std::string head = Head(p);
         head.pop_back();
         return head + std::string(n, ' ');
       }},
      {"blanks, then a value and )",
       [](int p, size_t n) {
         const bool quoted = p == 1 || p == 2 || p == 4;
         return Head(p) + std::string(n, ' ') + (quoted ? "\"proxy\")" : "8080)");
       }},
  };

  wchar_t patterns[quelm::kPrefsPatternCount][quelm::kPrefsPatternUnits];
  for (int p = 0; p < quelm::kPrefsPatternCount; ++p) quelm::BuildPrefsPattern(p, patterns[p]);

  std::printf("Compiling the six patterns: %.0f ns\n", NanosecondsPerCall([&] {
                volatile int groups = 0;
                for (int p = 0; p < quelm::kPrefsPatternCount; ++p) {
                  const quelm::AtlRE re(patterns[p]);
                  groups = groups + re.group_count();
                }
              }));

  for (size_t run : {100, 1000, 10000}) {
    std::printf("\nRun of %zu characters after the preference name (ns per match)\n", run);
    std::printf("%-28s", "line");
    for (const char* name : kNames) std::printf(" %14s", name);
    std::printf(" %16s\n", "ParsePrefsLine");
    for (const Line& line : lines) {
      std::printf("%-28s", line.what);
      double slowest_parse = 0;
      for (int p = 0; p < quelm::kPrefsPatternCount; ++p) {
        const std::wstring text = Wide(line.make(p, run));
        const quelm::AtlRE re(patterns[p]);
        std::printf(" %14.0f", NanosecondsPerCall([&] {
                      std::wstring capture;
                      volatile bool matched = quelm::RE::PartialMatch(text.c_str(), re, &capture);
                      (void)matched;
                    }));
        // The whole line step as the detector runs it (the reader cuts lines
        // to 1023 bytes, so longer runs are timed on their first 1023).
        std::string bytes = line.make(p, run);
        if (bytes.size() > quelm::kMaxLineBytes) bytes.resize(quelm::kMaxLineBytes);
        const double parse = NanosecondsPerCall([&] {
          std::wstring t, u, h, hp, s, sp;
          quelm::ParsePrefsLine(bytes.c_str(), &t, &u, &h, &hp, &s, &sp);
        });
        if (parse > slowest_parse) slowest_parse = parse;
      }
      std::printf(" %16.0f\n", slowest_parse);
    }
  }
  return 0;
}
