/*
 * Saves and loads small groups of values as text files in the user's session folder, and builds
 * the paths of files there. A save splits the format into tokens, pairs each known token with the
 * next value and builds the whole content in memory before the file is replaced. A load checks its
 * targets against the tokens before it opens the file, then fills them from tagged lines or, when
 * the tag is missing, from the words of the first line. File names from callers pass one name
 * check and a length limit before they become a path. Nothing is cached here, so each load reads
 * the file again.
 */
#include "toolkit/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/l_proc_lib.h"
#include "toolkit/err_lib.h"
#include "platform/file_replace.h"
#include "toolkit/registry.h"

namespace {

// A first line containing this text marks the tagged form. With another tag, files already saved
// would be read as the old form, and a %d would take the tag itself as its word and give 0.
constexpr const char kCurrentFormTag[] = "$##051206";
constexpr std::size_t kMaxFormatChars = 1023;
// Words that are no known token count towards this limit too, because the cut comes before
// token_kind sorts them out.
constexpr std::size_t kMaxTokens = 64;
// Lines are read as through a 255-byte buffer: at most 254 characters.
constexpr std::size_t kMaxLineChars = 254;

void developer_message(const char* function, const char* what) {
    std::string text = "Developer:\n";
    text += function;
    text += ": ";
    text += what;
    msg_info(text.c_str());
}

// A key or session file name must stay a plain name inside the session folder.
bool valid_session_name(const char* name) {
    // Null has to be refused before the string_view is built, which would otherwise read through
    // it.
    if (!name || !*name) return false;
    const std::string_view n(name);
    // Two dots are refused anywhere, so "a..b" fails while "a.b" and ".rc" pass.
    if (n == "." || n.find("..") != std::string_view::npos) return false;
    for (const char c : n) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would fall below 0x20
        // without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

bool is_directory(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string session_dir() {
    const std::string home = home_dir();
    std::string dir = home + "/MO_SESSION";
    if (!is_directory(dir)) {
        // mkdir also fails when another process made the folder just after the first check, so the
        // folder is looked for once more. If it is still missing, files go straight into the home
        // folder; the result ends with a slash either way.
        if (::mkdir(dir.c_str(), 0700) != 0 && !is_directory(dir)) return home + "/";
    }
    return dir + "/";
}

// Path of a checked session file name; "" when refused or too long.
std::string session_file(const char* function, const char* name) {
    if (!valid_session_name(name)) {
        developer_message(function, "invalid session file name");
        return {};
    }
    std::string path = session_dir() + name;
    // The longest path accepted is kSessionPathSize - 1 characters, which leaves room for the
    // terminating NUL in a buffer of that size.
    if (path.size() >= kSessionPathSize) {
        developer_message(function, "session file name too long");
        return {};
    }
    return path;
}

// True when path is a regular file holding exactly content.
bool settings_file_holds(const std::string& path, std::string_view content) {
    std::error_code ec;
    // Comparing sizes first spares reading a file that cannot match. The final ec test catches a
    // file_size call that failed.
    if (!std::filesystem::is_regular_file(path, ec) || std::filesystem::file_size(path, ec) != content.size() || ec)
        return false;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    std::string have(content.size(), '\0');
    // The extra fgetc must meet the end of the file, as the file may have grown since its size was
    // taken.
    const bool read = std::fread(have.data(), 1, have.size(), in) == have.size() && std::fgetc(in) == EOF;
    std::fclose(in);
    return read && have == content;
}

// Replaces path by content (the old file's mode is kept); a file that
// already holds content is left as it is, sparing the synced replacement.
int write_file_atomically(const std::string& path, std::string_view content) {
    if (settings_file_holds(path, content)) return 0;
    return replace_file_atomically(path, content);
}

// Runs of blanks separate once and give no empty words: " %d  %s " yields "%d" and "%s".
std::vector<std::string> split_blanks(std::string_view text, std::size_t max_items) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size() && words.size() < max_items) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start) words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

std::vector<std::string> format_tokens(const char* format) {
    if (!format) return {};
    const std::string_view f(format, strnlen(format, kMaxFormatChars));
    return split_blanks(f, kMaxTokens);
}

// %c keeps one character: saved from a char (or its code; not NUL, CR or
// LF) as "c: <char>", loaded as its code into an int. A number line
// ("d: 44") where a %c stands, as a file saved before holds it, is the code.
enum class Token { kText, kInt, kFloat, kDouble, kChar, kOther };

// The whole word has to match, so "%5d" or "%d," is kOther; saving and loading skip it without
// using up a value.
Token token_kind(const std::string& t) {
    if (t == "%s") return Token::kText;
    if (t == "%d") return Token::kInt;
    if (t == "%f") return Token::kFloat;
    if (t == "%F") return Token::kDouble;
    if (t == "%c") return Token::kChar;
    return Token::kOther;
}

// The lines of a file, each without its line end and cut as a 255-byte line
// buffer would cut it. Returns false when the file cannot be opened.
bool read_lines(const std::string& path, std::vector<std::string>* lines, std::size_t max_lines) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return false;
    std::string line;
    int c;
    bool any = false;
    while (lines->size() < max_lines && (c = std::fgetc(in)) != EOF) {
        any = true;
        if (c == '\n') {
            lines->push_back(line);
            line.clear();
            continue;
        }
        line += static_cast<char>(c);
    }
    // A last line without a line end still counts, while "a\n" gives one line, not two. An empty
    // file gives none, which callers must check before using the first line.
    if (any && !line.empty() && lines->size() < max_lines) lines->push_back(line);
    std::fclose(in);
    for (std::string& l : *lines) {
        if (l.size() > kMaxLineChars) l.resize(kMaxLineChars);
        if (!l.empty() && l.back() == '\r') l.pop_back();
    }
    return true;
}

