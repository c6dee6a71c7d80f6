/*
 * Runs the command that integrates the boxes of a pattern on the current spectrum and shows the
 * results as a table and as box names. integrate_pattern_regions loads the stored form values,
 * lets the user edit them, and obtains a pattern from the loaded ones, a file or a new drawing.
 * That pattern is put on display before integrate_and_report_regions computes, optionally scales
 * and writes the values, because the user may have to pick a reference box. A cancelled or failed
 * step ends the command early. Patterns read or drawn here are handed to the pool, while the
 * objects' display lists hold plain pointers, so a pattern has to leave those lists before it is
 * freed.
 */
#include "patterns/pattern_integrate.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "data/dump_lib.h"
#include "data/io_base_2.h"
#include "data/io_seg_int.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_vexa.h"
#include "patterns/Viewer_pattern.h"
#include "patterns/pat_gr_lib.h"
#include "patterns/pattern.h"
#include "patterns/pattern_define.h"
#include "peaks/peak_define.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/registry.h"
#include "toolkit/settings_store.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/model/model_redraw.h"

namespace {

constexpr const char kParsKey[] = "int_region_pars";
// The order is save, a number that is written as 0 and ignored on loading, normalise, source and
// name. load_settings and save_settings share this format, so their argument lists must change
// together with it.
constexpr const char kParsFormat[] = "%d %d %d %d %s";
constexpr const char kResultsKey[] = "int_reg_fname";
constexpr const char kPatternReadKey[] = "pattern_read";
constexpr const char kFactorKey[] = "n_fac";
constexpr const char kUnnamed[] = "???";
// The limit for one read; choose_from_file makes its buffer one slot larger.
constexpr int kMaxFilePatterns = 1024;

// Region sources of the form.
constexpr int kFromLoaded = 0;
constexpr int kFromFile = 1;
constexpr int kDrawNow = 2;

// The stored values of the command's form.
struct IntegrationSettings {
    // These initial values stay in force for whatever load_settings can't read.
    int save_results = 1;
    int normalise = 1;
    int source = kDrawNow;
    char new_name[kSettingsTextSize] = "???";
    char results_file[kFileNameSize] = "integrals.txt";
    char pattern_file[kFileNameSize] = "pattern.txt";
    int pattern_read_value = 0;
};

// The three stored entries are read independently and into locals first, so one that is missing or
// fails leaves its defaults and does not affect the others.
void load_settings(IntegrationSettings* st) {
    int save = 0, zero = 0, normalise = 0, source = 0;
    char name[kSettingsTextSize] = "";
    if (settings_load(kParsKey, kParsFormat, &save, &zero, &normalise, &source, name) == 0) {
        st->save_results = save;
        st->normalise = normalise;
        // A stored number outside the three sources is moved to the nearest one: 7 becomes
        // kDrawNow and -1 becomes kFromLoaded.
        st->source = std::clamp(source, kFromLoaded, kDrawNow);
        str_copy_n(st->new_name, name, sizeof st->new_name);
    }
    char text[kSettingsTextSize] = "";
    if (settings_load(kResultsKey, "%s", text) == 0) str_copy_n(st->results_file, text, sizeof st->results_file);
    int value = 0;
    if (settings_load(kPatternReadKey, "%s %d", text, &value) == 0) {
        str_copy_n(st->pattern_file, text, sizeof st->pattern_file);
        st->pattern_read_value = value;
    }
}

void save_settings(const IntegrationSettings& st) {
    settings_save(kParsKey, kParsFormat, st.save_results, 0, st.normalise, st.source, st.new_name);
    settings_save(kResultsKey, "%s", st.results_file);
    settings_save(kPatternReadKey, "%s %d", st.pattern_file, st.pattern_read_value);
}

// Loops over the boxes and the length of the integrals all go by this number, so a count of 7 with
// 4 items is treated as 4.
int box_count(const Pattern& p) { return std::clamp<int>(p.count, 0, static_cast<int>(p.items.size())); }

// Takes p off every object's displayed list.
void undisplay_pattern(ViewerState* state, const Pattern* p) {
    // Call this before freeing a pattern that may be on display; otherwise an object would keep a
    // dangling pointer in its list.
    if (state == nullptr) return;
    for (int k = 0; k < std::clamp(state->object_count, 0, kMaxObjects); ++k)
        if (ViewerObject* o = state->objects[k].get()) std::erase(o->patterns, p);
}

// One of the patterns, chosen by the user.
Pattern* choose_loaded(Pattern* const* patterns, int n) {
    if (patterns == nullptr || n < 1) return nullptr;
    Pattern* chosen[2] = {nullptr, nullptr};
    return select_patterns(patterns, n, chosen, 1) > 0 ? chosen[0] : nullptr;
}

// One pattern of a pattern file, added to the pool; the others are freed.
Pattern* choose_from_file(const char* file) {
    std::FILE* f = std::fopen(file, "r");
    if (f == nullptr) {
        file_error("unable to open pattern file", file);
        return nullptr;
    }
    std::vector<Pattern*> read;
    // The allocation may throw while the file is open, so it is caught here to close the file
    // before giving up.
    try {
        read.assign(kMaxFilePatterns + 1, nullptr);
    } catch (...) {
        std::fclose(f);
        out_of_memory();
        return nullptr;
    }
    const int n = pattern_read_all(read.data(), kMaxFilePatterns, f);
    std::fclose(f);
    // Ownership of everything read passes to this vector, so each return below frees the patterns
    // that were not released. The plain pointers in read remain usable for the selection as long
    // as owned lives.
    std::vector<PatternPtr> owned;
    for (int k = 0; k < n; ++k) owned.emplace_back(read[static_cast<std::size_t>(k)]);
    if (n < 1) return nullptr;
    Pattern* chosen = owned[0].get();
    // A file with a single pattern is used without asking.
    if (n > 1) {
        Pattern* out[2] = {nullptr, nullptr};
        if (select_patterns(read.data(), n, out, 1) < 1) return nullptr;
        chosen = out[0];
    }
    // The choice is a plain pointer, so its owner is looked up by address, and it lets go only
    // after the pool has accepted the pattern.
    for (PatternPtr& p : owned) {
        if (p.get() != chosen) continue;
        // The pool takes it; a full pool refuses and it is freed with the rest.
        if (pattern_pool_add(p.get()) == 1) return p.release();
        return nullptr;
    }
    return nullptr;
}

// A new pattern drawn now on the current object; it replaces the pool's
// patterns of its name, on display too.
Pattern* draw_new(ShellRecord* window, ViewerState* state, const SpectrumHeader* header, const char* name) {
    Pattern templ{};
    str_copy_n(templ.name, name, sizeof templ.name);
    str_copy_n(templ.author, user_name(), sizeof templ.author);
    char short_name[kFileNameSize] = "";
    short_data_name(header, header->path, short_name, sizeof short_name);
    // The short name of the data set becomes the description, which records the spectrum the
    // pattern was drawn on.
    str_copy_n(templ.description, short_name, sizeof templ.description);
    templ.dim = 2;
    templ.origin = 1;
    // Until the release at the end, fresh owns the pattern, so each early return frees it.
    PatternPtr fresh(pattern_new(&templ));
    if (!fresh) {
        out_of_memory();
        return nullptr;
    }
    Pattern* drawn = edit_pattern_interactive(window, fresh.get(), kEditInteractively);
    // Any other pointer means that the drawing is not to be used. The pattern may already be on
    // display, so it is taken off before fresh frees it on return.
    if (drawn != fresh.get()) {
        undisplay_pattern(state, fresh.get());
        return nullptr;
    }
    // The order matters. Patterns of this name leave the display before the pool drops them, and
    // the pool is cleared of the name before drawn is added, since removal by name would otherwise
    // take the new pattern as well.
    undisplay_patterns_named(state, drawn);
    pattern_pool_remove_by_name(drawn->name);
    drop_stale_displayed_patterns(state);
    if (pattern_pool_add(drawn) != 1) {
        undisplay_pattern(state, drawn);
        return nullptr;
    }
    return fresh.release();
}

// Whatever the source, the pattern returned is not the caller's to free: it was among those passed
// in or has just been added to the pool. Null means that nothing was chosen, or that reading,
// drawing or adding failed.
Pattern* regions_pattern(ShellRecord* window, ViewerState* state, const SpectrumHeader* header,
                         const IntegrationSettings& st, Pattern* const* patterns, int n) {
    switch (st.source) {
        case kFromLoaded:
            return choose_loaded(patterns, n);
        case kFromFile:
            return choose_from_file(st.pattern_file);
        default:
            return draw_new(window, state, header, st.new_name);
    }
}

// The box chosen as reference for the normalisation: its index, or -1.
int choose_reference(const Pattern& p, std::span<const double> integrals, int dimension) {
    const int n = box_count(p);
    // The vector has its full size from the start because items keeps pointers into these strings;
    // growing it later could move them and leave the pointers dangling.
    std::vector<std::string> lines(static_cast<std::size_t>(n));
    std::vector<const char*> items;
    for (int k = 0; k < n; ++k) {
        const PatternItem& it = p.items[static_cast<std::size_t>(k)];
        char line[160];
        if (dimension == 2)
            std::snprintf(line, sizeof line, "region: %3.2f %3.2f %3.2f %3.2f  integral: %10.5f",
                          static_cast<double>(it.w2_high), static_cast<double>(it.w2_low),
                          static_cast<double>(it.w1_high), static_cast<double>(it.w1_low),
                          integrals[static_cast<std::size_t>(k)]);
        else
            std::snprintf(line, sizeof line, "region: %3.2f %3.2f   integral: %10.5f",
                          static_cast<double>(it.w2_high), static_cast<double>(it.w2_low),
                          integrals[static_cast<std::size_t>(k)]);
        lines[static_cast<std::size_t>(k)] = line;
        items.push_back(lines[static_cast<std::size_t>(k)].c_str());
    }
    // The list of lines carries no length, so a null pointer marks its end.
    items.push_back(nullptr);
    std::vector<int> marks(static_cast<std::size_t>(n), 0);
    if (select_list_va("select a region to normalize", items.data(), marks.data(), 1) < 1) return -1;
    // The selection comes back as one mark per line, and the position of the first mark set is the
    // index of the box.
    const auto at = std::find_if(marks.begin(), marks.end(), [](int m) { return m != 0; });
    return at == marks.end() ? -1 : static_cast<int>(at - marks.begin());
}

// Asks for the reference box and its value; every integral is scaled so
// that the reference gets it. false when cancelled.
bool normalise_integrals(const Pattern& p, std::span<double> integrals, int dimension) {
    const int ref = choose_reference(p, integrals, dimension);
    if (ref < 0) return false;
    double value = settings_load_double(kFactorKey, 100.0);
    if (!ask_double_text("normalize to", "normalize selected integral", &value)) return false;
    // The value is remembered only once the user has confirmed it, and is offered as the default
    // next time; the first time it is 100.
    settings_save_double(kFactorKey, value);
    // Copied before the loop, which scales the reference's own entry too.
    const double reference = integrals[static_cast<std::size_t>(ref)];
    // With a reference of 50 and a value of 100 the factor is 2, so an integral of 12.5 becomes
    // 25. A reference of zero can't be scaled to anything, so the integrals then stay as they are.
    const double factor = reference != 0.0 ? value / reference : 1.0;
    for (double& v : integrals) v *= factor;
    return true;
}

int write_results(const Pattern& p, std::span<const double> integrals, int dimension, int annotate,
                  const char* results_file) {
    char name[kFileNameSize];
    // The file call gets a writable copy because it may complete the name, while results_file is
    // constant.
    str_copy_n(name, results_file, sizeof name);
    // The results replace an older file whole, or it stays as it was.
    const int rc = io_ask_replace_file("", name, 0, nullptr, [&](std::FILE* f) {
        std::fputs("VEXA integration result\n\n", f);
        std::fputs(dimension == 2 ? "   left      right     bottom    top       integral" : "   left      right     integral",
                   f);
        std::fputs(annotate ? "        annotation\n" : "\n", f);
        for (int k = 0; k < box_count(p); ++k) {
            const PatternItem& it = p.items[static_cast<std::size_t>(k)];
            // The w2 limits come first, followed by the w1 limits on 2D data only, to match the
            // column titles written above.
            std::vector<float> bounds = {it.w2_high, it.w2_low};
            if (dimension == 2) bounds.insert(bounds.end(), {it.w1_high, it.w1_low});
            char text[64];
            for (float b : bounds) {
                std::snprintf(text, sizeof text, "%3.3f", static_cast<double>(b));
                io_print_padded(f, text, 8, 10);
            }
            std::snprintf(text, sizeof text, "%10.3f", integrals[static_cast<std::size_t>(k)]);
            io_print_padded(f, text, 14, 17);
            if (annotate)
                std::fprintf(f, "%s\n", it.name);
            else
                std::fputs("\n", f);
        }
        // The single writes are not checked; the stream's error flag remembers a failure in any of
        // them and decides here whether the file is good.
        return std::ferror(f) == 0;
    });
    if (rc != 1) return -1;
    return 0;
}

}  // namespace

