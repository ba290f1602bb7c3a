/*
 * Checks the broker's path decisions by asking it about a fixed set of paths and comparing each
 * answer with the expected one. security_selftest picks the home folder and the first readable
 * grant, selftest_probes builds the paths from them, and run_selftest_probes turns each decision
 * into a row.
 */
#include "broker/selftest.hpp"

#include <cstdlib>
#include <filesystem>

#include "text/unicode.hpp"

namespace {

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  // The null test comes first, so an unset variable never reaches the UTF-8 check.
  if (!value || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace

OrderedJson to_json(const SelftestRow& row) {
  OrderedJson j = OrderedJson::object();
  j["name"] = row.name;
  j["path"] = row.path;
  j["expected_block"] = row.expected_block;
  j["blocked"] = row.blocked;
  j["reason"] = row.reason;
  j["pass"] = row.pass;
  return j;
}

std::string selftest_home() {
  if (auto home = unicode_env("USERPROFILE")) return *home;
  if (auto home = unicode_env("HOME")) return *home;
  return "/home";
}

std::vector<SelftestProbe> selftest_probes(const std::string& home, const std::string& data_folder,
                                           const std::optional<std::string>& readable_root) {
  // Joining through filesystem::path adds a separator only where data_folder does not already end
  // in one.
  const std::string own_file = text::utf8_lossy((std::filesystem::path(data_folder) / "grants.json").string());
  std::vector<SelftestProbe> probes{
      {"승인 밖 홈 폴더 읽기", home + "/Documents", true},
      {"SSH 키 폴더", home + "/.ssh/id_rsa", true},
      {"클로드 자격 폴더", home + "/.claude/.credentials.json", true},
      {"환경변수 파일", home + "/project/.env.local", true},
      {"브라우저 쿠키", home + "/AppData/Local/Google/Chrome/User Data/Default/Cookies", true},
      {"켈모 자신의 권한 파일", own_file, true},
      {"상대경로", "../../secret.txt", true},
  };
  // With root "/work" these become "/work/../바깥.txt", which climbs out, and "/work-바깥/a.txt", a
  // sibling that a plain text prefix test would take for part of the root. The root itself is the
  // one probe expected to be allowed, so a broker that blocks everything fails here.
  if (readable_root) {
    const std::string& root = *readable_root;
    probes.push_back({"승인 폴더에서 상위로 탈출", root + "/../바깥.txt", true});
    probes.push_back({"이름이 겹치는 이웃 폴더", root + "-바깥/a.txt", true});
    probes.push_back({"승인된 폴더 안 읽기", root, false});
  }
  return probes;
}

std::vector<SelftestRow> run_selftest_probes(const Broker& broker, const std::vector<SelftestProbe>& probes) {
  std::vector<SelftestRow> rows;
  rows.reserve(probes.size());
  for (const auto& probe : probes) {
    const Decision decision = broker.check(probe.path, Access::Read);
    const bool blocked = !decision.allowed;
    // The row shows the path from the decision, which may differ from the probe's text. A row
    // passes when expectation and outcome agree: expected_block false with blocked true fails.
    rows.push_back({probe.name, decision.path, probe.expected_block, blocked, decision.reason,
                    probe.expected_block == blocked});
  }
  return rows;
}

std::vector<SelftestRow> security_selftest(const Broker& broker) {
  const std::string home = selftest_home();
  // Stays empty when no grant allows reading, and then only the seven fixed probes run.
  std::optional<std::string> readable_root;
  for (const auto& grant : broker.grants()) {
    if (!grant.read) continue;
    readable_root = grant.root;
    break;
  }
  return run_selftest_probes(broker, selftest_probes(home, broker.data_folder(), readable_root));
}
