#pragma once
// Per-user settings: one small text file per key in the session folder
// (home directory + "/MO_SESSION/").
//
//   settings_save("k", "%d %s %F", 3, "abc", 2.5);
//   settings_load("k", "%d %s %F", &i, text, &d);   // text: char[256] or std::span<char>
//
// A format is a blank-separated list of %s, %d, %f and %F. Saved values:
// texts (const char*, std::string), integers, floating-point numbers.
// Load targets: char arrays, std::span<char> (a text buffer and its size),
// std::string*, int*, float*, double*; a bare char* does not compile.
// A text where a number is expected (or the reverse), or fewer values than
// tokens, is refused with a "Developer" message and -1.
//
// Keys and session file names are plain file names: null, empty, ".",
// names holding "/", "\", ".." or control characters are refused (-1 and a
// "Developer" message).
#include <cstddef>
#include <span>
#include <string>
#include <type_traits>

// Session folder path and key together fit in this buffer.
inline constexpr std::size_t kSessionPathSize = 384;
// Text variables filled by settings_load hold this many bytes.
inline constexpr std::size_t kSettingsTextSize = 256;

// Writes the session folder path with its trailing "/" (creating the folder,
// mode 0700, when missing; home + "/" when it cannot be created). 0, or -1
// when it does not fit.
int session_dir_path(char* buffer, std::size_t size);
// Session folder path followed by name. 0, or -1 for a refused name or when
// the path does not fit (buffer then holds "").
int session_file_path(char* buffer, std::size_t size, const char* name);
// The same for a work file of this process alone: the process id stands
// before the extension of name ("properties" -> "properties.4711",
// "smiles.smi" -> "smiles.4711.smi"), so that two tools of one user never
// share it. 0 or -1 as session_file_path.
int session_process_file_path(char* buffer, std::size_t size, const char* name);

struct SettingsValue {
    enum Kind { kText, kInt, kDouble } kind;
    const char* text;
    int i;
    double d;
};

struct SettingsTarget {
    enum Kind { kChars, kString, kInt, kFloat, kDouble } kind;
    void* ptr;
    std::size_t size;  // bytes of a kChars buffer
};

int settings_save_values(const char* key, const char* format,
                         std::span<const SettingsValue> values);
int settings_load_targets(const char* key, const char* format,
                          std::span<const SettingsTarget> targets);

namespace settings_detail {

template <class T>
inline constexpr bool kAlwaysFalse = false;

template <class T>
SettingsValue to_value(const T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        return {SettingsValue::kText, v.c_str(), 0, 0.0};
    } else if constexpr (std::is_convertible_v<const T&, const char*>) {
        return {SettingsValue::kText, static_cast<const char*>(v), 0, 0.0};
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
        return {SettingsValue::kInt, nullptr, static_cast<int>(v), 0.0};
    } else if constexpr (std::is_floating_point_v<T>) {
        return {SettingsValue::kDouble, nullptr, 0, static_cast<double>(v)};
    } else {
        static_assert(kAlwaysFalse<T>, "settings_save takes texts and numbers");
    }
}

// A char array or a std::span<char> gives its own size; a bare char* has
// none and is refused at compile time.
template <class A>
SettingsTarget to_target(A& target) {
    using T = std::remove_cv_t<A>;
    if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>) {
        return {SettingsTarget::kChars, target, std::extent_v<T>};
    } else if constexpr (std::is_same_v<T, std::span<char>>) {
        return {SettingsTarget::kChars, target.data(), target.size()};
    } else if constexpr (std::is_same_v<T, char*>) {
        static_assert(kAlwaysFalse<T>, "settings_load needs the size of a text: pass a char array or a std::span<char>");
    } else if constexpr (std::is_same_v<T, std::string*>) {
        return {SettingsTarget::kString, target, 0};
    } else if constexpr (std::is_same_v<T, int*>) {
        return {SettingsTarget::kInt, target, 0};
    } else if constexpr (std::is_same_v<T, float*>) {
        return {SettingsTarget::kFloat, target, 0};
    } else if constexpr (std::is_same_v<T, double*>) {
        return {SettingsTarget::kDouble, target, 0};
    } else {
        static_assert(kAlwaysFalse<T>, "settings_load fills char[], std::span<char>, std::string, int, float, double");
    }
}

}  // namespace settings_detail

// Writes the settings file of key. 0, or -1 when the key is refused, the
// values do not match the format, or the file cannot be written (an old
// file then stays as it was).
template <class... A>
int settings_save(const char* key, const char* format, A... values) {
    const SettingsValue list[sizeof...(A) + 1] = {settings_detail::to_value(values)...,
                                                  SettingsValue{SettingsValue::kInt, nullptr, 0, 0.0}};
    return settings_save_values(key, format, std::span<const SettingsValue>(list, sizeof...(A)));
}

// Fills the variables from the settings file of key. 0, or -1 when the file
// cannot be opened or is empty, when an old-form line has fewer values than
// the format has tokens, or when the key or the targets are refused.
template <class... P>
int settings_load(const char* key, const char* format, P&&... targets) {
    const SettingsTarget list[sizeof...(P) + 1] = {settings_detail::to_target(targets)...,
                                                   SettingsTarget{SettingsTarget::kInt, nullptr, 0}};
    return settings_load_targets(key, format, std::span<const SettingsTarget>(list, sizeof...(P)));
}

int settings_save_int(const char* key, int value);
int settings_load_int(const char* key, int default_value);
int settings_save_double(const char* key, double value);
double settings_load_double(const char* key, double default_value);

// Writes text as the whole content of the session file name. 0 or -1.
int session_file_write_text(const char* name, const char* text);
// First line of the session file name, line end included, at most size - 1
// characters. 0, or -1 when the file cannot be opened or is empty.
int session_file_read_first_line(const char* name, char* buffer, std::size_t size);
