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
#include "support/temp_folder.h"

namespace quorvel::engine::testing {

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    now_ = FromLocal(2026, 3, 1, 10, 0, 0);
    SetClockForTest([this] { return now_; });
  }
  void TearDown() override { SetClockForTest(nullptr); }

  // A real store file in the temp folder.
  DB openStore(const std::string& name = "jobs.sqlite3") {
    auto db = OpenDB(dir_ + "/" + name);
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().message());
    return db ? std::move(*db) : DB();
  }

  quorvel::testing::DataHome home_{"qv-answers"};
  const std::string dir_ = home_.path();
  TimePoint now_;
};

using AnswersTest = StoreFixture;

}  // namespace quorvel::engine::testing
