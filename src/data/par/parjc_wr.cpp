/*
 * Turns a file table into the text of a JCAMP-DX parameter file and hands it to a stream in one
 * write. par_write_jcamp calls par_format_jcamp, which puts the header first, then walks the index
 * and sends each descriptor to the scalar or the array writer by its kParOutOfLine bit, and closes
 * with the end record. Scalar values sit in the descriptor itself; array and text data are fetched
 * through ptable_record from the value area. The writers append to one string, so nothing reaches
 * the stream before the whole text exists.
 */
#include "data/par/parjc_wr.h"

#include <charconv>
#include <cstring>

#include "data/par/parutil.h"

namespace {

constexpr const char kEol[] = "\r\n";
// Tested before an element is added, so it is a wrap threshold and not a maximum: a line of 69
// characters still takes one more element.
constexpr std::size_t kArrayLine = 70;

// Appends text with every line feed written as CR LF.
void append_lines(std::string& out, std::string_view text) {
    for (char c : text) {
        if (c == '\n')
            out += kEol;
        else
            out += c;
    }
}

// std::to_chars ignores the locale, so the decimal sign stays a point. precision counts
// significant digits: 500.13 with 15 digits gives 500.13, and the float 0.1 with 7 digits gives
// 0.1.
std::string format_g(double v, int precision) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, precision);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

std::string format_int(int32_t v) {
    char buf[16];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, ec == std::errc() ? end : buf);
}

// The view points into the table's bytes and ends with them. d.size leaves out the padding behind
// the data; a record cut short by the end of the table gives fewer bytes than d.size.
std::string_view record_data(const ParameterTable& t, const ParameterDescriptor& d) {
    auto rec = ptable_record(t, d);
    if (rec.size() < kPtableRecordHeadSize) return {};
    const std::size_t n = std::min<std::size_t>(d.size, rec.size() - kPtableRecordHeadSize);
    return std::string_view(reinterpret_cast<const char*>(rec.data()) + kPtableRecordHeadSize, n);
}

void write_text(std::string& out, std::string_view data) {
    // At most size - 1 characters, up to the first zero; a "#" after a ">"
    // would start a new record on reading, so the text ends before it.
    std::string_view t = data.substr(0, data.empty() ? 0 : data.size() - 1);
    t = t.substr(0, strnlen(t.data(), t.size()));
    // From a>b#c the part a>b is kept; a # with no > before it stays in the text.
    const std::size_t gt = t.find('>');
    if (gt != std::string_view::npos) {
        const std::size_t hash = t.find('#', gt);
        if (hash != std::string_view::npos) t = t.substr(0, hash);
    }
    out += '<';
    append_lines(out, t);
    out += '>';
}

}  // namespace

void par_write_jcamp_header(std::string& out, const char* path, const char* origin,
                            const char* owner) {
    // The title has to come first: par_read_header refuses a text whose first record is another
    // one.
    out += "##TITLE= Parameter file, ";
    out += kParTitle;
    out += kEol;
    out += "##JCAMPDX= 5.0";
    out += kEol;
    out += "##DATATYPE= Parameter Values";
    out += kEol;
    out += "##ORIGIN= ";
    append_lines(out, origin && *origin ? origin : kParDefaultOrigin);
    out += kEol;
    out += "##OWNER= ";
    if (owner && *owner) {
        append_lines(out, owner);
    } else if (const char* user = par_user_name()) {
        out += user;
    }
    out += kEol;
    char stamp[512];
    par_stamp_line(stamp, sizeof stamp);
    out += "$$ ";
    out += stamp;
    out += kEol;
    if (path) {
        out += "$$ ";
        append_lines(out, path);
        out += kEol;
    }
}

void par_write_scalar(std::string& out, const ParameterDescriptor& d) {
    out += "##$";
    out += par_name(d);
    out += "= ";
    switch (par_base_type(d.type)) {
    case kParBaseInt:
    case kParBaseChoice: out += format_int(par_value_int(d)); break;
    case kParBaseFloat: out += format_g(par_value_float(d), 7); break;
    case kParBaseDouble: out += format_g(par_value_double(d), 15); break;
    case kParBaseYesNo: out += par_value_int(d) ? "yes" : "no"; break;
    case kParBaseText: out += "$$ *** scalar COUNTER and CHAR8 not handled"; break;
    default: break;
    }
    out += kEol;
}

void par_write_array(std::string& out, const ParameterTable& file_table,
                     const ParameterDescriptor& d) {
    const uint32_t base = par_base_type(d.type);
    const std::string_view data = record_data(file_table, d);
    if (base == kParBaseRaw) {
        append_lines(out, data.substr(0, strnlen(data.data(), data.size())));
        out += kEol;
        return;
    }
    out += "##$";
    out += par_name(d);
    out += "= ";
    if (base == kParBaseText) {
        write_text(out, data);
        out += kEol;
        return;
    }
    // Without this exit a count of 0 would print the range as (0..-1).
    if (d.size == 0) {
        out += kEol;
        return;
    }
    if (base != kParBaseInt && base != kParBaseChoice && base != kParBaseFloat &&
        base != kParBaseDouble) {
        out += "$$ *** ARRAY base type not handled ***";
        out += kEol;
        return;
    }
    const std::size_t es = base == kParBaseDouble ? 8 : 4;
    const std::size_t count = d.size / es;
    // The range names the last index, not the count: 256 bytes of floats are 64 elements and give
    // (0..63).
    out += "(0..";
    out += format_int(static_cast<int32_t>(count) - 1);
    out += ")";
    out += kEol;
    std::size_t line = 0;
    for (std::size_t k = 0; k < count; ++k) {
        std::string e;
        // Elements that the record does not hold are written as 0, so that the number of values
        // still matches the range printed above.
        if ((k + 1) * es <= data.size()) {
            const char* p = data.data() + k * es;
            if (base == kParBaseFloat) {
                float f;
                std::memcpy(&f, p, 4);
                e = format_g(f, 7);
            } else if (base == kParBaseDouble) {
                double v;
                std::memcpy(&v, p, 8);
                e = format_g(v, 15);
            } else {
                int32_t v;
                std::memcpy(&v, p, 4);
                e = format_int(v);
            }
        } else {
            e = "0";
        }
        if (line >= kArrayLine) {
            out += kEol;
            line = 0;
        }
        out += e;
        out += ' ';
        line += e.size() + 1;
    }
    out += kEol;
}

std::string par_format_jcamp(const ParameterTable& file_table, const char* path,
                             const char* origin, const char* owner) {
    std::string out;
    par_write_jcamp_header(out, path, origin, owner);
    const int count = ptable_count(file_table);
    // Entry 0 is the table's own header and the last entry closes the index; neither is a
    // parameter. A table with a count of 2 gives just the file header and the end record.
    for (int i = 1; i < count - 1; ++i) {
        const ParameterDescriptor d = ptable_entry(file_table, i);
        if (d.type & kParOutOfLine)
            par_write_array(out, file_table, d);
        else
            par_write_scalar(out, d);
    }
    out += "##END=";
    out += kEol;
    return out;
}

long long par_write_jcamp(std::FILE* stream, const ParameterTable& file_table, const char* path,
                          const char* origin, const char* owner) {
    const std::string text = par_format_jcamp(file_table, path, origin, owner);
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size()) return kParErrWrite;
    return static_cast<long long>(text.size());
}
