#pragma once

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace sonarel::testing {

namespace fs = std::filesystem;

// A private /proc tree in a temporary directory.
class ProcFixture {
public:
    ProcFixture() {
        std::string pattern = (fs::temp_directory_path() / "sonarel-proc-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw fs::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
        root_ = pattern;
    }
    ~ProcFixture() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    ProcFixture(const ProcFixture&) = delete;
    ProcFixture& operator=(const ProcFixture&) = delete;

    // Writes <root>/<process>/<name>, making the directories on the way.
    void write(const std::string& process, const std::string& name, const std::string& contents) {
        fs::path file = root_ / process / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << contents;
    }
    void link(const std::string& process, const std::string& name, const std::string& target) {
        fs::path file = root_ / process / name;
        fs::create_directories(file.parent_path());
        fs::create_symlink(target, file);
    }
    fs::path path(const std::string& relative) const { return root_ / relative; }
    std::string root() const { return root_.string(); }

private:
    fs::path root_;
};

}  // namespace sonarel::testing
