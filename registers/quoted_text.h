// Names and keys from outside (file names, keys of a file, device paths) as messages show
// them: quoted, with every byte that could end a line or steer a terminal escaped, so that a
// name cannot forge a message line or recolour the screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// 'text', with control bytes, DEL, '\\' and '\'' as \xNN.
std::string QuotedText(std::string_view text);

// A file or device name as messages show it: as it is when no byte is a control character
// (the usual case, and what scripts match on; a Windows path's backslashes included),
// QuotedText of it otherwise, so that a line break or an escape sequence in a name can
// neither forge a message line nor recolour the terminal; an empty name as ''.
std::string ShownName(std::string_view name);

// QuotedText of at most the first maxBytes of text; a longer text is cut there and followed
// by how long it was ("'Reg0X28AAAA...' (1048576 bytes)").
std::string QuotedPrefix(std::string_view text, std::size_t maxBytes);
