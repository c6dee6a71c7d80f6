/*
 * Reads mass-spectrometry peaks from XML text and either hands them to a caller or sums them into
 * a 1D mass spectrum and a 2D time-by-mass matrix on disk. The path decides between two readers, a
 * line scanner for the FAC form and an expat parser for the element form, and both deliver peaks
 * one at a time to a callback. The conversion runs in a fixed order: settings, range checks,
 * allocation, summing, then the two outputs, where a failure of the second also removes the first.
 * The range and array readers use the same callback route without writing files.
 */
#include "data/ms_xml_peaks.h"

#include <expat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/hlist_file.h"
#include "data/io_base.h"
#include "data/io_ms.h"
#include "data/ms_records.h"
#include "data/user_peaks.h"
#include "platform/file_replace.h"
#include "toolkit/l_proc_lib.h"

namespace {

// Length of the 1D spectrum, independent of the number of mass points chosen for the 2D matrix.
constexpr int k1rPoints = 131072;

// has_mass is false for an element whose mass is missing or unreadable; the callbacks that store,
// sum or range peaks drop such a peak. The FAC reader only passes on complete blocks, so there it
// is true.
struct XmlPeak {
    double mass = 0.0;
    double time = 0.0;  // minutes
    double intensity = 0.0;
    bool has_mass = true;
};

using PeakFn = std::function<void(const XmlPeak&)>;
// Start of an "ms_spectrum" element; rt (minutes) when it has one.
using SpectrumFn = std::function<void(const char* name, const char* attribute, const double* rt)>;

struct XmlFileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using XmlFile = std::unique_ptr<std::FILE, XmlFileCloser>;

std::string slashes(const char* path) {
    std::string s = path ? path : "";
    std::replace(s.begin(), s.end(), '\\', '/');
    return s;
}

bool is_fac_form(const std::string& path) {
    // The whole path is searched, folders included, and only these two spellings count: "Fac.xml"
    // goes to the expat reader.
    return path.find("FAC.xml") != std::string::npos || path.find("fac.xml") != std::string::npos;
}

// A number at the start of text (leading blanks allowed, trailing text ignored).
bool xml_scan_double(const char* text, double* value) {
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    // Overflow is not refused here, and strtod also accepts "inf" and "nan", which is why getMSxml
    // tests its spans with isfinite. When no number is found, *value keeps what it held.
    const double v = std::strtod(text, &end);
    if (end == text) return false;
    *value = v;
    return true;
}

bool xml_scan_int(const char* text, int* value) {
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    // The value is read as a long and range-checked before it is narrowed, so a number too large
    // for an int is refused instead of wrapping. Text after the digits is ignored: "12.5" gives
    // 12.
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    *value = static_cast<int>(v);
    return true;
}


// Value after the tag up to the next '<'.
bool tag_value(const std::string& line, std::size_t tag_pos, double* value) {
    // "<AVE_MASS>301.14</AVE_MASS>" yields the text "301.14". Without a following '<' the rest of
    // the line is taken, so the value has to stand on the same line as its tag.
    const std::size_t gt = line.find('>', tag_pos);
    if (gt == std::string::npos) return false;
    const std::size_t lt = line.find('<', gt + 1);
    const std::string text = line.substr(gt + 1, lt == std::string::npos ? std::string::npos : lt - gt - 1);
    return xml_scan_double(text.c_str(), value);
}

// "FAC.xml" form: blocks until the end of the file or a block lacking a tag.
// RET_TIME is passed on in seconds.
void read_fac_blocks(std::FILE* f, const PeakFn& on_peak) {
    // The order of the tags fixes the slots of seen and values: 0 mass, 1 time, 2 intensity.
    static constexpr const char* kTags[3] = {"<AVE_MASS>", "<RET_TIME>", "<INTENSITY>"};
    std::string line;
    bool in_block = false;
    bool seen[3] = {};
    double values[3] = {};
    while (read_text_line(f, &line)) {
        if (line.find("<ISOTOPE>") != std::string::npos) {
            in_block = true;
            // Forgetting the earlier tags here keeps a value of the previous block from completing
            // this one.
            std::fill(std::begin(seen), std::end(seen), false);
        }
        if (!in_block) continue;
        for (int t = 0; t < 3; ++t) {
            const std::size_t pos = line.find(kTags[t]);
            // The first readable value of a tag wins; a repeat within the block is passed over.
            if (pos == std::string::npos || seen[t]) continue;
            double v = 0.0;
            if (tag_value(line, pos, &v)) {
                values[t] = v;
                seen[t] = true;
            }
            break;  // a line yields at most one tag
        }
        if (line.find("</ISOTOPE>") != std::string::npos) {
            in_block = false;
            // An incomplete block ends the reading quietly. Peaks already passed on stay valid,
            // and for_each_peak still reports 0.
            if (!(seen[0] && seen[1] && seen[2])) return;
            on_peak(XmlPeak{values[0], values[1], values[2], true});
        }
    }
}

// What the expat callback keeps between elements. time holds the last spectrum's retention time,
// because a "pk" element carries none of its own. The two function pointers refer to the caller's
// objects, which must outlive the parse.
struct ElementState {
    double time = 0.0;
    const PeakFn* on_peak = nullptr;
    const SpectrumFn* on_spectrum = nullptr;
};

const char* xml_attribute(const XML_Char** attrs, const char* name) {
    // expat passes attributes as alternating names and values ended by a null pointer, hence the
    // step of 2.
    for (int i = 0; attrs && attrs[i]; i += 2)
        if (std::strcmp(attrs[i], name) == 0) return attrs[i + 1];
    return nullptr;
}

void XMLCALL element_start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* st = static_cast<ElementState*>(data);
    if (std::strcmp(name, "ms_spectrum") == 0) {
        double rt = 0.0;
        const char* text = xml_attribute(attrs, "rt");
        const bool has_rt = text && xml_scan_double(text, &rt);
        // A spectrum without a readable rt leaves the time of the one before it in force, so its
        // peaks are filed under that time.
        if (has_rt) st->time = rt;
        // The inner test matters because the function may be empty (the default of for_each_peak),
        // and calling an empty std::function throws.
        if (st->on_spectrum && *st->on_spectrum) (*st->on_spectrum)(name, "rt", has_rt ? &rt : nullptr);
    } else if (std::strcmp(name, "pk") == 0) {
        XmlPeak p;
        p.time = st->time;
        p.has_mass = xml_scan_double(xml_attribute(attrs, "mz"), &p.mass);
        // A missing intensity counts as 0 and the peak is still delivered, whereas a missing mass
        // is flagged in has_mass.
        if (!xml_scan_double(xml_attribute(attrs, "i"), &p.intensity)) p.intensity = 0.0;
        (*st->on_peak)(p);
    }
}

