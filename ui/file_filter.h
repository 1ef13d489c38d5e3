// The file dialogs' filter, as the platform spells it, in Qt's spelling.
#pragma once

#include <string>
#include <string_view>

// The "desc|pattern|desc|pattern||" filter in the toolkit's form, "desc (patterns);;desc
// (patterns)", first choice first. The toolkit takes the patterns from the last parenthesised
// group of each entry, so that group is always the given pattern, with ';' lists turned into
// blank-separated ones: a description that already ends in "(pattern)" keeps its spelling and
// gets no second copy; any other description gets " (pattern)" appended. An entry without a
// pattern is left out.
std::string TranslateFileFilter(std::string_view filter);
