#pragma once
// A test fixture with the local assistant service on loopback and a recording
// handle whose client talks to it. Only for tests linked with kelmo_fake_service.
#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "support/recording_handle.hpp"
#include "support/temp_dir.hpp"

struct FakeServiceTest : ::testing::Test {
  TempDir dir;
  fake::FakeService service;
  RecordingHandle handle{dir.path() / "data"};

  void SetUp() override {
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(net().set_base(service.base()));
  }

  App& app() { return *handle.app(); }
  NetClient& net() { return handle.app()->net; }

  // Replaces the client with one whose deadlines are short, pointed at the service.
  void use_deadlines(Deadlines deadlines) {
    auto client = NetClient::create(deadlines);
    ASSERT_TRUE(client);
    net() = std::move(*client);
    ASSERT_TRUE(net().set_base(service.base()));
  }

  // Signs in through the command, as the page does.
  void sign_in(const std::string& email = "user@example.com") {
    auto r = handle.invoke("auth_login", {{"email", email}, {"password", "demo"}});
    ASSERT_TRUE(r) << r.error();
  }

  // A loopback address where nothing listens.
  static std::string closed_base() { return "http://127.0.0.1:1"; }
};
