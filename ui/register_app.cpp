#include "ui/register_app.h"

#include <QCommandLineParser>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "registers/register_window.h"
#include "remote/remote_dialog.h"
#include "session/dialog_journal.h"
#include "ui/cursor_blink.h"
#include "ui/register_dlg.h"
#include "ui/resources.h"
#include "ui/simulated_chip.h"

namespace {

// How long the cursor blinks after the last key press or click.
constexpr std::chrono::seconds kCursorBlinkQuietSpell{10};

void PrintReport(const std::string& report) {
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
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
    // The dialog's own options, from the table both front ends parse.
    std::vector<std::pair<const DialogOption*, QCommandLineOption>> options;
    for (const DialogOption& row : DialogOptionTable()) {
        QCommandLineOption option(QString::fromUtf8(row.name), QString::fromUtf8(row.help));
        if (row.valueName != nullptr) {
            option.setValueName(QString::fromUtf8(row.valueName));
        }
        parser.addOption(option);
        options.emplace_back(&row, option);
    }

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
    } else {
        for (const auto& [row, option] : options) {
            if (!parser.isSet(option)) {
                continue;
            }
            const std::string error =
                row->apply(parsed.options, parser.value(option).toStdString());
            if (!error.empty()) {
                parsed.action = ParsedCommandLine::Action::kError;
                parsed.text = QString::fromStdString(error);
                parsed.options = {};
                break;
            }
        }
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
    return DialogRunExitStatus();
}

int CRegisterApp::InitInstance(const CommandLine& options) {
    // Declared before the dialog, so the simulated chip outlives it.
    SimulatedChip chip;
    CRegisterDlg::WindowOpener opener;
    // Declared before the dialog as well: its link ends after the dialog's last store.
    remote::RemoteDialogChip remoteChip;
    if (options.source == CommandLine::Source::kSimulate) {
        opener = [&chip, &options] {
            std::string reason;
            volatile std::uint8_t* base = chip.Start(FindChipSimulator(), &reason);
            if (base == nullptr) {
                PrintReport(StartFailureReport(options, reason));
            }
            return base;
        };
    } else {
        // The fatal box has a fixed text; the reason goes to standard error.
        opener = [&remoteChip, &options] {
            std::string report;
            volatile std::uint8_t* base = remote::OpenDialogWindow(options, remoteChip, &report);
            if (base == nullptr) {
                PrintReport(report);
            }
            return base;
        };
    }
    CRegisterDlg dlg(opener);
    remoteChip.Attach(dlg.Session());
    const DialogJournal journal(dlg.Session(), options);
    return RunDialog(dlg);
}