void undisplay_patterns_named(ViewerState* state, const Pattern* pattern) {
    if (state == nullptr || pattern == nullptr) return;
    // The name is copied first: the pattern may be one of those removed.
    char name[kPatternTextSize];
    str_copy_n(name, pattern->name, sizeof name);
    for (int k = 0; k < std::clamp(state->object_count, 0, kMaxObjects); ++k) {
        ViewerObject* o = state->objects[k].get();
        if (o == nullptr) continue;
        std::erase_if(o->patterns, [&name](const Pattern* p) { return p != nullptr && std::strcmp(p->name, name) == 0; });
    }
}

int integrate_and_report_regions(Pattern* pattern, const char* path, int dimension, int annotate, int normalise,
                                 const char* results_file) {
    if (pattern == nullptr || path == nullptr || results_file == nullptr) return -1;
    const int n = box_count(*pattern);
    IntegrationParams pint{};
    str_copy_n(pint.protocol_name, results_file, sizeof pint.protocol_name);
    str_copy_n(pint.protocol_mode, "w", sizeof pint.protocol_mode);
    pint.level = 0.0f;
    pint.multiplicator = 1.0f;
    std::vector<double> integrals(static_cast<std::size_t>(n), 0.0);
    const char* files[] = {path, nullptr};
    // An empty pattern is caught before the call, and a result below 1 counts as failure.
    if (n < 1 || segment_integrate_pattern_regions(pattern, files, &pint, integrals) < 1) {
        msg_info("error integrating spectra");
        return -1;
    }
    // A single box is never normalised, since there is no other box to relate it to. Cancelling
    // returns before the loop below, so the box names are still unchanged.
    if (normalise && n >= 2 && !normalise_integrals(*pattern, integrals, dimension)) return -1;
    // The names carry five decimals while the table has three: 12.345678 becomes 12.34568 in the
    // name and 12.346 in the list. The previous box names are overwritten.
    for (int k = 0; k < n; ++k)
        std::snprintf(pattern->items[static_cast<std::size_t>(k)].name, kPatternTextSize, "%10.5f",
                      integrals[static_cast<std::size_t>(k)]);
    return write_results(*pattern, integrals, dimension, annotate, results_file);
}

