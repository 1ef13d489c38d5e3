// Fuzzes serve's reading of request lines: a request is carried out whole or refused with no
// register accessed, and a store line parsed is the store line written for it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/write_door.h"
#include "registers/register_window.h"
#include "remote/remote_protocol.h"
#include "remote/remote_server.h"
#include "tests/support/recording_register_access.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    fake_registers::Reset();
    ResetWriteDoorForTest();

    const remote::ParsedRequest parsed = remote::ParseRequest(line);
    const remote::Answer answer = remote::AnswerRequest(line);
    const bool refused = parsed.status != remote::ParseStatus::kOk;
    if (refused != (answer.reply.starts_with("error ") || answer.reply.starts_with("fatal "))) {
        std::fprintf(stderr, "parse and answer disagree: %s\n", answer.reply.c_str());
        std::abort();
    }
    if (refused && !fake_registers::Log().empty()) {
        std::fprintf(stderr, "a refused request accessed the chip: %s\n", answer.reply.c_str());
        std::abort();
    }
    if (answer.reply.find('\n') != std::string::npos) {
        std::abort();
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
    // The tool's reading of a reply takes any bytes without harm.
    (void)remote::ParseReply(line);
    return 0;
}
