// A temporary data folder, a private sealing key and a fake chat service for AI tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <vector>

#include "ai/ai.h"
#include "base/files.h"
#include "fakes/chat.h"
#include "platform/seal/seal.h"
#include "support/temp_folder.h"

namespace quorvel::ai {

inline constexpr const char* kKey = "sk-test-0123456789abcdefghij";

class AITest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty()) << "no temporary folder";
    seal::SetKeyFileForTest(dir_ + "/userdata/seal.key");
    ASSERT_GT(fake_.Start(), 0);
    fake_.AddKey(kKey, {"gpt-4.1-mini", "gpt-4.1", "gpt-4o"});
  }
  void TearDown() override {
    fake_.Stop();
    seal::SetKeyFileForTest("");
  }

  Client client(ClientOptions o = {}) const {
    o.baseURL = fake_.BaseURL();
    return Client(o);
  }
  // Stores kKey through SaveKey; the model-list requests it makes are forgotten by the counts below.
  void storeKey() {
    auto m = SaveKey(client(), Context::Background(), kKey);
    ASSERT_TRUE(m.has_value()) << m.error().message();
    modelsBefore_ = fake_.ModelsCount();
  }
  int chats() const { return fake_.ChatCount(); }

  std::string file(const std::string& name) const { return home_ + "/" + name; }
  static mode_t modeOf(const std::string& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  // A logger that keeps "kind: text" lines.
  engine::Logger logger() {
    return [this](std::string_view kind, std::string_view text) {
      std::lock_guard lk(logMu_);
      lines_.push_back(std::string(kind) + ": " + std::string(text));
    };
  }
  std::vector<std::string> lines() {
    std::lock_guard lk(logMu_);
    return lines_;
  }

  quorvel::testing::TempFolder tmp_{"qv-ai"};
  std::string dir_ = tmp_.path();
  std::string home_ = tmp_.sub("home");  // not made yet: the code under test makes it
  quorvel::testing::EnvVar homeVar_{"QUORV_HOME", home_.c_str()};
  fakes::FakeChat fake_;
  int modelsBefore_ = 0;
  std::mutex logMu_;
  std::vector<std::string> lines_;
};

}  // namespace quorvel::ai