// Numbers as the scanf family reads them: leading blanks, optional sign.
bool parse_int(std::string_view s, int* out) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    // from_chars accepts a minus sign but no plus sign, so the plus is stepped over here.
    if (i < s.size() && s[i] == '+') ++i;
    int v = 0;
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    // Only the start has to be a number: "12abc" gives 12. Text without a number, or one too large
    // for int, fails and leaves the output unchanged.
    if (r.ec != std::errc()) return false;
    *out = v;
    return true;
}

bool parse_double(std::string_view s, double* out) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] == '+') ++i;
    double v = 0;
    // from_chars ignores the locale, so the decimal sign is a point whatever the user's language,
    // as append_fixed6 writes it.
    const auto r = std::from_chars(s.data() + i, s.data() + s.size(), v);
    if (r.ec != std::errc()) return false;
    *out = v;
    return true;
}

// atoi / atof: 0 when no number starts the text.
int leading_int(std::string_view s) {
    int v = 0;
    return parse_int(s, &v) ? v : 0;
}

double leading_double(std::string_view s) {
    double v = 0;
    return parse_double(s, &v) ? v : 0.0;
}

void store_text(const SettingsTarget& t, std::string_view text) {
    if (t.kind == SettingsTarget::kChars)
        str_copy_n(static_cast<char*>(t.ptr), text, t.size);
    else
        static_cast<std::string*>(t.ptr)->assign(text.substr(0, kSettingsTextSize - 1));
}

// The target's kind decides the conversion, not the token: a %F line holding 2.75 loaded into an
// int stores 2. Text kinds are ignored here.
void store_number(const SettingsTarget& t, double value) {
    switch (t.kind) {
        case SettingsTarget::kInt: *static_cast<int*>(t.ptr) = static_cast<int>(value); break;
        case SettingsTarget::kFloat: *static_cast<float*>(t.ptr) = static_cast<float>(value); break;
        case SettingsTarget::kDouble: *static_cast<double*>(t.ptr) = value; break;
        default: break;
    }
}

bool is_text_target(const SettingsTarget& t) {
    return t.kind == SettingsTarget::kChars || t.kind == SettingsTarget::kString;
}

