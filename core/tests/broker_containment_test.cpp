// Names, links and special files placed inside an approved folder never lead
// the file tools, the scan or a terminal to anything outside it.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/app.hpp"
#include "broker/grants_file.hpp"
#include "platform/posix/unique_fd.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"
#include "tools/fs/file_system.hpp"
#include "tools/fs/file_tools.hpp"
#include "tools/research/scan_folders.hpp"

namespace fs = std::filesystem;

namespace {

const std::string kNotFound = "존재하지 않는 경로입니다.";
const std::string kOutside = "승인된 폴더 밖입니다. 사용자가 폴더를 허용해야 열 수 있습니다.";
const std::string kSecret = "OUTSIDE-SECRET";

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An approved folder "root" (read, write, exec) beside a folder "outside" that
// holds a secret under the same names the tests ask for inside.
struct Containment : ::testing::Test {
  TempDir dir;
  RecordingHandle handle{dir.path() / "data"};
  App& app = *handle.app();
  fs::path root = dir.path() / "root";
  fs::path outside = dir.path() / "outside";

  void SetUp() override {
    handle.sign_in_session();
    fs::create_directories(root);
    fs::create_directories(outside / "deeper");
    for (const char* name : {"note.md", "secret.txt", "deeper/note.md"}) write_bytes(outside / name, kSecret + " needle\n");
    ASSERT_TRUE(app.broker.grant_add(root.string(), true, true, true));
  }

  std::string in_root(std::string_view name) const { return root.string() + "/" + std::string(name); }

  AuditEntry last_record() const { return app.broker.audit_tail(1).at(0); }

  // Every way in to one path: read, list, probe, terminal. Each is refused with
  // `reason`, and each refusal that is recorded is recorded as a refusal.
  void expect_all_refused(const std::string& path, const std::string& reason) {
    const auto read = read_text_file(app.broker, path);
    ASSERT_FALSE(read) << path;
    EXPECT_EQ(read.error(), reason) << path;
    EXPECT_FALSE(last_record().allowed);
    const auto listed = list_folder(app.broker, path);
    ASSERT_FALSE(listed) << path;
    EXPECT_EQ(listed.error(), reason) << path;
    EXPECT_FALSE(last_record().allowed);
    EXPECT_FALSE(app.broker.check(path, Access::Read).allowed) << path;
    const auto started = handle.invoke("pty_spawn", {{"alias", "t"}, {"kind", "shell"}, {"cwd", path}, {"cols", 80}, {"rows", 24}});
    ASSERT_FALSE(started) << path;
    EXPECT_EQ(started.error(), reason) << path;
    EXPECT_EQ(last_record().tool, "터미널 열기");
    EXPECT_FALSE(last_record().allowed);
  }

  // No hit, flag or path of the scan comes from outside.
  void expect_scan_stays_inside() {
    auto result = scan_folders(app.broker, "needle");
    ASSERT_TRUE(result) << result.error();
    for (const auto& hit : result->hits) {
      EXPECT_EQ(hit.line.find(kSecret), std::string::npos) << hit.path;
      EXPECT_TRUE(hit.path.starts_with(root.string() + "/")) << hit.path;
    }
  }
};

}  // namespace

TEST_F(Containment, NamesThatAreNotUtf8AreNeverOpenedByTheirLossyText) {
  // Beside each name holding the byte 0xFF, a link named with U+FFFD, the
  // text that byte shows as, leads outside.
  write_bytes(in_root("a\xFF.md"), "needle in a file with a raw name\n");
  fs::create_symlink(outside / "note.md", in_root("a\uFFFD.md"));
  fs::create_directory(in_root("d\xFF"));
  fs::create_directory_symlink(outside, in_root("d\uFFFD"));

  for (const char* name : {"a\xFF.md", "d\xFF"}) expect_all_refused(in_root(name), kNotFound);
  for (const char* name : {"a\uFFFD.md", "d\uFFFD"}) expect_all_refused(in_root(name), kOutside);

  const auto listing = list_folder(app.broker, root.string());
  ASSERT_TRUE(listing) << listing.error();
  ASSERT_EQ(listing->entries.size(), 4u);
  for (const auto& entry : listing->entries) EXPECT_TRUE(entry.is_protected) << entry.path;

  auto result = scan_folders(app.broker, "needle");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->hits.empty());
  EXPECT_EQ(result->files_scanned, 0u);
  EXPECT_EQ(result->files_skipped_protected, 2u);

  // A picked folder whose name is not UTF-8 is not approved under another name.
  handle.picker_answers.push_back({FolderPickAnswer::Kind::Chosen, in_root("d\xFF")});
  const auto picked = handle.invoke("grant_pick", {{"read", true}, {"write", false}, {"exec", false}});
  ASSERT_FALSE(picked);
  EXPECT_EQ(picked.error(), kNotFound);
  EXPECT_EQ(app.broker.grants().size(), 1u);
}

