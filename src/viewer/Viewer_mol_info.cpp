// The information writer of molecule objects: compound names, file type,
// sum formula and masses, InChI and SMILES, SD data items and the
// compound's info file.
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "chemistry/mol_file.h"
#include "chemistry/mol2sum.h"
#include "chemistry/mol_inchi.h"
#include "chemistry/mol_lib_1.h"
#include "chemistry/mol_smiles.h"
#include "chemistry/msInterface.h"
#include "platform/file_replace.h"
#include "toolkit/l_msg_lib.h"
#include "tools/cmd_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "viewer/Viewer_info.h"
#include "viewer/model/Viewer_objects.h"
#include "viewer/Viewer_services.h"
#include "vuvod/SQLinterface.h"
#include "vuvod/vuvod_lib.h"
#include "data/vuvod_records.h"

namespace {

// As wide as a label column such as "SDF tags            : ", so continuation lines start under
// the first value.
constexpr char kIndent[] = "                      ";  // 22 blanks

// Types without a case of their own, such as the 8 set by the batch command, are reported as MDL
// mol files.
const char* file_type_name(int type) {
    switch (type) {
        case 1: return "peptide PDB";
        case 2: return "rna PDB";
        case 4: return "XPLOR file";
        case 16: return "SDF file";
        default: return "MDL mol file";
    }
}

// A session work file of this process, deleted when the scope ends.
class WorkFile {
public:
    // path_ stays empty when no session path can be built, and usable() then returns false. A
    // leftover file of the same name is deleted at once, so that old content is not taken for the
    // result of a step that failed. Two objects with the same name would share one file and delete
    // it under each other; names in use at the same time must differ.
    explicit WorkFile(const char* name) {
        char buffer[1024];
        if (session_process_file_path(buffer, sizeof buffer, name) == 0) path_ = buffer;
        remove();
    }
    ~WorkFile() { remove(); }
    // A copy would delete the file a second time, possibly while the other object still needs it.
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    const std::string& path() const { return path_; }
    bool usable() const { return !path_.empty(); }

private:
    void remove() {
        // The error_code form does not throw on a file system error, which matters because the
        // destructor calls this. A file that does not exist is no error either.
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove(path_, ec);
    }
    std::string path_;
};

// The file part and the record number (1 for a single molfile) of a
// molecule.
struct MoleculeSource {
    std::string file;
    int record = 1;
    bool sd = false;
};

MoleculeSource molecule_source(const MoleculeInfoInput& m) {
    MoleculeSource s;
    // The file part of a reference is no longer than the whole path, so this size, with one byte
    // for the terminator, is enough.
    std::string file(m.path.size() + 1, '\0');
    int number = 0;
    if (sdf_record_ref(m.path.c_str(), file.data(), file.size(), &number) == 1) {
        // Taken through c_str() so that the padding after the terminator is not carried into the
        // name.
        s.file = file.c_str();
        s.record = number;
        s.sd = true;
    } else {
        s.file = m.path;
        s.sd = m.file_type == 16;
        // Type 16 with sd_record 3 gives record 3; type 16 with 0 gives record 1; any other type
        // gives record 1 even when sd_record is set.
        s.record = s.sd && m.sd_record > 0 ? m.sd_record : 1;
    }
    return s;
}

void write_formula_lines(std::FILE* f, const MoleculeInfoInput& m, const MoleculeSource& src) {
    // The stored values are used only when all three are present, 0.0 counting as missing.
    // Otherwise all three are computed again from the file, so the lines never mix stored and
    // computed values.
    std::string formula = m.formula;
    double average = m.average, mono = m.mono;
    if (formula.empty() || average == 0.0 || mono == 0.0) {
        std::array<char, 64> text{};
        int charge = 0;
        // A record number of 0 is passed for a file that is not an SD file. On failure none of the
        // three lines is written.
        if (mol_sum_formula(src.file.c_str(), src.sd ? src.record : 0, text, &average, &mono, &charge) != 0)
            return;
        formula = text.data();
    }
    std::fprintf(f, "Sum formula         : %s\n", formula.c_str());
    std::fprintf(f, "Average mass        : %.6f u\n", average);
    std::fprintf(f, "Monoisotopic mass   : %.6f u\n", mono);
}

// The InChI of source, made again from a normalised copy when it fails.
bool molecule_inchi(const std::string& source, std::string* inchi) {
    std::string message;
    if (inchi_from_molfile(source.c_str(), inchi, nullptr, &message) == 0) return true;
    // The normalised copy exists only until this function returns, so the second InChI attempt has
    // to finish here. The && chain keeps the order: path available, copy written, copy read.
    WorkFile normalised("correctMol.mol");
    return normalised.usable() && molfile_normalize(source.c_str(), normalised.path().c_str()) == 0 &&
           inchi_from_molfile(normalised.path().c_str(), inchi, nullptr, &message) == 0;
}

void write_structure_codes(std::FILE* f, const std::string& source) {
    std::string inchi;
    // Without an InChI the SMILES codes are skipped too. Later failures only drop the lines that
    // would have followed.
    if (!molecule_inchi(source, &inchi)) return;
    std::string layer2;
    inchi_layers(inchi, nullptr, &layer2, nullptr, nullptr, nullptr);
    std::fprintf(f, "%s\n", inchi.c_str());
    std::fprintf(f, "InChILayer2: %s\n", layer2.c_str());
    std::string smiles;
    if (smiles_from_molfile(source.c_str(), &smiles) != 0) return;
    std::fprintf(f, "SMILES: %s\n", smiles.c_str());
    // The stereo-free code is made from a second molfile written without coordinates; if any step
    // fails, its line is simply left out.
    WorkFile flat("nostereo.mol");
    std::string flat_smiles;
    if (flat.usable() && mol_without_coordinates(source.c_str(), flat.path().c_str()) == 0 &&
        smiles_from_molfile(flat.path().c_str(), &flat_smiles) == 0)
        std::fprintf(f, "SMILES (no stereochemistry): %s\n", flat_smiles.c_str());
}

// The data items of the molecule's own record: the lines after its
// connection table up to the "$$$$" line.
void write_sd_data(std::FILE* f, const MoleculeSource& src) {
    std::FILE* in = std::fopen(src.file.c_str(), "r");
    if (in == nullptr) return;
    // Runs for single molfiles too, with record 1. The file is closed below whether or not the
    // record is found.
    if (sd_skip_to_record(in, src.record) == 0) {
        std::string line;
        bool in_data = false, first = true;
        while (read_text_line(in, &line)) {
            // The line containing "END" switches printing on but is not printed itself. For "M
            // END", ">  <ID>", "42", "$$$$" the output is the SDF tags label with ">  <ID>", then
            // "42" on an indented line.
            if (!in_data) {
                in_data = line.find("END") != std::string::npos;
                continue;
            }
            if (line.find("$$$$") != std::string::npos) break;
            std::fprintf(f, "%s%s\n", first ? "SDF tags            : " : kIndent, line.c_str());
            first = false;
        }
    }
    std::fclose(in);
}

// The info file of a spectra-base compound: the folder holding the molfile.
void write_molecule_info_file(std::FILE* f, const std::string& molfile) {
    // Only paths with a "/ref/" or "/REF/" folder qualify; the match is case-sensitive. For
    // "/data/ref/c12/mol.mol" the info file is "/data/ref/c12/info".
    if (molfile.find("/ref/") == std::string::npos && molfile.find("/REF/") == std::string::npos) return;
    const std::string info = std::filesystem::path(molfile).parent_path().string() + "/info";
    write_compound_info_file(f, nullptr, info.c_str());
}

}  // namespace

