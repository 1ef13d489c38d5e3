// What the journal file tests of every platform share: entries to append, and the lines and
// entries of a journal as a test reads them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "journal/journal_file.h"
#include "tests/support/temp_folder.h"

namespace journal_test {

namespace fs = std::filesystem;
using journal::Entry;

inline Entry MakeEntry(std::size_t stores, const std::string& program = "vardex-regs") {
    Entry entry;
    entry.timeMs = 1'798'950'642'123;
    entry.user = "ana";
    entry.host = "bench3";
    entry.program = program;
    entry.pid = 4711;
    entry.window = "file:/tmp/page inode 12";
    entry.source = "write-all";
    for (std::size_t i = 0; i < stores; ++i) {
        entry.stores.push_back({static_cast<std::int16_t>(4 * i), "REG", 1, 2});
    }
    return entry;
}

inline std::vector<std::string> Lines(const fs::path& path) {
    std::vector<std::string> lines;
    std::istringstream in(test_support::ReadBytes(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Every line of the files is an entry; their sequence numbers in file order.
inline std::vector<std::uint64_t> SeqsOf(const std::vector<fs::path>& files) {
    std::vector<std::uint64_t> seqs;
    for (const fs::path& file : files) {
        for (const std::string& line : Lines(file)) {
            Entry entry;
            EXPECT_EQ(journal::ParseEntry(line, entry), journal::ParseStatus::kOk) << line;
            seqs.push_back(entry.seq);
        }
    }
    return seqs;
}

inline std::vector<Entry> NewestFirst(const fs::path& path, journal::ReadReport& report) {
    std::vector<Entry> entries;
    EXPECT_TRUE(journal::VisitNewestFirst(
        path,
        [&](const Entry& entry) {
            entries.push_back(entry);
            return true;
        },
        report))
        << report.error;
    return entries;
}

}  // namespace journal_test