TEST_F(Containment, LinksTheSystemFollowsButCannotNameAreRefused) {
  // A chain of links whose canonical form is longer than any path the system
  // takes in one call: the kernel still follows it, one link at a time.
  std::string far = outside.string();
  platform::UniqueFd folder(::open(outside.c_str(), O_PATH | O_DIRECTORY));
  const std::string long_name(200, 'n');
  std::string relative;
  for (int level = 0; level < 24; ++level) {
    ASSERT_EQ(::mkdirat(folder.get(), long_name.c_str(), 0755), 0);
    folder = platform::UniqueFd(::openat(folder.get(), long_name.c_str(), O_PATH | O_DIRECTORY));
    if (level < 12) far += "/" + long_name;
    else relative += long_name + "/";
  }
  platform::UniqueFd file(::openat(folder.get(), "secret.txt", O_WRONLY | O_CREAT, 0644));
  ASSERT_EQ(::write(file.get(), kSecret.data(), kSecret.size()), static_cast<ssize_t>(kSecret.size()));
  ASSERT_EQ(::symlink(relative.c_str(), (far + "/hop").c_str()), 0);
  fs::create_symlink(far + "/hop", in_root("long"));
  ASSERT_EQ(read_bytes(in_root("long") + "/secret.txt"), kSecret);  // the system goes there
  expect_all_refused(in_root("long"), kOutside);
  expect_all_refused(in_root("long") + "/secret.txt", kOutside);

  // Links under /proc/<pid>/fd name a pipe or a deleted file in words, not a path.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(pipe_fds[0]), in_root("pipe.md"));
  const fs::path doomed = outside / "deleted.md";
  write_bytes(doomed, kSecret);
  const platform::UniqueFd held(::open(doomed.c_str(), O_RDONLY));
  fs::remove(doomed);
  fs::create_symlink("/proc/self/fd/" + std::to_string(held.get()), in_root("deleted.md"));
  // One that names a file still in place resolves to where that file is.
  const platform::UniqueFd audit(::open((dir.path() / "data" / "audit.jsonl").c_str(), O_RDONLY | O_CREAT, 0644));
  fs::create_symlink("/proc/self/fd/" + std::to_string(audit.get()), in_root("audit.md"));
  expect_all_refused(in_root("pipe.md"), kNotFound);
  expect_all_refused(in_root("deleted.md"), kNotFound);
  expect_all_refused(in_root("audit.md"), "바노 켈모 자신의 설정·기록 폴더입니다. 어떤 승인으로도 열지 않습니다.");

  // A loop of links is there but has no canonical form.
  fs::create_symlink("loop-b", in_root("loop-a"));
  fs::create_symlink("loop-a", in_root("loop-b"));
  expect_all_refused(in_root("loop-a"), kNotFound);
  expect_scan_stays_inside();
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST_F(Containment, FolderSwappedForALinkAfterItsParentWasHeldIsRefused) {
  // The scan holds a folder it has read and opens the folders found in it when
  // their turn comes; a name that became a link meanwhile is not followed.
  fs::create_directories(root / "sub");
  write_bytes(root / "sub" / "note.md", "inside needle\n");
  auto reader = fs_io::FolderReader::open(root.string());
  ASSERT_TRUE(reader) << reader.error();
  const auto held = std::move(*reader).into_held();
  ASSERT_TRUE(held) << held.error();

  auto sub = fs_io::FolderReader::open_in(*held, "sub");
  ASSERT_TRUE(sub) << sub.error();
  const auto item = sub->next();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "note.md");

  fs::rename(root / "sub", root / "moved");
  fs::create_directory_symlink(outside, root / "sub");
  EXPECT_FALSE(fs_io::FolderReader::open_in(*held, "sub"));
  write_bytes(root / "plain.md", "x");
  EXPECT_FALSE(fs_io::FolderReader::open_in(*held, "plain.md"));
}

TEST_F(Containment, HardLinksAreReadButNeverWritten) {
  write_bytes(outside / "victim.txt", "untouched");
  fs::create_hard_link(outside / "victim.txt", in_root("linked.txt"));
  const auto written = write_text_file(app.broker, in_root("linked.txt"), "overwritten");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "쓰지 못했습니다: 다른 이름으로도 이어진 파일(하드 링크)이라 쓰지 않습니다. 승인 밖의 파일일 수 있습니다.");
  EXPECT_EQ(read_bytes(outside / "victim.txt"), "untouched");
  const auto read = read_text_file(app.broker, in_root("linked.txt"));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->text, "untouched");
  // A file with one name is still replaced.
  write_bytes(in_root("own.txt"), "old");
  ASSERT_TRUE(write_text_file(app.broker, in_root("own.txt"), "new"));
  EXPECT_EQ(read_bytes(in_root("own.txt")), "new");
}

