// Loader branches of mass spectra: 1rm profiles, instrument files in batch
// and interactive loads, MS peak lists in XML.
//
// Conversions and reads that can fail are done into a record of their own
// before an object is chosen, so that a name that is skipped or stops the
// loop leaves no half-made data set behind.
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "data/fb_lib.h"
#include "data/io_ms.h"
#include "data/io_ms_2.h"
#include "peaks/Viewer_peak.h"
#include "toolkit/l_proc_lib.h"
#include "viewer/Viewer.h"
#include "viewer/Viewer_loader_internal.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_setup_ms.h"
#include "viewer/Viewer_window.h"

namespace loader_detail {

namespace {

// Header, second header and scan table of an MS data set before it has an
// object.
struct MsParts {
    SpectrumHeader header{};
    SpectrumHeader second{};
    MsScanTable scans;
    DataSetMSView view() { return DataSetMSView{&header, &second, &scans}; }
};

DataSetMS* last_ms(ViewerObject* o) {
    if (o == nullptr || o->data_set_count <= 0) return nullptr;
    return dynamic_cast<DataSetMS*>(o->data_sets[o->data_set_count - 1].record.get());
}

// The common set-up of an MS data set: the object with the parts moved into
// its new (last) data set. Null when no object takes it.
ViewerObject* ms_common_setup(const LoadCall& c, ObjectKind kind, MsParts& parts, int source) {
    ViewerObject* o = common_setup(c, kind, parts.header, source);
    DataSetMS* d = last_ms(o);
    if (d == nullptr) return nullptr;
    d->header = parts.header;
    d->shown_header = parts.second;
    d->scans = std::move(parts.scans);
    d->source_index = source;
    return o;
}

// A data set whose display set-up failed is taken out again (the object
// with it when it held nothing else), so the skipped name leaves nothing.
void drop_failed(const LoadCall& c, ViewerObject* o) {
    ViewerState* s = c.state;
    if (o->data_set_count > 1) {
        remove_last_data_set(o);
        return;
    }
    // An attached object, which is not in the list, keeps its data set.
    bool listed = false;
    for (int k = 0; k < s->object_count; ++k) listed = listed || s->objects[k].get() == o;
    if (!listed) return;
    const int mode = s->input_mode;
    select_object_ptr(s, o);
    s->input_mode = kInputRemoveLast;
    object_for_input_mode(s, o->kind);
    s->input_mode = mode;
    invalidate_layout(s);
}

// The molecule file found beside the data set is attached.
void attach_found_molecule(const LoadCall& c, ViewerObject* o) {
    char file[kFbPathSize] = {};
    const DataSetMS* d = last_ms(o);
    if (d == nullptr) return;
    find_spectrum_molecule_file(&c.state->display, &d->header, file, static_cast<int>(sizeof file));
    if (file[0] != '\0') attach_molecule(c.window, o, file);
}

void strip_suffix(std::string& name, const char* ext) {
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    if (strip_companion_suffix(buf.data(), ext) == 1) name = buf.data();
}

std::string lower_copy(const std::string& name) {
    std::vector<char> buf(name.size() + 1, '\0');
    copy_line_lower_filename(buf.data(), buf.size(), name.c_str());
    return buf.data();
}

// Converts the run (or finds its earlier conversion) into parts.
bool convert_run(const std::string& name, MsParts& parts) {
    parts.header.DataTypeCode = kDataMs;
    DataSetMSView view = parts.view();
    return ms_convert_to_2rr(name.c_str(), &parts.header, &view, 0.0, "keltaMS", 0) == 0;
}

// Common set-up, MS set-up, molecule and stored peaks of a converted run.
// null when no object takes it or the set-up failed (the name is skipped).
ViewerObject* set_up_run(const LoadCall& c, int i, ObjectKind kind, MsParts& parts, int scans, int scan) {
    ViewerObject* o = ms_common_setup(c, kind, parts, 0);
    if (o == nullptr) return nullptr;
    if (init_ms_data_set(c.state, o, {}, scans, scan, colour_of(c, i), region_of(c)) != 0) {
        drop_failed(c, o);
        return nullptr;
    }
    attach_found_molecule(c, o);
    reload_peak_list(o, o->data_set_count - 1);
    return o;
}

}  // namespace

// A single MS spectrum ("1rm").
Turn load_1rm(const LoadCall& c, int i, std::string& name, SpectrumHeader& header) {
    header.DataTypeCode = kDataMsNew;
    if (fb_read(&header, name.c_str()) != 0) return refuse(c, Turn::kStop, "its header (fb) is missing or unreadable");
    std::optional<std::vector<int32_t>> points = ms_read_1rm(&header, name.c_str());
    if (!points) return refuse(c, Turn::kStop, "its points could not be read");
    MsParts parts;
    DataSetMSView view = parts.view();
    if (ms_params_load_copy(&header, &view) != 0) return refuse(c, Turn::kStop, "its MS parameters could not be read");
    ViewerObject* o = ms_common_setup(c, kKindMs1D, parts, -1);
    if (o == nullptr) return Turn::kNext;
    const int last = o->data_set_count - 1;
    if (init_ms_data_set(c.state, o, std::move(*points), 1, 0, colour_of(c, i), region_of(c)) != 0) {
        drop_failed(c, o);
        return Turn::kSkip;
    }
    set_ms_data_set_flags(o, last, kMsFlags1rm);
    if (TraceView* t = object_1d_data(o, last)) t->mode = 4;
    reload_peak_list(o, last);
    set_info_text(o, "1D MS data");
    finish_data_set(c, o, i);
    return Turn::kLoaded;
}

// An instrument file in batch mode (origin 8).
Turn load_ms_batch(const LoadCall& c, int i, std::string& name, SpectrumHeader&) {
    MsParts parts;
    if (!convert_run(name, parts)) return Turn::kSkip;
    const bool interactive = c.origin == 1 || c.origin == 8 || c.origin == 16 || c.origin == 64 || c.origin == 128;
    const int scans = c.scan_ref != nullptr ? 1 : (interactive ? 2 : 1);
    const int scan = c.scan_ref != nullptr ? c.scan_ref->scan : 0;
    ViewerObject* o = set_up_run(c, i, c.scan_ref != nullptr ? kKindMs1D : kKindMs2D, parts, scans, scan);
    if (o == nullptr) return Turn::kSkip;
    const int last = o->data_set_count - 1;
    finish_data_set(c, o, i);
    if (c.origin_texts == nullptr) {
        char label[kDataSetLabelSize] = {};
        DataSetMSView view = data_set_ms_view(last_ms(o));
        ms_scan_label(&view, label, sizeof label);
        if (std::string* t = data_set_origin_text_ref(o, last)) *t = label;
    }
    // The one per-object word cleared for an object holding only this
    // data set has no counterpart in this object model.
    return Turn::kLoaded;
}

// An instrument file (or folder) loaded interactively.
Turn load_ms_instrument(const LoadCall& c, int i, std::string& name, std::string& lower, SpectrumHeader&) {
    int mode = 2;
    if (c.scan_ref == nullptr) {
        char converted[kFbPathSize] = {};
        if (ms_import_ascii_dir(name.c_str(), converted, sizeof converted, 0.0, 0) == 0) {
            SpectrumHeader h{};
            h.DataTypeCode = kDataMs;
            if (fb_read(&h, converted) == 0) {
                // A folder names its run through the converted data set.
                if (h.SI[0] >= 2) name = converted;
                else mode = 1;
            }
        }
    }
    // The run's own name: the converted one without its ".2rr".
    strip_suffix(name, "2rr");
    MsParts parts;
    if (!convert_run(name, parts)) return Turn::kSkip;
    const bool one_scan = mode == 1 || c.scan_ref != nullptr;
    const int scan = c.scan_ref != nullptr ? c.scan_ref->scan : 0;
    ViewerObject* o = set_up_run(c, i, kKindMs1D, parts, one_scan ? 1 : 2, scan);
    if (o == nullptr) return Turn::kSkip;
    finish_data_set(c, o, i);
    // Later branches test the run's name, not its 2rr.
    lower = lower_copy(name);
    return Turn::kLoaded;
}

// An MS peak list in XML, converted into a 2D data set that the "2rr"
// branch then loads under the converted name.
Turn convert_ms_xml(const LoadCall& c, int, std::string& name, std::string& lower, SpectrumHeader& header) {
    char converted[kFbPathSize] = {};
    if (ms_xml_peaklist_to_2rr(name.c_str(), converted, sizeof converted) != 0 || converted[0] == '\0')
        return refuse(c, Turn::kNext, "no MS peak list could be converted from it");
    name = converted;
    lower = lower_copy(name);
    // The converted LC-MS data set keeps its whole header in its fb.
    header.DataTypeCode = kDataLcMsNew;
    return Turn::kNext;
}

}  // namespace loader_detail
