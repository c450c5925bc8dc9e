#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace sonarel::testing {

// A console whose arguments are given, whose output is captured line by line,
// and whose wall clock is set by the test.
class ConsoleModel : public Console {
public:
    explicit ConsoleModel(std::vector<std::string> args = {"sonarel"}) : args_(std::move(args)) {}

    std::vector<std::string> arguments() override { return args_; }

    void writeOut(std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        out_.append(bytes);
    }
    void writeErr(std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        err_.append(bytes);
    }
    double wallClockSeconds() override {
        std::lock_guard lock(mutex_);
        return wallSeconds_;
    }

    void setWallClockSeconds(double seconds) {
        std::lock_guard lock(mutex_);
        wallSeconds_ = seconds;
    }

    std::string out() const {
        std::lock_guard lock(mutex_);
        return out_;
    }
    std::string err() const {
        std::lock_guard lock(mutex_);
        return err_;
    }
    // Complete lines written so far, without their line feeds.
    std::vector<std::string> outLines() const { return splitLines(out()); }
    std::vector<std::string> errLines() const { return splitLines(err()); }

    void clear() {
        std::lock_guard lock(mutex_);
        out_.clear();
        err_.clear();
    }

    static std::vector<std::string> splitLines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> args_;
    std::string out_;
    std::string err_;
    double wallSeconds_ = 1'700'000'000.0;
};

}  // namespace sonarel::testing
