/*
 * Checks the folder walk, modification times, the filter that narrows a tree to selected files and
 * the export text, mostly on real folders in a temporary directory. A typical test lays out
 * entries on disk, calls walk, which reports a failed walk with its error, and compares the text
 * from outline, so one string covers names, nesting and sibling order. Tests that expect a failure
 * call get_file_tree directly and look at its error. The filter test builds its nodes by hand with
 * file and folder, and the last test chains walk, filter and export.
 */
#include "services/tree_service.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "services/file_service/export_text.h"
#include "support/temp_dir.h"

namespace vantrel::services::tree_service {
namespace {

using domain::FileTreeNode;

// The tree as indented "name" lines ("name/" for folders), for compact expectations.
void outline(const std::vector<FileTreeNode>& nodes, int depth, std::string& out) {
  // Siblings are printed in the order they are stored, without sorting, so an expected string also
  // fixes the sort order of the walk.
  for (const auto& node : nodes) {
    out += std::string(depth * 2, ' ') + node.name + (node.is_directory ? "/" : "") + "\n";
    // A folder whose children are null prints just its own "name/" line, the same as one with an
    // empty list; tests that care about the difference look at children directly.
    if (node.children) outline(*node.children, depth + 1, out);
  }
}
std::string outline(const std::vector<FileTreeNode>& nodes) {
  std::string out;
  outline(nodes, 0, out);
  return out;
}

// Creates `levels` nested folders named "d" under `base` one mkdir at a time (each path stays
// below the path-length limit) and a file "f" at the bottom; returns the bottom folder.
std::string make_chain(const std::string& base, size_t levels) {
  std::string path = base;
  for (size_t i = 0; i < levels; ++i) {
    path += "/d";
    // EXPECT rather than ASSERT, because a fatal gtest assertion can't be used in a function that
    // returns a value. The size printed on failure tells how close the path was to the length
    // limit.
    EXPECT_EQ(::mkdir(path.c_str(), 0700), 0) << path.size();
  }
  EXPECT_TRUE(std::ofstream(path + "/f").good());
  return path;
}

// The paths of every file node, depth first.
void file_paths(const std::vector<FileTreeNode>& nodes, std::vector<std::string>& out) {
  for (const auto& node : nodes) {
    // Whether to descend depends on children, whether to record on is_directory. A link to a
    // folder is therefore recorded as a file, and a folder adds no path of its own.
    if (node.children) file_paths(*node.children, out);
    if (!node.is_directory) out.push_back(node.path);
  }
}

std::vector<FileTreeNode> walk(const std::string& path) {
  auto tree = get_file_tree(path, false);
  // The streamed error() is evaluated only when the check fails, so it isn't called on a result
  // that holds a tree.
  EXPECT_TRUE(tree.has_value()) << tree.error();
  return tree.value_or(std::vector<FileTreeNode>{});
}

TEST(FileTree, OrdersFoldersFirstThenNameBytesAndIgnoresDefaults) {
  testing::TempDir dir;
  // "build" is a plain file here while "deep/build" is a folder, and the file is kept. "Image.PNG"
  // against "pic.png" shows that ignore patterns respect case.
  for (const char* f : {"package.json", "README.md", "a", "a.txt", "ab", "Image.PNG", "pic.png", "app.log", "build",
                        "src/main.cpp", "src/lib/util.h", "node_modules/x/index.js", ".git/HEAD", "deep/build/out.o",
                        "empty-after-ignore/only.log"}) {
    dir.write(f, "x");
  }
  // An empty folder below the root is left out of the expected outline, as are "deep" and
  // "empty-after-ignore", where nothing remains once the ignored entries are gone.
  dir.mkdir("empty");
  const auto tree = walk(dir.str());
  ASSERT_EQ(tree.size(), 1u);
  // Folders come first, then names in byte order: 'I' (0x49) and 'R' (0x52) precede 'a' (0x61),
  // and "a.txt" precedes "ab" because '.' (0x2e) is below 'b' (0x62).
  EXPECT_EQ(outline(tree), dir.path().filename().string() +
                               "/\n"
                               "  src/\n"
                               "    lib/\n"
                               "      util.h\n"
                               "    main.cpp\n"
                               "  Image.PNG\n"
                               "  README.md\n"
                               "  a\n"
                               "  a.txt\n"
                               "  ab\n"
                               "  build\n"
                               "  package.json\n");
  const FileTreeNode& root = tree[0];
  EXPECT_EQ(root.path, dir.str());
  EXPECT_TRUE(root.last_modified.has_value());
  EXPECT_FALSE(root.token_count.has_value());
  EXPECT_EQ((*root.children)[0].path, dir / "src");
  EXPECT_EQ((*(*root.children)[0].children)[0].path, dir / "src/lib");
}

TEST(FileTree, EmptyOrFullyIgnoredFolderHasNullChildren) {
  testing::TempDir dir;
  // The root is kept even with nothing in it, unlike an empty subfolder, and its children are null
  // instead of an empty list.
  EXPECT_FALSE(walk(dir.str())[0].children.has_value());
  dir.write("debug.log", "x");
  dir.write("node_modules/a.js", "x");
  const auto tree = walk(dir.str());
  EXPECT_FALSE(tree[0].children.has_value());
  EXPECT_NE(domain::to_json(tree).find("\"children\":null,\"is_directory\":true,\"token_count\":null"),
            std::string::npos);
}

TEST(FileTree, SymbolicLinksAreFilesNeverEntered) {
  testing::TempDir dir;
  dir.write("real/inner.txt", "x");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  std::filesystem::create_directory_symlink(dir / "real", dir / "node_modules");  // ignored: flag follows link
  std::filesystem::create_symlink(dir / "nowhere", dir / "broken");
  // This link points back to the root, so a walk that entered links would go round in a cycle.
  std::filesystem::create_directory_symlink(dir.str(), dir / "real/loop");
  const auto tree = walk(dir.str());
  // Links sort among the files, even those that point to folders. The broken link is still listed,
  // and index 2 below is "link".
  EXPECT_EQ(outline(*tree[0].children), "real/\n  inner.txt\n  loop\nbroken\nlink\n");
  const FileTreeNode& link = (*tree[0].children)[2];
  EXPECT_FALSE(link.is_directory);
  EXPECT_FALSE(link.children.has_value());
  EXPECT_TRUE(link.last_modified.has_value());
}

TEST(FileTree, RootNamesAndPaths) {
  testing::TempDir dir;
  dir.write("sub/f.txt", "x");
  // The name drops the trailing slash while the path keeps the root as given. Child paths must
  // still be joined with a single slash.
  const auto slashed = walk(dir.str() + "/");
  EXPECT_EQ(slashed[0].name, dir.path().filename().string());
  EXPECT_EQ(slashed[0].path, dir.str() + "/");
  EXPECT_EQ((*slashed[0].children)[0].path, dir / "sub");

  const auto dotted = walk(dir.str() + "/sub/.");
  EXPECT_EQ(dotted[0].name, "sub");

  const std::string cwd = std::filesystem::current_path().string();
  std::filesystem::current_path(dir.path());
  const auto relative = get_file_tree(".", false);
  // The working directory belongs to the whole process, so it is restored before the assertion,
  // which would return early on failure and leave later tests in this folder.
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(relative.has_value());
  EXPECT_EQ((*relative)[0].name, ".");
  EXPECT_EQ((*(*relative)[0].children)[0].path, "./sub");
}

TEST(FileTree, FailuresNameThePath) {
  testing::TempDir dir;
  const std::string file = dir.write("file.txt", "x");
  EXPECT_EQ(get_file_tree(dir / "missing", false).error(),
            "Directory does not exist or is not a directory: \"" + (dir / "missing") + "\"");
  EXPECT_EQ(get_file_tree(file, false).error(),
            "Directory does not exist or is not a directory: \"" + file + "\"");
  EXPECT_EQ(get_file_tree("", false).error(), "Directory does not exist or is not a directory: \"\"");
}

TEST(FileTree, UnlistableSubfolderFailsTheWholeWalk) {
  if (::geteuid() == 0) GTEST_SKIP() << "root lists folders whatever their mode";
  testing::TempDir dir;
  dir.write("ok/a.txt", "x");
  const std::string locked = dir.mkdir("ok/locked");
  // Written before the chmod, since mode 0 would refuse a new entry in the folder.
  dir.write("ok/locked/b.txt", "x");
  ::chmod(locked.c_str(), 0);
  // The error names the subfolder, not the root that was asked for, and no partial tree with
  // "ok/a.txt" is returned.
  EXPECT_EQ(get_file_tree(dir.str(), false).error(), "Failed to read directory: " + locked + ": Permission denied");
}

// A folder listing that fails for a reason other than the folder being gone still fails the
// walk, naming the folder. Made here with a path past PATH_MAX (mkdirat keeps each call short),
// which fails for root as well as for anyone else.
TEST(FileTree, SubfolderPastThePathLimitFailsTheWholeWalk) {
  testing::TempDir dir;
  dir.write("ok/a.txt", "x");
  int fd = ::open(dir.mkdir("ok").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // 200 bytes stays under the usual 255-byte limit for one name, so only the length of the whole
  // path can fail.
  const std::string level(200, 'd');
  std::string path = dir / "ok";
  // Each level adds 201 bytes. From a 30-byte start, 20 levels give 4050 and the 21st gives 4251,
  // which ends the loop.
  while (path.size() <= 4096) {
    ASSERT_EQ(::mkdirat(fd, level.c_str(), 0700), 0);
    const int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    // The parent was closed just before, so one descriptor is held at a time however deep the
    // chain gets.
    ASSERT_GE(fd = next, 0);
    path += "/" + level;
  }
  ::close(fd);
  const auto tree = get_file_tree(dir.str(), false);
  ASSERT_FALSE(tree.has_value());
  // Only the start of the path is compared, because which level first exceeds the limit depends on
  // the length of the temporary folder's path.
  EXPECT_TRUE(tree.error().starts_with("Failed to read directory: " + dir / "ok/" + level)) << tree.error();
  EXPECT_TRUE(tree.error().ends_with(": File name too long")) << tree.error();
}

// Folders deleted, or replaced by a file, while walks run (a build cleaning its output, a
// branch switch) are left out of the tree like entries that vanished before the listing: every
// walk succeeds and holds every file that stayed in place. Churn at the root and below the
// levels that are walked in parallel; the deletions hit folders between their parent's listing
// and their own opening in most of the walks.
TEST(FileTree, FoldersThatVanishDuringTheWalkAreLeftOut) {
  testing::TempDir dir;
  std::vector<std::string> stable;
  for (std::string rel : {"top.txt", "src/main.c", "src/lib/util.h", "a/b/c/d/deep.md"})
    stable.push_back(dir.write(rel, "x"));
  for (int i = 0; i < 20; ++i) stable.push_back(dir.write("many/f" + std::to_string(i) + ".txt", "x"));
  const std::vector<std::string> churned = {dir.mkdir("build"), dir.mkdir("a/b/c/d/gen")};

  std::atomic<bool> stop = false;
  std::vector<std::thread> churn;
  for (const std::string& base : churned) {
    // The flag is captured by reference, so it has to outlive the threads; the joins below ensure
    // that.
    churn.emplace_back([&stop, base] {
      // The error_code overloads keep expected collisions with the walk from throwing; an
      // exception leaving a thread function would end the program.
      std::error_code ignored;
      for (int round = 0; !stop; ++round) {
        for (int i = 0; i < 30; ++i) {
          const std::string top = base + "/out" + std::to_string(i);
          std::filesystem::create_directories(top + "/x/y", ignored);
          std::ofstream(top + "/x/y/gen.txt") << "x";
        }
        for (int i = 0; i < 30; ++i) {
          const std::string top = base + "/out" + std::to_string(i);
          std::filesystem::remove_all(top, ignored);
          if (round % 2 == 1) std::ofstream(top) << "now a file";  // ENOTDIR for a walk on its way in
        }
        // The round test sits in the loop condition, so this runs in odd rounds only. It removes
        // the files put in place of folders, so that create_directories can make the folders again
        // in the next round.
        for (int i = 0; i < 30 && round % 2 == 1; ++i)
          std::filesystem::remove(base + "/out" + std::to_string(i), ignored);
      }
    });
  }
  // Failures are counted instead of asserted: an early return would destroy threads that are still
  // joinable, which terminates the program.
  int failed = 0;
  std::string first_failure;
  for (int call = 0; call < 60; ++call) {
    const auto tree = get_file_tree(dir.str(), false);
    if (!tree) {
      if (failed++ == 0) first_failure = tree.error();
      continue;
    }
    std::vector<std::string> files;
    file_paths(*tree, files);
    for (const std::string& path : stable) {
      EXPECT_NE(std::find(files.begin(), files.end(), path), files.end()) << "call " << call << " lacks " << path;
    }
  }
  // Has to come before the joins, because the churn loops end only when they see the flag.
  stop = true;
  for (auto& thread : churn) thread.join();
  EXPECT_EQ(failed, 0) << first_failure;
}

TEST(FileTree, NamesThatAreNotUtf8) {
  testing::TempDir dir;
  dir.write("ok.txt", "x");
  // The bytes 0xff and 0xfe can't occur in valid UTF-8.
  dir.write(std::string("bad\xff.txt"), "x");
  dir.write(std::string("dir\xfe/inner.txt"), "x");
  const auto tree = walk(dir.str());
  // One bad byte turns the whole name into "unknown", while the path keeps its readable part and
  // gets U+FFFD (EF BF BD) for the byte. Sorting uses the replaced name: "ok.txt" comes before
  // "unknown", although "bad" would come before "ok".
  EXPECT_EQ(outline(*tree[0].children), "unknown/\n  inner.txt\nok.txt\nunknown\n");
  EXPECT_EQ((*tree[0].children)[0].path, dir.str() + "/dir\xef\xbf\xbd");
  EXPECT_EQ((*(*tree[0].children)[0].children)[0].path, dir.str() + "/dir\xef\xbf\xbd/inner.txt");
  EXPECT_EQ((*tree[0].children)[2].path, dir.str() + "/bad\xef\xbf\xbd.txt");
}

TEST(FileTree, SpecialFilesAreListedNotOpened) {
  testing::TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer appears, so a walk that opened it
  // would hang here.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const auto tree = walk(dir.str());
  EXPECT_EQ(outline(*tree[0].children), "pipe\n");
}

TEST(FileTree, DeepNestingDoesNotExhaustTheStack) {
  testing::TempDir dir;
  // As deep as the path-length limit lets the walk list: two-byte levels up to PATH_MAX.
  const size_t levels = (4096 - dir.str().size() - 16) / 2;
  // With a 30-byte root, (4096 - 30 - 16) / 2 gives 2025 levels and a bottom folder of 4080 bytes,
  // which leaves room for "/f".
  make_chain(dir.str(), levels);
  const auto tree = walk(dir.str());
  size_t depth = 0;
  const FileTreeNode* node = &tree[0];
  // Each folder holds a single entry, so following index 0 visits the whole chain. It takes one
  // step per level and one more to the file, which has no children and ends the loop.
  while (node->children) {
    node = &(*node->children)[0];
    ++depth;
  }
  EXPECT_EQ(depth, levels + 1);
  EXPECT_EQ(node->name, "f");
}

TEST(FileTree, WalkOnAThreadWithASmallStack) {
  // The walk keeps its own stack on the heap: a 2000-level tree on a 64 KiB thread stack.
  testing::TempDir dir;
  make_chain(dir.str(), 2000);
  // Carries the input and the result through the single void pointer that pthread_create passes
  // on. It lives on this test's stack, so the thread must be joined before the test returns.
  struct Args {
    std::string root;
    bool ok = false;
  } args{dir.str()};
  // std::thread has no way to set a stack size, hence the direct use of pthreads.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 64 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attr,
                [](void* p) -> void* {
                  auto* a = static_cast<Args*>(p);
                  // Called directly so that the walk starts on this small stack, with a matcher
                  // that was given no patterns.
                  auto tree = build_tree_sync(a->root, a->root,
                                              gitignore::GitignoreBuilder(a->root).build().value());
                  a->ok = tree.has_value() && tree->size() == 1;
                  // Release the deep tree iteratively: its destructor would recurse.
                  if (tree) {
                    std::vector<FileTreeNode> chain = std::move(*tree);
                    while (!chain.empty() && chain[0].children) {
                      // The children are moved out of their node first, so replacing chain
                      // destroys a node that no longer owns anything below it, one level per pass.
                      std::vector<FileTreeNode> next = std::move(*chain[0].children);
                      chain = std::move(next);
                    }
                  }
                  return nullptr;
                },
                &args),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(args.ok);
}

TEST(LastModified, WholeSecondsAndErrors) {
  struct stat st {};
  st.st_mtim = {1700000000, 999999999};
  // The 999999999 nanoseconds are dropped, not rounded up to the next second.
  EXPECT_EQ(get_last_modified_secs(Metadata(st)).value(), 1700000000u);
  EXPECT_EQ(get_last_modified_secs(Metadata(std::unexpected(ENOENT))).error(),
            "Failed to get metadata: No such file or directory");
  // Five seconds before 1970 has no unsigned value, so it is reported as an error instead of
  // wrapping to a huge number.
  st.st_mtim = {-5, 0};
  EXPECT_TRUE(get_last_modified_secs(Metadata(st)).error().starts_with("System time is before UNIX EPOCH: "));
}

FileTreeNode file(std::string path) {
  const auto slash = path.rfind('/');
  // Without a slash, rfind gives npos, and npos + 1 wraps to 0, so the whole path becomes the
  // name.
  return {.name = path.substr(slash + 1), .path = path};
}
FileTreeNode folder(std::string path, std::vector<FileTreeNode> children) {
  const auto slash = path.rfind('/');
  return {.name = path.substr(slash + 1), .path = path, .children = std::move(children), .is_directory = true};
}

TEST(FilterTree, KeepsTheChainsToSelectedFiles) {
  const std::vector<FileTreeNode> tree = {folder(
      "/r", {folder("/r/a", {folder("/r/a/b", {file("/r/a/b/deep.txt"), file("/r/a/b/other.txt")}), file("/r/a/x")}),
             folder("/r/c", {file("/r/c/y")}), file("/r/top.txt")})};
  struct Case {
    std::vector<std::string> selected;
    std::string expected;
  };
  // In the first case "deep.txt" keeps its ancestors b, a and r, while "other.txt", "x", "c" and
  // "top.txt" go. The second shows that the result follows tree order, not selection order, and
  // that unknown paths are skipped.
  const Case cases[] = {
      {{"/r/a/b/deep.txt"}, "r/\n  a/\n    b/\n      deep.txt\n"},
      {{"/r/top.txt", "/r/c/y", "/nowhere"}, "r/\n  c/\n    y\n  top.txt\n"},
      {{"/r/a", "/r/a/b", "/r"}, ""},  // folders alone keep nothing
      {{}, ""},
      {{"/r/top.txt "}, ""},  // exact bytes only
  };
  for (const auto& c : cases) {
    // The filter edits the tree in place, so each case starts from a fresh copy.
    std::vector<FileTreeNode> copy = tree;
    filter_tree_to_selected(copy, c.selected);
    EXPECT_EQ(outline(copy), c.expected) << ::testing::PrintToString(c.selected);
  }
}

// The export's building blocks over a real walk, byte for byte.
TEST(ExportOfAWalkedTree, WorkedExample) {
  testing::TempDir dir;
  // The fixed folder name "demo" keeps the tree text predictable, as the temporary folder's own
  // name varies.
  const std::string root = dir / "demo";
  dir.write("demo/notes.txt", "hello\n");
  // This file has no final newline and "notes.txt" has one, yet the expected text shows exactly
  // one line break before the closing fence for both.
  dir.write("demo/src/app.cfg", "mode = quiet");
  const std::vector<std::string> selected = {root + "/src/app.cfg", root + "/notes.txt"};

  // A null pointer means the full tree. Each call walks the disk again, so filtering one result
  // can't affect another.
  const auto map = [&](const std::vector<std::string>* only) {
    auto tree = get_file_tree(root, false).value();
    if (only) filter_tree_to_selected(tree, *only);
    return "<file_map>\n" + file_service::generate_file_tree_text(root, tree) + "</file_map>\n\n";
  };
  std::string contents;
  file_service::build_file_content_string(contents, selected);
  const std::string include = map(nullptr) + contents;
  EXPECT_EQ(include, "<file_map>\n" + root +
                         "\n└── demo\n    ├── src\n    │   └── app.cfg\n    └── notes.txt\n</file_map>\n\n"
                         "<file_contents>\nFile: " +
                         root + "/src/app.cfg\n```cfg\nmode = quiet\n```\n\nFile: " + root +
                         "/notes.txt\n```txt\nhello\n```\n\n</file_contents>");
  // The example's byte counts hold for its 15-byte root path; ours differs by that length.
  const size_t extra = root.size() - std::string("/Users/dev/demo").size();
  // The root path occurs three times: once heading the map and once in each "File:" line. With a
  // 25-byte root, extra is 10 and the size is 296. The box-drawing characters count as three bytes
  // each.
  EXPECT_EQ(include.size(), 266 + 3 * extra);
  EXPECT_EQ(contents.size(), 141 + 2 * extra);

  const std::vector<std::string> notes_only = {root + "/notes.txt"};
  std::string only_selected = map(&notes_only);
  // Appends to the string, which already holds the map, so the map must be built first.
  file_service::build_file_content_string(only_selected, notes_only);
  EXPECT_EQ(only_selected, "<file_map>\n" + root + "\n└── demo\n    └── notes.txt\n</file_map>\n\n" +
                               "<file_contents>\nFile: " + root + "/notes.txt\n```txt\nhello\n```\n\n</file_contents>");
  EXPECT_EQ(only_selected.size(), 161 + 2 * extra);
}

}  // namespace
}  // namespace vantrel::services::tree_service
