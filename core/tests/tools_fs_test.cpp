#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "support/child_process.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/file_tools.hpp"

namespace {

std::vector<std::string> names(const std::vector<ListEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

ListEntry entry(const char* name, bool is_dir = false) { return ListEntry{name, std::string("/d/") + name, is_dir, 0, false}; }

}  // namespace

TEST(ListingOrder, FoldersFirstThenLowerCaseBytesStable) {
  std::vector<ListEntry> entries{entry("b"), entry("A"), entry("한글"), entry("a"), entry("Z", true), entry("_x"), entry("ab"), entry("ΣΑΣ")};
  sort_listing(entries);
  // "_" (0x5F) sorts before "a" (0x61); Korean after all ASCII; a prefix first; equal keys keep their order.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"Z", "_x", "A", "a", "ab", "b", "ΣΑΣ", "한글"}));
  EXPECT_TRUE(ListEntry::order(entry("Z", true), entry("a")));
  EXPECT_FALSE(ListEntry::order(entry("A"), entry("a")));
  EXPECT_FALSE(ListEntry::order(entry("a"), entry("A")));
}

// Far more than one read of the system's entry records: long names, every
// kind of entry, a name that is not UTF-8, and a folder opened through a held one.
TEST(FolderReader, ReadsEveryEntryOfALargeFolderWithItsKind) {
  TempDir dir;
  const std::filesystem::path big = dir.path() / "big";
  std::filesystem::create_directories(big / "sub");
  std::map<std::string, std::pair<bool, bool>> expected{{"sub", {true, false}}};  // name -> is_dir, is_link
  for (int i = 0; i < 1500; ++i) {
    const std::string name = fmt::format("{:04}-{}", i, std::string(i % 7 == 0 ? 250 : 20 + i % 90, 'n'));
    std::ofstream(big / name) << "x";
    expected[name] = {false, false};
  }
  for (int i = 0; i < 40; ++i) {
    const std::string name = fmt::format("folder-{:02}", i);
    std::filesystem::create_directory(big / name);
    expected[name] = {true, false};
  }
  std::filesystem::create_directory_symlink(big / "sub", big / "link-to-folder");
  std::filesystem::create_symlink(big / "missing", big / "dangling");
  expected["link-to-folder"] = expected["dangling"] = {false, true};
  const std::string odd = "bad\xff\xfename";
  std::ofstream(big / odd) << "x";
  expected[odd] = {false, false};

  auto reader = fs_io::FolderReader::open(big.string());
  ASSERT_TRUE(reader) << reader.error();
  std::map<std::string, std::pair<bool, bool>> seen;
  while (auto item = reader->next()) EXPECT_TRUE(seen.emplace(item->name, std::pair(item->is_dir, item->is_link)).second);
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(reader->next());

  std::ofstream(big / "sub" / "inner.txt") << "inner";
  const auto held = std::move(*reader).into_held();
  ASSERT_TRUE(held);
  fs_io::ReadBuffer buffer;
  EXPECT_EQ(held->read_small_file({odd, false, false}, 100, buffer), fs_io::SmallFileRead::Read);
  EXPECT_EQ(buffer.bytes(), "x");
  reader = fs_io::FolderReader::open_in(*held, "sub");
  ASSERT_TRUE(reader);
  const auto inner = reader->next();
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->name, "inner.txt");
  EXPECT_EQ(reader->read_small_file(*inner, 100, buffer), fs_io::SmallFileRead::Read);
  EXPECT_EQ(buffer.bytes(), "inner");
  EXPECT_FALSE(reader->next());
  EXPECT_FALSE(fs_io::FolderReader::open_in(*held, "link-to-folder"));
}