// Element form through expat, in blocks of 512 bytes. External entities and
// DTDs are never fetched (no handler is installed). 0 or -1.
int parse_elements(std::FILE* f, const PeakFn& on_peak, const SpectrumFn& on_spectrum) {
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
        XML_ParserCreate(nullptr), &XML_ParserFree);
    if (!parser) {
        std::fprintf(stderr, "%s at line %d\n", "out of memory", 0);
        return -1;
    }
    ElementState st;
    st.on_peak = &on_peak;
    st.on_spectrum = &on_spectrum;
    XML_SetUserData(parser.get(), &st);
    // No end handler is needed, since the only state, the time, is replaced when the next spectrum
    // starts.
    XML_SetElementHandler(parser.get(), element_start, nullptr);
    char buffer[512];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, f);
        // A short read marks the last block. A file of exactly 1024 bytes gives two full blocks
        // and then an empty one, which still tells expat that the document is complete.
        const int final = n < sizeof buffer ? 1 : 0;
        // Malformed XML is noticed only when the parser gets there, so peaks before that point
        // have already reached the callback when -1 is returned.
        if (XML_Parse(parser.get(), buffer, static_cast<int>(n), final) == XML_STATUS_ERROR) {
            std::fprintf(stderr, "%s at line %d\n", XML_ErrorString(XML_GetErrorCode(parser.get())),
                         static_cast<int>(XML_GetCurrentLineNumber(parser.get())));
            return -1;
        }
        if (final) return 0;
    }
}