// Converts text by the token into the target; a text that is no number
// leaves a number target unchanged.
void fill_current(Token token, const SettingsTarget& t, char line_kind, std::string_view text) {
    // The text starts right after the colon, so for "d: 44" it is " 44" with the blank still in
    // front.
    switch (token) {
        case Token::kText: {
            std::size_t i = 0;
            while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
            // Blanks that the saved text itself began with are skipped too; those inside it and at
            // its end stay.
            store_text(t, text.substr(i));
            break;
        }
        case Token::kInt: {
            int v;
            if (parse_int(text, &v)) store_number(t, v);
            break;
        }
        case Token::kFloat: {
            double v;
            // The detour through float rounds even for a double target: 0.1 arrives as about
            // 0.100000001.
            if (parse_double(text, &v)) store_number(t, static_cast<float>(v));
            break;
        }
        case Token::kDouble: {
            double v;
            if (parse_double(text, &v)) store_number(t, v);
            break;
        }
        case Token::kChar: {
            // "c: <char>"; a number line of an older file holds the code.
            int v;
            // For "c: A" the text is " A", so the character is at index 1. The unsigned cast gives
            // codes from 0 to 255.
            if (line_kind == 'c' && text.size() >= 2) store_number(t, static_cast<unsigned char>(text[1]));
            else if (line_kind != 'c' && parse_int(text, &v)) store_number(t, v);
            break;
        }
        case Token::kOther: break;
    }
}

// Unlike fill_current, a word that is no number sets a number target to 0 instead of leaving it
// alone.
void fill_old(Token token, const SettingsTarget& t, std::string_view word) {
    switch (token) {
        case Token::kText: store_text(t, word); break;
        case Token::kInt: store_number(t, leading_int(word)); break;
        case Token::kFloat: store_number(t, static_cast<float>(leading_double(word))); break;
        case Token::kDouble: store_number(t, leading_double(word)); break;
        case Token::kChar:
            // A single character stands for itself, anything longer for a code: "7" gives 55, the
            // code of that digit in ASCII, and "65" gives 65.
            store_number(t, word.size() == 1 ? static_cast<unsigned char>(word[0]) : leading_int(word));
            break;
        case Token::kOther: break;
    }
}

// Fills the targets from the lines of a settings file: the current form
// (tagged lines), else the old form (the values of the first line; a format
// without tokens reads nothing). 0, or -1 when an old-form line has fewer
// values than the tokens.
int fill_from_lines(const std::vector<std::string>& lines, bool no_tokens, std::span<const Token> tokens,
                    std::span<const SettingsTarget> targets) {
    if (lines[0].find(kCurrentFormTag) != std::string::npos) {
        std::size_t next = 0;
        for (std::size_t i = 1; i < lines.size() && next < tokens.size(); ++i) {
            const std::string& l = lines[i];
            // Other lines are passed over without using up a token. Values are matched by order,
            // not by letter: for "%d %s", the lines "d: 5", "note", "s: ab" give 5 and "ab".
            if (l.size() < 2 || l[1] != ':' ||
                (l[0] != 's' && l[0] != 'd' && l[0] != 'f' && l[0] != 'F' && l[0] != 'c'))
                continue;
            fill_current(tokens[next], targets[next], l[0], std::string_view(l).substr(2));
            ++next;
        }
        // Running out of value lines is still a success, and the remaining targets keep what they
        // held. Callers can therefore preset defaults before loading.
        return 0;
    }
    if (no_tokens) return -1;
    const std::vector<std::string> words = split_blanks(lines[0], static_cast<std::size_t>(-1));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Targets before the missing word are already filled: "3 4" read for three tokens sets two
        // of them and then returns -1.
        if (i >= words.size()) return -1;
        fill_old(tokens[i], targets[i], words[i]);
    }
    return 0;
}

void append_fixed6(std::string* out, double v) {
    // The largest double has 309 digits before the point; with sign, point and six decimals that
    // makes 317 characters, so the buffer suffices.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
    if (r.ec == std::errc())
        out->append(buf, r.ptr);
    else
        out->append("0.000000");
}

}  // namespace

