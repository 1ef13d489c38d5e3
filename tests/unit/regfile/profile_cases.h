// The profile rules as tables of cases: what reading a key gives, and what a write makes of a
// file. The unit tests hold our module to them; the Windows build also runs them through the
// platform's own profile functions.
#pragma once

#include <cstddef>
#include <optional>

namespace regfile_test {

// One lookup and the string it must return. Section and key match regardless of case, and the
// first section of that name decides alone: in "[S]\na=1\n[s]\nk=2\n" a search for k stops at the
// first section and returns the default.
struct ReadCase {
    const char* name;
    // The whole content. LF, CRLF and a lone CR each end a line, and the last line needs no end.
    // Text after a section's closing bracket is ignored.
    const char* file;
    const char* section;
    // Compared with the text before the first equals sign, blanks trimmed, so "k=a=b" has key k
    // and value "a=b". A line without an equals sign, or one starting with a semicolon after
    // blanks, holds no key.
    const char* key;
    // Returned when the section or key is missing, but not when the value is empty. Its trailing
    // blanks are cut and its leading ones kept.
    const char* defaultValue;
    // Counts the terminating null, so at most size - 1 characters come back: 16 cuts a value of
    // twenty to fifteen, and 4 cuts the default "0x00000000" to "0x0". Zero needs care, because
    // size - 1 would wrap around in an unsigned type.
    std::size_t size;
    // One pair of equal quotes around the value is removed and the blanks inside it survive. A
    // lone quote or two different ones stay.
    const char* expected;
};

// clang-format off
inline const ReadCase kReadCases[] = {
    // name                    file                                        section   key     default     size  expected
    {"MixedCaseMatches",       "[vardexregisters]\nreg0x28=5\n",           "VardexRegisters", "Reg0X28", "d", 16, "5"},
    {"UpperCaseMatches",       "[VARDEXREGISTERS]\nREG0X28=5\n",           "VardexRegisters", "Reg0X28", "d", 16, "5"},
    {"BlanksTrimmed",          "  [ \tS  ]  \n \t k \t=  v w \t \n",       "S",      "k",    "d",        16,   "v w"},
    {"DoubleQuotesRemoved",    "[S]\nk = \" a b \" \n",                    "S",      "k",    "d",        16,   " a b "},
    {"SingleQuotesRemoved",    "[S]\nk='x'\n",                             "S",      "k",    "d",        16,   "x"},
    {"UnmatchedQuotesKept",    "[S]\nk=\"x'\n",                            "S",      "k",    "d",        16,   "\"x'"},
    {"LoneQuoteKept",          "[S]\nk=\"\n",                              "S",      "k",    "d",        16,   "\""},
    {"SplitAtFirstEquals",     "[S]\nk=a=b\n",                             "S",      "k",    "d",        16,   "a=b"},
    {"EmptyValueIsNotDefault", "[S]\nk=\n",                                "S",      "k",    "d",        16,   ""},
    {"LineWithoutEqualsNoKey", "[S]\nk\n",                                 "S",      "k",    "d",        16,   "d"},
    {"CommentIsNoKey",         "[S]\n;k=1\n  ; k=2\n",                     "S",      "k",    "d",        16,   "d"},
    {"KeyAfterCommentFound",   "[S]\n;k=1\nk=2\n",                         "S",      "k",    "d",        16,   "2"},
    {"MissingSection",         "[T]\nk=1\n",                               "S",      "k",    "dflt",     16,   "dflt"},
    {"MissingKey",             "[S]\nj=1\n",                               "S",      "k",    "dflt",     16,   "dflt"},
    {"KeyOfOtherSection",      "[T]\nk=1\n[S]\nj=2\n[U]\nk=3\n",           "S",      "k",    "d",        16,   "d"},
    {"KeyBeforeAnySection",    "k=1\n[S]\n",                               "S",      "k",    "d",        16,   "d"},
    {"DefaultTrailingBlanks",  "[S]\n",                                    "S",      "k",    " d e \t ", 16,   " d e"},
    {"FirstDuplicateKeyWins",  "[S]\nk=1\nK=2\n",                          "S",      "k",    "d",        16,   "1"},
    {"FirstSectionWins",       "[S]\na=1\n[s]\nk=2\n",                     "S",      "k",    "d",        16,   "d"},
    {"TextAfterBracketIgnored","[S] old\nk=1\n",                           "S",      "k",    "d",        16,   "1"},
    {"ValueCutToSizeLess1",    "[S]\nk=0123456789ABCDEFGHIJ\n",            "S",      "k",    "d",        16,   "0123456789ABCDE"},
    {"DefaultCutToSizeLess1",  "",                                         "S",      "k",    "0x00000000", 4,  "0x0"},
    {"SizeOneGivesEmpty",      "[S]\nk=12\n",                              "S",      "k",    "d",        1,    ""},
    {"SizeZeroGivesEmpty",     "[S]\nk=12\n",                              "S",      "k",    "d",        0,    ""},
    {"CrlfRead",               "[S]\r\nj=0\r\nk=1\r\n",                    "S",      "k",    "d",        16,   "1"},
    {"CrOnlyRead",             "[S]\rj=0\rk=1\r",                          "S",      "k",    "d",        16,   "1"},
    {"NoFinalLineEnd",         "[S]\nk=1",                                 "S",      "k",    "d",        16,   "1"},
};
// clang-format on

struct WriteCase {
    const char* name;
    // A missing file and an empty one must give the same result.
    std::optional<const char*> before;  // nullopt: no file yet
    // If absent, it is added at the end of the file, after ending an unfinished last line. If it
    // occurs twice, the first one is used, even when only the second holds the key.
    const char* section;
    // An existing key keeps its indent and spelling but loses the blanks around the equals sign: "
    // KEY = old value" becomes "  KEY=new". A new key goes after the last key of the section,
    // ahead of comments and blank lines, or right below the header if there is none.
    const char* key;
    const char* value;
    // The whole file, so untouched lines must survive byte for byte. A replaced line keeps its own
    // line end, even in a file that mixes them; an added line follows the style of the file.
    const char* after;
};

// clang-format off
inline const WriteCase kWriteCases[] = {
    {"NewFile",                    std::nullopt,
     "S", "k", "v",                "[S]\nk=v\n"},
    {"EmptyFile",                  "",
     "S", "k", "v",                "[S]\nk=v\n"},
    {"ReplaceInPlaceKeepsSpelling","; top\n[s]\n  KEY = old value\nz=1\n",
     "S", "key", "new",            "; top\n[s]\n  KEY=new\nz=1\n"},
    {"ReplaceFirstDuplicateOnly",  "[S]\nk=1\nk=2\n",
     "S", "k", "9",                "[S]\nk=9\nk=2\n"},
    {"ReplaceInFirstSectionOnly",  "[S]\na=1\n[S]\nk=2\n",
     "S", "k", "9",                "[S]\na=1\nk=9\n[S]\nk=2\n"},
    {"NewKeyAfterLastKey",         "[S]\na=1\n; note\nstray\n\n[T]\nb=2\n",
     "S", "c", "3",                "[S]\na=1\nc=3\n; note\nstray\n\n[T]\nb=2\n"},
    {"NewKeyInSectionWithoutKeys", "[S]\n\n[T]\nb=2\n",
     "S", "k", "v",                "[S]\nk=v\n\n[T]\nb=2\n"},
    {"NewKeyAfterUnendedLastLine", "[S]\na=1",
     "S", "k", "v",                "[S]\na=1\nk=v\n"},
    {"NewSectionAtEnd",            "text before\n[T]\nb=2\n\n",
     "S", "k", "v",                "text before\n[T]\nb=2\n\n[S]\nk=v\n"},
    {"NewSectionAfterUnendedLine", "[T]\nb=2",
     "S", "k", "v",                "[T]\nb=2\n[S]\nk=v\n"},
    {"CrlfKept",                   "[S]\r\na=1\r\n; c\r\n",
     "S", "b", "2",                "[S]\r\na=1\r\nb=2\r\n; c\r\n"},
    {"CrlfKeptInNewSection",       "[T]\r\nb=2",
     "S", "k", "v",                "[T]\r\nb=2\r\n[S]\r\nk=v\r\n"},
    {"CrOnlyKept",                 "[S]\ra=1\r",
     "S", "a", "5",                "[S]\ra=5\r"},
    {"MixedEndsKeptLineByLine",    "[S]\r\na=1\nb=2\r",
     "S", "b", "3",                "[S]\r\na=1\nb=3\r"},
};
// clang-format on

}  // namespace regfile_test