void integrate_pattern_regions(ShellRecord* window, Pattern* const* patterns, int n) {
    ViewerState* state = shell_viewer_state(window);
    if (state == nullptr) return;
    ViewerObject* object = check_current_object(state, state->current, kKind1D | kKind2D, kPlaneRuleNo3D, nullptr);
    if (object == nullptr) return;
    // The flag bit is masked out first, because a kind that carries it would not compare equal to
    // kKind1D.
    const int dimension = (object->kind & ~kKindFlag) == kKind1D ? 1 : 2;
    const SpectrumHeader* header = object_data_header(object, first_shown_data_set(object));
    if (header == nullptr) return;

    IntegrationSettings st;
    load_settings(&st);
    // The form edits st in place, and its first argument says whether there are loaded patterns to
    // choose from. Cancelling returns before anything is stored.
    if (!edit_pattern_integration(patterns != nullptr && n > 0, &st.source, st.pattern_file, &st.normalise,
                                  &st.save_results, st.results_file))
        return;
    // Stored before the regions are chosen, so the entries are kept even if a later step is
    // cancelled or fails.
    save_settings(st);

    Pattern* p = regions_pattern(window, state, header, st, patterns, n);
    if (p == nullptr) return;
    // A pattern can arrive without boxes, for example when nothing was drawn. It stays in the
    // pool, but there is nothing to integrate.
    if (box_count(*p) < 1) {
        msg_info("can not execute integration\nat least one region must be defined");
        return;
    }
    // The null entry ends the list. Displaying the pattern now lets the user see the boxes while
    // picking the reference.
    Pattern* shown[2] = {p, nullptr};
    set_displayed_patterns(object, shown, 0, object->pattern_options.margin_w2, object->pattern_options.margin_w1);
    redraw_overlay(window, object);

    char results[kFileNameSize];
    if (!st.save_results) {
        if (session_file_path(results, sizeof results, kIntRegProtocolFile) != 0) return;
        // Removes the table of an earlier run, so that it is not in the way when the new one is
        // made under the same name.
        std::remove(results);
    } else {
        // The name as the file will be made (a relative one may get the
        // window's preference folder), so that the list shown is that file.
        str_copy_n(results, st.results_file, sizeof results);
        if (!io_ask_file_name("", results, 0, nullptr)) return;
        file_history_add(results, "Pattern integration");
    }
    // After a failure or a cancelled normalisation the boxes stay on display, but no table is
    // shown and the label options below are not changed.
    if (integrate_and_report_regions(p, header->path, dimension, 0, st.normalise, results) != 0) return;
    show_text_window(results, 0, -1);

    ObjectPatternOptions& o = object->pattern_options;
    o.show_name_in_title = 1;
    o.show_area_names = 1;
    o.show_as_peak = 1;
    o.names_in_panel = 1;
    if (std::strcmp(p->name, kUnnamed) != 0) o.show_name_at_areas = 1;
    redraw_overlay(window, object);
}

void integrate_regions_cb(plat::Window, void* window, void*) {
    // The pool's list and count are fetched at the moment of the call, so patterns added since the
    // menu was built are on offer too.
    integrate_pattern_regions(static_cast<ShellRecord*>(window), pattern_pool_list(), pattern_pool_count());
}