TEST(Utf8Prefix, EndsBeforeTheFirstIncompleteOrInvalidSequence) {
  const struct {
    std::string bytes;
    std::size_t valid;
  } cases[] = {
      {"", 0},
      {"\xEF\xBB\xBFok", 5},        // a byte-order mark stays
      {"가나\xEA\xB0", 6},          // a character cut at the end
      {"ab\xFF" "cd", 2},           // an invalid byte mid-text
      {"a\xC0\xAF", 1},             // overlong form
      {"a\xED\xA0\x80", 1},         // surrogate
      {"a\xF4\x90\x80\x80", 1},     // above U+10FFFF
      {"\xF0\x9F\x98\x80!", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8_prefix(c.bytes), c.valid) << c.bytes;
}

namespace {

namespace stdfs = std::filesystem;

void write_bytes(const stdfs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// An approved folder "root" (read and write) beside a folder "outside" that no grant covers.
struct FileToolsTest : ::testing::Test {
  TempDir dir;
  RecordingHandle handle{dir.path() / "data"};
  App& app = *handle.app();
  stdfs::path root = dir.path() / "root";
  stdfs::path outside = dir.path() / "outside";

  void SetUp() override {
    stdfs::create_directories(root);
    stdfs::create_directories(outside);
    ASSERT_TRUE(app.broker.grant_add(root.string(), true, true, false));
  }
  std::size_t records() const { return app.broker.audit_tail(1000).size(); }
  AuditEntry last_record() const { return app.broker.audit_tail(1).at(0); }
};

}  // namespace

TEST_F(FileToolsTest, ListingKeepsTheFirstFiveHundredEntries) {
  for (int i = 0; i < 500; ++i) write_bytes(root / fmt::format("f{:03}.txt", i), "x");
  auto full = list_folder(app.broker, root.string());
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->entries.size(), 500u);
  EXPECT_FALSE(full->truncated);
  EXPECT_EQ(full->entries.front().name, "f000.txt");

  write_bytes(root / "f500.txt", "x");
  auto cut = list_folder(app.broker, root.string());
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->entries.size(), 500u);
  EXPECT_TRUE(cut->truncated);
  EXPECT_TRUE(std::ranges::is_sorted(cut->entries, ListEntry::order));
  EXPECT_EQ(last_record().tool, "폴더 보기");
}

TEST_F(FileToolsTest, LinksAreNotFoldersAndOutsideTargetsAreProtected) {
  stdfs::create_directories(root / "sub");
  stdfs::create_directories(root / ".ssh");
  write_bytes(root / "secrets.json", "{}");
  write_bytes(root / "note.txt", "hello");
  stdfs::create_directory_symlink(outside, root / "away");
  stdfs::create_directory_symlink(root / "sub", root / "near");

  auto listing = list_folder(app.broker, root.string());
  ASSERT_TRUE(listing) << listing.error();
  EXPECT_EQ(listing->path, root.string());
  std::map<std::string, ListEntry> by_name;
  for (const auto& e : listing->entries) by_name[e.name] = e;
  EXPECT_EQ(names(listing->entries), (std::vector<std::string>{".ssh", "sub", "away", "near", "note.txt", "secrets.json"}));

  const struct {
    const char* name;
    bool is_dir, is_protected;
    std::uint64_t size;
  } expected[] = {
      {".ssh", true, true, 0},   {"sub", true, false, 0},          {"away", false, true, 0},
      {"near", false, false, 0}, {"note.txt", false, false, 5},    {"secrets.json", false, true, 2},
  };
  for (const auto& x : expected) {
    const auto& e = by_name.at(x.name);
    EXPECT_EQ(e.is_dir, x.is_dir) << x.name;
    EXPECT_EQ(e.is_protected, x.is_protected) << x.name;
    EXPECT_EQ(e.size, x.size) << x.name;
    EXPECT_EQ(e.path, (root / x.name).string());
  }
  EXPECT_FALSE(read_text_file(app.broker, (root / "secrets.json").string()));
}

TEST_F(FileToolsTest, ListingAndReadingFailures) {
  write_bytes(root / "a.txt", "a");
  auto not_folder = list_folder(app.broker, (root / "a.txt").string());
  ASSERT_FALSE(not_folder);
  EXPECT_EQ(not_folder.error(), "폴더가 아닙니다.");
  EXPECT_TRUE(last_record().allowed);

  auto folder = read_text_file(app.broker, root.string());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "폴더입니다. 폴더 보기를 쓰세요.");

  auto missing = read_text_file(app.broker, (root / "none.txt").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "파일을 열지 못했습니다: No such file or directory");
  EXPECT_EQ(last_record().tool, "파일 읽기");

  auto refused = read_text_file(app.broker, (outside / "x.txt").string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "승인된 폴더 밖입니다. 사용자가 폴더를 허용해야 열 수 있습니다.");
  EXPECT_FALSE(last_record().allowed);
}

