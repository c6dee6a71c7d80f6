// View commands of mass spectra and molecules: scan stepping, the sum
// formula of a molecule, the common polarity of MS files and the isotopic
// distribution.
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chemistry/Viewer_MS.h"
#include "chemistry/mol2sum.h"
#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_manager.h"
#include "chemistry/msInterface.h"
#include "data/io_ms.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/model/model_window.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/Viewer_match.h"

namespace {

// The callbacks get their shell as an untyped pointer; the cast is unchecked, so only a
// ShellRecord may be passed to them.
ShellRecord* shell_of(void* window) { return static_cast<ShellRecord*>(window); }

}  // namespace

// --- scans ----------------------------------------------------------------------------

void ms_step_scan(ShellRecord* shell, int step) {
    ViewerState* s = shell_viewer_state(shell);
    ViewerObject* o = s != nullptr ? s->current : nullptr;
    // The kind must equal kKindMs1D exactly; an object with further kind bits is not stepped.
    if (o == nullptr || o->kind != kKindMs1D || o->data_set_count < 1) return;
    const int i = match_first_visible(o);
    auto* d = dynamic_cast<DataSetMS*>(o->data_sets[i].record.get());
    if (d == nullptr || d->scans.scan_count < 1) return;
    int scan = d->scans.current_scan + step;
    // Stepping wraps to the opposite end: with 20 scans, scan 19 plus 1 gives 0 and scan 0 minus 1
    // gives 19. A larger overshoot is not carried over, so 18 plus 5 also gives 0. The scan_count
    // test above keeps both ends valid.
    if (scan < 0) scan = d->scans.scan_count - 1;
    if (scan >= d->scans.scan_count) scan = 0;
    model_load_ms_scan_into_object(shell, o, kAllObjects, scan);
    model_sync_hyphenation_cursor(shell, d, scan);
}

void ms_next_scan(plat::Window, void* window, void*) { ms_step_scan(shell_of(window), 1); }
void ms_previous_scan(plat::Window, void* window, void*) { ms_step_scan(shell_of(window), -1); }

// --- polarity -------------------------------------------------------------------------

int common_ms_polarity(const char* const* names, int count) {
    if (names == nullptr) return 0;
    int common = 0;
    for (int k = 0; k < count; ++k) {
        if (names[k] == nullptr) continue;
        const int p = ms_get_polarity(names[k]);
        // common stays 0 until the first name has been read, so 0 means "none yet" inside the loop
        // and "no agreement" as a result; a first polarity of 0 therefore returns at once.
        // Polarities 1 and 1 give 1, while 1 and 2 give 0. Null names have no influence.
        if (common == 0) {
            if (p == 0) return 0;
            common = p;
        } else if (p != common) {
            return 0;
        }
    }
    return common;
}

// --- sum formula of a molecule --------------------------------------------------------

int molecule_sum_formula_text(const MoleculeFormulaSource& source, std::string* text) {
    // text must not be null. Emptying it first means that a failure without a message, such as a
    // missing session folder, leaves no old text behind.
    text->clear();
    if (source.file_type != 8 && source.file_type != 16) {
        *text = "only implemented for MDL MOL / SDF format";
        return -1;
    }
    std::string molfile = source.path != nullptr ? source.path : "";
    // file_exists gives 0 for a file that is there; the database is tried only otherwise, so a
    // file on disk takes precedence over the key.
    if (file_exists(molfile.c_str()) != 0) {
        if (source.sql_key == nullptr || source.sql_key[0] == '\0') {
            *text = molfile + "\nnot found";
            return -1;
        }
        // A molecule of the database is written to the session folder first.
        char session[kSessionPathSize] = {};
        if (session_dir_path(session, sizeof session) != 0) return -1;
        std::string folder = session;
        if (!folder.empty() && folder.back() == '/') folder.pop_back();
        molfile = folder + "/tmp_mol.mol";
        std::error_code ec;
        // Clears the molecule of an earlier call. The error_code form does not throw, and a file
        // that is not there is no error.
        std::filesystem::remove(molfile, ec);
        std::string message;
        if (sql_get_molfile(molfile.c_str(), source.sql_key, source.sql_id, &message) != 0) {
            *text = message;
            return -1;
        }
    }
    std::array<char, 64> formula{};
    double average = 0.0, mono = 0.0;
    int charge = 0;
    const int code = mol_sum_formula(molfile.c_str(), source.record, formula, &average, &mono, &charge);
    if (code != 0) {
        *text = ms_error_text(code);
        return -1;
    }
    char line[512];
    std::snprintf(line, sizeof line,
                  "Sum formula       : %s\nAverage mass      : %5.6f u\nMonoisotopic mass : %5.6f u\n"
                  "Charge            : %d\n",
                  formula.data(), average, mono, charge);
    *text = line;
    return 0;
}

void molecule_sum_formula_info(plat::Window, void* window, void*) {
    ShellRecord* shell = shell_of(window);
    ViewerState* s = shell_viewer_state(shell);
    if (s == nullptr) return;
    ViewerObject* o = check_current_object(s, s->current, kKindMolecule, kPlaneRuleNo3D, nullptr);
    // Once begin_command has succeeded, the function runs down to end_command without an early
    // return; a refused begin leaves without it.
    if (o == nullptr || !begin_command(shell, kCommandBusy, 0)) return;
    const MoMolManager* m = object_molecule(o, match_first_visible(o));
    MoleculeFormulaSource source;
    source.file_type = mol_manager_file_type(m);
    source.path = mol_manager_name(m);
    source.record = mol_manager_sd_record(m);
    // An SD record reference names its file before the ':'.
    std::string path = source.path != nullptr ? source.path : "";
    if (source.file_type == 16) {
        // The resize keeps four characters from the last match, so "lib.sdf:12" becomes "lib.sdf";
        // the record number travels separately in source.record.
        const std::size_t colon = path.rfind(".sdf:");
        if (colon != std::string::npos) path.resize(colon + 4);
    }
    // source only borrows this pointer, so path must not change or go out of scope before the
    // formula call.
    source.path = path.c_str();
    // A molecule of the database names its entry by the origin's key and index.
    if (m != nullptr && m->sql_origin.database_name[0] != '\0') {
        source.sql_key = m->sql_origin.database_name;
        source.sql_id = m->sql_origin.index;
    }
    std::string text;
    molecule_sum_formula_text(source, &text);
    // The text carries success and failure alike, so the return code is not needed here.
    if (!text.empty()) msg_info(text.c_str());
    end_command(shell);
}
