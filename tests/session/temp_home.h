#pragma once
// A temporary HOME, a fixed local zone that needs no tzdata (UTC+8) and a
// clock the test moves by hand.

#include <gtest/gtest.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "session/clock.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_home.h"

namespace mivra::session::testing {

class TempHomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = home_dir_.Path().string();
    tzset();
    // 2024-03-09T15:04:05.123456789+08:00
    *now_ = TimePoint(std::chrono::seconds(1709967845)) + std::chrono::nanoseconds(123456789);
  }
  void TearDown() override { tzset(); }

  Clock clock() const {
    auto now = now_;
    return [now] { return *now; };
  }
  void advance(std::chrono::nanoseconds d) { *now_ += std::chrono::duration_cast<TimePoint::duration>(d); }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void writeFile(const std::string& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
  }
  static unsigned mode(const std::string& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777;
  }

  mivra::testing::TempHome home_dir_;
  mivra::testing::ScopedEnv tz_{"TZ", "CST-8"};
  std::string home_;
  std::shared_ptr<TimePoint> now_ = std::make_shared<TimePoint>();
};

}  // namespace mivra::session::testing