// Reads the peaks of either form; FAC times arrive in seconds when
// fac_seconds is set, else in minutes. 0 or -1.
int for_each_peak(const std::string& path, bool fac_seconds, const PeakFn& on_peak,
                  const SpectrumFn& on_spectrum = {}) {
    XmlFile f(std::fopen(path.c_str(), "rb"));
    if (!f) return -1;
    if (is_fac_form(path)) {
        read_fac_blocks(f.get(), [&](const XmlPeak& p) {
            XmlPeak q = p;
            // 90 seconds become 1.5 minutes. The element form is passed on as read, with rt taken
            // to be in minutes.
            if (!fac_seconds) q.time = p.time / 60.0;
            on_peak(q);
        });
        return 0;
    }
    return parse_elements(f.get(), on_peak, on_spectrum);
}

// Writes the words as the whole file (temp file and rename). 0 or -1 with
// the console text.
int xml_write_words(const std::string& name, const std::vector<int32_t>& words) {
    const int64_t bytes = static_cast<int64_t>(words.size()) * 4;
    ReplaceOptions options;
    options.new_file_mode = 0600;
    FileReplacement replacement;
    if (replacement.open(name, options) != 0) {
        std::printf("Can't open %s for write\n", name.c_str());
        return -1;
    }
    // The target name gets the new content only on commit, so a failed write needs no clean-up of
    // the data file by the callers.
    if (replacement.write(words.data(), static_cast<std::size_t>(bytes)) != 0 || replacement.commit() != 0) {
        std::printf("Error while writing %lld bytes to file\n", static_cast<long long>(bytes));
        return -1;
    }
    return 0;
}

void set_list_header(std::vector<UserPeak>* hl, std::vector<VolumeRecord>* vl) {
    // Entry 0 of both lists is the header and is not counted. The lists must therefore hold at
    // least one entry, and this has to run after the last peak was appended.
    const int n = static_cast<int>(hl->size()) - 1;
    (*hl)[0].number = static_cast<int16_t>(n);
    (*vl)[0].mark = 2;
    (*vl)[0].count = static_cast<int16_t>(n);
}

// These defaults apply to the console dialogue, where an empty answer keeps them. The text form
// has to supply every value.
struct Settings {
    std::string list = "FAC.xml";
    std::string folder = "data";
    double mass_first = 1.0;
    double mass_last = 600.0;
    int mass_points = 16384;
    double time_first = 1.0;
    double time_last = 15.0;
    int time_points = 64;
};

bool ask_text(const char* prompt, std::string* value) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    std::string line;
    // End of input is treated like an empty answer, so a closed stdin yields the defaults and not
    // a failure.
    if (!read_text_line(stdin, &line)) return true;
    if (line.empty()) return true;  // keeps the default
    *value = line;
    return true;
}

bool ask_double(const char* prompt, double* value) {
    std::string text;
    ask_text(prompt, &text);
    // An empty answer succeeds without touching *value; an unreadable one returns false, which
    // ends the dialogue at that question through the && chain.
    return text.empty() || xml_scan_double(text.c_str(), value);
}

bool ask_int(const char* prompt, int* value) {
    std::string text;
    ask_text(prompt, &text);
    return text.empty() || xml_scan_int(text.c_str(), value);
}