void write_molecule_compound_names(std::FILE* f, const char* molfile) {
    if (f == nullptr || molfile == nullptr) return;
    const std::string path = molfile;
    if (path.find("/ref/") == std::string::npos && path.find("/REF/") == std::string::npos) return;
    char base[kVuvodPathSize] = {}, compound[kVuvodPathSize] = {}, spectrum[kVuvodPathSize] = {},
         file[kVuvodPathSize] = {};
    sql_split_ref_path(molfile, base, compound, spectrum, file);
    if (base[0] == '\0' || compound[0] == '\0') return;
    auto names = std::make_unique<CompoundNames>();
    // A failed query and a compound without names are treated alike: no line is written.
    if (sql_read_compound_names(base, compound, 0, names.get()) <= 0) return;
    // The line starts with the compound part of the path, followed by the names found: "c12,
    // name1, name2".
    std::fprintf(f, "compound names      : %s", compound);
    for (int i = 0; i < names->count; ++i) std::fprintf(f, ", %s", names->names[i]);
    std::fputc('\n', f);
}

void write_molecule_info(std::FILE* f, const MoleculeInfoInput& m) {
    if (f == nullptr || m.path.empty()) return;
    const MoleculeSource src = molecule_source(m);
    write_molecule_compound_names(f, src.file.c_str());
    std::fprintf(f, "Type                : %s\n", file_type_name(m.file_type));
    write_formula_lines(f, m, src);
    // An SD file's record is copied out first: the copy is the source of
    // the InChI and of both SMILES codes.
    WorkFile record("sdftmp.mol");
    // Stays true for a plain molfile, which is read directly. If the copy of an SD record fails,
    // only the InChI and SMILES block is skipped; the data items and the info file are still
    // written, as they use the original file.
    bool have_source = true;
    std::string source = src.file;
    if (src.sd) {
        std::FILE* sd = std::fopen(src.file.c_str(), "r");
        have_source = sd != nullptr && record.usable() && mol_extract(sd, src.record, record.path().c_str(), 0) == 0;
        if (sd != nullptr) std::fclose(sd);
        source = record.path();
    }
    if (have_source) write_structure_codes(f, source);
    write_sd_data(f, src);
    write_molecule_info_file(f, src.file);
}

