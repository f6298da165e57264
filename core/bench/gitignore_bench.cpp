// Matches per second of the gitignore matcher over a realistic pattern set (a typical
// mixed-language .gitignore followed by the 23 workspace defaults) and a path list shaped
// like a source repository. Items are single match() calls.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/gitignore/gitignore_matcher.h"
#include "platform/gitignore/wildmatch.h"
#include "services/file_service/ignore_list.h"

namespace {

using vantrel::gitignore::GitignoreBuilder;
using vantrel::gitignore::GitignoreMatcher;
using vantrel::gitignore::Match;

constexpr const char* kProjectGitignore[] = {
    "# dependencies", "/node_modules", "/.pnp", ".pnp.js", "jspm_packages/", "bower_components",
    "# testing", "/coverage", "*.lcov", ".nyc_output",
    "# production", "/build", "/out/", "*.tsbuildinfo", ".next/", ".nuxt", ".cache/", ".parcel-cache",
    "# python", "__pycache__/", "*.py[cod]", "*$py.class", "*.egg-info/", ".eggs/", ".venv", "venv/",
    "env/", ".tox/", ".pytest_cache/", ".mypy_cache/", "pip-log.txt",
    "# C/C++", "*.o", "*.obj", "*.a", "*.lib", "*.dylib", "CMakeCache.txt", "CMakeFiles/",
    "cmake-build-*/", "compile_commands.json", "*.gch", "*.pch",
    "# editors", "*.swp", "*.swo", "*~", ".#*", "\\#*#", "*.sublime-workspace", ".history/",
    "# misc", ".env", ".env.local", ".env.*.local", "npm-debug.log*", "yarn-debug.log*",
    "yarn-error.log*", "Thumbs.db", "*.bak", "*.tmp", "tmp/", "/docs/_build/", "**/generated/**",
    "!src/generated/keep.ts", "logs", "*.[oa]ut", "/vendor/**/test/",
};

// Builds n pairs of path and is_dir, relative and without a leading slash. The fixed seed gives
// the same list at each call, so the benchmarks that ask for 20000 paths walk the same input and
// their times can be compared. A path may occur more than once.
std::vector<std::pair<std::string, bool>> make_paths(size_t n) {
  const char* dirs[] = {"src", "src/core", "src/ui/components", "lib", "tests/unit", "docs", "scripts",
                        "packages/app/src", "packages/app/node_modules/react", "vendor/x/test", "build",
                        "src/generated", "tools/py/pkg"};
  const char* stems[] = {"index", "main", "util", "App", "parser", "README", "config", "test_helpers", "a",
                         "long_module_name_with_words"};
  const char* exts[] = {".ts", ".tsx", ".c", ".cpp", ".h", ".py", ".pyc", ".md", ".json", ".o", ".log",
                        ".png", "", ".swp", ".lock", ".txt"};
  std::mt19937 rng(42);
  std::vector<std::pair<std::string, bool>> paths;
  paths.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const std::string dir = dirs[rng() % std::size(dirs)];
    // One draw in eight makes a directory, such as {"lib/dist", true}, which gives patterns ending
    // in a slash something to match. The rest are files; the empty extension yields names like
    // "docs/README".
    if (rng() % 8 == 0) {
      const char* sub[] = {"node_modules", "__pycache__", "dist", "components", "generated", "tmp", "logs"};
      paths.emplace_back(dir + "/" + sub[rng() % std::size(sub)], true);
    } else {
      paths.emplace_back(dir + "/" + stems[rng() % std::size(stems)] + exts[rng() % std::size(exts)], false);
    }
  }
  return paths;
}

