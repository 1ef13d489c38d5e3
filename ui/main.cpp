#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStringList>
#include <csignal>
#include <cstdio>

#include "ui/register_app.h"

#ifndef VARDEX_VERSION
#error "VARDEX_VERSION must be defined by the build"
#endif

namespace {

// Prints what a command line that does not run the dialog asks for; returns the exit status,
// or -1 when the dialog is to run.
int Report(const ParsedCommandLine& parsed) {
    switch (parsed.action) {
        case ParsedCommandLine::Action::kHelp:
            std::fputs(qPrintable(parsed.text), stdout);
            break;
        case ParsedCommandLine::Action::kVersion:
            std::printf("%s\n", qPrintable(parsed.text));
            break;
        case ParsedCommandLine::Action::kError:
            std::fprintf(stderr, "vardex-regtool: %s\nTry 'vardex-regtool --help'.\n",
                         qPrintable(parsed.text));
            break;
        case ParsedCommandLine::Action::kRun:
            break;
    }
    return ExitStatusOf(parsed.action);
}

// Qt's own options are single-dash words (-display, -platform, -style, ...).
bool MayHoldToolkitOptions(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument.size() > 2 && argument[0] == QLatin1Char('-') &&
            argument[1] != QLatin1Char('-')) {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Under a file-size limit a save then fails with EFBIG and says so, instead of the limit's
    // signal ending the program with the engineer's work and a temporary left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication::setApplicationName(QStringLiteral("vardex-regtool"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARDEX_VERSION));

    // Parsed before the application object exists, so --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    ParsedCommandLine parsed = ParseCommandLine(arguments);
    const bool askToolkit =
        parsed.action == ParsedCommandLine::Action::kError && MayHoldToolkitOptions(arguments);
    if (!askToolkit) {
        if (const int status = Report(parsed); status >= 0) {
            return status;
        }
    }

    // The windowing platforms abort without a display; say so while it can be said.
    if (const QString reason =
            MissingDisplayReason(arguments, QProcessEnvironment::systemEnvironment());
        !reason.isEmpty()) {
        std::fprintf(stderr, "vardex-regtool: %s\n", qPrintable(reason));
        return kExitNoDisplay;
    }
    CRegisterApp app(argc, argv);
    if (askToolkit) {
        // The toolkit's own options (-display, -platform, ...) are known only once the
        // application object has taken them out of the arguments.
        parsed = ParseCommandLine(QCoreApplication::arguments());
        if (const int status = Report(parsed); status >= 0) {
            return status;
        }
    }
    return app.InitInstance(parsed.options);
}
