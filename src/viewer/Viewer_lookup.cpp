/*
 * Turns a compound name, a data set of the viewer or the pattern box under the pointer into a web
 * address and hands it to an external browser. The popup commands fetch the viewer state from the
 * window and work on the object and position remembered in its popup. A data set goes through its
 * spectra-base path, so that stored names can supply a database id; a pattern item has only its
 * name and ends in a text search. Apart from this, the getting-started functions choose a help
 * text by the number of the running tool.
 */
#include "viewer/Viewer_lookup.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "display/window_lib.h"
#include "patterns/pattern.h"
#include "toolkit/WSystem.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "viewer/Viewer.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"

namespace {

constexpr const char kSettingsSection[] = "Morvena-Vexa";
constexpr const char kTermSearch[] = "/entrez/query.fcgi?cmd=search&db=pccompound&term=";
constexpr const char kSummary[] = "/summary/summary.cgi?cid=";
constexpr const char kMetaboliteSearch[] = "/search/search?query=";
constexpr const char kMetaboliteCard[] = "/scripts/show_card.cgi?METABOCARD=";

// A missing or empty setting falls back to the default. Slashes at the end are cut off because the
// paths appended to the host begin with one.
std::string host_setting(const char* key, const char* fallback) {
    std::string host;
    if (!registry_read_value(kSettingsSection, key, &host) || host.empty()) host = fallback;
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// The id after "KEY" and its ':' in text; false when the text holds none.
bool id_in_text(std::string_view text, const std::string& key, std::string* id) {
    // Search and result both use the upper-cased text, so the case of the stored key does not
    // matter. With key PUBCHEM, "PubChem CID: 2244 x" has its colon at 11, the blank after it is
    // skipped and the id is "2244".
    const std::string u = upper(text);
    const std::size_t at = u.find(key);
    if (at == std::string::npos) return false;
    std::size_t colon = u.find(':', at + key.size());
    if (colon == std::string::npos) return false;
    std::size_t b = colon + 1;
    while (b < u.size() && u[b] == ' ') ++b;
    std::size_t e = b;
    while (e < u.size() && u[e] != ' ' && u[e] != '\n' && u[e] != '\r') ++e;
    *id = u.substr(b, e - b);
    return true;
}

// The spectra-base folder of an info path: the text up to "/ref/".
std::string base_of_info_path(const char* info_path) {
    const std::string_view p(info_path);
    // The marks are tried in this order and the first one present decides:
    // "/data/base/ref/aspirin/info" gives "/data/base". A path without a mark is taken as the base
    // itself.
    for (const char* mark : {"/ref/", "/REF/", "\\ref\\", "\\REF\\"}) {
        const std::size_t at = p.find(mark);
        if (at != std::string_view::npos) return std::string(p.substr(0, at));
    }
    return std::string(p);
}

int start_browser(const std::string& url) {
    const std::string browser = html_browser_path();
    // The X_OK check below also succeeds for a directory that may be entered, hence the separate
    // directory test beside it.
    if (browser.empty() || url.empty()) return -1;
    // A browser that is no executable file cannot be started.
    if (::access(browser.c_str(), X_OK) != 0 || path_is_directory(browser.c_str()) == 1) return -1;
    return process_start_detached({browser, url});
}

// Passes no info path, so no database id is searched and the look-up goes by name. With both flags
// set the compound database wins.
int run_lookup(const char* compound, int flags) {
    if (flags & kLookupCompound) return compound_web_lookup(nullptr, compound, 0.0, 0.0);
    if (flags & kLookupMetabolite) return metabolite_web_lookup(nullptr, compound);
    return -1;
}

ViewerState* window_state(void* window) { return shell_viewer_state(static_cast<ShellRecord*>(window)); }

void data_set_lookup(void* window, int flags) {
    ViewerState* s = window_state(window);
    if (s == nullptr) return;
    // The popup becomes inactive even when no object is found. The remembered index serves only
    // when the object pointer is null.
    s->popup.active = 0;
    ViewerObject* o = s->popup.object ? s->popup.object : object_at_index(s, s->popup.object_index, 1);
    if (o != nullptr) compound_lookup(o, s->popup.data_set, flags);
}

void pattern_lookup(void* window, int flags) {
    ViewerState* s = window_state(window);
    if (s == nullptr) return;
    s->popup.active = 0;
    ViewerObject* o = s->popup.object ? s->popup.object : object_at_index(s, s->popup.object_index, 1);
    if (o != nullptr) pattern_compound_lookup(o, s->popup.x, s->popup.y, flags);
}

// The axis values under pixel (x, y) of data set i: x on axis 2, y on axis 1.
bool pointer_values(ViewerObject* o, int i, int x, int y, float* vx, float* vy) {
    SpectrumHeader* h = object_data_header(o, i);
    const Region* r = object_data_region(o, i);
    if (h == nullptr || r == nullptr) return false;
    const GrRect& rect = o->data_sets[i].rect;
    float fx = 0.0f, fy = 0.0f;
    window_scale_factors(r, &rect, &fx, &fy);
    *vx = *vy = 0.0f;
    // For one-dimensional data fx is the number of pixels per point, so zero must be turned away
    // before the division. With x 150, rect.x 50, fx 2 and first_col 10 the point is 100 / 2 + 10
    // = 60, which is then converted to an axis value; vy stays 0.
    if (h->dim_code == 1) {
        if (fx == 0.0f) return false;
        const double point = (x - rect.x) / static_cast<double>(fx) + r->first_col;
        return unit_point_to_value(h, 1, static_cast<float>(point), vx) == 0;
    }
    return pixel_to_value(h, r, 2, x, rect.x, fx, vx) == 0 && pixel_to_value(h, r, 1, y, rect.y, fy, vy) == 0;
}

// The order of the two limits does not matter. This strict form leaves the border out, so equal
// limits hold nothing, while the inclusive form below still accepts a value exactly on them.
bool strictly_between(float v, float a, float b) { return v > std::min(a, b) && v < std::max(a, b); }
bool between(float v, float a, float b) { return v >= std::min(a, b) && v <= std::max(a, b); }

}  // namespace

std::string percent_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Without the cast a byte above 127 could be negative, which isalnum does not accept and
        // which would spoil the index into kHex. Byte 0xE9 becomes "%E9", a blank "%20".
        const unsigned char c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

void split_acid_suffix(const char* name, std::string* out) {
    if (out == nullptr) return;
    // The output is cleared before name is read, so name must not point into it. "aceticacid"
    // matches at k = 6 and becomes "acetic acid"; near the end compare sees fewer than four
    // characters and cannot match.
    out->clear();
    const std::string_view n(name ? name : "");
    for (std::size_t k = 0; k < n.size(); ++k) {
        if (n.compare(k, 4, "acid") == 0) *out += ' ';
        *out += n[k];
    }
}

int find_database_id(const char* info_path, const char* compound, const char* key, std::string* id) {
    if (compound == nullptr || key == nullptr || id == nullptr) return -1;
    const std::string k = upper(key);
    // The name itself is tried first, which needs neither an info path nor a database read. The id
    // is written only on success.
    if (id_in_text(compound, k, id)) return 0;
    if (info_path == nullptr) return -1;
    auto names = std::make_unique<CompoundNames>();
    const std::string base = base_of_info_path(info_path);
    if (sql_read_compound_names(base.c_str(), compound, 0, names.get()) <= 0) return -1;
    for (int i = 0; i < names->count; ++i)
        if (id_in_text(names->names[i], k, id)) return 0;
    return -1;
}

std::string compound_lookup_url(const char* info_path, const char* compound, double low, double high) {
    const std::string host = host_setting("CompoundDatabaseHost", kCompoundHostDefault);
    // Without a name the weights form the search term: 180 and 181.5 give "180.000:181.500[mw]",
    // two equal weights of 180 just "180.000[mw]".
    if (compound == nullptr || *compound == '\0') {
        char weights[96];
        if (low != high) std::snprintf(weights, sizeof weights, "%5.3f:%5.3f[mw]", low, high);
        else std::snprintf(weights, sizeof weights, "%5.3f[mw]", low);
        return host + kTermSearch + weights;
    }
    std::string id;
    if (info_path != nullptr && find_database_id(info_path, compound, "PUBCHEM", &id) == 0)
        return host + kSummary + percent_encode(id);
    std::string term;
    split_acid_suffix(compound, &term);
    return host + kTermSearch + percent_encode(term);
}

std::string metabolite_lookup_url(const char* info_path, const char* compound) {
    const std::string host = host_setting("MetaboliteDatabaseHost", kMetaboliteHostDefault);
    std::string id;
    if (info_path != nullptr && find_database_id(info_path, compound, "HMDB", &id) == 0)
        return host + kMetaboliteCard + percent_encode(id);
    std::string term;
    split_acid_suffix(compound, &term);
    // Blanks become '+'; everything else, a literal '+' too, is encoded.
    std::string query;
    // Walks from blank to blank: "acetic acid" yields "acetic" up to the blank at 6, a plus sign,
    // then the rest from 7. In the last round blank - from is a huge unsigned count, which substr
    // clips to the end of the text.
    std::size_t from = 0;
    for (;;) {
        const std::size_t blank = term.find(' ', from);
        query += percent_encode(std::string_view(term).substr(from, blank - from));
        if (blank == std::string::npos) break;
        query += '+';
        from = blank + 1;
    }
    return host + kMetaboliteSearch + query;
}

int compound_web_lookup(const char* info_path, const char* compound, double low, double high) {
    return start_browser(compound_lookup_url(info_path, compound, low, high));
}

int metabolite_web_lookup(const char* info_path, const char* compound) {
    return start_browser(metabolite_lookup_url(info_path, compound ? compound : ""));
}

int compound_lookup(ViewerObject* o, int i, int flags) {
    if (o == nullptr || i < 0 || i >= o->data_set_count) return -1;
    const char* name = data_set_name(o, i);
    if (name == nullptr || *name == '\0') return -1;
    char base[kVuvodPathSize] = {}, compound[kVuvodPathSize] = {};
    sql_split_ref_path(name, base, compound, nullptr, nullptr);
    if (compound[0] == '\0') return -1;
    // The info path leads find_database_id to the compound's stored names.
    const std::string info = std::string(base) + "/ref/" + compound + "/info";
    if (flags & kLookupCompound) return compound_web_lookup(info.c_str(), compound, 0.0, 0.0);
    if (flags & kLookupMetabolite) return metabolite_web_lookup(info.c_str(), compound);
    return -1;
}

// The pixel is converted once, with the first current data set or else set 0, and compared with
// the items of all patterns, so overlapping boxes each start their own look-up. The result 0 tells
// that a box was hit, not that the browser started.
int pattern_compound_lookup(ViewerObject* o, int x, int y, int flags) {
    if (o == nullptr) return -1;
    if (o->patterns.empty()) {
        msg_info(kNoPatternText);
        return -1;
    }
    int i = first_current_data_set(o);
    if (i < 0) i = 0;
    float vx = 0.0f, vy = 0.0f;
    const bool two_d = object_dimension_code(o) >= 2;
    bool hit = false;
    if (pointer_values(o, i, x, y, &vx, &vy)) {
        for (const Pattern* p : o->patterns) {
            if (p == nullptr) continue;
            const int n = std::min<int>(p->count, static_cast<int>(p->items.size()));
            for (int k = 0; k < n; ++k) {
                const PatternItem& item = p->items[static_cast<std::size_t>(k)];
                // In two dimensions both axes must fall inside the box; in one only the w2 limits
                // count, because pointer_values leaves vy at 0.
                const bool inside = two_d ? strictly_between(vx, item.w2_high, item.w2_low) &&
                                                strictly_between(vy, item.w1_high, item.w1_low)
                                          : between(vx, item.w2_high, item.w2_low);
                if (!inside) continue;
                hit = true;
                // strnlen stops at the array size if the name fills it without a terminator.
                // "Alanine:H1" is cut to "Alanine"; a name without a colon is used whole.
                const std::string_view full(item.name, ::strnlen(item.name, sizeof item.name));
                const std::string compound(full.substr(0, full.find(':')));
                run_lookup(compound.c_str(), flags);
            }
        }
    }
    if (!hit) {
        msg_info(kNoPatternHitText);
        return -1;
    }
    return 0;
}

void search_pubchem_cmd(plat::Window, void* window, void*) { data_set_lookup(window, kLookupCompound); }
void search_hmdb_cmd(plat::Window, void* window, void*) { data_set_lookup(window, kLookupMetabolite); }
void pubchem_pattern_lookup_cmd(plat::Window, void* window, void*) { pattern_lookup(window, kLookupCompound); }
void hmdb_pattern_lookup_cmd(plat::Window, void* window, void*) { pattern_lookup(window, kLookupMetabolite); }

// --- getting started --------------------------------------------------------------------

const char* getting_started_text(int tool) {
    // The numbers are compared with tool_id(); one without a case yields null, and
    // show_getting_started then opens nothing.
    switch (tool) {
        case 1: return "verification_basics.txt";
        case 2: return "zanthe_basics.txt";
        case 4: return "multiintegrate_basics.txt";
        case 9: return "algebra_basics.txt";
        case 10: return "preparation_basics.txt";
        case 11: return "statistics_basics.txt";
        case 12: return "davured_basics.txt";
        case 15: return "drugdiscovery_basics.txt";
        default: return nullptr;
    }
}

void show_getting_started() {
    restore_message_line();
    if (const char* text = getting_started_text(tool_id())) open_docu_file(text);
}

void how_to_start_cmd(plat::Window, void*, void*) { show_getting_started(); }
