// vardex-remote-bench: what a remote chip costs, measured on a real ssh link. Not a Google
// Benchmark: a tick is a quarter second of wall time, and what counts is what a minute of
// them does (skips, bytes, CPU), not the best time of a loop. bench/remote_link.sh runs it
// on loopback and on a delayed link and prints the table of docs/performance.md.
//
//   vardex-remote-bench --remote TARGET [--remote-program PATH] [--serve-pid-file FILE]
//                       roundtrip COUNT | ticks SECONDS [PERIOD_MS] | stores COUNT
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door/write_door.h"
#include "remote/remote_chip.h"

namespace {

using Clock = std::chrono::steady_clock;

// Keeps the fraction: the floating-point period turns 1500 µs into 1.5 ms, where a cast to whole
// milliseconds would give 1 and hide sub-millisecond calls.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// CPU seconds (user + system) of a process from /proc, or -1 when it is gone.
double ProcessCpu(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or a closing parenthesis,
    // so the last one in the text marks its end. A process that is gone leaves the text empty, and
    // the search then fails.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // Skipping the parenthesis and the space after it makes the first word read field 3 of the
    // stat line, which is why the loop counts from 3. Fields 14 and 15 are user and system time in
    // clock ticks: 150 and 50 at 100 ticks per second give 2.0 seconds.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// This process's children (the ssh child).
std::vector<long> Children() {
    std::vector<long> pids;
    DIR* proc = opendir("/proc");
    const long self = getpid();
    // A /proc that cannot be opened ends the loop before its first pass, and the list stays empty.
    for (dirent* entry; proc != nullptr && (entry = readdir(proc)) != nullptr;) {
        // Names that are not numbers, such as "self", become 0 here and are passed over.
        const long pid = std::atol(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        // A process can exit between the directory read and the opening of its stat file. The
        // empty text then makes the extraction below fail, and the process is left out. Otherwise
        // the first two words are fields 3 and 4, the state and the parent's pid.
        std::istringstream fields(close == std::string::npos ? "" : text.substr(close + 2));
        std::string state;
        long parent = 0;
        if (fields >> state >> parent && parent == self) {
            pids.push_back(pid);
        }
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return pids;
}

// CPU seconds of this process with all its threads. Children are not in it, so the ssh child is
// measured separately through ProcessCpu.
double SelfCpu() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A file that cannot be opened leaves -1 and one that does not start with a number gives 0.
// Callers test for a pid above zero, so both count as having no serve process to measure or stop.
long ReadPid(const std::string& file) {
    std::ifstream in(file);
    long pid = -1;
    in >> pid;
    return pid;
}

// The dialog's stores, each before a 4 Hz tick, as a field left with Write on Entry makes them
// (every register a bulk write covers): the longest Store call on a link that answers, then,
// with serve stopped (SIGSTOP) for a few seconds, the longest Store call and tick while
// nothing answers, and whether every store was confirmed once serve went on.
int MeasureStores(remote::RemoteChip& chip, int count, long servePid) {
    chip.SetPipelined(true);
    std::uint32_t values[kRegisterCount] = {};
    chip.ReadAll(values);
    std::uint32_t value = 0;
    // Builds one bulk write from the values last read, which each ReadAll in run may renew. The
    // first store alone gets a new number, 1, 2, 3 and so on through both runs, so that successive
    // batches differ.
    auto batch = [&] {
        std::vector<StoreRequest> stores;
        for (int index = 0; index < kRegisterCount; ++index) {
            if (!IsBulkWriteExcluded(g_RegTable[index].offset)) {
                stores.push_back({g_RegTable[index].offset, values[index]});
            }
        }
        stores.front().value = ++value;
        return stores;
    };
    struct Longest {
        double store = 0;
        double tick = 0;
        std::vector<double> stores;
    };
    // The sleep stays outside both timed spans. A lost link ends the passes early, so
    // longest.stores can hold fewer entries than passes asked for.
    auto run = [&](int passes, Longest& longest) {
        for (int i = 0; i < passes && chip.Connected(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            // The time taken includes building the batch, which is evaluated as an argument of
            // Store.
            auto start = Clock::now();
            std::string error;
            chip.Store(batch(), WriteSource::kField, "", &error);
            const double took = Ms(Clock::now() - start);
            longest.stores.push_back(took);
            longest.store = std::max(longest.store, took);
            start = Clock::now();
            chip.ReadAll(values);
            longest.tick = std::max(longest.tick, Ms(Clock::now() - start));
        }
    };
    Longest answering;
    run(count, answering);
    // Sorted for the median, taken at index size / 2: the third of five values, and also the third
    // of four. With no values at all 0.0 is printed.
    std::sort(answering.stores.begin(), answering.stores.end());
    std::printf(
        "dialog store over %d: median %.2f ms, longest %.2f ms; longest tick %.2f ms; wait "
        "bound %d ms\n",
        count, answering.stores.empty() ? 0.0 : answering.stores[answering.stores.size() / 2],
        answering.store, answering.tick, chip.WaitBoundMs());
    // Without a serve pid the measurement ends here. Status 3 stands for a lost link, as it does
    // in main.
    if (servePid <= 0 || !chip.Connected()) {
        return chip.Connected() ? 0 : 3;
    }
    // Stopped for 3 s, well within the reply timeout after which the link counts as lost.
    Longest stopped;
    kill(static_cast<pid_t>(servePid), SIGSTOP);
    // Twelve passes with a 250 ms sleep each make up the 3 s. If the link is lost meanwhile, run
    // returns early and SIGCONT below is still sent; without it serve would stay stopped after the
    // program ends.
    run(12, stopped);
    // Counted before serve goes on, while nothing can yet have been confirmed by it since the
    // stop.
    const std::size_t unconfirmed = chip.Unconfirmed().size();
    kill(static_cast<pid_t>(servePid), SIGCONT);
    int ticks = 0;
    // Waits at most 40 passes of 250 ms, about 10 s plus the calls themselves. The printed tick
    // count is the number of passes made, 0 when nothing was unconfirmed at the first check.
    for (; ticks < 40 && chip.Connected() && !chip.Unconfirmed().empty(); ++ticks) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        chip.ReadAll(values);
    }
    std::printf(
        "serve stopped for 12 stores: longest store %.2f ms, longest tick %.2f ms, %zu stores "
        "unconfirmed; after SIGCONT %s in %d ticks\n",
        stopped.store, stopped.tick, unconfirmed,
        chip.Unconfirmed().empty() ? "all confirmed" : "NOT all confirmed", ticks);
    return chip.Connected() && chip.Unconfirmed().empty() ? 0 : 3;
}

// Returns the exit status for a bad command line, 2, so that main can return the call directly; 3
// is kept for trouble with the link.
int Usage() {
    std::fputs(
        "usage: vardex-remote-bench --remote TARGET [--remote-program PATH]\n"
        "                           [--serve-pid-file FILE] roundtrip COUNT | ticks SECONDS "
        "[PERIOD_MS] | stores COUNT\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    remote::RemoteOptions options;
    std::string servePidFile;
    std::vector<std::string> operands;
    // Options may stand before or after the operands. The bounds test keeps ++i within the list:
    // an option that comes last without its value falls through to the operands, as an unknown
    // option does.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--remote" && i + 1 < args.size()) {
            std::string error;
            const auto target = remote::ParseRemoteTarget(args[++i], error);
            if (!target) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 2;
            }
            options.target = *target;
        } else if (args[i] == "--remote-program" && i + 1 < args.size()) {
            options.program = args[++i];
        } else if (args[i] == "--serve-pid-file" && i + 1 < args.size()) {
            servePidFile = args[++i];
        } else {
            operands.push_back(args[i]);
        }
    }
    std::string error;
    const auto ssh = remote::SshCommandFromEnvironment(error);
    // An empty host means that no --remote was given. Every mode needs its name and a number,
    // hence two operands.
    if (options.target.host.empty() || operands.size() < 2 || !ssh) {
        return Usage();
    }
    options.ssh = *ssh;
    remote::RemoteChip chip(options);
    if (!chip.Connect(error)) {
        std::fprintf(stderr, "vardex-remote-bench: %s\n", error.c_str());
        return 3;
    }
    std::uint32_t values[kRegisterCount];
    // This mode does not call SetPipelined, unlike the other two, and treats a false ReadAll as
    // the end of the run. In ticks mode false only means a tick without fresh values.
    if (operands[0] == "roundtrip") {
        const int count = std::atoi(operands[1].c_str());
        std::vector<double> times;
        // Taken after Connect, so that bytes exchanged while connecting do not enter the average
        // per read-all.
        const std::size_t sent = chip.BytesSent();
        const std::size_t received = chip.BytesReceived();
        for (int i = 0; i < count; ++i) {
            const auto start = Clock::now();
            if (!chip.ReadAll(values)) {
                std::fprintf(stderr, "vardex-remote-bench: %s\n", chip.Failure().c_str());
                return 3;
            }
            times.push_back(Ms(Clock::now() - start));
        }
        std::sort(times.begin(), times.end());
        // The percentile is read straight from the sorted list without interpolation: with 200
        // times it is index 190, the 191st smallest.
        std::printf(
            "read-all round trip over %d: min %.2f ms, median %.2f ms, p95 %.2f ms, max "
            "%.2f ms; %.0f bytes sent, %.0f received per read-all\n",
            count, times.front(), times[times.size() / 2],
            times[std::min(times.size() - 1, times.size() * 95 / 100)], times.back(),
            static_cast<double>(chip.BytesSent() - sent) / count,
            static_cast<double>(chip.BytesReceived() - received) / count);
        return 0;
    }
    if (operands[0] == "stores") {
        return MeasureStores(chip, std::atoi(operands[1].c_str()),
                             servePidFile.empty() ? -1 : ReadPid(servePidFile));
    }
    if (operands[0] != "ticks") {
        return Usage();
    }
    const double seconds = std::atof(operands[1].c_str());
    const int period = operands.size() > 2 ? std::atoi(operands[2].c_str()) : 250;
    chip.SetPipelined(true);
    chip.ReadAll(values);  // the first full refresh, as the dialog's start does
    // Listed once Connect has succeeded, and the same pids are read again at the end, so that both
    // CPU sums cover the same processes.
    const std::vector<long> children = Children();
    const long servePid = servePidFile.empty() ? -1 : ReadPid(servePidFile);
    double childCpu0 = 0;
    for (long pid : children) {
        // ProcessCpu gives -1 for a process that is gone; the clamp keeps that from lowering the
        // sum of the others.
        childCpu0 += std::max(0.0, ProcessCpu(pid));
    }
    const double serveCpu0 = servePid > 0 ? ProcessCpu(servePid) : -1;
    const double selfCpu0 = SelfCpu();
    // All starting counts are taken after the first full refresh, which therefore does not weigh
    // on the figures per tick.
    const std::size_t sent0 = chip.BytesSent();
    const std::size_t received0 = chip.BytesReceived();
    const std::size_t skipped0 = chip.SkippedPasses();
    const auto start = Clock::now();
    int ticks = 0;
    int fresh = 0;
    double longest = 0;
    // Deadlines advance by whole periods from start, so the length of one tick does not shift the
    // later ones. With a 250 ms period, a first tick that ends at 850 ms finds the deadlines at
    // 500 and 750 ms already past, and those two ticks run at once to catch up.
    for (auto next = start; Ms(Clock::now() - start) < seconds * 1000;) {
        next += std::chrono::milliseconds(period);
        std::this_thread::sleep_until(next);
        const auto tickStart = Clock::now();
        fresh += chip.ReadAll(values) ? 1 : 0;
        longest = std::max(longest, Ms(Clock::now() - tickStart));
        ++ticks;
        if (!chip.Connected()) {
            std::fprintf(stderr, "vardex-remote-bench: %s\n", chip.Failure().c_str());
            return 3;
        }
    }
    // The last tick can end after the requested seconds, so the percentages divide by the time
    // that really passed.
    const double wall = Ms(Clock::now() - start) / 1000;
    double childCpu = 0;
    for (long pid : children) {
        childCpu += std::max(0.0, ProcessCpu(pid));
    }
    const double serveCpu = servePid > 0 ? ProcessCpu(servePid) : -1;
    // CPU is a share of one core: 0.05 s used over 10 s prints as 0.50 %, and several busy threads
    // can exceed 100 %. Serve shows as -1.00 when no pid was given.
    std::printf(
        "%d ticks of %d ms over %.1f s: %zu skipped, %d with fresh values, longest tick "
        "%.2f ms; %.0f bytes sent, %.0f received per tick; CPU: tool %.2f %%, ssh %.2f "
        "%%, serve %.2f %%\n",
        ticks, period, wall, chip.SkippedPasses() - skipped0, fresh, longest,
        static_cast<double>(chip.BytesSent() - sent0) / ticks,
        static_cast<double>(chip.BytesReceived() - received0) / ticks,
        100 * (SelfCpu() - selfCpu0) / wall, 100 * (childCpu - childCpu0) / wall,
        servePid > 0 ? 100 * (serveCpu - serveCpu0) / wall : -1.0);
    return 0;
}
