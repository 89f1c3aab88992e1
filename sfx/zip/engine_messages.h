// The texts of the numbered messages the extraction reports through the error
// reporter, and of its log lines: their string ids (part of the module's
// string table, so a language file replaces them by id) and the lines each
// message code makes.
#pragma once

#include <cstdint>
#include "common/array.h"

#include "common/error_reporter.h"
#include "common/platform.h"

namespace zvx {

enum EngineStringId : std::uint32_t {
#define ZVX_STRING(id, name, text) name = id,
#include "sfx/zip/engine_strings.def"
#undef ZVX_STRING
};

// The engine's texts for the host build, where there are no resources.
extern const platform::HostStringTable kEngineStringTable;

// A name or path as part of a text: in a right-to-left language it is
// embedded left to right (U+202A ... U+202C), so that its separators, dots
// and blanks stay where they are; otherwise unchanged.
WideString LeftToRightName(const WideString& name);

// The log lines of a message; empty texts produce no line. Code 2 (an error
// only counted) and code 136 (the wrong-password box) give none here.
Array<WideString> MessageLines(const ErrorMessage& message);

// The wrong-password box's text (message 136): with the entry's name when
// the message gives one.
WideString WrongPasswordText(const ErrorMessage& message);

}  // namespace zvx
