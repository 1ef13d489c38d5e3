/*
 * Checks that a journal entry formatted as a line and parsed again keeps its fields, that unusable
 * lines get the right status, and that times and PCI addresses are taken only in set forms. Most
 * entry tests start from SampleEntry, which FormatEntry turns into one JSON line; its closing
 * newline is cut off before ParseEntry sees it. Several of the bad lines are that same good line
 * with one small edit, so a wrong status points at the edit. The time and address tests stand
 * apart and work on plain strings.
 */
#include "journal/journal_entry.h"

#include <gtest/gtest.h>

#include "journal/device_name.h"

namespace {

using journal::Entry;
using journal::ParseStatus;
using journal::StoreEntry;

// The values are picked to strain the format: detail holds quotes, a backslash and a real newline,
// one store has no old value, and one new value fills all 32 bits. Other tests search for this
// text literally, so changing a value here means changing their expectations too.
Entry SampleEntry() {
    Entry entry;
    entry.seq = 42;
    entry.timeMs = 1'798'950'642'123;  // 2027-01-03T04:30:42.123Z
    entry.user = "ana";
    entry.host = "bench3";
    entry.program = "vardex-regs";
    entry.pid = 4711;
    entry.window = "pci:0000:03:00.0";
    entry.source = "load";
    entry.detail = "/home/ana/\"odd\" name\\\n.rgf";
    entry.stores = {
        {0x028, "BRIGHT",      0x80,         0x90      },
        {0x02C, "CONTRAST_LO", 0x11,         0x11      },
        {0x100, "INT_MASK",    std::nullopt, 0xFFFFFFFF}
    };
    return entry;
}

TEST(JournalEntry, ALineReadsBackAsTheEntryItWasMadeOf) {
    Entry incomplete = SampleEntry();
    incomplete.complete = false;
    incomplete.error = "the chip stopped answering";
    // The second entry differs only in complete and error, so both outcomes of a run go through
    // the same checks.
    for (const Entry& entry : {SampleEntry(), incomplete}) {
        const std::string line = journal::FormatEntry(entry);
        // The first newline found must be the last character. The newline inside detail therefore
        // has to be escaped, or the entry would spread over two lines.
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "one entry, one line";
        Entry back;
        ASSERT_EQ(journal::ParseEntry(line.substr(0, line.size() - 1), back), ParseStatus::kOk);
        EXPECT_EQ(back.seq, entry.seq);
        EXPECT_EQ(back.timeMs, entry.timeMs);
        EXPECT_EQ(back.user, entry.user);
        EXPECT_EQ(back.host, entry.host);
        EXPECT_EQ(back.program, entry.program);
        EXPECT_EQ(back.pid, entry.pid);
        EXPECT_EQ(back.window, entry.window);
        EXPECT_EQ(back.source, entry.source);
        EXPECT_EQ(back.detail, entry.detail);
        EXPECT_EQ(back.complete, entry.complete);
        EXPECT_EQ(back.error, entry.error);
        // This stops the test on a mismatch, because the loop below indexes both vectors by the
        // same i.
        ASSERT_EQ(back.stores.size(), entry.stores.size());
        for (std::size_t i = 0; i < entry.stores.size(); ++i) {
            EXPECT_EQ(back.stores[i].offset, entry.stores[i].offset);
            EXPECT_EQ(back.stores[i].label, entry.stores[i].label);
            EXPECT_EQ(back.stores[i].oldValue, entry.stores[i].oldValue);
            EXPECT_EQ(back.stores[i].newValue, entry.stores[i].newValue);
        }
    }
}

// A file name may hold any byte; the line must still be JSON every reader takes.
TEST(JournalEntry, AByteThatIsNoUtf8BecomesTheReplacementCharacter) {
    Entry entry = SampleEntry();
    entry.detail = "/bench/\xFF\xC3.rgf";
    const std::string line = journal::FormatEntry(entry);
    EXPECT_EQ(line.find('\xFF'), std::string::npos) << line;
    Entry back;
    ASSERT_EQ(journal::ParseEntry(line.substr(0, line.size() - 1), back), ParseStatus::kOk);
    // FF can never occur in UTF-8, and C3 opens a two-byte sequence that the following dot does
    // not complete. Each becomes its own EF BF BD, and the dot itself survives.
    EXPECT_EQ(back.detail, "/bench/\xEF\xBF\xBD\xEF\xBF\xBD.rgf");
}

TEST(JournalEntry, NamesItsSchemaAndCountsTheStoresThatChangedAValue) {
    const std::string line = journal::FormatEntry(SampleEntry());
    EXPECT_NE(line.find("\"schema\": \"vardex-journal/1\""), std::string::npos) << line;
    // BRIGHT changed, CONTRAST_LO was stored with what it held, INT_MASK was not known before.
    EXPECT_NE(line.find("\"changed\": 2"), std::string::npos) << line;
    EXPECT_NE(line.find("\"time\": \"2027-01-03T04:30:42.123Z\""), std::string::npos) << line;
    // Comes from INT_MASK, the one store of the sample without an old value: it is written as
    // null, not left out or shown as zero.
    EXPECT_NE(line.find("\"old\": null"), std::string::npos) << line;
    // A register as the command documents show one: offset and values as text, the values
    // with the digits of the register's width.
    EXPECT_NE(line.find("{\"label\": \"BRIGHT\", \"offset\": \"0x028\", \"old\": \"80\", "
                        "\"new\": \"90\"}"),
              std::string::npos)
        << line;
}

// The name becomes the end of the test's name, so it must be unique and consist of letters and
// digits.
struct BadLine {
    const char* name;
    std::string line;
    ParseStatus status;
};

class JournalBadLine : public testing::TestWithParam<BadLine> {};

// The reason must be filled in for kOtherSchema as well as for kBad.
TEST_P(JournalBadLine, IsToldFromAnEntry) {
    Entry entry;
    std::string why;
    EXPECT_EQ(journal::ParseEntry(GetParam().line, entry, &why), GetParam().status);
    EXPECT_FALSE(why.empty());
}

// A good line without its newline, in the form ParseEntry takes.
std::string Whole() {
    const std::string line = journal::FormatEntry(SampleEntry());
    return line.substr(0, line.size() - 1);
}

// Changes the first match only. The text must contain from: otherwise find gives npos and replace
// throws std::out_of_range.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

// The 32-bit case uses hexadecimal 100000000, one more than FFFFFFFF. NextSchema is the only line
// expected to give kOtherSchema: it is well formed but names another version, whereas a line with
// no schema key at all is simply bad.
INSTANTIATE_TEST_SUITE_P(
    Lines, JournalBadLine,
    testing::Values(
        BadLine{"Torn", Whole().substr(0, Whole().size() / 2), ParseStatus::kBad},
        BadLine{"Empty", "", ParseStatus::kBad},
        BadLine{"NotJson", "BRIGHT 80 -> 90", ParseStatus::kBad},
        BadLine{"TwoEntriesRunTogether", Whole() + Whole(), ParseStatus::kBad},
        BadLine{"NoSchema", Replaced(Whole(), "\"schema\"", "\"scheme\""), ParseStatus::kBad},
        BadLine{"NoStores", Replaced(Whole(), "\"stores\"", "\"store\""), ParseStatus::kBad},
        BadLine{"ValueBeyond32Bits", Replaced(Whole(), "\"new\": \"90\"", "\"new\": \"100000000\""),
                ParseStatus::kBad},
        BadLine{"BadTime", Replaced(Whole(), "04:30:42", "04:70:42"), ParseStatus::kBad},
        BadLine{"NextSchema", Replaced(Whole(), "vardex-journal/1", "vardex-journal/2"),
                ParseStatus::kOtherSchema}),
    [](const testing::TestParamInfo<BadLine>& info) { return info.param.name; });

TEST(JournalTime, SinceTakesTheFormsOfAnEntrysTimeCutShort) {
    // Midnight UTC in milliseconds. 04:30:42.123 is 4 * 3600 + 30 * 60 + 42 = 16242 seconds and
    // 123 ms later, hence 16'242'123 below.
    const std::int64_t day = *journal::ParseTime("2027-01-03");
    const struct {
        const char* text;
        std::int64_t ms;
    } cases[] = {
        {"2027-01-03T04:30:42.123Z", day + 16'242'123},
        {"2027-01-03T04:30:42.123",  day + 16'242'123},
        {"2027-01-03 04:30:42",      day + 16'242'000},
        {"2027-01-03T04:30",         day + 16'200'000},
        {"2027-01-03Z",              day             },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(journal::ParseTime(c.text), c.ms) << c.text;
    }
    EXPECT_EQ(journal::FormatTime(day + 16'242'123), "2027-01-03T04:30:42.123Z");
    EXPECT_EQ(journal::ParseTime("1970-01-01"), 0);
    // Cutting short has limits: an hour needs its minutes, and a fraction of one digit is refused,
    // as are month 13 and hour 25.
    for (const char* bad : {"", "yesterday", "2027-13-01", "2027-01-03T25:00", "2027-01-03T04",
                            "2027-01-03T04:30:42.1", "03.01.2027"}) {
        EXPECT_EQ(journal::ParseTime(bad), std::nullopt) << bad;
    }
}

TEST(JournalDeviceName, KnowsAPciAddressWhenItSeesOne) {
    // The digits are hexadecimal, and the domain may have five of them.
    for (const char* good : {"0000:03:00.0", "10000:e1:1f.7", "abcd:ff:00.1"}) {
        EXPECT_TRUE(journal::IsPciAddress(good)) << good;
    }
    // The function digit ends at 7, bus and device take exactly two digits, the domain may not be
    // left out, and nothing may follow the address.
    for (const char* bad : {"", "03:00.0", "0000:03:00.8", "0000:3:00.0", "0000:03:00.0x",
                            "pci0000:00", "0000:0g:00.0"}) {
        EXPECT_FALSE(journal::IsPciAddress(bad)) << bad;
    }
}

}  // namespace