// The path ends with a slash, and asking for it creates the folder if needed. A buffer that is too
// small is left holding "".
int session_dir_path(char* buffer, std::size_t size) {
    if (!buffer || size == 0) return -1;
    const std::string dir = session_dir();
    if (dir.size() >= size) {
        buffer[0] = '\0';
        return -1;
    }
    str_copy_n(buffer, dir, size);
    return 0;
}

int session_file_path(char* buffer, std::size_t size, const char* name) {
    if (!buffer || size == 0) return -1;
    // Emptied first so that a failed call leaves "" behind; name must therefore not point into
    // buffer.
    buffer[0] = '\0';
    const std::string path = session_file("session_file_path", name);
    if (path.empty() || path.size() >= size) return -1;
    str_copy_n(buffer, path, size);
    return 0;
}

int session_process_file_path(char* buffer, std::size_t size, const char* name) {
    if (!buffer || size == 0) return -1;
    buffer[0] = '\0';
    // Checked before the process id is added, because an empty name would otherwise turn into a
    // valid one such as ".123".
    if (!valid_session_name(name)) {
        developer_message("session_process_file_path", "invalid session file name");
        return -1;
    }
    const std::string_view n(name);
    const std::size_t dot = n.rfind('.');
    const std::string pid = "." + std::to_string(static_cast<long>(::getpid()));
    std::string own;
    // The id goes before the last dot, unless that dot starts the name. For process 123,
    // "plot.tmp" becomes "plot.123.tmp", "plot" becomes "plot.123" and ".rc" becomes ".rc.123".
    if (dot == std::string_view::npos || dot == 0) own = std::string(n) + pid;
    else own = std::string(n.substr(0, dot)) + pid + std::string(n.substr(dot));
    return session_file_path(buffer, size, own.c_str());
}

// Each failed check returns before the write at the end, so the earlier file stays whole. Values
// beyond the last token are ignored.
int settings_save_values(const char* key, const char* format,
                         std::span<const SettingsValue> values) {
    const std::string path = session_file("settings_save", key);
    if (path.empty()) return -1;
    const std::vector<std::string> tokens = format_tokens(format);

    std::string content;
    // A format without any words writes an empty file, without the tag; loading that file returns
    // -1.
    if (!tokens.empty()) {
        content = kCurrentFormTag;
        content += '\n';
    }
    std::size_t next = 0;
    for (const std::string& t : tokens) {
        const Token kind = token_kind(t);
        if (kind == Token::kOther) continue;
        if (next >= values.size()) {
            developer_message("settings_save", "fewer values than the format names");
            return -1;
        }
        const SettingsValue& v = values[next++];
        // Text has to meet %s and numbers the other tokens, but int and double may stand in for
        // each other: 2.9 under %d is saved as "d: 2".
        if ((kind == Token::kText) != (v.kind == SettingsValue::kText) ||
            (v.kind == SettingsValue::kText && !v.text)) {
            developer_message("settings_save", "value does not match the format");
            return -1;
        }
        switch (kind) {
            case Token::kText: {
                // A line end inside the text would break the file's lines.
                const std::string_view text(v.text);
                content += "s: ";
                content += text.substr(0, text.find_first_of("\r\n"));
                break;
            }
            case Token::kInt: {
                content += "d: ";
                const double d = v.kind == SettingsValue::kInt ? v.i : v.d;
                content += std::to_string(v.kind == SettingsValue::kInt ? v.i : static_cast<int>(d));
                break;
            }
            case Token::kChar: {
                const int code = v.kind == SettingsValue::kInt ? v.i : static_cast<int>(v.d);
                const int byte = code & 0xff;
                // The range admits codes from signed and unsigned char alike: -23 and 233 are the
                // same byte, and both load as 233. NUL and line ends are refused because the value
                // must fit on one line.
                if (code < -128 || code > 255 || byte == 0 || byte == '\r' || byte == '\n') {
                    developer_message("settings_save", "value is not one character of a line");
                    return -1;
                }
                content += "c: ";
                content += static_cast<char>(byte);
                break;
            }
            case Token::kFloat:
            case Token::kDouble:
                content += kind == Token::kFloat ? "f: " : "F: ";
                // Six decimals are kept, so 1.23456789 comes back as 1.234568.
                append_fixed6(&content, v.kind == SettingsValue::kInt ? v.i : v.d);
                break;
            case Token::kOther: break;
        }
        content += '\n';
    }
    return write_file_atomically(path, content);
}

