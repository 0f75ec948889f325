// A home of the test's own: while it lives HOME, XDG_CONFIG_HOME (home/config) and
// XDG_RUNTIME_DIR (home/run, private) point into a temporary folder, so profiles, rules and
// the window's presence file are the test's; afterwards the variables are as they were.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settings/FileFixtures.h"

class OwnHome {
  public:
    OwnHome() {
        EXPECT_FALSE(dir_.path().empty());
        std::filesystem::create_directories(dir_ / "run");
        std::filesystem::permissions(dir_ / "run", std::filesystem::perms::owner_all);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("HOME", dir_.path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
    }
    ~OwnHome() {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;

    std::string operator/(const std::string& name) const { return dir_ / name; }
    const std::string& path() const { return dir_.path(); }

  private:
    settings_test::TempDir dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};