bool settings_from_console(Settings* s) {
    std::printf("\n\ngetMSxml 1.0\n\n");
    ask_text("Name of XML peak list [FAC.xml]                  : ", &s->list);
    ask_text("Name output data directory [data]                : ", &s->folder);
    return ask_double("First mass [1.0]                                 : ", &s->mass_first) &&
           ask_double("Last mass [600.0]                                : ", &s->mass_last) &&
           ask_int("Number of mass points in 2rr [16384]             : ", &s->mass_points) &&
           ask_double("First retention time [1.0]                       : ", &s->time_first) &&
           ask_double("Last retention time [15.0]                       : ", &s->time_last) &&
           ask_int("Number of time points in 2rr [64]                : ", &s->time_points);
}

bool settings_from_texts(int count, const char* const* texts, Settings* s) {
    // Entries count from 1, as in a program's argument list. One past count comes back as null,
    // which the scan functions refuse, so a missing number fails the call instead of falling back
    // to a default.
    auto entry = [&](int i) -> const char* { return (texts && i <= count) ? texts[i] : nullptr; };
    if (!entry(1) || !*entry(1) || !entry(2) || !*entry(2)) return false;
    s->list = entry(1);
    s->folder = entry(2);
    return xml_scan_double(entry(3), &s->mass_first) && xml_scan_double(entry(4), &s->mass_last) &&
           xml_scan_int(entry(5), &s->mass_points) && xml_scan_double(entry(6), &s->time_first) &&
           xml_scan_double(entry(7), &s->time_last) && xml_scan_int(entry(8), &s->time_points);
}

// Header, hypothesis and volume lists of one written output. 0 or -1.
int finish_output(SpectrumHeader* h, const std::vector<UserPeak>& hl, const std::vector<VolumeRecord>& vl) {
    // The derived header values are filled in before the lists and the header are written. A
    // failure can leave some of the files behind, and the callers then call remove_output.
    fb_derive(h);
    if (ms_write_peak_lists(h, hl, vl) != 0) return -1;
    return fb_write(h);
}

// Removes a data file and the companions written with it.
void remove_output(const SpectrumHeader& h) {
    // strnlen bounds the copy in case the path fills its buffer without a terminator.
    const std::string data(h.path, strnlen(h.path, sizeof h.path));
    ::unlink(data.c_str());
    ::unlink(make_companion_name(data, "fb").c_str());
    char name[kFbPathSize + 16];
    // The list names are built from the header, so h must still carry the path it was written
    // with. Results of unlink are ignored because some of the files may not have been created yet.
    if (hlist_file_name(&h, name, sizeof name) == 0) ::unlink(name);
    if (vlist_file_name(&h, name, sizeof name) == 0) ::unlink(name);
}

// The matrices and lists a peak list is summed into.
struct Accumulated {
    std::vector<int32_t> data_2rr;  // time points x mass points
    std::vector<int32_t> data_1r;   // k1rPoints
    // Both lists start with their header entry and grow together, so the same index means the same
    // peak in each.
    std::vector<UserPeak> hl{1, UserPeak{}};
    std::vector<VolumeRecord> vl{1, VolumeRecord{}};
    int32_t largest = 0;
    int peaks = 0;
};

int allocate(const Settings& s, Accumulated* a) {
    // Multiplied in 64 bits, since the product of two ints could overflow. The default 64 x 16384
    // gives 1,048,576 words, or 4 MiB.
    const int64_t words_2rr = static_cast<int64_t>(s.time_points) * s.mass_points;
    try {
        // Sizes above 2^28 words (1 GiB) are treated as an allocation failure, so they share its
        // message and return.
        if (words_2rr > (int64_t{1} << 28)) throw std::bad_alloc();
        a->data_2rr.assign(static_cast<std::size_t>(words_2rr), 0);
    } catch (const std::bad_alloc&) {
        std::printf("Can't allocate %lld bytes of memory for lc-ms 2rr\n", static_cast<long long>(words_2rr * 4));
        return -1;
    }
    try {
        a->data_1r.assign(k1rPoints, 0);
    } catch (const std::bad_alloc&) {
        std::printf("Can't allocate %d bytes of memory for ms 1d\n", k1rPoints * 4);
        return -1;
    }
    return 0;
}

