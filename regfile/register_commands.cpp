#include "regfile/register_commands.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "panel/register_panel.h"
#include "regfile/register_file.h"

std::string g_strFilePath;
std::string g_strFileName;
std::string g_strFileExt = kRegisterFileExt;

namespace {

// Load proposes this name whatever was chosen before.
constexpr const char* kLoadInitialName = "*.rgf";

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t stop = text.find_first_of(separators, pos);
        parts.push_back(text.substr(pos, stop == std::string_view::npos ? stop : stop - pos));
        if (stop == std::string_view::npos) {
            return parts;
        }
        pos = stop + 1;
    }
}

// "*.rgf;*.bak" (or blank-separated) as the toolkit's blank-separated list, "*.rgf *.bak".
std::string PatternList(std::string_view patterns) {
    std::string list;
    for (std::string_view pattern : Split(patterns, "; \t")) {
        if (pattern.empty()) {
            continue;
        }
        if (!list.empty()) {
            list += ' ';
        }
        list += pattern;
    }
    return list;
}

void Remember(const FileDialogChoice& choice) {
    g_strFilePath = choice.path;
    g_strFileName = choice.name;
    g_strFileExt = choice.ext;
}

FileDialogRequest RegisterFileRequest(bool save, std::string initialName) {
    FileDialogRequest request;
    request.save = save;
    request.defaultExt = g_strFileExt;
    request.initialName = std::move(initialName);
    request.flags = kRegisterFileDialogFlags;
    request.filter = kRegisterFileFilter;
    return request;
}

}  // namespace

FileDialogChoice FileDialogChoiceOf(const std::string& path) {
    FileDialogChoice choice;
    choice.path = path;
    choice.name = std::filesystem::path(path).filename().string();
    const std::size_t dot = choice.name.rfind('.');
    choice.ext = dot == std::string::npos ? std::string() : choice.name.substr(dot + 1);
    return choice;
}

std::string TranslateFileFilter(std::string_view filter) {
    const std::vector<std::string_view> parts = Split(filter, "|");
    std::string translated;
    // Pairs of description and pattern; an empty description is the "||" that ends the list.
    for (std::size_t i = 0; i + 1 < parts.size() && !parts[i].empty(); i += 2) {
        const std::string patterns = PatternList(parts[i + 1]);
        if (patterns.empty()) {
            continue;
        }
        // A description that already names the pattern in its last group keeps its spelling;
        // any other gets the pattern in a group of its own after whatever it says.
        std::string entry(parts[i]);
        const std::size_t open = entry.rfind('(');
        if (!entry.empty() && entry.back() == ')' && open != std::string::npos &&
            PatternList(std::string_view(entry).substr(open + 1, entry.size() - open - 2)) ==
                patterns) {
            entry.resize(open);
        } else {
            entry += ' ';
        }
        entry += '(' + patterns + ')';
        if (!translated.empty()) {
            translated += ";;";
        }
        translated += entry;
    }
    return translated;
}

void SaveRegisters(RegisterFileHost& host) {
    FileDialogChoice choice;
    if (!host.RunFileDialog(RegisterFileRequest(true, g_strFileName), choice)) {
        return;
    }
    Remember(choice);
    std::string error;
    if (!SaveRegisterFile(g_strFilePath, &error)) {
        host.ShowMessage("Could not save the registers to " + g_strFilePath + ".\n" + error,
                         kSaveRegistersCaption, kMbOk | kMbIconExclamation);
        return;
    }
    host.SetCaption(kCaptionPrefix + g_strFileName);
}

void LoadRegisters(RegisterFileHost& host, RegisterPanelHost& panel) {
    FileDialogChoice choice;
    if (!host.RunFileDialog(RegisterFileRequest(false, kLoadInitialName), choice)) {
        return;
    }
    std::string error;
    const std::optional<RegisterFileValues> values = ReadRegisterFile(choice.path, &error);
    if (!values) {
        // A file that was not loaded is not the one the fields show: the next Save must not
        // propose it, and the caption keeps naming the file they came from.
        host.ShowMessage("Could not load the registers from " + choice.path + ".\n" + error,
                         kLoadRegistersCaption, kMbOk | kMbIconExclamation);
        return;
    }
    Remember(choice);
    host.SetCaption(kCaptionPrefix + g_strFileName);
    ApplyRegisterValues(*values, &panel);
}

void ResetRegisterFilesForTest() {
    g_strFilePath.clear();
    g_strFileName.clear();
    g_strFileExt = kRegisterFileExt;
}
