// What the reliability tests share: the line comparison behind "nothing lost", and
// file-system faults that hold even for root (who ignores permission bits): mounts in a mount
// namespace of the test program's own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "panel/register_panel.h"
#include "regfile/file_commands.h"
#include "regfile/register_file.h"
#include "registers/register_window.h"
#include "tests/support/fake_file_host.h"
#include "tests/support/fake_panel_host.h"

namespace reliability {

namespace fs = std::filesystem;

// One line of a file with its own line end ("" for a last line without one).
struct Line {
    std::string text;
    std::string end;
};

inline std::vector<Line> SplitLines(std::string_view bytes) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t stop = bytes.find_first_of("\r\n", pos);
        if (stop == std::string_view::npos) {
            lines.push_back({std::string(bytes.substr(pos)), ""});
            break;
        }
        const std::size_t endSize =
            (bytes[stop] == '\r' && stop + 1 < bytes.size() && bytes[stop + 1] == '\n') ? 2 : 1;
        lines.push_back(
            {std::string(bytes.substr(pos, stop - pos)), std::string(bytes.substr(stop, endSize))});
        pos = stop + endSize;
    }
    return lines;
}

// Whether every line of before that is not one of the 61 register keys of its first
// "VardexRegisters" block is still in after, byte for byte and in the same order. A line
// without a line end may have gained one. The lines missing are named in why.
inline bool KeepsOtherLines(std::string_view before, std::string_view after, std::string* why) {
    const std::vector<Line> old = SplitLines(before);
    const std::vector<Line> now = SplitLines(after);
    // The lines of the first block are the ones a save may rewrite, if they hold a key.
    std::vector<bool> replaceable(old.size(), false);
    const auto lower = [](std::string s) {
        for (char& c : s) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return s;
    };
    bool inFirst = false;
    bool seen = false;
    for (std::size_t i = 0; i < old.size(); ++i) {
        std::string_view text = old[i].text;
        if (text.starts_with("\xEF\xBB\xBF")) {
            text.remove_prefix(3);
        }
        const std::size_t first = text.find_first_not_of(" \t");
        if (first != std::string_view::npos && text[first] == '[') {
            std::string_view name = text.substr(first + 1);
            name = name.substr(0, name.find(']'));
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) {
                name.remove_prefix(1);
            }
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
                name.remove_suffix(1);
            }
            inFirst = !seen && lower(std::string(name)) == "vardexregisters";
            seen = seen || inFirst;
            continue;
        }
        if (inFirst && text.find('=') != std::string_view::npos &&
            lower(std::string(text.substr(first, 3))) == "reg") {
            replaceable[i] = true;
        }
    }
    std::size_t j = 0;
    for (std::size_t i = 0; i < old.size(); ++i) {
        const auto same = [&](const Line& line) {
            return line.text == old[i].text && (line.end == old[i].end || old[i].end.empty());
        };
        if (replaceable[i]) {
            if (j < now.size() && same(now[j])) {
                ++j;
            }
            continue;
        }
        while (j < now.size() && !same(now[j])) {
            ++j;
        }
        if (j == now.size()) {
            if (why != nullptr) {
                *why = "line " + std::to_string(i + 1) + " \"" + old[i].text.substr(0, 60) +
                       "\" is lost or out of order";
            }
            return false;
        }
        ++j;
    }
    return true;
}

// A value per register that no two registers share and no file in the table holds.
inline std::uint32_t LiveValue(int index) {
    return 0xA5000000U | static_cast<std::uint32_t>(index) * 0x101U;
}

// Moves the test program into a mount namespace of its own (once), so that the mounts of its
// tests are seen by no other program and vanish with it, even after a crash. Empty when that
// worked, otherwise the reason.
inline const std::string& PrivateMountsUnavailable() {
    static const std::string reason = [] {
        if (::unshare(CLONE_NEWNS) != 0) {
            return std::string("no mount namespace of our own: ") + std::strerror(errno);
        }
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return std::string("mounts cannot be made private: ") + std::strerror(errno);
        }
        return std::string();
    }();
    return reason;
}

// Fills the file system of dir until a write fails; true when it ended with ENOSPC.
inline bool FillUp(const fs::path& dir) {
    const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    const std::string block(4096, 'f');
    int err = 0;
    for (int i = 0; i < 100000 && err == 0; ++i) {
        if (::write(fd, block.data(), block.size()) < 0) {
            err = errno;
        }
    }
    ::close(fd);
    return err == ENOSPC;
}

// A mount on dir, undone when the object goes.
class Mount {
  public:
    Mount() = default;
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    ~Mount() {
        if (!dir_.empty()) {
            ::umount2(dir_.c_str(), MNT_DETACH);
        }
    }

    // A tmpfs of the given size at dir; empty, or the reason it could not be made.
    std::string Tmpfs(const fs::path& dir, std::size_t bytes) {
        if (!PrivateMountsUnavailable().empty()) {
            return PrivateMountsUnavailable();
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("vardex-test", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) !=
            0) {
            return std::string("tmpfs: ") + std::strerror(errno);
        }
        dir_ = dir;
        return {};
    }

    // dir made read-only in place (a read-only bind mount of itself); empty, or the reason.
    std::string ReadOnly(const fs::path& dir) {
        if (!PrivateMountsUnavailable().empty()) {
            return PrivateMountsUnavailable();
        }
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return std::string("bind mount: ") + std::strerror(errno);
        }
        dir_ = dir;
        if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
            0) {
            return std::string("read-only remount: ") + std::strerror(errno);
        }
        return {};
    }

  private:
    fs::path dir_;
};

}  // namespace reliability