// Sums the peaks of the list into both matrices; peaks inside the 2rr also
// become hypothesis and volume records (up to the list's limit). 0 or -1.
int accumulate_peaks(const Settings& s, Accumulated* a) {
    const double mass_span = s.mass_last - s.mass_first;
    const double time_scale = s.time_points / (s.time_last - s.time_first);
    const double mass_scale = s.mass_points / mass_span;
    // The extra 1.0 widens the 1D axis by one mass unit, so with the default range the last mass,
    // 600, lands at point 130854 and stays inside. In the 2D matrix the last mass maps to
    // mass_points, one past the end.
    const double scale_1r = k1rPoints / (mass_span + 1.0);
    const bool fac = is_fac_form(s.list);
    auto on_peak = [&](const XmlPeak& p) {
        if (!p.has_mass) return;
        const int32_t intensity = truncate_i32(p.intensity);
        // With the defaults, a peak at 8.0 minutes and mass 300.5 gets time_pos 7 x 64 / 14 = 32
        // and mass_pos 299.5 x 16384 / 599 = 8192, thus row 32 and column 8192. Its 1D point is
        // 65427, from 299.5 x 131072 / 600 = 65426.77 rounded.
        const double time_pos = (p.time - s.time_first) * time_scale;
        // Converting a double beyond the int range is undefined, so positions are clamped first.
        // The limit 1e9 fits in an int and is far outside both matrices, so such peaks fail the
        // range tests below.
        const int tp = static_cast<int>(std::clamp(time_pos, -1e9, 1e9));
        const double mass_pos = (p.mass - s.mass_first) * mass_scale;
        const int mp = static_cast<int>(std::clamp(mass_pos + 0.5, -1e9, 1e9));
        const int p1 = static_cast<int>(std::clamp((p.mass - s.mass_first) * scale_1r + 0.5, -1e9, 1e9));
        const bool inside = tp >= 0 && tp < s.time_points && mp >= 0 && mp < s.mass_points;
        if (inside) {
            int32_t& cell = a->data_2rr[static_cast<std::size_t>(tp) * s.mass_points + mp];
            // Several peaks may fall into one cell; the sum stops at the int32 limit instead of
            // wrapping to the other sign.
            cell = saturating_add(cell, intensity);
            ++a->peaks;
            // The size includes the header entry, so the last peak stored has index
            // kHlistMaxEntries. Peaks beyond that are still summed into the matrices and counted,
            // but get no list record.
            if (static_cast<int>(a->hl.size()) <= kHlistMaxEntries) {
                const int k = static_cast<int>(a->hl.size());
                UserPeak u{};
                u.number = static_cast<int16_t>(k);
                u.kind = 1;
                u.value = 1.0f;
                u.value2 = 1.0f;
                // List positions count from 1 and keep their fraction: the peak in row 32, column
                // 8192 is stored as 33.0 and 8193.0.
                u.w1 = static_cast<float>(time_pos + 1.0);
                u.w2 = static_cast<float>(mass_pos + 1.0);
                std::snprintf(u.name, sizeof u.name, "%d: %.4f", k, p.mass);
                a->hl.push_back(u);
                VolumeRecord v{};
                v.intensity = static_cast<float>(intensity);
                a->vl.push_back(v);
            }
            // This is the strongest single peak, not the largest summed cell; the contour levels
            // of the 2D data set are derived from it.
            if (intensity > a->largest) a->largest = intensity;
        }
        // In the FAC form a peak also has to lie within the time range to enter the 1D spectrum;
        // in the element form peaks of any time are summed.
        if (p1 >= 0 && p1 < k1rPoints && (!fac || (tp >= 0 && tp < s.time_points)))
            a->data_1r[static_cast<std::size_t>(p1)] = saturating_add(a->data_1r[static_cast<std::size_t>(p1)], intensity);
    };
    auto on_spectrum = [&](const char* name, const char* attr, const double* rt) {
        std::printf("\n\n%s", name);
        if (rt) {
            const int time_point = static_cast<int>(std::clamp((*rt - s.time_first) * time_scale, -1e9, 1e9));
            // Printed when a spectrum starts, so the count and the maximum cover the spectra
            // before it.
            std::printf(" %s=%f --> %d (peaks = %d, max = %d)", attr, *rt, time_point, a->peaks, a->largest);
        }
    };
    if (for_each_peak(s.list, false, on_peak, on_spectrum) != 0) return -1;
    std::printf("\n\n");
    std::fflush(stdout);
    set_list_header(&a->hl, &a->vl);
    return 0;
}

