// Fuzzes serve's reading of request lines: a request is carried out whole or refused with no
// register accessed, and a store line parsed is the store line written for it. A check is
// answered with the report its function makes, in lines the tool reads back whole; the tool's
// reading of any bytes as a check's reply holds nothing beyond its bounds.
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
    const remote::ParsedRequest parsed = remote::ParseRequest(line);
    const remote::Answer answer = remote::AnswerRequest(line, check);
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
    if (!checked && answer.reply.find('\n') != std::string::npos) {
        std::abort();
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
    return 0;
}
