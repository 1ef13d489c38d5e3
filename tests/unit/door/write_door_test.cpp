// What an observer of the write door sees for each cause of a store, checked against what the
// recording fake saw reach the chip: the same stores in the same order, each with the value the
// tool knew before it, learnt without a read of the door's own.
#include "door/write_door.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "panel/register_panel.h"
#include "regfile/file_commands.h"
#include "regfile/register_file.h"
#include "registers/register_catalogue.h"
#include "tests/support/fake_file_host.h"
#include "tests/support/fake_panel_host.h"
#include "tests/support/recording_register_access.h"
#include "tests/support/reset_all.h"
#include "tests/support/temp_folder.h"
#include "tools/regs/cli_commands.h"

namespace {

using Kind = RegisterAccess::Kind;

constexpr std::int16_t kBrightOffset = 0x028;

class BatchLog : public WriteObserver {
  public:
    void OnWriteBatch(const WriteBatch& batch) override { batches.push_back(batch); }
    std::vector<WriteBatch> batches;
};

std::uint32_t ChipValue(int index) {
    return 0x100U + static_cast<std::uint32_t>(index);
}

class WriteDoorTest : public testing::Test {
  protected:
    void SetUp() override {
        test_support::ResetAllForTest();
        for (int i = 0; i < kRegisterCount; ++i) {
            fake_registers::Set(g_RegTable[i].offset, ChipValue(i));
        }
        AddWriteObserver(&log_);
    }
    void TearDown() override { test_support::ResetAllForTest(); }

    // The batch the observer saw must be exactly the stores the chip got.
    void ExpectBatchIsWhatTheChipGot(const WriteBatch& batch) {
        const std::vector<RegisterAccess> writes = fake_registers::Writes();
        ASSERT_EQ(batch.stores.size(), writes.size());
        for (std::size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(batch.stores[i].offset, writes[i].offset) << i;
            EXPECT_EQ(batch.stores[i].newValue, writes[i].value) << i;
        }
        EXPECT_TRUE(batch.complete);
    }