// The 1D mass spectrum "<list>.1r" with its header (into h) and lists. 0 or
// -1 (what was written removed).
int write_mass_spectrum(const Settings& s, const Accumulated& a, SpectrumHeader* out) {
    const std::string name = s.list + ".1r";
    SpectrumHeader& h = *out;
    // The header belongs to the caller, who needs its path to remove this output if the 2D data
    // set fails later.
    h = SpectrumHeader{};
    fb_set_defaults(&h, 1);
    str_copy_n(h.path, name.c_str(), sizeof h.path);
    h.version = kFbVersionMemory;
    h.SI[0] = h.SI[1] = k1rPoints;
    h.XDIM[0] = h.XDIM[1] = 1;
    h.BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    h.DataTypeCode = kDataMsNew;
    h.SF[0] = h.SF[1] = 1.0f;
    h.width[0] = h.width[1] = static_cast<float>(s.mass_last - s.mass_first);
    h.low_edge[0] = h.low_edge[1] = static_cast<float>(s.mass_last);
    if (xml_write_words(name, a.data_1r) != 0) return -1;
    // The data file is in place by now, so a failure here has to remove it along with its
    // companions.
    if (finish_output(&h, a.hl, a.vl) != 0) {
        remove_output(h);
        return -1;
    }
    return 0;
}

// The LC-MS 2D data set "<list>.2rr", one row of mass points per time
// point, with its header and lists. 0 or -1 (what was written removed).
int write_lc_ms(const Settings& s, const Accumulated& a) {
    const std::string name = s.list + ".2rr";
    SpectrumHeader h{};
    fb_init_2d(&h, name.c_str(), kDataLcMs, s.time_points, s.mass_points, static_cast<float>(s.time_first),
               static_cast<float>(s.time_last), static_cast<float>(s.mass_first), static_cast<float>(s.mass_last), 0);
    h.DataTypeCode = kDataLcMsNew;
    // One block spans a whole row of mass points, matching the row-by-row layout in which the
    // matrix was summed.
    h.XDIM[0] = 1;
    h.XDIM[1] = s.mass_points;
    // Nine levels from 1 % to about 81 % of the strongest peak in steps of 10 %: a peak of 1000
    // gives about 10, 110, 210 and so on up to 810.
    float level = 0.01f;
    for (int k = 0; k < 9; ++k) {
        h.display_ints[k] = truncate_i32(static_cast<float>(a.largest) * level);
        level += 0.1f;
    }
    if (xml_write_words(name, a.data_2rr) != 0) return -1;
    if (finish_output(&h, a.hl, a.vl) != 0) {
        remove_output(h);
        return -1;
    }
    return 0;
}

// The empty marker file in the output folder, unless it is there.
void create_marker(const std::string& folder) {
    std::string marker = folder;
    if (!marker.empty() && marker.back() != '/') marker += '/';
    marker += "keltaMS";
    // file_exists returns 0 when the file is there. A marker that can't be created, for instance
    // because the folder is missing, doesn't fail the conversion.
    if (file_exists(marker.c_str()) == 0) return;
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
}

}  // namespace