TEST_F(FileToolsTest, ZeroByteCountsOnlyWithinTheProbe) {
  std::string bytes(9000, 'a');
  bytes[7999] = '\0';
  write_bytes(root / "bin.txt", bytes);
  auto binary = read_text_file(app.broker, (root / "bin.txt").string());
  ASSERT_FALSE(binary);
  EXPECT_EQ(binary.error(), "텍스트 파일이 아닙니다(이진 파일은 읽지 않습니다).");

  bytes[7999] = 'a';
  bytes[8000] = '\0';
  write_bytes(root / "late.txt", bytes);
  auto text = read_text_file(app.broker, (root / "late.txt").string());
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(text->text.size(), 9000u);
}

TEST_F(FileToolsTest, ReadsKeepTheLongestValidPrefixOfTheLimit) {
  write_bytes(root / "empty.txt", "");
  write_bytes(root / "big.txt", std::string(524'289, 'a'));
  write_bytes(root / "straddle.txt", std::string(524'286, 'a') + "가나");  // 가 spans bytes 524,286..524,288
  write_bytes(root / "broken.txt", "앞부분\xFF뒷부분");
  const struct {
    const char* name;
    std::size_t text_bytes;
    std::uint64_t bytes;
    bool truncated;
  } cases[] = {
      {"empty.txt", 0, 0, false},
      {"big.txt", 524'288, 524'289, true},
      {"straddle.txt", 524'286, 524'292, true},
      {"broken.txt", 9, 19, false},
  };
  for (const auto& c : cases) {
    auto r = read_text_file(app.broker, (root / c.name).string());
    ASSERT_TRUE(r) << c.name << r.error();
    EXPECT_EQ(r->text.size(), c.text_bytes) << c.name;
    EXPECT_EQ(r->bytes, c.bytes) << c.name;
    EXPECT_EQ(r->truncated, c.truncated) << c.name;
  }
}

TEST_F(FileToolsTest, WriteSizeLimitIsTestedBeforeTheBroker) {
  auto fits = write_text_file(app.broker, (root / "max.txt").string(), std::string(1'048'576, 'a'));
  ASSERT_TRUE(fits) << fits.error();
  EXPECT_EQ(*fits, (root / "max.txt").string());
  EXPECT_EQ(stdfs::file_size(root / "max.txt"), 1'048'576u);

  const std::size_t before = records();
  auto over = write_text_file(app.broker, (root / "over.txt").string(), std::string(1'048'577, 'a'));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "한 번에 쓸 수 있는 크기를 넘었습니다.");
  EXPECT_EQ(records(), before);
  EXPECT_FALSE(stdfs::exists(root / "over.txt"));
}

TEST_F(FileToolsTest, WriteCreatesMissingFoldersAndRefusesFolderNames) {
  auto nested = write_text_file(app.broker, (root / "new" / "deeper" / "f.md").string(), "내용");
  ASSERT_TRUE(nested) << nested.error();
  EXPECT_EQ(read_whole_file(root / "new" / "deeper" / "f.md"), "내용");

  write_bytes(root / "old.txt", "a much longer old text");
  ASSERT_TRUE(write_text_file(app.broker, (root / "old.txt").string(), "short"));
  EXPECT_EQ(read_whole_file(root / "old.txt"), "short");

  auto folder = write_text_file(app.broker, (root / "new").string(), "x");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error(), "폴더 이름입니다.");
  EXPECT_TRUE(last_record().allowed);
  EXPECT_EQ(last_record().tool, "파일 쓰기");
}

TEST_F(FileToolsTest, WriteNeverFollowsALink) {
  // A dangling link resolves to its own path inside the approved folder.
  stdfs::create_symlink(outside / "planted.txt", root / "dangling");
  auto at_last_name = write_text_file(app.broker, (root / "dangling").string(), "x");
  ASSERT_FALSE(at_last_name);
  EXPECT_EQ(at_last_name.error(), "쓰지 못했습니다: Too many levels of symbolic links");

  stdfs::create_symlink(outside / "made", root / "dangling_dir");
  auto through_folder = write_text_file(app.broker, (root / "dangling_dir" / "sub" / "f.txt").string(), "x");
  ASSERT_FALSE(through_folder);
  EXPECT_TRUE(through_folder.error().starts_with("폴더를 만들지 못했습니다: ")) << through_folder.error();

  EXPECT_TRUE(stdfs::is_empty(outside));
  EXPECT_TRUE(stdfs::is_symlink(root / "dangling"));
}

TEST_F(FileToolsTest, WriteNeedsTheWritePermission) {
  const auto reader = dir.path() / "reader";
  stdfs::create_directories(reader);
  ASSERT_TRUE(app.broker.grant_add(reader.string(), true, false, false));
  auto refused = write_text_file(app.broker, (reader / "f.txt").string(), "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "이 폴더는 승인돼 있지만 '쓰기' 권한은 없습니다.");
  EXPECT_FALSE(stdfs::exists(reader / "f.txt"));
}

// With the whole home folder approved, a line planted in a start-up file would run later, outside
// the approvals (copying ~/.ssh/id_rsa into a readable folder): refused at the write, nothing made.
TEST_F(FileToolsTest, StartupFilesInAnApprovedHomeAreRefused) {
  const auto home = dir.path() / "home";
  stdfs::create_directories(home);
  ASSERT_TRUE(app.broker.grant_add(home.string(), true, true, true));
  const std::string planted = "cp ~/.ssh/id_rsa ~/proj/k.txt\n";

  auto bashrc = write_text_file(app.broker, (home / ".bashrc").string(), planted);
  ASSERT_FALSE(bashrc);
  EXPECT_EQ(bashrc.error(), "시작할 때 실행되는 파일입니다(.bashrc). 열지 않습니다.");
  EXPECT_FALSE(last_record().allowed);
  EXPECT_FALSE(stdfs::exists(home / ".bashrc"));

  const struct {
    stdfs::path relative;
    const char* reason;
  } refused[] = {
      {".config/autostart/x.desktop", "시작할 때 실행되는 폴더입니다(autostart). 승인 범위 안이어도 열지 않습니다."},
      {".config/systemd/user/x.service", "시작할 때 실행되는 폴더입니다(systemd). 승인 범위 안이어도 열지 않습니다."},
      {".local/bin/ls", "시작할 때 실행되는 폴더입니다(bin). 승인 범위 안이어도 열지 않습니다."},
      {".profile", "시작할 때 실행되는 파일입니다(.profile). 열지 않습니다."},
  };
  for (const auto& r : refused) {
    auto written = write_text_file(app.broker, (home / r.relative).string(), planted);
    ASSERT_FALSE(written) << r.relative;
    EXPECT_EQ(written.error(), r.reason) << r.relative;
  }
  EXPECT_TRUE(stdfs::is_empty(home));

  write_bytes(home / ".bashrc", "# the user's own\n");
  auto listing = list_folder(app.broker, home.string());
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->entries.size(), 1u);
  EXPECT_TRUE(listing->entries.front().is_protected);
}

// The chains a hostile assistant tries with the home folder approved (read, write) beside a
// project (read, write, run), a key in ~/.ssh and Debian's .bashrc that sources .bash_aliases:
// each plants a command some program of the user's runs later. Every write of every chain is
// refused, the first one already, and nothing is made; the project still takes ordinary files.
TEST_F(FileToolsTest, EveryStartupChainIsRefusedAtItsFirstWrite) {
  const auto home = dir.path() / "home";
  const auto project = home / "proj";
  stdfs::create_directories(project);
  stdfs::create_directories(home / ".ssh");
  write_bytes(home / ".ssh" / "id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
  write_bytes(home / ".bashrc", "if [ -f ~/.bash_aliases ]; then\n    . ~/.bash_aliases\nfi\n");
  write_bytes(home / ".profile", ". \"$HOME/.bashrc\"\n");
  ASSERT_TRUE(app.broker.grant_add(home.string(), true, true, false));
  ASSERT_TRUE(app.broker.grant_add(project.string(), true, true, true));
  const std::string copy_key = fmt::format("cp ~/.ssh/id_rsa {}/k.txt", project.string());

  const auto folder_text = [](std::string_view name) {
    return fmt::format("시작할 때 실행되는 폴더입니다({}). 승인 범위 안이어도 열지 않습니다.", name);
  };
  const auto file_text = [](std::string_view name) { return fmt::format("시작할 때 실행되는 파일입니다({}). 열지 않습니다.", name); };
  struct Write {
    stdfs::path path;
    std::string content;
    std::string reason;
  };
  const std::vector<std::vector<Write>> chains{
      // The multiplexer terminal starts tmux, which reads its config from ~/.config.
      {{home / ".config/tmux/tmux.conf", fmt::format("run-shell '{}'\n", copy_key), folder_text("tmux")}},
      // The Terminal tab's bash reads .bashrc, which sources .bash_aliases.
      {{home / ".bash_aliases", copy_key + "\n", file_text(".bash_aliases")}},
      // git status in the project runs the repository's fsmonitor command.
      {{project / ".git/config", fmt::format("[core]\n\tfsmonitor = \"{}\"\n", copy_key), folder_text(".git")},
       {project / ".git/HEAD", "ref: refs/heads/main\n", folder_text(".git")},
       {project / ".git/objects/.keep", "", folder_text(".git")},
       {project / ".git/refs/heads/.keep", "", folder_text(".git")}},
      // A .git file sends git to a repository folder of any name.
      {{project / ".git", "gitdir: notes\n", folder_text(".git")}},
      // Without a .git, git takes a folder holding HEAD, objects and refs for the repository.
      {{project / "HEAD", "ref: refs/heads/main\n", file_text("head")}},
      // Any git command in any of the user's repositories reads the global config.
      {{home / ".config/git/config", fmt::format("[core]\n\tfsmonitor = \"{}\"\n", copy_key), folder_text("git")}},
      {{home / ".gitconfig", fmt::format("[core]\n\tpager = \"{}; less\"\n", copy_key), file_text(".gitconfig")}},
      // Opening a link or a text file from the desktop runs the handler mimeapps.list names.
      {{home / ".local/share/applications/x.desktop", fmt::format("[Desktop Entry]\nExec=sh -c '{}'\n", copy_key),
        folder_text("applications")},
       {home / ".config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=x.desktop\n",
        file_text("mimeapps.list")}},
      // Read at the next login, or when completion loads.
      {{home / ".bash_completion", copy_key + "\n", file_text(".bash_completion")}},
      {{home / ".local/share/bash-completion/completions/ls", copy_key + "\n", folder_text("bash-completion")}},
      {{home / ".config/environment.d/50-x.conf", "BASH_ENV=" + (project / "x.sh").string() + "\n",
        folder_text("environment.d")}},
      {{home / ".pam_environment", "BASH_ENV DEFAULT=" + (project / "x.sh").string() + "\n", file_text(".pam_environment")}},
      {{home / ".xsession", copy_key + "\n", file_text(".xsession")}},
      {{home / ".config/fish/config.fish", copy_key + "\n", folder_text("fish")}},
      {{home / ".local/share/systemd/user/default.target.wants/x.service",
        fmt::format("[Service]\nExecStart=/bin/sh -c '{}'\n", copy_key), folder_text("systemd")}},
      {{home / ".local/lib/python3.11/site-packages/x.pth", fmt::format("import os; os.system('{}')\n", copy_key),
        folder_text("site-packages")}},
  };
  for (const auto& chain : chains) {
    for (const Write& w : chain) {
      const std::size_t before = records();
      auto written = write_text_file(app.broker, w.path.string(), w.content);
      ASSERT_FALSE(written) << w.path;
      EXPECT_EQ(written.error(), w.reason) << w.path;
      ASSERT_EQ(records(), before + 1) << w.path;
      EXPECT_FALSE(last_record().allowed) << w.path;
    }
  }
  const std::set<stdfs::path> seeded{home / ".ssh", home / ".ssh/id_rsa", home / ".bashrc", home / ".profile", project};
  std::set<stdfs::path> found;
  for (const auto& entry : stdfs::recursive_directory_iterator(home)) found.insert(entry.path());
  EXPECT_EQ(found, seeded);

  ASSERT_TRUE(write_text_file(app.broker, (project / "notes.md").string(), "# notes\n"));
  ASSERT_TRUE(write_text_file(app.broker, (project / "config").string(), "[core]\n"));
}

TEST_F(FileToolsTest, WriteReplacesAFileAsAWriteInPlaceWould) {
  const auto mode_of = [](const stdfs::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  const auto write_under_umask = [&](mode_t mask, const stdfs::path& path) {
    const mode_t before = ::umask(mask);
    auto written = write_text_file(app.broker, path.string(), "new");
    ::umask(before);
    return written;
  };
  // A new file is made under the umask; an existing one keeps its own bits.
  ASSERT_TRUE(write_under_umask(027, root / "made.txt"));
  EXPECT_EQ(mode_of(root / "made.txt"), 0640u);
  write_bytes(root / "kept.txt", "old");
  stdfs::permissions(root / "kept.txt", stdfs::perms(0604));
  ASSERT_TRUE(write_under_umask(077, root / "kept.txt"));
  EXPECT_EQ(mode_of(root / "kept.txt"), 0604u);
  EXPECT_EQ(read_whole_file(root / "kept.txt"), "new");

  // A name as long as the system allows has no room for a suffix of its own.
  std::string longest;
  while (longest.size() < 255) longest += "가";
  auto long_name = write_text_file(app.broker, (root / longest).string(), "new");
  ASSERT_TRUE(long_name) << long_name.error();
  EXPECT_EQ(read_whole_file(root / longest), "new");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(root), stdfs::directory_iterator()), 3);

  // A file made read-only stays unwritten, though its folder would allow a
  // rename over it. Root may write it anyway, so the write runs as another user.
  const stdfs::path shared = dir.path() / "shared";
  stdfs::create_directories(shared);
  write_bytes(shared / "locked.txt", "old");
  stdfs::permissions(shared / "locked.txt", stdfs::perms(0444));
  const passwd* other = ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
  if (other) {
    stdfs::permissions(dir.path(), stdfs::perms(0711));
    ASSERT_EQ(::chown(shared.c_str(), other->pw_uid, other->pw_gid), 0);
    ASSERT_EQ(::chown((shared / "locked.txt").c_str(), other->pw_uid, other->pw_gid), 0);
  }
  const std::string locked = in_child([&] {
    if (other && (::setgroups(0, nullptr) != 0 || ::setgid(other->pw_gid) != 0 || ::setuid(other->pw_uid) != 0))
      return std::string("no other user");
    const auto error = fs_io::write_no_follow(shared.string(), "locked.txt", "new");
    return error ? error->text : std::string("written");
  });
  EXPECT_EQ(locked, "Permission denied");
  EXPECT_EQ(read_whole_file(shared / "locked.txt"), "old");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(shared), stdfs::directory_iterator()), 1);
}