void molecule_info(void* file, ViewerObject* o, int i) {
    auto* f = static_cast<std::FILE*>(file);
    if (f == nullptr || o == nullptr) return;
    const char* name = data_set_name(o, i);
    if (name == nullptr) return;
    const MoMolManager* view = object_molecule(o, i);
    MoleculeInfoInput m;
    m.path = name;
    m.file_type = mol_manager_file_type(view);
    m.sd_record = mol_manager_sd_record(view);
    std::array<char, 64> formula{};
    // When nothing is stored, m.formula stays empty, and that makes write_formula_lines compute
    // the values from the file.
    if (mol_manager_stored_formula(view, 0, formula, &m.average, &m.mono) == 0) m.formula = formula.data();
    write_molecule_info(f, m);
}

// --- batch command mol_to_sumformula ------------------------------------------------------

namespace {

// Returns -1 so that callers can report and leave in one statement. The format must hold exactly
// one "%s"; a null text prints as empty, and a long reason is cut to the size of the buffer.
int batch_failure(BatchContext* c, const char* format, const char* text) {
    c->error_code = -1;
    std::snprintf(c->reason, sizeof c->reason, format, text ? text : "");
    return -1;
}

// Record, InChI and SMILES lines of the result file; 0 or -1 (reason set).
int write_batch_codes(BatchContext* c, std::FILE* out, const MoleculeSource& src) {
    // A single molfile also goes through this copy, as record 1, so both codes are made from the
    // same kind of source.
    WorkFile record("sdftmp.mol");
    std::FILE* in = std::fopen(src.file.c_str(), "r");
    if (in == nullptr || !record.usable()) {
        if (in != nullptr) std::fclose(in);
        return batch_failure(c, "error preparing InChI Key: %s", "");
    }
    const bool copied = mol_extract(in, src.record, record.path().c_str(), 0) == 0;
    std::fclose(in);
    std::string inchi, message;
    if (inchi_from_molfile(record.path().c_str(), &inchi, nullptr, &message) != 0)
        return batch_failure(c, "error preparing InChI Key: %s", message.c_str());
    std::string smiles;
    if (copied && smiles_from_molfile(record.path().c_str(), &smiles) != 0)
        return batch_failure(c, "error preparing SMILES Code: %s", c->input_file);
    // Both codes are computed before either line is printed, so a failure in one leaves neither in
    // the file.
    std::fprintf(out, "SMILES            : %s\n", smiles.c_str());
    std::fprintf(out, "InChI             : %s\n", inchi.c_str());
    return 0;
}

}  // namespace

int batch_mol_to_sumformula(BatchContext* c) {
    if (c == nullptr) return -1;
    // The entry the batch run took from the input list (the input file
    // itself when no entry was taken).
    const char* molfile = c->current_input[0] != '\0' ? c->current_input : c->input_file;
    MoleculeInfoInput m;
    m.path = molfile;
    // Any type but 16 makes molecule_source treat a plain path as a single molfile; an SD record
    // is then used only when the path itself is a record reference.
    m.file_type = 8;
    const MoleculeSource src = molecule_source(m);
    std::array<char, 64> formula{};
    double average = 0.0, mono = 0.0;
    int charge = 0;
    const int code = mol_sum_formula(src.file.c_str(), src.sd ? src.record : 0, formula, &average, &mono, &charge);
    // Leaves before any output is prepared, so an earlier result file is not touched.
    if (code != 0) return batch_failure(c, "%s", ms_error_text(code));
    // Printed into memory, then put in place whole (or the old file stays).
    MemoryStream result;
    std::FILE* out = result.get();
    if (out == nullptr) return batch_failure(c, "could not open resultfile %s", c->output_file);
    const std::string title = std::string("Molecule properties: ") + molfile;
    write_text_header(out, title.c_str(), c->output_file);
    std::fprintf(out, "sum formula       : %s\n", formula.data());
    std::fprintf(out, "monoisotopic mass : %f\n", mono);
    std::fprintf(out, "average mass      : %f\n", average);
    // A failing code step keeps the lines before it in the file.
    const int rc = write_batch_codes(c, out, src);
    std::string text;
    const bool written = result.take(&text) && replace_file_atomically(c->output_file, text) == 0;
    // When the code step has already failed, its reason is kept and not replaced by the write
    // error.
    if (!written && rc == 0) return batch_failure(c, "could not open resultfile %s", c->output_file);
    return rc;
}