int getMSxml(int count, const char* const* texts) {
    Settings s;
    const bool ok = count >= 6 ? settings_from_texts(count, texts, &s) : settings_from_console(&s);
    if (!ok) return -1;
    s.list = slashes(s.list.c_str());
    s.folder = slashes(s.folder.c_str());
    const double mass_span = s.mass_last - s.mass_first;
    const double time_span = s.time_last - s.time_first;
    // The scales divide by both spans, and the points become matrix dimensions, so zero spans and
    // counts below 1 must be stopped before allocate and accumulate_peaks run.
    if (s.mass_points < 1 || s.time_points < 1 || mass_span == 0.0 || time_span == 0.0 ||
        !std::isfinite(mass_span) || !std::isfinite(time_span))
        return -1;
    // Opened only to find out early whether the list can be read, before the large matrices are
    // allocated; the file closes again at the end of the statement.
    if (XmlFile f(std::fopen(s.list.c_str(), "rb")); !f) return -1;

    Accumulated a;
    if (allocate(s, &a) != 0 || accumulate_peaks(s, &a) != 0) return -1;
    // Both data sets or neither.
    SpectrumHeader mass_spectrum{};
    if (write_mass_spectrum(s, a, &mass_spectrum) != 0) return -1;
    if (write_lc_ms(s, a) != 0) {
        remove_output(mass_spectrum);
        return -1;
    }
    // The output folder is used for the marker alone; both data sets are written beside the peak
    // list, under its name.
    create_marker(s.folder);
    return 0;
}

int read_ms_xml_peaks(const char* path, MsPeakEntry* peaks, int* count, int capacity) {
    if (count) *count = 0;
    if (!path) return -1;
    int stored = 0;
    const int rc = for_each_peak(slashes(path), false, [&](const XmlPeak& p) {
        if (!p.has_mass) return;
        // Peaks beyond capacity are dropped while the result stays 0, so a count equal to capacity
        // may mean that the file holds more. A null array stores nothing and reports 0.
        if (peaks && stored < capacity) peaks[stored++] = MsPeakEntry{p.mass, p.time, p.intensity};
    });
    // The count is set after a parse error too: entries read before the error are in the array
    // although -1 is returned.
    if (count) *count = stored;
    return rc;
}

int ms_xml_peak_ranges(const char* path, double* time_from, double* time_to, double* mass_from,
                       double* mass_to) {
    double t0 = 0.0, t1 = 0.0, m0 = 0.0, m1 = 0.0;
    // slashes turns a null path into an empty string, so it may run before the null test.
    const std::string name = slashes(path);
    if (!path) return -1;
    const int rc = for_each_peak(name, true, [&](const XmlPeak& p) {
        if (!p.has_mass) return;
        if (p.time < t0) t0 = p.time;
        if (p.time > t1) t1 = p.time;
        if (p.mass < m0) m0 = p.mass;
        if (p.mass > m1) m1 = p.mass;
    });
    if (rc != 0) return -1;
    // FAC times were collected in seconds, so the two limits are converted once here; element
    // times are already in minutes. The outputs are written only after a successful read.
    if (is_fac_form(name)) {
        t0 /= 60.0;
        t1 /= 60.0;
    }
    std::printf("min_t=%.3f, max_t=%3f, min_m=%3f, max_m=%.3f\n", t0, t1, m0, m1);
    if (time_from) *time_from = t0;
    if (time_to) *time_to = t1;
    if (mass_from) *mass_from = m0;
    if (mass_to) *mass_to = m1;
    return 0;
}

int copy_name_list(const char* const* names, std::vector<std::string>* out, const char* extension, int count) {
    if (!out) return -1;
    out->clear();
    if (count < 0 || (count > 0 && !names)) return -1;
    try {
        out->reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            std::string text = std::string(names[i] ? names[i] : "") + "." + (extension ? extension : "");
            // The limit of 191 characters covers name, dot and extension together, so a long name
            // loses its extension first: 190 characters plus ".xml" keep only the dot.
            if (text.size() > 191) text.resize(191);
            out->push_back(std::move(text));
        }
    } catch (const std::bad_alloc&) {
        // A failed copy leaves an empty list instead of a partial one.
        out->clear();
        out->shrink_to_fit();
        return -1;
    }
    return 0;
}
