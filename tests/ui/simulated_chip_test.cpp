// --simulate's child process: the simulated chip started on an anonymous page.
#include "ui/simulated_chip.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QTest>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "registers/register_window.h"

namespace {

// Reads the page as 32-bit words and stops at the first that is not zero. A fresh anonymous page
// reads as zeros, so such a word shows that somebody stored to it. The pointer stays volatile
// because the stores come from another process.
bool PageHoldsValues(const volatile std::uint8_t* page) {
    const auto* words = reinterpret_cast<const volatile std::uint32_t*>(page);
    for (std::size_t i = 0; i < kRegisterWindowSize / 4; ++i) {
        if (words[i] != 0) {
            return true;
        }
    }
    return false;
}

// readlink() adds no terminator, so the length it returns sets the end of the string. A failure,
// such as a descriptor that is not open, gives an empty string.
std::string LinkOf(const std::string& path) {
    char target[PATH_MAX] = {};
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

}  // namespace

class SimulatedChipTest : public QObject {
    Q_OBJECT

  private slots:
    void startsTheChipOnAPageItShares() {
        // A descriptor of ours that may not leak into the child.
        const int stray = open("/dev/null", O_RDONLY);
        // Numbers 0 to 2 are the standard streams, which the child may well hold on /dev/null
        // itself; the leak check below means something only above them.
        QVERIFY(stray > 2);
        pid_t pid = -1;
        {
            SimulatedChip chip;
            std::string error;
            volatile std::uint8_t* page = chip.Start(VARDEX_CHIPSIM, &error);
            QVERIFY2(page != nullptr, error.c_str());
            pid = chip.Pid();
            QVERIFY(pid > 0);
            // There is no wait before this check: the chip's values must be on the page by the
            // time Start() returns.
            QVERIFY(PageHoldsValues(page));

            const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
            QVERIFY(LinkOf(fds + "3").find("vardex-registers") != std::string::npos);
            // A closed descriptor gives an empty link and passes too, as does a number the child
            // has reused for something else.
            QVERIFY(LinkOf(fds + std::to_string(stray)) != "/dev/null");
        }
        close(stray);
        // Stopped and reaped when the SimulatedChip goes.
        QCOMPARE(kill(pid, 0), -1);
        // Signal 0 only asks whether the process exists. A zombie still counts as existing, so
        // ESRCH shows that the child was waited for, not just killed.
        QCOMPARE(errno, ESRCH);
    }

    void aProgramThatDoesNotStartGivesTheReason() {
        SimulatedChip chip;
        std::string error;
        QVERIFY(chip.Start("/nonexistent/vardex-chipsim", &error) == nullptr);
        QVERIFY2(error.find("ended at start with status 127") != std::string::npos, error.c_str());
        // A failed start leaves no process ID behind, although the message above reports an exit
        // status.
        QCOMPARE(chip.Pid(), -1);
    }

    void noProgramFound() {
        SimulatedChip chip;
        std::string error;
        QVERIFY(chip.Start("", &error) == nullptr);
        QVERIFY2(error.find("vardex-chipsim was found neither") != std::string::npos,
                 error.c_str());
    }
};

QTEST_APPLESS_MAIN(SimulatedChipTest)
#include "simulated_chip_test.moc"