TEST_F(Containment, SpecialFilesAreNeitherReadNorWrittenNorScanned) {
  ASSERT_EQ(::mkfifo(in_root("pipe.md").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(in_root("held.txt").c_str(), 0644), 0);
  const platform::UniqueFd reader(::open(in_root("held.txt").c_str(), O_RDONLY | O_NONBLOCK));  // a reader waits on it
  const platform::UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = in_root("sock.md");
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::copy(sock_path.begin(), sock_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  for (const char* name : {"pipe.md", "held.txt", "sock.md"}) {
    const auto read = read_text_file(app.broker, in_root(name));
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error(), "파일을 읽지 못했습니다: 일반 파일이 아닙니다(장치·파이프·소켓은 읽지 않습니다).") << name;
    const auto written = write_text_file(app.broker, in_root(name), "data");
    ASSERT_FALSE(written) << name;
    EXPECT_EQ(written.error(), "쓰지 못했습니다: 일반 파일이 아닙니다(장치·파이프·소켓에는 쓰지 않습니다).") << name;
  }
  char byte;
  EXPECT_EQ(::read(reader.get(), &byte, 1), 0);  // nothing reached the waiting reader
  write_bytes(in_root("plain.md"), "needle\n");
  auto result = scan_folders(app.broker, "needle");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->files_scanned, 1u);
  EXPECT_EQ(result->files_skipped_protected, 0u);
}

TEST_F(Containment, PathArgumentsAreBoundedAndResolvedInOnePass) {
  // Refused before any work, whatever it holds.
  const std::string huge = root.string() + std::string(1 << 20, '/') + "x";
  const auto refused = read_text_file(app.broker, huge);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kNotFound);
  // The longest accepted argument, one short name after another, all missing.
  std::string longest = root.string();
  while (longest.size() + 2 <= PATH_ARGUMENT_MAX) longest += "/a";
  EXPECT_EQ(resolve_path(longest), longest);
  std::string dotted = root.string();
  while (dotted.size() + 3 <= PATH_ARGUMENT_MAX) dotted += "/..";
  EXPECT_EQ(resolve_path(dotted), "/");
}

TEST(SystemFolders, NeverApproved) {
  TempDir dir;
  RecordingHandle handle{dir.path() / "data"};
  Broker& broker = handle.app()->broker;
  const struct {
    const char* path;
    const char* name;  // in the refusal; empty for the whole disk
  } cases[] = {
      {"/", ""},        {"//", ""},        {"/proc", "proc"},   {"/proc/self/fd", "proc"}, {"/proc/1", "proc"},
      {"/sys", "sys"},  {"/sys/kernel", "sys"}, {"/dev", "dev"}, {"/dev/shm", "dev"},     {"/bin", "bin"},
      {"/sbin", "sbin"}, {"/lib", "lib"},  {"/lib64", "lib64"}, {"/run", "run"},          {"/boot", "boot"},
      {"/etc", "etc"},  {"/usr", "usr"},   {"/usr/../etc", "etc"},
  };
  for (const auto& c : cases) {
    if (!fs::is_directory(c.path)) continue;  // a folder this machine lacks is refused for that
    const auto refused = broker.grant_add(c.path, true, false, false);
    ASSERT_FALSE(refused) << c.path;
    const std::string expected = *c.name ? "시스템 폴더(" + std::string(c.name) + ")는 승인할 수 없습니다."
                                         : "드라이브 전체는 승인할 수 없습니다. 작업할 폴더를 골라 주세요.";
    EXPECT_EQ(refused.error(), expected) << c.path;
  }
  EXPECT_TRUE(broker.grants().empty());
}

TEST(GrantsFileRoots, RootsApprovalWouldRefuseAreDropped) {
  TempDir dir;
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  fs::create_directories(dir.path() / "work");
  const std::string work = (dir.path() / "work").string();
  const std::string kept[] = {work, work + "/missing-for-now"};
  const std::string dropped[] = {"",          "/",          "//",          "relative/x",        "/proc",
                                 "/proc/self", "/sys/x",    "/dev",        "/bin",              "/etc",
                                 "/run",      "/home/me/.ssh", "/home/me/.config/google-chrome",
                                 data.string(), data.string() + "/inner", "/home/me/.env"};
  std::vector<Grant> grants;
  for (const auto& root : kept) grants.push_back({"g1-" + std::to_string(grants.size()), root, true, true, true, "t"});
  for (const auto& root : dropped) grants.push_back({"g2-" + std::to_string(grants.size()), root, true, true, true, "t"});
  write_bytes(data / "grants.json", grants_file_text(grants));

  RecordingHandle handle{data};
  std::vector<std::string> roots;
  for (const auto& grant : handle.app()->broker.grants()) roots.push_back(grant.root);
  EXPECT_EQ(roots, std::vector<std::string>(std::begin(kept), std::end(kept)));
}