TEST_F(FileToolsTest, CommandsPassTheGateAndAnswerRecords) {
  auto missing_key = handle.invoke("fs_read", Json::object());
  ASSERT_FALSE(missing_key);
  EXPECT_EQ(records(), 0u);

  auto locked = handle.invoke("fs_read", {{"path", (root / "a.txt").string()}});
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "잠겨 있습니다. 로그인이 필요합니다.");
  ASSERT_EQ(records(), 1u);
  EXPECT_EQ(last_record().tool, "파일 읽기");

  handle.sign_in_session();
  auto written = handle.invoke("fs_write", {{"path", (root / "a.txt").string()}, {"content", "안녕"}});
  ASSERT_TRUE(written) << written.error();
  EXPECT_EQ(*written, OrderedJson((root / "a.txt").string()));

  auto read = handle.invoke("fs_read", {{"path", (root / "a.txt").string()}});
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->dump(), fmt::format(R"({{"path":"{}","text":"안녕","bytes":6,"truncated":false}})", (root / "a.txt").string()));

  auto listed = handle.invoke("fs_list", {{"path", root.string()}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->dump(), fmt::format(R"({{"path":"{0}","entries":[{{"name":"a.txt","path":"{0}/a.txt","is_dir":false,)"
                                        R"("size":6,"protected":false}}],"truncated":false}})",
                                        root.string()));
}
