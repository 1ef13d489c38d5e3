#include "regfile/file_commands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>

#include "panel/register_panel.h"
#include "regfile/register_file.h"

std::string g_strFilePath;
std::string g_strFileName;
std::string g_strFileExt = kRegisterFileExt;

namespace {

// Load proposes this name whatever was chosen before.
constexpr const char* kLoadInitialName = "*.rgf";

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

namespace {

// Memory that runs out in a command is reported like a failed save or load, as far as the
// memory left allows, instead of ending the program with the engineer's work in it.
template <typename Command>
void ReportingOutOfMemory(RegisterFileHost& host, const char* caption, Command&& command) {
    try {
        command();
    } catch (const std::bad_alloc&) {
        try {
            host.ShowMessage(std::strerror(ENOMEM), caption, kMbOk | kMbIconExclamation);
        } catch (const std::bad_alloc&) {
            // Not even the message fits; the command has done nothing more.
        }
    }
}

void SaveRegistersOnce(RegisterFileHost& host) {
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

void LoadRegistersOnce(RegisterFileHost& host, RegisterPanelHost& panel) {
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
    std::string failure;
    if (!ApplyRegisterValues(*values, &panel, choice.path, &failure)) {
        host.ShowMessage("Could not load the registers to the chip.\n" + failure,
                         kLoadRegistersCaption, kMbOk | kMbIconExclamation);
    }
}

}  // namespace

void SaveRegisters(RegisterFileHost& host) {
    ReportingOutOfMemory(host, kSaveRegistersCaption, [&] { SaveRegistersOnce(host); });
}

void LoadRegisters(RegisterFileHost& host, RegisterPanelHost& panel) {
    ReportingOutOfMemory(host, kLoadRegistersCaption, [&] { LoadRegistersOnce(host, panel); });
}

void ResetRegisterFilesForTest() {
    g_strFilePath.clear();
    g_strFileName.clear();
    g_strFileExt = kRegisterFileExt;
}
