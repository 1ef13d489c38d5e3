#include "ui/register_app.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "registers/register_window.h"
#include "ui/cursor_blink.h"
#include "ui/register_dlg.h"
#include "ui/resources.h"
#include "ui/simulated_chip.h"

namespace {

// How long the cursor blinks after the last key press or click.
constexpr std::chrono::seconds kCursorBlinkQuietSpell{10};

void PrintReason(const std::string& reason) {
    std::fprintf(stderr, "vardex-regtool: %s\n", reason.c_str());
}

// A path as a shell word the user can paste.
std::string ShellWord(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               (c != '\0' && std::strchr("/._-+:,=@%", c) != nullptr);
    });
    if (plain) {
        return text;
    }
    std::string word = "'";
    for (char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

// The next command for a register window that did not open: it finds out why.
void PrintCheckPointer(const std::string& checkArguments) {
    std::fprintf(stderr, "vardex-regtool: to see why and what to do, run: vardex-regs check%s\n",
                 checkArguments.c_str());
}

}  // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Shows and changes the registers of a Vardex or Vorlan video-capture chip.\n"
                       "Without options it maps the chip through /dev/kavendix, or /dev/oramel."));
    // Not addHelpOption(): its --help-all lists the toolkit's options only with an
    // application object, and that needs a display.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption device(
        QStringLiteral("device"),
        QStringLiteral("Map the register block from <path> (a device node, a PCI resource0 "
                       "file or a page file) instead of the chip's device nodes."),
        QStringLiteral("path"));
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Start the simulated chip (vardex-chipsim) and work on it."));
    parser.addOption(device);
    parser.addOption(simulate);

    ParsedCommandLine parsed;
    if (!parser.parse(arguments)) {
        parsed.action = ParsedCommandLine::Action::kError;
        parsed.text = parser.errorText();
    } else if (parser.isSet(help)) {
        parsed.action = ParsedCommandLine::Action::kHelp;
        // Without an application object the parser cannot know the program's name.
        parsed.text = parser.helpText().replace(QStringLiteral("<executable_name>"),
                                                QStringLiteral("vardex-regtool"));
    } else if (parser.isSet(version)) {
        parsed.action = ParsedCommandLine::Action::kVersion;
        parsed.text = QCoreApplication::applicationName() + QLatin1Char(' ') +
                      QCoreApplication::applicationVersion();
    } else if (!parser.positionalArguments().isEmpty()) {
        parsed.action = ParsedCommandLine::Action::kError;
        parsed.text =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
    } else if (parser.isSet(device) && parser.isSet(simulate)) {
        parsed.action = ParsedCommandLine::Action::kError;
        parsed.text = QStringLiteral("--device and --simulate cannot be used together.");
    } else if (parser.isSet(device)) {
        parsed.options.source = CommandLine::Source::kDevice;
        parsed.options.devicePath = parser.value(device);
    } else if (parser.isSet(simulate)) {
        parsed.options.source = CommandLine::Source::kSimulate;
    }
    return parsed;
}

QString MissingDisplayReason(const QStringList& arguments, const QProcessEnvironment& env) {
    // The toolkit takes its options with one dash or two, the value as the next argument.
    QString platform = env.value(QStringLiteral("QT_QPA_PLATFORM"));
    bool displayGiven = false;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString name =
            arguments[i].startsWith(QStringLiteral("--")) ? arguments[i].mid(1) : arguments[i];
        if (name == QStringLiteral("-platform")) {
            platform = arguments[i + 1];
        } else if (name == QStringLiteral("-display")) {
            displayGiven = true;
        }
    }
    // A list of platforms is tried in order; one that needs no display (offscreen, vnc,
    // eglfs, ...) takes over where the windowing ones fail. Empty: the default, a windowing
    // one.
    for (const QString& entry : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = entry.section(QLatin1Char(':'), 0, 0).trimmed();
        if (!name.startsWith(QStringLiteral("xcb")) &&
            !name.startsWith(QStringLiteral("wayland"))) {
            return {};
        }
    }
    if (displayGiven || !env.value(QStringLiteral("DISPLAY")).isEmpty() ||
        !env.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()) {
        return {};
    }
    return QStringLiteral(
        "no display to show the dialog on: neither DISPLAY nor WAYLAND_DISPLAY is set. Start it "
        "in a desktop session or with a forwarded display (ssh -X); vardex-regs works on the "
        "registers without one.");
}

CRegisterApp::CRegisterApp(int& argc, char** argv) : QApplication(argc, argv) {
    // The three-dimensional look of the controls is the style's own work in Qt.
    setWindowIcon(ApplicationIcon());
    new CCursorBlinkTimeout(kCursorBlinkQuietSpell, this);
}

int CRegisterApp::RunDialog(CRegisterDlg& dlg) {
    dlg.exec();
    return g_pRegBase == nullptr ? kExitNoRegisterWindow : 0;
}

int CRegisterApp::InitInstance(const CommandLine& options) {
    // Declared before the dialog, so the simulated chip outlives it.
    SimulatedChip chip;
    CRegisterDlg::WindowOpener opener;
    switch (options.source) {
        case CommandLine::Source::kDriver:
            // The fatal box has a fixed text; the reason goes to standard error.
            opener = [] {
                std::string reason;
                volatile std::uint8_t* base =
                    OpenRegisterWindowFrom(DefaultRegisterNodes(), &reason);
                if (base == nullptr) {
                    PrintReason(reason);
                    PrintCheckPointer("");
                }
                return base;
            };
            break;
        case CommandLine::Source::kDevice:
            opener = [path = options.devicePath.toStdString()] {
                std::string reason;
                volatile std::uint8_t* base = OpenRegisterWindowAt(path, &reason);
                if (base == nullptr) {
                    PrintReason(reason);
                    PrintCheckPointer(" --device " + ShellWord(path));
                }
                return base;
            };
            break;
        case CommandLine::Source::kSimulate:
            opener = [&chip] {
                std::string reason;
                volatile std::uint8_t* base = chip.Start(FindChipSimulator(), &reason);
                if (base == nullptr) {
                    PrintReason(reason);
                }
                return base;
            };
            break;
    }
    CRegisterDlg dlg(opener);
    return RunDialog(dlg);
}
