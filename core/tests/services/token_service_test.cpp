/*
 * Runs the one-file count, the batch count and the tree pass on real files and compares them with
 * the tokenizer's own numbers. A count looks its path up in the CacheState, reads the file on a
 * miss, stores an entry with the modification time, and leaves the save of cache.dat to the
 * state's writer, which may run after the answer. A test that needs that write finished therefore
 * calls writer().flush() or the registry's save_all() first. Files that must be cached pass
 * through testing::settled, since a file modified in the second its read began is counted but not
 * cached.
 */
#include "services/token_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "commands/command_context.h"
#include "platform/store/store_registry.h"
#include "platform/task_pool/task_pool.h"
#include "services/tree_service.h"
#include "support/file_text.h"
#include "support/file_times.h"
#include "support/held_cache_writes.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vantrel::services::token_service {
namespace {

using cache_service::CacheEntry;
using cache_service::CacheMap;
using cache_service::CacheState;
using domain::FileTreeNode;
using testing::LogCapture;
using testing::TempDir;

constexpr const char* kTarget = "vantrel_lib::services::token_service";

// A store registry in its own folder, with a long auto-save delay so that only explicit saves
// write the file.
struct App {
  // Must stay ahead of the handle: members are initialised in this order and the registry is built
  // from this path. On destruction the handle goes first, then the folder.
  TempDir data;
  AppHandle handle{std::make_shared<store::StoreRegistry>(data.path(), store::StoreRegistry::Options{std::chrono::hours(1)}),
                   nullptr};
  // Gives an empty string while no save has created the file, which the tests use to show that
  // nothing was written.
  std::string stored() const { return testing::read_text(data.path() / "cache.dat"); }
};

// Expected numbers come from the tokenizer directly, without file or cache, so the tests check the
// path around the tokenizer rather than its vocabulary.
uint64_t count_of(const std::string& text) { return tokenizer::for_model("gpt-4o")->count(text); }

// Whole seconds, the unit in which cache entries keep their modification time.
uint64_t mtime(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return static_cast<uint64_t>(st.st_mtim.tv_sec);
}

// Copies the match out while the lock is held, so the result stays valid afterwards. The leading
// star unwraps the lock's result without a check, so call this only on a state that has not been
// poisoned.
std::optional<CacheEntry> entry(CacheState& state, const std::string& path) {
  return *state.lock([&](CacheMap& map) -> std::optional<CacheEntry> {
    std::optional<CacheEntry> found;
    map.for_each([&](const std::string& key, const CacheEntry& e) {
      if (key == path) found = e;
    });
    return found;
  });
}

// Throws while the cache lock is held and swallows the exception here. From then on, lock attempts
// on this state fail, and the service reports "Failed to lock cache mutex".
void poison(CacheState& state) {
  try {
    (void)state.lock([](CacheMap&) -> int { throw std::runtime_error("holder died"); });
  } catch (const std::runtime_error&) {
  }
}

// Holds quotes, the spelling of a special token and multi-byte characters, so the counts do not
// rest on plain ASCII alone.
const std::string kText = "fn main() {\n    println!(\"it's <|endoftext|> 日本語\");\n}\n";

TEST(CalculateFileTokens, MissingPathOrFolderFailsWithoutLogging) {
  TempDir dir;
  App app;
  CacheState state;
  LogCapture log;
  // The quotes in the name show that the path is printed escaped: no "such".txt appears with a
  // backslash before each quote.
  EXPECT_EQ(calculate_file_tokens(dir / "no \"such\".txt", app.handle, state).error(),
            "File does not exist: \"" + dir.str() + "/no \\\"such\\\".txt\"");
  // An existing folder gets the same text as a missing path, because the command accepts files
  // only.
  EXPECT_EQ(calculate_file_tokens(dir.str(), app.handle, state).error(),
            "File does not exist: \"" + dir.str() + "\"");
  EXPECT_EQ(log.text(), "");
}

TEST(CalculateFileTokens, MissThenHitAndTheCacheIsSaved) {
  TempDir dir;
  App app;
  CacheState state;
  const std::string file = testing::settled(dir.write("main.rs", kText));
  {
    LogCapture log;
    EXPECT_EQ(calculate_file_tokens(file, app.handle, state).value(), count_of(kText));
    EXPECT_TRUE(log.has("INFO", kTarget, "Cache miss/stale for " + file + ". Calculating tokens..."));
    state.writer().flush();  // the save follows the answer, and logs into the capture
  }
  EXPECT_EQ(entry(state, file), (CacheEntry{file, mtime(file), count_of(kText)}));
  EXPECT_NE(app.stored().find(file), std::string::npos);
  // A hit and a miss give the same number, so the log line is what tells them apart.
  LogCapture log;
  EXPECT_EQ(calculate_file_tokens(file, app.handle, state).value(), count_of(kText));
  EXPECT_TRUE(log.has("INFO", kTarget, fmt::format("Cache hit for {}: {} tokens", file, count_of(kText))));
}

TEST(CalculateFileTokens, BinaryCountsZeroAndIsCachedOnEveryCall) {
  TempDir dir;
  App app;
  CacheState state;
  // The literal is split after \x7F because E is a hex digit and would be drawn into the escape.
  // The explicit length 6 keeps the two trailing NULs, at the first of which a plain C string
  // would end.
  const std::string file = testing::settled(dir.write("blob.bin", std::string("\x7F"
                                                                              "ELF\0\0",
                                                                              6)));
  // A binary file is not answered as a hit: the second call classifies, caches and saves it again.
  // A new capture per round keeps the first round's lines from satisfying the second round's
  // checks.
  for (int call = 0; call < 2; ++call) {
    LogCapture log;
    EXPECT_EQ(calculate_file_tokens(file, app.handle, state).value(), 0u);
    EXPECT_TRUE(log.has("INFO", kTarget, "Skipping binary file: " + file));
    state.writer().flush();
    EXPECT_TRUE(log.has("INFO", "vantrel_lib::services::cache_service", "Saving token cache..."));
  }
  EXPECT_EQ(entry(state, file), (CacheEntry{file, mtime(file), 0}));
}

TEST(CalculateFileTokens, TextThatIsNotUtf8FailsTheReadAndCachesNothing) {
  TempDir dir;
  App app;
  CacheState state;
  // The byte E9 followed by a space is not valid UTF-8, yet without a NUL the file is not taken
  // for binary. The one-file command returns the error, where a batch answers 0 for such a file.
  const std::string file = dir.write("latin1.txt", "caf\xE9 cr\xE8me\n");
  EXPECT_EQ(calculate_file_tokens(file, app.handle, state).error(),
            "Failed to read file: stream did not contain valid UTF-8");
  EXPECT_EQ(entry(state, file), std::nullopt);
}

TEST(CalculateFileTokens, PoisonedCacheGivesItsLockText) {
  TempDir dir;
  App app;
  CacheState state;
  poison(state);
  // The file exists, so the call gets past the existence check and fails at the cache.
  EXPECT_EQ(calculate_file_tokens(dir.write("a.txt", "a"), app.handle, state).error(), "Failed to lock cache mutex");
}

TEST(CalculateTokensForFiles, EmptyListAnswersEmptyAndSavesNothing) {
  App app;
  CacheState state;
  LogCapture log;
  // With no paths nothing is left to calculate, so the "all from cache" line appears, and with no
  // entry changed no save is started.
  EXPECT_TRUE(calculate_tokens_for_files({}, app.handle, state).value().empty());
  EXPECT_TRUE(log.has("INFO", kTarget, "All token counts retrieved from cache."));
  EXPECT_EQ(log.text().find("Saving"), std::string::npos);
  EXPECT_EQ(app.stored(), "");
}

// One batch over every kind of path, on a two-thread pool.
TEST(CalculateTokensForFiles, MixedBatchCountsCachesAndLogsEachKind) {
  TempDir dir;
  App app;
  CacheState state;
  const std::string text = testing::settled(dir.write("src/lib.cpp", kText));
  std::string late_nul(3000, 'x');
  // The NUL sits at offset 2500 of 3000 bytes. The file is still counted as text, so the binary
  // check does not look that far into it.
  late_nul[2500] = '\0';
  const std::string nul_after_window = testing::settled(dir.write("late_nul.txt", late_nul));
  // Eight signature bytes and two NULs; the length 10 has to be given for the NULs to be part of
  // the file.
  const std::string binary = testing::settled(dir.write("image.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)));
  const std::string latin1 = dir.write("latin1.txt", "caf\xE9\n");
  const std::string empty = testing::settled(dir.write("empty.txt", ""));
  const std::string missing = dir / "gone.txt";
  const std::string folder = dir.mkdir("sub");
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here, so
  // a batch that opened it that way would hang.
  const std::string fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  task_pool::TaskPool pool(2);
  LogCapture log;
  // The text file stands in the list twice on purpose: nine paths go in and eight keys come out.
  const std::vector<std::string> paths = {text, nul_after_window, binary, latin1, empty, missing, folder, fifo, text};
  const CountMap counts = pool.run([&] { return calculate_tokens_for_files(paths, app.handle, state); }).value();

  // A path that cannot be counted gets 0 and stays in the map, so one bad file does not fail the
  // batch.
  EXPECT_EQ(counts, (CountMap{{text, count_of(kText)},
                              {nul_after_window, count_of(late_nul)},
                              {binary, 0},
                              {latin1, 0},
                              {empty, 0},
                              {missing, 0},
                              {folder, 0},
                              {fifo, 0}}));
  // The duplicate is counted twice; the queue holds text, late NUL, latin1, empty, text.
  EXPECT_TRUE(log.has("INFO", kTarget, "Calculating tokens for 5 files..."));
  EXPECT_TRUE(log.has("INFO", kTarget, "Skipping binary file: " + binary));
  // A missing path, a folder and a pipe take the binary branch as well, since none of them yields
  // text. What differs is the reason logged for not caching them.
  EXPECT_TRUE(log.has("INFO", kTarget, "Skipping binary file: " + missing));
  EXPECT_TRUE(log.has("ERROR", kTarget, "Could not get modification time for binary file " + missing + ". Not caching."));
  EXPECT_TRUE(log.has("INFO", kTarget, "Skipping binary file: " + folder));
  EXPECT_TRUE(log.has("INFO", kTarget, "Skipping binary file: " + fifo));
  EXPECT_TRUE(log.has("DEBUG", kTarget, "Cache miss/stale for " + text + ". Will calculate."));
  // One undecodable file gives two ERROR lines with the same reason, one for the read and one for
  // the calculation.
  EXPECT_TRUE(log.has("ERROR", kTarget, "Failed to read file " + latin1 + ": stream did not contain valid UTF-8"));
  EXPECT_TRUE(log.has("ERROR", kTarget, "Token calculation failed for " + latin1 + ": stream did not contain valid UTF-8"));
  EXPECT_TRUE(log.has("INFO", kTarget, "Saving updated token cache..."));

  EXPECT_EQ(entry(state, text), (CacheEntry{text, mtime(text), count_of(kText)}));
  // An empty file is text with a count of 0. It passed through the queue, unlike the binary file,
  // whose 0 needs no tokenizer.
  EXPECT_EQ(entry(state, empty), (CacheEntry{empty, mtime(empty), 0}));
  // Binary bytes that were read are cached; paths that could not be read at all are not.
  EXPECT_EQ(entry(state, binary), (CacheEntry{binary, mtime(binary), 0}));
  EXPECT_EQ(entry(state, folder), std::nullopt);
  EXPECT_EQ(entry(state, fifo), std::nullopt);
  EXPECT_TRUE(log.has("ERROR", kTarget, "Could not read " + folder + ": Is a directory. Not caching."));
  EXPECT_EQ(entry(state, latin1), std::nullopt);
  EXPECT_EQ(entry(state, missing), std::nullopt);
  // The stored file may be read only after the flush, and the flush also keeps this batch's save
  // out of the next capture.
  state.writer().flush();
  EXPECT_NE(app.stored().find(nul_after_window), std::string::npos);

  // Second run: every text file is a hit, binaries are written again, so the cache is saved.
  LogCapture again;
  EXPECT_EQ(pool.run([&] { return calculate_tokens_for_files(paths, app.handle, state); }).value(), counts);
  EXPECT_TRUE(again.has("DEBUG", kTarget, fmt::format("Cache hit for {}: {} tokens", text, count_of(kText))));
  EXPECT_FALSE(again.has("DEBUG", kTarget, "Cache miss/stale for " + text + ". Will calculate."));
  // The failed read left no entry behind, so this file is tried again on each run.
  EXPECT_TRUE(again.has("DEBUG", kTarget, "Cache miss/stale for " + latin1 + ". Will calculate."));
  EXPECT_TRUE(again.has("INFO", kTarget, "Saving updated token cache..."));
  state.writer().flush();
}

TEST(CalculateTokensForFiles, AllFromCacheLogsSoAndSavesOnlyWhenABinaryWasUpdated) {
  TempDir dir;
  App app;
  CacheState state;
  const std::string a = testing::settled(dir.write("a.txt", "alpha beta"));
  // Fills the cache, so that the next call with this path is a pure hit.
  ASSERT_TRUE(calculate_tokens_for_files({a}, app.handle, state).has_value());
  // A capture starts and ends only while no cache write runs behind an answer and logs.
  state.writer().flush();
  {
    LogCapture log;
    EXPECT_EQ(calculate_tokens_for_files({a}, app.handle, state).value(), (CountMap{{a, count_of("alpha beta")}}));
    EXPECT_TRUE(log.has("INFO", kTarget, "All token counts retrieved from cache."));
    // A batch of hits changes no entry, so it must not cost a write.
    EXPECT_FALSE(log.has("INFO", kTarget, "Saving updated token cache..."));
    state.writer().flush();
  }
  const std::string bin = testing::settled(dir.write("b.bin", std::string("\0", 1)));
  LogCapture log;
  ASSERT_TRUE(calculate_tokens_for_files({a, bin}, app.handle, state).has_value());
  // The binary file never enters the calculation queue, so the "all from cache" line still appears
  // although its entry was just set. That changed entry is why a save follows all the same.
  EXPECT_TRUE(log.has("INFO", kTarget, "All token counts retrieved from cache."));
  EXPECT_TRUE(log.has("INFO", kTarget, "Saving updated token cache..."));
  state.writer().flush();
}

TEST(CalculateTokensForFiles, ModificationTimeZeroIsCountedButNotCached) {
  TempDir dir;
  App app;
  CacheState state;
  const std::string file = dir.write("epoch.txt", "hello world");
  // The first pair is the access time and the second the modification time; both are set to the
  // epoch.
  const timespec times[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  LogCapture log;
  // The batch treats a modification time of 0 as no valid time: the answer is still the 2 tokens
  // of "hello world", but no entry is made.
  EXPECT_EQ(calculate_tokens_for_files({file}, app.handle, state).value(), (CountMap{{file, 2}}));
  EXPECT_TRUE(log.has("ERROR", kTarget, "Could not get valid modification time for " + file + ". Not caching."));
  EXPECT_EQ(entry(state, file), std::nullopt);
  // The one-file command caches it with the time 0.
  EXPECT_EQ(calculate_file_tokens(file, app.handle, state).value(), 2u);
  EXPECT_EQ(entry(state, file), (CacheEntry{file, 0, 2}));
  state.writer().flush();
}

TEST(CalculateTokensForFiles, LookupFailureFailsTheWholeBatchWithoutSaving) {
  TempDir dir;
  App app;
  CacheState state;
  // The binary file stands first, so the test sees both outcomes of a dead lock: its failed update
  // is logged, and the batch as a whole returns the lock's error.
  const std::string bin = testing::settled(dir.write("b.bin", std::string("\0", 1)));
  const std::string text = dir.write("t.txt", "text");
  poison(state);
  LogCapture log;
  EXPECT_EQ(calculate_tokens_for_files({bin, text}, app.handle, state).error(), "Failed to lock cache mutex");
  EXPECT_TRUE(log.has("ERROR", kTarget, "Failed to update cache for binary file " + bin + ": Failed to lock cache mutex"));
  // The batch gives up before any counting starts, so no work is spent on an answer that cannot be
  // given.
  EXPECT_EQ(log.text().find("Calculating tokens"), std::string::npos);
  EXPECT_EQ(app.stored(), "");
}

// A text long enough to be counted in parts on several threads counts as the whole does.
TEST(CalculateTokensForFiles, ALongTextCountsAsItsWhole) {
  TempDir dir;
  App app;
  CacheState state;
  std::string text;
  // Two lines in three start with two spaces, and each holds numbers, a contraction and a special
  // token's spelling. Cutting such text in the wrong place could change the tokens around the cut
  // and so the sum.
  for (int i = 0; i < 6000; ++i) text += fmt::format("{}line {}: it's <|endoftext|> x/{}\n", i % 3 ? "  " : "", i, i);
  const std::string file = dir.write("long.txt", text);
  task_pool::TaskPool pool(4);
  LogCapture quiet("off");
  EXPECT_EQ(pool.run([&] { return calculate_tokens_for_files({file}, app.handle, state); }).value(),
            (CountMap{{file, count_of(text)}}));
  state.writer().flush();
}

TEST(CalculateTokensForFiles, TenThousandPathsInOneBatch) {
  TempDir dir;
  App app;
  CacheState state;
  std::vector<std::string> files, paths;
  for (int i = 0; i < 500; ++i) files.push_back(dir.write(fmt::format("f{:05}.txt", i), fmt::format("file {}", i)));
  // Each of the 500 files appears 20 times, so 10000 paths must fold into 500 keys.
  for (int i = 0; i < 10000; ++i) paths.push_back(files[i % 500]);
  // Starting at info leaves out the hit and miss lines a batch logs at debug level for its paths.
  LogCapture log("info");
  task_pool::TaskPool pool(4);
  const CountMap counts = pool.run([&] { return calculate_tokens_for_files(paths, app.handle, state); }).value();
  EXPECT_EQ(counts.size(), 500u);
  EXPECT_EQ(counts.at(dir / "f00042.txt"), count_of("file 42"));
  state.writer().flush();  // the save behind the answer logs into the capture
}

// The cache's save follows the answer: batches and single counts answer while no write can
// end, and the writes held meanwhile are served by at most two (one in flight, one after it).
TEST(CacheSavedBehindTheAnswer, CommandsAnswerBeforeTheWriteAndABurstCostsAtMostTwoWrites) {
  TempDir dir;
  App app;
  testing::HeldCacheWrites held;
  // The held write stands in for the normal save, so the test decides when a write may end.
  CacheState state(CacheMap(cache_service::kCapacity), held.write());
  // Declared after the state and therefore destroyed before it: the writes are let go even when a
  // test ends early, and none is still held while the state is torn down.
  testing::HeldCacheWrites::ReleaseAtEnd release_at_end{held};
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i)
    files.push_back(testing::settled(dir.write(fmt::format("f{:02}.txt", i), fmt::format("text {}", i))));
  // Eleven batches and one single count ask for twelve saves while none can finish. If a command
  // waited for its save, this loop would never end.
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(calculate_tokens_for_files({files[i]}, app.handle, state).value().at(files[i]),
              count_of(fmt::format("text {}", i)));
  }
  EXPECT_EQ(calculate_file_tokens(files[11], app.handle, state).value(), count_of("text 11"));
  EXPECT_EQ(held.writes_done(), 0);
  EXPECT_EQ(app.stored(), "");

  held.release();
  state.writer().flush();
  EXPECT_GE(held.writes_done(), 1);
  // One write may already have been in flight; a single further one covers the requests that piled
  // up behind it.
  EXPECT_LE(held.writes_done(), 2);
  // Merging the requests must not lose entries, so all twelve paths are looked for in the stored
  // file.
  for (const std::string& file : files) EXPECT_NE(app.stored().find(file), std::string::npos) << file;
}

TEST(CacheSavedBehindTheAnswer, AFailedWriteLogsTheLineOfEachCommandItServed) {
  TempDir dir;
  App app;
  std::filesystem::create_directory(app.data.path() / "cache.dat");  // a folder: every save fails
  CacheState state;
  const std::string batch = testing::settled(dir.write("batch.txt", "alpha"));
  const std::string single = testing::settled(dir.write("single.txt", "beta"));
  const std::string binary = testing::settled(dir.write("blob.bin", std::string("\0", 1)));
  LogCapture log;
  ASSERT_TRUE(calculate_tokens_for_files({batch}, app.handle, state).has_value());
  ASSERT_TRUE(calculate_file_tokens(single, app.handle, state).has_value());
  ASSERT_TRUE(calculate_file_tokens(binary, app.handle, state).has_value());
  state.writer().flush();
  const std::string error = ": Failed to save cache store: Io {";
  // One write may serve several commands, yet each command keeps its own failure text. The search
  // stops at "Io {" because the details after it depend on the system.
  for (const std::string& line : {"Failed to save cache after bulk update" + error,
                                  "Failed to save cache after updating " + single + error,
                                  "Failed to save cache after updating binary file " + binary + error}) {
    EXPECT_NE(log.text().find(fmt::format("ERROR {}: {}", kTarget, line)), std::string::npos) << line << "\n"
                                                                                               << log.text();
  }
}

// Every way out of the program ends with the registry's save_all(), which waits for the last write.
TEST(CacheSavedBehindTheAnswer, SavingAllStoresAtExitWaitsForTheLastWrite) {
  TempDir dir;
  App app;
  testing::HeldCacheWrites held;
  CacheState state(CacheMap(cache_service::kCapacity), held.write());
  testing::HeldCacheWrites::ReleaseAtEnd release_at_end{held};
  const std::string file = testing::settled(dir.write("a.txt", "alpha"));
  ASSERT_TRUE(calculate_tokens_for_files({file}, app.handle, state).has_value());
  // Stays at -1 until save_all() has returned, so it cannot be mistaken for a number of writes.
  int writes_when_saved = -1;
  // save_all() waits for the held write, so calling it on this thread would block before release()
  // is reached.
  std::thread exit_path([&] {
    app.handle.stores->save_all();
    writes_when_saved = held.writes_done();
  });
  held.release();
  exit_path.join();
  // The join makes it sound to read the plain int here. A value of 0 would mean that save_all()
  // returned before the write was done.
  EXPECT_EQ(writes_when_saved, 1);
  EXPECT_NE(app.stored().find(file), std::string::npos);
}

// The way out of the program lets a count that is still running end before the last write, so
// its entry is in the store.
TEST(CacheSavedBehindTheAnswer, SavingAllStoresAtExitLetsTheRunningCountsEnd) {
  TempDir dir;
  App app;
  CacheState state;
  auto pool = std::make_shared<task_pool::TaskPool>(2);
  commands::CommandContext context{app.handle, nullptr, nullptr, nullptr, pool};
  // Ties the pool to the exit path through the context. save_all() takes no arguments, so it could
  // not otherwise know which running counts to wait for.
  commands::finish_commands_at_exit(context);
  const std::string file = testing::settled(dir.write("a.txt", "alpha"));
  std::atomic<bool> go{false};
  std::atomic<bool> answered{false};
  // The task occupies a worker but holds its count back until the flag is set, so the entry does
  // not exist yet when the exit path starts.
  pool->spawn([&] {
    while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(calculate_tokens_for_files({file}, app.handle, state).has_value());
    answered = true;
  });
  LogCapture quiet("off");
  std::thread exit_path([&] { app.handle.stores->save_all(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the exit path is waiting by now
  go = true;
  exit_path.join();
  // save_all() has returned by now, so this shows that it waited for the task, and the next check
  // that its entry was still written.
  EXPECT_TRUE(answered);
  EXPECT_NE(app.stored().find(file), std::string::npos);
}

// A file replaced by rename, over and over, between text and a binary file whose bytes are valid
// UTF-8 (NULs): each count is read once, so it is the text's count or 0, never the count of the
// binary bytes, and what is cached agrees with what was answered.
TEST(CountingReadsAFileOnce, AFileReplacedByRenameIsCountedAsTheBytesRead) {
  TempDir dir;
  const std::string path = dir / "swapped.txt";
  const std::string text = "plain text that counts as text\n";
  // The leading NULs mark the content as binary, but all of it is valid UTF-8. Read as text it
  // would give a non-zero count instead of an error, which is how a second read after the binary
  // check would show.
  std::string binary(64, '\0');
  binary += "words that would count if this were read as text";
  ASSERT_NE(count_of(binary), 0u);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; !stop.load(); ++i) {
      // The new content is written under another name and then renamed, so a reader gets one whole
      // version or the other and never a half-written file.
      testing::write_text(dir / "next", i % 2 == 0 ? text : binary);
      testing::settled(dir / "next");  // so that counts are cached, and checked against the answers
      std::filesystem::rename(dir / "next", path);
    }
  });
  // Puts a file in place before the first round, under a name of its own so that it does not
  // collide with the thread's "next".
  testing::write_text(dir / "first", text);
  std::filesystem::rename(dir / "first", path);

  AppHandle no_store{};  // the writes behind the answers fail at once, without a disk write
  CacheState state;
  LogCapture quiet("off");
  task_pool::TaskPool pool(4);
  std::map<uint64_t, int> answers;
  // The cache is emptied before each count; otherwise a hit could answer and the file would not be
  // read.
  for (int round = 0; round < 300; ++round) {
    (void)state.lock([](CacheMap& map) { map.clear(); });
    const uint64_t single = calculate_file_tokens(path, no_store, state).value_or(0);
    ++answers[single];
    if (auto cached = entry(state, path)) {
      // A single count reads once, so the entry must equal the answer exactly.
      EXPECT_EQ(cached->token_count, single);
    }
    (void)state.lock([](CacheMap& map) { map.clear(); });
    const CountMap batch = pool.run([&] {
      return calculate_tokens_for_files(std::vector<std::string>(25, path), no_store, state);
    }).value();
    ++answers[batch.at(path)];
    if (auto cached = entry(state, path)) {
      // The 25 duplicates may each read a different version, so the entry can come from another
      // read than the answer did. Either of the two valid counts is therefore accepted.
      EXPECT_TRUE(cached->token_count == 0 || cached->token_count == count_of(text)) << cached->token_count;
    }
  }
  stop = true;
  swapper.join();
  for (const auto& [count, times] : answers) {
    EXPECT_TRUE(count == 0 || count == count_of(text)) << count << " answered " << times << " times";
  }
}

TEST(CollectFileNodes, DepthFirstFilesBeforeTheNextSibling) {
  auto file = [](std::string p) { return FileTreeNode{.name = p, .path = p}; };
  auto folder = [](std::string p, std::optional<std::vector<FileTreeNode>> children) {
    return FileTreeNode{.name = p, .path = p, .children = std::move(children), .is_directory = true};
  };
  // Walked in order this gives a/1, then a/b/2 from the nested folder, then a/3, and 4 last. The
  // folder without a child list adds nothing.
  std::vector<FileTreeNode> nodes = {
      folder("a", std::vector{file("a/1"), folder("a/b", std::vector{file("a/b/2")}), file("a/3")}),
      folder("empty", std::nullopt), file("4")};
  // Receives pointers into the tree, so the nodes must neither move nor go away while it is in
  // use.
  std::vector<FileTreeNode*> out;
  collect_file_nodes(nodes, out);
  std::vector<std::string> paths;
  for (auto* n : out) paths.push_back(n->path);
  EXPECT_EQ(paths, (std::vector<std::string>{"a/1", "a/b/2", "a/3", "4"}));
}

TEST(TreeWithTokens, FilesGetCountsFoldersNoneAndTheRootSumsItsOwnFiles) {
  TempDir dir;
  dir.write("top.txt", "hello world");
  dir.write("sub/inner.txt", kText);
  dir.write("sub/latin1.txt", "caf\xE9");
  dir.write("sub/bin.dat", std::string("\0\1\2", 3));
  dir.write("sub/z\nWarning: fake.txt", "caf\xE9");  // its warning stays one line
  task_pool::TaskPool pool(2);
  ::testing::internal::CaptureStderr();
  auto tree = pool.run([&] { return tree_service::get_file_tree(dir.str(), true); });
  // Fetched before the ASSERT below, because an early return would leave stderr redirected.
  const std::string warnings = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(tree.has_value()) << tree.error();
  const FileTreeNode& root = tree->at(0);
  EXPECT_EQ(root.token_count, std::optional<uint64_t>(2));  // only top.txt lies directly in the root
  const FileTreeNode& sub = root.children->at(0);
  // A nested folder has no count at all, which is different from a count of 0.
  EXPECT_EQ(sub.token_count, std::nullopt);
  std::map<std::string, std::optional<uint64_t>> got;
  for (const auto& n : *sub.children) got[n.name] = n.token_count;
  // Files that are binary or not valid UTF-8 get 0 rather than no count.
  EXPECT_EQ(got, (std::map<std::string, std::optional<uint64_t>>{{"bin.dat", 0},
                                                                 {"inner.txt", count_of(kText)},
                                                                 {"latin1.txt", 0},
                                                                 {"z\nWarning: fake.txt", 0}}));
  // Only this test's own lines: a sanitizer may add its reports to stderr.
  std::vector<std::string> warning_lines;
  std::istringstream in(warnings);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Warning: ", 0) == 0) warning_lines.push_back(line);
  // The files are counted on several threads, so the order of the warnings is not fixed.
  std::sort(warning_lines.begin(), warning_lines.end());
  // If the newline in the file name were printed raw, its second half would start a line with
  // "Warning: " and a third entry would turn up here.
  EXPECT_EQ(warning_lines,
            (std::vector<std::string>{
                "Warning: Failed to read file " + dir.str() + "/sub/latin1.txt: stream did not contain valid UTF-8",
                "Warning: Failed to read file " + dir.str() +
                    "/sub/z\\nWarning: fake.txt: stream did not contain valid UTF-8"}));

  const std::string empty = dir.mkdir("empty_root");
  auto empty_tree = tree_service::get_file_tree(empty, true);
  // With counting on, a root without files sums to 0; with counting off, as in the next check, it
  // has no count.
  EXPECT_EQ(empty_tree->at(0).token_count, std::optional<uint64_t>(0));
  EXPECT_EQ(tree_service::get_file_tree(dir.str(), false)->at(0).token_count, std::nullopt);
}

}  // namespace
}  // namespace vantrel::services::token_service