// Adds the project lines first and the workspace defaults after them, so where both match a path
// the defaults have the last word. With false only the defaults go in.
GitignoreMatcher make_matcher(bool with_project) {
  GitignoreBuilder builder("/bench");
  if (with_project) {
    uint32_t line = 0;
    for (const char* p : kProjectGitignore) {
      (void)line++;
      (void)builder.add_line(std::string("/bench/.gitignore"), p);
    }
  }
  std::string_view rest = vantrel::services::file_service::kDefaultIgnorePatterns;
  while (!rest.empty()) {
    // On a last line without a newline lf is npos: substr takes the whole rest, and the view then
    // becomes empty, which ends the loop. "a\nb" gives "a" (lf = 1), then "b"; a closing newline
    // adds no empty line.
    const size_t lf = rest.find('\n');
    (void)builder.add_line(std::nullopt, rest.substr(0, lf));
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  }
  return *builder.build();
}

void run(benchmark::State& state, const GitignoreMatcher& m) {
  const auto paths = make_paths(20000);
  size_t i = 0, ignored = 0;
  for (auto _ : state) {
    const auto& [path, is_dir] = paths[i];
    // Adds 1 for an ignored path and 0 for other results. The sum, handed to DoNotOptimize after
    // the loop, keeps the compiler from dropping the calls.
    ignored += m.matched(path, is_dir) == Match::kIgnore;
    if (++i == paths.size()) i = 0;
  }
  benchmark::DoNotOptimize(ignored);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["patterns"] = static_cast<double>(m.pattern_count());
}

void BM_MatchDefaultsOnly(benchmark::State& state) { run(state, make_matcher(false)); }
void BM_MatchProjectAndDefaults(benchmark::State& state) { run(state, make_matcher(true)); }

// The same question answered the plain way: every pattern through the glob matcher, last
// to first. Shows what the build-time sorting into kinds buys.
void BM_PlainWildmatchScan(benchmark::State& state) {
  // With base set the glob is tested against the last path component, otherwise against the whole
  // path.
  struct P {
    std::string glob;
    bool base, dir_only;
  };
  std::vector<P> ps;
  for (const char* line : kProjectGitignore) {
    std::string s = line;
    if (s.empty() || s[0] == '#' || s[0] == '!') continue;
    P p{s, true, false};
    // The trailing slash has to go before the search for a slash: "venv/" becomes "venv" and still
    // matches at any depth, while "/out/" becomes "/out", is tied to the whole path and loses its
    // leading slash, as the made paths have none.
    if (p.glob.back() == '/') p.dir_only = true, p.glob.pop_back();
    if (p.glob.find('/') != std::string::npos) {
      p.base = false;
      if (p.glob[0] == '/') p.glob.erase(0, 1);
    }
    ps.push_back(p);
  }
  const auto paths = make_paths(20000);
  size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto& [path, is_dir] = paths[i];
    const std::string_view base = std::string_view(path).substr(path.rfind('/') + 1);
    // Visits size() - 1 down to 0 without the unsigned index wrapping inside the body. With the
    // "!" lines left out, the first hit settles the answer.
    for (size_t k = ps.size(); k-- > 0;) {
      if (ps[k].dir_only && !is_dir) continue;
      if (vantrel::gitignore::wildmatch(ps[k].glob, ps[k].base ? base : std::string_view(path))) {
        ++hits;
        break;
      }
    }
    if (++i == paths.size()) i = 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Times the whole of make_matcher, including the splitting of the defaults into lines, and the
// freeing of the matcher.
void BM_BuildIgnoreMatcher(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(make_matcher(true));
}

// The loop alone: walks the same paths and looks at their last byte.
void BM_LoopOverhead(benchmark::State& state) {
  const auto paths = make_paths(20000);
  size_t i = 0, sum = 0;
  for (auto _ : state) {
    const auto& [path, is_dir] = paths[i];
    // back() needs a non-empty string; make_paths puts a slash in each path, so that holds.
    sum += static_cast<unsigned char>(path.back()) + is_dir;
    if (++i == paths.size()) i = 0;
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

BENCHMARK(BM_LoopOverhead);
BENCHMARK(BM_MatchDefaultsOnly);
BENCHMARK(BM_MatchProjectAndDefaults);
BENCHMARK(BM_PlainWildmatchScan);
BENCHMARK(BM_BuildIgnoreMatcher);

}  // namespace

BENCHMARK_MAIN();