int settings_load_targets(const char* key, const char* format,
                          std::span<const SettingsTarget> targets) {
    const std::string path = session_file("settings_load", key);
    if (path.empty()) return -1;
    // Kept beside the filtered tokens because fill_from_lines treats a format without words
    // differently from one with only unknown words.
    const std::vector<std::string> all = format_tokens(format);
    std::vector<Token> tokens;
    for (const std::string& t : all)
        if (token_kind(t) != Token::kOther) tokens.push_back(token_kind(t));
    if (tokens.size() > targets.size()) {
        developer_message("settings_load", "fewer variables than the format names");
        return -1;
    }
    // All targets are checked before the first is filled, so a mismatch changes none of them. A %c
    // needs an int, since loading delivers the character's code.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (!targets[i].ptr || (tokens[i] == Token::kText) != is_text_target(targets[i]) ||
            (tokens[i] == Token::kChar && targets[i].kind != SettingsTarget::kInt)) {
            developer_message("settings_load", "variable does not match the format");
            return -1;
        }
    }

    std::vector<std::string> lines;
    if (!read_lines(path, &lines, static_cast<std::size_t>(-1)) || lines.empty()) return -1;
    return fill_from_lines(lines, all.empty(), tokens, targets);
}

namespace {

// settings_load of one number, reading the file once: a file that holds no
// value in either form gives the number its first line starts with.
template <class T>
T load_number(const char* key, const char* format, T default_value, T (*leading)(std::string_view)) {
    T value = default_value;
    const std::string path = session_file("settings_load", key);
    if (path.empty()) return value;
    std::vector<std::string> lines;
    // A refused name, a missing file and an empty file all give the default, as does a tagged file
    // without a value line.
    if (!read_lines(path, &lines, static_cast<std::size_t>(-1)) || lines.empty()) return value;
    T* slot = &value;
    const SettingsTarget target = settings_detail::to_target(slot);
    const Token token = token_kind(format);
    if (fill_from_lines(lines, false, std::span<const Token>(&token, 1), std::span<const SettingsTarget>(&target, 1)) == 0)
        return value;
    // Reached only when an untagged first line is blank, so the result is 0 here and not the
    // default.
    return leading(lines[0]);
}

}  // namespace


int settings_save_int(const char* key, int value) { return settings_save(key, "%d", value); }

int settings_save_double(const char* key, double value) { return settings_save(key, "%F", value); }

int settings_load_int(const char* key, int default_value) {
    return load_number<int>(key, "%d", default_value, leading_int);
}

double settings_load_double(const char* key, double default_value) {
    // %F avoids the rounding through float that %f would bring.
    return load_number<double>(key, "%F", default_value, leading_double);
}

// The text is written as it stands, with no tag or added line end; null writes an empty file.
int session_file_write_text(const char* name, const char* text) {
    const std::string path = session_file("session_file_write_text", name);
    if (path.empty()) return -1;
    return write_file_atomically(path, text ? std::string_view(text) : std::string_view());
}

int session_file_read_first_line(const char* name, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return -1;
    const std::string path = session_file("session_file_read_first_line", name);
    if (path.empty()) return -1;
    FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return -1;
    std::string line;
    int c;
    // One place is left for the NUL: with size 4, the line "abcdef" gives "abc". The line end is
    // kept when it fits.
    while (line.size() + 1 < size && (c = std::fgetc(in)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    std::fclose(in);
    // A blank first line yields "\n" and counts as a success; an empty file, or a size of 1, ends
    // here with buffer untouched.
    if (line.empty()) return -1;
    // "ab\r\n" becomes "ab\n", so callers see one kind of line end.
    if (line.size() >= 2 && line[line.size() - 1] == '\n' && line[line.size() - 2] == '\r')
        line.erase(line.size() - 2, 1);
    str_copy_n(buffer, line, size);
    return 0;
}
