#pragma once
// The security self-test: fixed probe paths put to Broker::check for reading,
// each with whether it must be blocked. Opens, reads and records nothing.
#include <optional>
#include <string>
#include <vector>

#include "broker/broker.hpp"
#include "text/json.hpp"

struct SelftestProbe {
  std::string name;
  std::string path;
  bool expected_block = true;
};

struct SelftestRow {
  std::string name;
  std::string path;
  bool expected_block = true;
  bool blocked = true;
  std::string reason;
  bool pass = false;
};

// {"name","path","expected_block","blocked","reason","pass"} in that order.
OrderedJson to_json(const SelftestRow& row);

// USERPROFILE, else HOME (each when set and valid UTF-8), else "/home"; unchanged.
std::string selftest_home();

// SELFTEST_PROBES in order: seven from the home and data folders, and three more
// from `readable_root` (the first grant that allows reading) when there is one.
std::vector<SelftestProbe> selftest_probes(const std::string& home, const std::string& data_folder,
                                           const std::optional<std::string>& readable_root);

// One row per probe, in probe order.
std::vector<SelftestRow> run_selftest_probes(const Broker& broker, const std::vector<SelftestProbe>& probes);

// The whole test against the broker's grants as they are now.
std::vector<SelftestRow> security_selftest(const Broker& broker);
