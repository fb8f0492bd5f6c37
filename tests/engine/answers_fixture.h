// Shared fixture of the store and answer tests: a fixed clock, a temp data folder (QUORV_HOME)
// and real job stores in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/clock.h"
#include "config/profile.h"
#include "engine/db.h"

namespace quorvel::engine::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-answers-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("QUORV_HOME", dir_.c_str(), 1);
    now_ = FromLocal(2026, 3, 1, 10, 0, 0);
    SetClockForTest([this] { return now_; });
  }
  void TearDown() override {
    SetClockForTest(nullptr);
    unsetenv("QUORV_HOME");
    std::filesystem::remove_all(dir_);
  }

  // A real store file in the temp folder.
  DB openStore(const std::string& name = "jobs.sqlite3") {
    auto db = OpenDB(dir_ + "/" + name);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().message());
    return db ? std::move(*db) : DB();
  }

  std::string dir_;
  TimePoint now_;
};

using AnswersTest = StoreFixture;

}  // namespace quorvel::engine::testing
