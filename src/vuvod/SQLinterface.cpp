/*
 * Answers storage requests either from files on disk or with a fixed reply, because no database
 * session can be open here. Requests with a disk counterpart go on to the vuvod, parameter and
 * file helpers, while the rest return a constant and leave most outputs alone. The two
 * base-listing functions draw on the same registry: one hands out newly allocated lists, the other
 * fills a record owned by the caller. Nothing is kept between calls except the dialog choice,
 * which is read from the settings store.
 */
#include "vuvod/SQLinterface.h"

#include "toolkit/l_proc_lib.h"

#include <unistd.h>

#include <cstdio>
#include <new>
#include <vector>

#include "data/fb_lib.h"
#include "data/korv_par_lib.h"
#include "toolkit/settings_store.h"
#include "vuvod/vuvod_lib.h"
#include "vuvod/vuvod_reg.h"

std::int64_t sql_file_size(const void*, const char* path) {
    if (!path || !*path) return -1;
    return file_size(path);
}

int sql_split_ref_path(const char* path, char* base, char* compound, char* spectrum, char* file) {
    vuvod_split_ref_path(path, base, compound, spectrum, file);
    return 0;
}

int sql_read_compound_names(const char* base, const char* compound, int, CompoundNames* names) {
    return vuvod_read_compound_names(base, compound, names);
}

int sql_read_acqu_info(const char* data_set, int report, std::string* nucleus1, std::string* nucleus2,
                       std::string* nucleus3, std::string* nucleus4) {
    return par_read_acqu_info(data_set, report, nucleus1, nucleus2, nucleus3, nucleus4);
}

int sql_read_solvent(const char* data_set, int report, std::string* out) {
    return par_read_solvent(data_set, report, out);
}

int sql_read_acqu_value(const char* data_set, int report, std::string* out) {
    return par_read_pulprog(data_set, report, out);
}

int sql_result_names_for_spectrum(const char*, const char*, const char*, std::vector<std::string>*) { return -1; }

int sql_is_connected() { return 0; }

int sql_list_sbases(std::unique_ptr<char*[]>* names, std::unique_ptr<char[]>* buffer, int source, int) {
    // Checked before anything is allocated, so a refused call leaves the caller's pointers as they
    // were.
    if (!names || !buffer || source != 0) return -1;
    char* found[kVuvodRegSlotCount] = {};
    // Temporary storage for the registry's names; it ends with this call, so the names are copied
    // into slots below before being handed out.
    std::vector<char> text(static_cast<std::size_t>(kVuvodRegSlotCount - 1) * kVuvodRegNameSize);
    const int count = vuvod_reg_list_sbases(found, text.data());
    // Registered folders keep their full length: the slots are the registry's.
    constexpr std::size_t kSlots = kSqlListEntries - 1;
    // The trailing parentheses zero the array. With one pointer more than there are slots, the
    // list stays null-terminated even when every slot is filled.
    std::unique_ptr<char*[]> list(new (std::nothrow) char*[kSqlListEntries]());
    std::unique_ptr<char[]> slots(new (std::nothrow) char[kSlots * kVuvodRegNameSize]());
    if (!list || !slots) return -1;
    for (int i = 0; i < count && i < static_cast<int>(kSlots); ++i) {
        char* slot = slots.get() + static_cast<std::size_t>(i) * kVuvodRegNameSize;
        std::snprintf(slot, kVuvodRegNameSize, "%s", found[i]);
        // Points into the slot block, whose address survives the move into *buffer. The caller
        // must therefore keep the buffer for as long as it uses the names.
        list[i] = slot;
    }
    *names = std::move(list);
    *buffer = std::move(slots);
    return count;
}

int sql_select_spectra_dialog(SqlSpectraSource* r, int flags, int dims) {
    if (!r) return -1;
    const char* key = (flags & (8 | 16)) ? "sql_select_spectra_vuvod1" : "sql_select_spectra1";
    int source = 1, disk_index = 0, db_index = 0;
    char text[kSettingsTextSize] = "*";
    // A failed load may already have changed some of the values, so all four are set back to their
    // defaults together.
    if (settings_load(key, "%d %d %d %s", &source, &disk_index, &db_index, text) != 0) {
        source = 1;
        disk_index = 0;
        db_index = 0;
        std::snprintf(text, sizeof text, "*");
    }
    std::snprintf(r->text, sizeof r->text, "%s", text);

    r->disk_count = vuvod_reg_list_sbases(r->disk_list, &r->disk_names[0][0]);
    if (r->disk_count == 0) {
        std::snprintf(r->disk_names[0], sizeof r->disk_names[0], "no VUVOD defined");
        r->disk_list[0] = r->disk_names[0];
        r->disk_list[1] = nullptr;
    }
    // The placeholder line counts as one entry here although disk_count stays 0, so the index
    // always has a line to select.
    const int disk_entries = r->disk_count > 0 ? r->disk_count : 1;

    // Without a database session the only database entry says so.
    std::snprintf(r->db_names[0], sizeof r->db_names[0], "not connected");
    r->db_list[0] = r->db_names[0];
    r->db_list[1] = nullptr;
    r->db_count = 0;
    // Overrides both a saved source and the default of 1, so the disk list is the one selected.
    if (!sql_is_connected()) source = 0;

    r->source = source == 1 ? 1 : 0;
    // A saved index can outlive the bases it was counted in: with 3 bases, 2 is kept but 3 falls
    // back to 0.
    r->disk_index = disk_index >= 0 && disk_index < disk_entries ? disk_index : 0;
    r->db_index = 0;
    (void)db_index;

    const char* file = "";
    // The code has one bit per dimension count, so 4 means three dimensions and gives "3rrr",
    // while 3 matches no case and leaves the name empty.
    switch (dims) {
    case 1: file = "1r"; break;
    case 2: file = "2rr"; break;
    case 4: file = "3rrr"; break;
    case 8: file = "4rrrr"; break;
    default: break;
    }
    std::snprintf(r->data_file, sizeof r->data_file, "%s", file);
    return 0;
}

// Success here does not mean records were read: whatever the vector held before the call is still
// in it.
int sql_read_peak_list(const SpectrumHeader*, std::vector<PeakRecord>*, std::string* message) {
    if (message) message->clear();
    return 0;
}

int sql_write_peak_list(const SpectrumHeader*, const PeakRecord*, int) { return 0; }

// The -1 comes back even after the fields were cleared, so it does not tell whether clearing took
// place.
int sql_clear_origin(SqlOrigin* origin, const char*) {
    if (origin) {
        origin->database_name[0] = '\0';
        origin->vuvod_name[0] = '\0';
        origin->index = -1;
    }
    return -1;
}

namespace {
int not_connected(std::string* message) {
    if (message) *message = kSqlNotConnected;
    return -1;
}
}  // namespace

int sql_get_molfile(const char*, const char*, int, std::string* message) { return not_connected(message); }

void sql_molecule_hook(const char*) {}

int sql_read_compressed(const void*, const char*, std::vector<char>*) { return -1; }

int sql_write_file(const void*, const char*, const char*, std::size_t) { return -1; }

// Returns before touching *found or the arrays, so callers must test the result before reading any
// of them.
int sql_search_mass(const char*, const double*, const double*, int*, int, int, char**, char*, char**, char**,
                    double*, int*, int, std::string* message) {
    return not_connected(message);
}
