/*
 * Runs the logger on in-memory streams and checks which lines come out, how they are written and
 * which warnings go to the separate stream. init() changes state that outlives a test, so each
 * logger test owns a Captured, whose destructor moves the loggers off its streams. The last test
 * needs no logger: it parses filters and asks for the level of one target at a time.
 */
#include "platform/log/logger.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <iostream>
#include <regex>
#include <sstream>

#include "platform/log/log_filter.h"

namespace vantrel::log {
namespace {

// The sink refers to `lines` without owning it. A destructor's body runs before the members are
// destroyed, so both streams still exist while init() swaps the sink.
struct Captured {
  std::ostringstream lines;
  std::ostringstream warnings;
  // The loggers outlive the test: point them back at a live sink before the streams go.
  ~Captured() { init(std::nullopt, false, std::make_shared<spdlog::sinks::ostream_sink_mt>(std::clog), std::cerr); }
};

// Installs the logger into `out`, logs one line per level for two targets, restores defaults.
void log_sample(Captured& out, std::optional<std::string> filter, bool color = false) {
  // This setup stays in force after the function returns, so that a test can read the streams; it
  // ends when `out` is destroyed.
  init(std::move(filter), color, std::make_shared<spdlog::sinks::ostream_sink_mt>(out.lines), out.warnings);
  auto watcher = get("vantrel_lib::services::watcher_service");
  auto cache = get("vantrel_lib::services::cache_service");
  for (auto* logger : {watcher.get(), cache.get()}) {
    logger->debug("d");
    logger->info("i");
    logger->error("e");
  }
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
  return n;
}

TEST(Logger, UnsetFilterLogsInfoAndAboveWithTimeLevelTarget) {
  Captured out;
  log_sample(out, std::nullopt);
  const std::string text = out.lines.str();
  EXPECT_EQ(count(text, "DEBUG"), 0);
  // The blank in "INFO " is padding to the five letters of DEBUG and ERROR. Two targets log one
  // line each, hence 2.
  EXPECT_EQ(count(text, "INFO "), 2);
  EXPECT_EQ(count(text, "ERROR"), 2);
  // Requires UTC time with six decimals, and two blanks after INFO: one pads the level, one
  // separates it from the target.
  EXPECT_TRUE(std::regex_search(
      text, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z INFO  vantrel_lib::services::watcher_service: i\n)")))
      << text;
  EXPECT_EQ(out.warnings.str(), "");
}

// A logged text (a folder's name) cannot forge a record: its control characters are escaped
// as the quoted path form escapes them, and each event stays one line.
TEST(Logger, ControlCharactersInAMessageAreEscapedSoNoLineIsForged) {
  Captured out;
  init(std::nullopt, false, std::make_shared<spdlog::sinks::ostream_sink_mt>(out.lines), out.warnings);
  auto log = get("vantrel_lib::services::tree_service");
  // What follows the line feed has the full form of a record, so written raw it would pass for a
  // real ERROR line.
  const std::string forged = "x\n2026-12-17T00:00:00.000000Z ERROR vantrel_lib: forged line";
  log->info("Opening {}", forged);
  // The length of 47 bytes is given because the text holds a NUL, at which a plain literal would
  // end.
  log->info("{}", std::string("nul\0 tab\t cr\r esc\x1b[31m del\x7f c1\xc2\x9b bad\xff\xfe é \\ \"q\"", 47));
  const std::string text = out.lines.str();
  EXPECT_EQ(count(text, "\n"), 2) << text;
  EXPECT_NE(text.find("INFO  vantrel_lib::services::tree_service: Opening x\\n2026-12-17T00:00:00.000000Z ERROR "
                      "vantrel_lib: forged line\n"),
            std::string::npos)
      << text;
  // The bytes C2 9B are valid UTF-8 for U+009B, so they show as a code point, while FF and FE
  // cannot occur in UTF-8 and show as single bytes. Printable é, the backslash and the quotes pass
  // through unchanged.
  EXPECT_NE(text.find(": nul\\0 tab\\t cr\\r esc\\u{1b}[31m del\\u{7f} c1\\u{9b} bad\\xFF\\xFE é \\ \"q\"\n"),
            std::string::npos)
      << text;
}

TEST(Logger, TargetDirectiveRaisesOneTarget) {
  Captured out;
  // The bare level applies to targets without a directive of their own, so cache_service stays at
  // info.
  log_sample(out, "info,vantrel_lib::services::watcher_service=debug");
  const std::string text = out.lines.str();
  EXPECT_NE(text.find("DEBUG vantrel_lib::services::watcher_service: d"), std::string::npos) << text;
  EXPECT_EQ(text.find("DEBUG vantrel_lib::services::cache_service"), std::string::npos) << text;
}

TEST(Logger, UnparsableFilterWarnsOnceAndSilencesTheRun) {
  Captured out;
  // One bad directive discards the whole filter, the valid "info" included, so even the error
  // lines are missing.
  log_sample(out, "info,watcher=loud");
  EXPECT_EQ(out.lines.str(), "");
  const std::string warning = out.warnings.str();
  EXPECT_EQ(count(warning, "\n"), 1);
  EXPECT_NE(warning.find("\"info,watcher=loud\""), std::string::npos) << warning;
  EXPECT_NE(warning.find("invalid level \"loud\""), std::string::npos) << warning;
}

TEST(Logger, FilterThatIsNotUtf8WarnsAndUsesInfo) {
  Captured out;
  // The readable part "debug" must not be used either: the level falls back to info, which gives
  // two INFO lines and no DEBUG line.
  log_sample(out, std::string("debug\xff"));
  EXPECT_EQ(count(out.warnings.str(), "\n"), 1);
  EXPECT_EQ(count(out.lines.str(), "INFO "), 2);
  EXPECT_EQ(count(out.lines.str(), "DEBUG"), 0);
}

TEST(Logger, ColourCodesOnlyWhenAsked) {
  // The second log_sample() takes the loggers away from `plain`, so its lines are complete by
  // then. Both destructors install the std::clog sink again.
  Captured plain, coloured;
  log_sample(plain, std::nullopt, false);
  EXPECT_EQ(plain.lines.str().find('\x1b'), std::string::npos);
  // ostream sinks never colour; colour itself is the console sink's job, switched by init().
  log_sample(coloured, std::nullopt, true);
  EXPECT_NE(coloured.lines.str().find("INFO"), std::string::npos);
}

TEST(LogFilter, Directives) {
  struct Case {
    const char* filter;
    const char* target;
    spdlog::level::level_enum expected;
  };
  // The most specific matching directive wins, wherever a bare level stands. With
  // "error,vantrel_lib=info,vantrel_lib::services=trace", services::x matches both named targets
  // and gets trace, run gets info, and tbb in the shorter filter falls back to error. Without a
  // bare level an unmatched target is off, a target without a level means trace, and an empty
  // filter means error.
  const Case cases[] = {
      {"debug", "anything", spdlog::level::debug},
      {"WARN", "anything", spdlog::level::warn},
      {"vantrel_lib=debug", "vantrel_lib::services::tree_service", spdlog::level::debug},
      {"vantrel_lib=debug", "other", spdlog::level::off},
      {"error,vantrel_lib=info,vantrel_lib::services=trace", "vantrel_lib::services::x", spdlog::level::trace},
      {"error,vantrel_lib=info,vantrel_lib::services=trace", "vantrel_lib::run", spdlog::level::info},
      {"error,vantrel_lib=info", "tbb", spdlog::level::err},
      {"vantrel_lib", "vantrel_lib", spdlog::level::trace},
      {"", "x", spdlog::level::err},
      {" info , x=off ", "x", spdlog::level::off},
  };
  for (const auto& c : cases) {
    auto filter = LogFilter::parse(c.filter);
    // Must be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(filter.has_value()) << c.filter << ": " << filter.error();
    EXPECT_EQ(filter->level_for(c.target), c.expected) << c.filter << " / " << c.target;
  }
  for (const char* bad : {"x=loud", "=debug", "a=b=c", "a b=info", "vantrel_lib/x=info"}) {
    EXPECT_FALSE(LogFilter::parse(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace vantrel::log
