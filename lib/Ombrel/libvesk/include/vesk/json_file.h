#pragma once
// JSON state files: reading that survives damaged and hand-edited files, writing through the
// crash-safe scheme of file_backup.h.
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>

namespace vesk {

// Arrays and objects nest at most this deep in any document read from a file: a deeper one is
// refused as it is read, before it can take memory in proportion to its brackets.
inline constexpr size_t max_json_depth = 64;

// Parses one value (no comments; text after the value is not read) and closes the stream.
// False when the stream is not good or the text is not valid JSON, a number past the range
// of a double or nesting past max_json_depth included. Never throws for file contents.
bool read_json_file(std::ifstream& stream, nlohmann::json& value);

// Parses bytes holding one value and nothing after it but white space, with the same refusals
// as read_json_file. Running out of memory still throws std::bad_alloc.
bool parse_json(std::span<const uint8_t> bytes, nlohmann::json& value);

// Takes what it needs from a parsed document; false, or a JSON exception, rejects it.
using JsonDocumentCheck = std::function<bool(const nlohmann::json& document)>;

// Reads path, then its backup when path does not parse or check rejects it. A rejection by
// exception is printed with the file's name. False when neither gave an accepted document.
bool read_json_file_with_backup(const std::filesystem::path& path, nlohmann::json& value,
                                const JsonDocumentCheck& check = {});

// Writes value with 4-space indentation to the temporary file and commits it (the previous
// file becomes the backup). False, with nothing committed, when any step fails; the failure
// handler is then told the file and the system's reason.
bool write_json_file(const std::filesystem::path& path, const nlohmann::json& value);

// Hears of every JSON state file that could not be written, on the writing thread; the front
// end sets it so that the player learns of it. An empty function removes it.
using WriteFailureHandler = std::function<void(const std::filesystem::path& path, const std::string& reason)>;
void set_write_failure_handler(WriteFailureHandler handler);

// The integer a number of a hand-edited file stands for: the fraction dropped, values past
// T's range give its nearest end, a boolean gives 1 or 0. Throws the library's type_error
// for any other value, as get<T>() does.
template <std::integral T>
T json_integer(const nlohmann::json& value); // defined for int32_t and uint32_t

} // namespace vesk
