// Fuzzes serve's reading of request lines: a request is carried out whole or refused with no
// register accessed, and a store line parsed is the store line written for it. A check is
// answered with the report its function makes, in lines the tool reads back whole; the tool's
// reading of any bytes as a check's reply holds nothing beyond its bounds. A journal request
// is answered with what the journal function gives, never with an access, and reads back as
// the query asked; any bytes as a journal's reply are taken within its bounds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/write_door.h"
#include "registers/register_window.h"
#include "remote/remote_protocol.h"
#include "remote/remote_server.h"
#include "tests/support/recording_register_access.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    fake_registers::Reset();
    ResetWriteDoorForTest();

    // The program's check, with texts that need every kind of encoding.
    const remote::CheckFunction check = [] {
        return std::vector<remote::CheckedNode>{
            {"/dev/a b%-", true,  false, {{"fail", "node", "does not\x01 exist", ""}}},
            {"-",          false, true,  {{"ok", "map", "one page maps", "-"}}       },
        };
    };
    remote::JournalQuery asked;
    const remote::JournalFunction journal = [&asked](const remote::JournalQuery& query) {
        asked = query;
        remote::JournalReply reply;
        reply.path = "/j l%.jsonl";
        reply.window = "-";
        journal::Entry entry;
        entry.seq = 5;
        entry.detail = std::string(9000, '%');
        entry.stores.push_back({0x028, "BRIGHT", std::nullopt, 1});
        reply.entries.push_back(entry);
        return reply;
    };
    const remote::ParsedRequest parsed = remote::ParseRequest(line);
    const remote::Answer answer = remote::AnswerRequest(line, check, journal);
    const bool refused = parsed.status != remote::ParseStatus::kOk;
    if (refused != (answer.reply.starts_with("error ") || answer.reply.starts_with("fatal "))) {
        std::fprintf(stderr, "parse and answer disagree: %s\n", answer.reply.c_str());
        std::abort();
    }
    if (refused && !fake_registers::Log().empty()) {
        std::fprintf(stderr, "a refused request accessed the chip: %s\n", answer.reply.c_str());
        std::abort();
    }
    const bool checked = !refused && parsed.request.kind == remote::RequestKind::kCheck;
    const bool journaled = !refused && parsed.request.kind == remote::RequestKind::kJournal;
    if (!checked && !journaled && answer.reply.find('\n') != std::string::npos) {
        std::abort();
    }
    if (journaled) {
        // One spelling: the query read is the line the tool would send for it.
        if (!fake_registers::Log().empty() || remote::JournalRequest(asked) != line ||
            asked != parsed.request.journal) {
            std::fprintf(stderr, "the journal request did not read back: %s\n", line.c_str());
            std::abort();
        }
        remote::JournalReplyReader reader;
        std::size_t start = 0;
        remote::JournalReplyReader::Took took = remote::JournalReplyReader::Took::kMore;
        while (took == remote::JournalReplyReader::Took::kMore && start <= answer.reply.size()) {
            const std::size_t end = std::min(answer.reply.find('\n', start), answer.reply.size());
            took = reader.Take(std::string_view(answer.reply).substr(start, end - start));
            start = end + 1;
        }
        if (took != remote::JournalReplyReader::Took::kDone ||
            (!asked.before && (reader.Reply().entries.size() != 1 ||
                               reader.Reply().entries[0].detail != std::string(9000, '%')))) {
            std::fprintf(stderr, "the journal's reply did not read back\n");
            std::abort();
        }
    }
    if (checked) {
        if (!fake_registers::Log().empty()) {
            std::abort();
        }
        remote::CheckReplyReader reader;
        std::size_t start = 0;
        remote::CheckReplyReader::Took took = remote::CheckReplyReader::Took::kMore;
        while (took == remote::CheckReplyReader::Took::kMore && start <= answer.reply.size()) {
            const std::size_t end = std::min(answer.reply.find('\n', start), answer.reply.size());
            took = reader.Take(std::string_view(answer.reply).substr(start, end - start));
            start = end + 1;
        }
        if (took != remote::CheckReplyReader::Took::kDone || reader.Nodes() != check()) {
            std::fprintf(stderr, "the check's report did not read back: %s\n",
                         answer.reply.c_str());
            std::abort();
        }
    }
    if (!refused && parsed.request.kind == remote::RequestKind::kStore) {
        const std::vector<RegisterAccess> writes = fake_registers::Writes();
        if (writes.size() != parsed.request.stores.size()) {
            std::abort();
        }
        for (std::size_t i = 0; i < writes.size(); ++i) {
            if (writes[i].offset != parsed.request.stores[i].offset ||
                writes[i].value != parsed.request.stores[i].value) {
                std::abort();
            }
        }
        // What the tool would write for this request reads back as the same request.
        const remote::ParsedRequest again = remote::ParseRequest(remote::StoreRequestLine(
            parsed.request.source, parsed.request.detail, parsed.request.stores));
        if (again.status != remote::ParseStatus::kOk ||
            again.request.detail != parsed.request.detail ||
            again.request.stores.size() != parsed.request.stores.size()) {
            std::abort();
        }
    }
    // The tool's reading of a reply takes any bytes without harm, also as lines of a check's.
    (void)remote::ParseReply(line);
    remote::CheckReplyReader reader;
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t end = std::min(line.find('\n', start), line.size());
        if (reader.Take(std::string_view(line).substr(start, end - start)) !=
            remote::CheckReplyReader::Took::kMore) {
            break;
        }
        start = end + 1;
    }
    remote::JournalReplyReader journalReader;
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t end = std::min(line.find('\n', start), line.size());
        if (journalReader.Take(std::string_view(line).substr(start, end - start)) !=
            remote::JournalReplyReader::Took::kMore) {
            break;
        }
        start = end + 1;
    }
    return 0;
}
