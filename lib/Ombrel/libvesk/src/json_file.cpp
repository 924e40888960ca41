/*
 * Reads and writes JSON documents so that a damaged file or an interrupted write does not cost the
 * user the previous data. Reading tries the file, then its backup, and passes each parsed document
 * through an optional check. Writing goes to a temporary file that takes the real one's place only
 * after it closed without error, and failures go to a handler shared by the process. Integer
 * conversion clamps out-of-range numbers instead of wrapping them.
 */
#include "vesk/json_file.h"

#include "vesk/file_backup.h"
#include "platform/number_conversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace vesk {
namespace {

using json = nlohmann::json;

// The library's document builder, refusing arrays and objects nested past max_json_depth.
class DepthLimitedBuilder : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    // The false turns off exceptions for parse errors, so malformed text makes sax_parse return
    // false.
    explicit DepthLimitedBuilder(json& root) : json_sax_dom_parser(root, false) {}

    // The base methods are not virtual; these are used because sax_parse is a template on the
    // builder's own type. Returning false stops the parse.
    bool start_object(std::size_t size) { return enter() && json_sax_dom_parser::start_object(size); }
    bool start_array(std::size_t size) { return enter() && json_sax_dom_parser::start_array(size); }
    bool end_object() {
        --depth;
        return json_sax_dom_parser::end_object();
    }
    bool end_array() {
        --depth;
        return json_sax_dom_parser::end_array();
    }

private:
    // A refused level is not counted back down, which does not matter because the parse ends
    // there.
    bool enter() { return ++depth <= max_json_depth; }

    size_t depth = 0;
};

// strict: nothing but white space may follow the value.
template <typename Input>
bool parse_limited(Input&& input, json& value, bool strict) {
    // Built apart from value, so a failed parse leaves the caller's document untouched.
    json parsed;
    DepthLimitedBuilder builder(parsed);
    if (!json::sax_parse(std::forward<Input>(input), &builder, json::input_format_t::json, strict)) {
        return false;
    }
    value = std::move(parsed);
    return true;
}

// One file read and checked; a check that throws is reported and rejects the document.
bool read_accepted(std::ifstream& stream, const std::filesystem::path& shown, json& value,
                   const JsonDocumentCheck& check) {
    if (!read_json_file(stream, value)) {
        return false;
    }
    if (!check) {
        return true;
    }
    try {
        // value already holds the new document here, so after a rejection it keeps that document
        // unless a later read replaces it.
        return check(value);
    } catch (const json::exception& error) {
        std::printf("[WARN] Ignoring %s: %s\n", shown.string().c_str(), error.what());
        return false;
    }
}

std::mutex failure_handler_lock;
WriteFailureHandler failure_handler;

bool report_write_failure(const std::filesystem::path& path, const std::string& reason) {
    WriteFailureHandler handler;
    {
        std::lock_guard lock(failure_handler_lock);
        // Copied under the lock and called outside it, so a handler may itself call
        // set_write_failure_handler without deadlock.
        handler = failure_handler;
    }
    if (handler) {
        handler(path, reason);
    }
    // Always false, so write_json_file can return the result directly.
    return false;
}

} // namespace

void set_write_failure_handler(WriteFailureHandler handler) {
    std::lock_guard lock(failure_handler_lock);
    failure_handler = std::move(handler);
}

bool read_json_file(std::ifstream& stream, json& value) {
    bool ok = false;
    if (stream.good()) {
        try {
            // Not strict: reading stops after the first complete value.
            ok = parse_limited(stream, value, false);
        } catch (const std::ios_base::failure&) {
            // A read error, such as a folder in the file's place.
        }
    }
    stream.close();
    return ok;
}

// Strict, unlike the file reader: trailing text after the value makes the parse fail.
bool parse_json(std::span<const uint8_t> bytes, json& value) { return parse_limited(bytes, value, true); }

bool read_json_file_with_backup(const std::filesystem::path& path, json& value, const JsonDocumentCheck& check) {
    std::ifstream file = open_regular_input_file(path);
    if (read_accepted(file, path, value, check)) {
        return true;
    }
    std::ifstream backup = open_backup_input_file(path);
    // The check applies to the backup as well, and a warning names the backup's own path.
    return read_accepted(backup, backup_path(path), value, check);
}

bool write_json_file(const std::filesystem::path& path, const json& value) {
    std::string reason;
    std::ofstream stream = open_output_file_with_backup(path, {}, {}, &reason);
    if (!stream.good()) {
        std::printf("[WARN] Failed to write %s: %s\n", temporary_path(path).string().c_str(), reason.c_str());
        return report_write_failure(path, reason);
    }
    // Invalid UTF-8 (a controller's serial, say) is replaced rather than aborting the write.
    errno = 0;
    stream << value.dump(4, ' ', false, json::error_handler_t::replace);
    // Closing flushes what is still buffered, so the test for failure has to come after it.
    stream.close();
    // A failed or short write must not replace the file and its backup.
    if (stream.fail()) {
        // The stream may fail without setting errno, which was cleared before the write; EIO then
        // stands in as the reason.
        reason = std::strerror(errno != 0 ? errno : EIO);
        std::printf("[WARN] Failed to write %s: %s\n", temporary_path(path).string().c_str(), reason.c_str());
        return report_write_failure(path, reason);
    }
    if (!finalize_output_file_with_backup(path, {}, &reason)) {
        return report_write_failure(path, reason);
    }
    return true;
}

// Clamps to the range of T: 5000000000 as int32_t gives 2147483647, and -5 as uint32_t gives 0.
template <std::integral T>
T json_integer(const json& value) {
    using limits = std::numeric_limits<T>;
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    // Must precede the next test, because is_number_integer is also true for unsigned values.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        return number > static_cast<uint64_t>(limits::max()) ? limits::max() : static_cast<T>(number);
    }
    if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        if (number < 0) {
            return number < static_cast<int64_t>(limits::min()) ? limits::min() : static_cast<T>(number);
        }
        return static_cast<uint64_t>(number) > static_cast<uint64_t>(limits::max()) ? limits::max()
                                                                                      : static_cast<T>(number);
    }
    if (value.is_number_float()) {
        return platform::truncate_to_integer<T>(value.get<double>());
    }
    // The library's own exception type, so inside a document check read_accepted catches it and
    // rejects the document.
    throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
}

// The template is defined in this source file, so another integer type needs its own instantiation
// here to link.
template int32_t json_integer<int32_t>(const json& value);
template uint32_t json_integer<uint32_t>(const json& value);

} // namespace vesk