    BatchLog log_;
    FakePanelHost panel_;
};

int IndexOfBright() {
    return IndexOfOffset(kBrightOffset);
}

// One row per cause: what the user did, the source and detail the batch must carry, and the
// value the batch must report as BRIGHT's old one.
struct SourceCase {
    const char* name;
    std::function<void(FakePanelHost&, const std::string& folder)> act;
    WriteSource source;
    bool detailIsFile;
    std::size_t stores;
};

class WriteDoorSources : public WriteDoorTest, public testing::WithParamInterface<SourceCase> {};

std::string RegisterFileIn(const std::string& folder) {
    RegisterFileValues values{};
    for (int i = 0; i < kRegisterCount; ++i) {
        values[static_cast<std::size_t>(i)] = 0x200U + static_cast<std::uint32_t>(i);
    }
    const std::string path = folder + "/bench.rgf";
    std::string error;
    EXPECT_TRUE(WriteRegisterFile(path, values, &error)) << error;
    return path;
}

int RunRegs(const std::vector<std::string>& args) {
    regs::Environment env;
    env.openWindow = [](const std::optional<std::string>&, std::string&) { return true; };
    env.wait = [](unsigned) { return false; };
    env.timeOfDay = [] { return std::string("00:00:00.000"); };
    std::ostringstream out;
    std::ostringstream err;
    // The door's observers are the point here, not the tool's own journal.
    std::vector<std::string> line = args;
    line.emplace_back("--no-journal");
    const int status = regs::Run(line, out, err, env);
    EXPECT_EQ(status, regs::kExitOk) << err.str();
    return status;
}

TEST_P(WriteDoorSources, TheObserverSeesTheStoresTheChipGotWithTheirCauseAndOldValues) {
    const SourceCase& c = GetParam();
    test_support::TempFolder folder;
    // The panel has read the chip once, as at start-up: the door now knows every value.
    RefreshRegisters(panel_, true);
    fake_registers::ClearLog();

    c.act(panel_, folder.path().string());

    // No read of the door's own: only what the cause itself does.
    for (const RegisterAccess& access : fake_registers::Log()) {
        if (c.source == WriteSource::kField || c.source == WriteSource::kWriteAll ||
            c.source == WriteSource::kWriteMask) {
            EXPECT_EQ(access.kind, Kind::kWrite) << "a read at " << access.offset;
        }
    }
    ASSERT_EQ(log_.batches.size(), 1U);
    const WriteBatch& batch = log_.batches[0];
    EXPECT_EQ(batch.source, c.source);
    if (c.detailIsFile) {
        // The file by its absolute path, in the platform's own form.
        EXPECT_EQ(batch.detail, (folder.path() / "bench.rgf").lexically_normal().string());
    } else {
        EXPECT_EQ(batch.detail, "");
    }
    EXPECT_EQ(batch.stores.size(), c.stores);
    ExpectBatchIsWhatTheChipGot(batch);
    for (const StoreRecord& store : batch.stores) {
        EXPECT_TRUE(store.oldKnown) << store.offset;
        EXPECT_EQ(store.oldValue, ChipValue(IndexOfOffset(store.offset))) << store.offset;
    }
}

void TypeIntoBright(FakePanelHost& panel, const char* text) {
    const int field = FieldIdOfIndex(IndexOfBright());
    NoteFieldFocus(field);
    panel.fields[field] = text;
    CommitField(panel, field);
}

INSTANTIATE_TEST_SUITE_P(
    EachCause, WriteDoorSources,
    testing::Values(
        SourceCase{"FieldCommitWithWriteOnEntry",
                   [](FakePanelHost& panel, const std::string&) {
                       panel.writeOnEntry = 1;
                       TypeIntoBright(panel, "5a");
                   },
                   WriteSource::kField, false, 58},
        // The shadow holds the typed value before Write All; the batch still knows the chip's.
        SourceCase{"WriteAllAfterAnEditWithWriteOnEntryOff",
                   [](FakePanelHost& panel, const std::string&) {
                       panel.writeOnEntry = 0;
                       TypeIntoBright(panel, "5a");
                       WriteAllRegisters(WriteSource::kWriteAll);
                   },
                   WriteSource::kWriteAll, false, 58},
        SourceCase{"WriteMask",
                   [](FakePanelHost& panel, const std::string&) {
                       panel.answer = kIdYes;
                       panel.fields[kInterruptMaskFieldId] = "ff";
                       WriteInterruptMask(panel);
                   },
                   WriteSource::kWriteMask, false, 1},
        SourceCase{"DialogLoad",
                   [](FakePanelHost& panel, const std::string& folder) {
                       FakeFileHost files;
                       files.answers.push_back(RegisterFileIn(folder));
                       LoadRegisters(files, panel);
                   },
                   WriteSource::kLoad, true, 58},
        SourceCase{"RegsWrite",
                   [](FakePanelHost&, const std::string&) {
                       RunRegs({"write", "BRIGHT", "1ff"});
                   },
                   WriteSource::kWrite, false, 1},
        SourceCase{"RegsLoad",
                   [](FakePanelHost&, const std::string& folder) {
                       RunRegs({"load", RegisterFileIn(folder)});
                   },
                   WriteSource::kLoad, true, 58}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST_F(WriteDoorTest, AFieldCommitMakesTheSameStoresAsBeforeAndNoRead) {
    RefreshRegisters(panel_, true);
    fake_registers::ClearLog();
    panel_.writeOnEntry = 1;
    TypeIntoBright(panel_, "5a");
    const std::vector<RegisterAccess> log = fake_registers::Log();
    ASSERT_EQ(log.size(), 58U);
    const auto bright = std::find_if(log.begin(), log.end(),
                                     [](const auto& a) { return a.offset == kBrightOffset; });
    ASSERT_NE(bright, log.end());
    EXPECT_EQ(bright->value, 0x5AU);
    ASSERT_EQ(log_.batches.size(), 1U);
    const StoreRecord& record =
        log_.batches[0].stores[static_cast<std::size_t>(std::distance(log.begin(), bright))];
    EXPECT_EQ(record.oldValue, ChipValue(IndexOfBright()));
    EXPECT_EQ(record.newValue, 0x5AU);
}

TEST_F(WriteDoorTest, AValueNeverReadIsReportedAsUnknown) {
    ASSERT_TRUE(StoreRegisters(WriteSource::kWrite,
                               {
    },
                               {{kBrightOffset, 7}}));
    ASSERT_EQ(log_.batches.size(), 1U);
    EXPECT_FALSE(log_.batches[0].stores[0].oldKnown);
    // The store itself is now known.
    ASSERT_TRUE(StoreRegisters(WriteSource::kWrite,
                               {
    },
                               {{kBrightOffset, 8}, {kBrightOffset, 9}}));
    const WriteBatch& second = log_.batches[1];
    EXPECT_TRUE(second.stores[0].oldKnown);
    EXPECT_EQ(second.stores[0].oldValue, 7U);
    EXPECT_EQ(second.stores[1].oldValue, 8U);
}

// A backend that takes only the first n stores, as a link that breaks part way.
class BreakingChip : public ChipBackend {
  public:
    explicit BreakingChip(std::size_t takes) : takes_(takes) {}
    std::uint32_t Read(std::int16_t) override { return 0; }
    bool ReadAll(std::uint32_t*) override { return false; }
    std::size_t Store(const std::vector<StoreRequest>&, WriteSource, std::string_view,
                      std::string* error) override {
        *error = "link lost";
        return takes_;
    }

  private:
    std::size_t takes_;
};

TEST_F(WriteDoorTest, ABatchCutShortSaysWhatWasMadeAndWhy) {
    BreakingChip chip(2);
    SetChipBackend(&chip);
    std::string error;
    EXPECT_FALSE(WriteAllRegisters(WriteSource::kWriteAll, {}, &error));
    EXPECT_EQ(error, "link lost");
    ASSERT_EQ(log_.batches.size(), 1U);
    EXPECT_FALSE(log_.batches[0].complete);
    EXPECT_EQ(log_.batches[0].stores.size(), 2U);
    EXPECT_TRUE(fake_registers::Log().empty()) << "the local chip was not touched";
}

TEST_F(WriteDoorTest, ARefreshWithNoFreshValuesSkipsThePassAndRedrawsNothing) {
    BreakingChip chip(0);
    SetChipBackend(&chip);
    RefreshRegisters(panel_, true);
    EXPECT_TRUE(panel_.redraws.empty());
}

TEST(WriteSourceNames, RoundTrip) {
    for (WriteSource source : {WriteSource::kField, WriteSource::kWriteAll, WriteSource::kWriteMask,
                               WriteSource::kLoad, WriteSource::kWrite, WriteSource::kRevert}) {
        EXPECT_EQ(WriteSourceFromName(WriteSourceName(source)), source);
    }
    EXPECT_FALSE(WriteSourceFromName("reset").has_value());
}

}  // namespace
