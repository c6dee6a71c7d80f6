// The result file of the LC-MS compound search.
#include <cstdio>
#include <memory>

#include "chemistry/mol2sum.h"
#include "chemistry/ms_compound_search.h"
#include "data/checksum.h"
#include "data/fb_lib.h"
#include "data/io_base_2.h"
#include "display/window_lib.h"
#include "platform/file_replace.h"

namespace {

// Writes the search result as a fixed-width text table. ms_compound_search_report prints the
// heading, molecule, mass range and adducts into memory, then either a not-found line or one line
// per block. Adducts, windows and patterns are parallel lists joined by index, and the same index
// selects found and score in a block. The target file is replaced only once the whole text is
// ready.
constexpr char kReportVersion[] = "Sun Oct 11 08:55:05 2009";

// The retention time of a row (axis 1 at the row's point, rows counted
// from 0 and points from 1) as "%3.4f"; 0 for a single spectrum.
void row_time_text(const CompoundReport& r, int row, char* out, std::size_t size) {
    // Stays 0 unless kind is 2, so a single spectrum prints "0.0000".
    float value = 0.0f;
    if (r.kind == 2) unit_point_to_value(r.header, 1, static_cast<float>(row + 1), &value);
    std::snprintf(out, size, "%3.4f", static_cast<double>(value));
}

// A search by mass adds no line here. A molfile search prints the file and also the formula, with
// the molecule number only for SD records, which count from 1.
void write_molecule_lines(std::FILE* f, const CompoundReport& r) {
    if (r.source == kCompoundFromFormula) std::fprintf(f, "sum formula        : %s\n", r.formula ? r.formula : "");
    if (r.source != kCompoundFromMolfile) return;
    if (r.record >= 1)
        std::fprintf(f, "molfile            : %s (molecule no. %d)\n", r.molfile ? r.molfile : "", r.record);
    else
        std::fprintf(f, "molfile            : %s\n", r.molfile ? r.molfile : "");
    std::fprintf(f, "sum formula        : %s\n", r.formula ? r.formula : "");
}

void write_adduct_lines(std::FILE* f, const CompoundReport& r) {
    std::fputs("Used adducts:\n", f);
    // Stops at the shorter of the two lists. Patterns are indexed alike, so a non-empty list needs
    // one entry per adduct printed.
    for (std::size_t a = 0; a < r.adducts.size() && a < r.windows.size(); ++a) {
        char mz[64];
        std::snprintf(mz, sizeof mz, "%3.5f", r.windows[a].mz);
        if (!r.patterns.empty())
            std::fprintf(f, "%-10s %-20s %9s u\n", r.adducts[a].name, r.patterns[a].text, mz);
        else
            std::fprintf(f, "%-10s %9s u\n", r.adducts[a].name, mz);
    }
    std::fputs("\n\n", f);
}

void write_block_lines(std::FILE* f, const CompoundReport& r, std::span<const CompoundSearchBlock> blocks) {
    // The columns line up by width: this text and both time forms below take 22 characters, and
    // each adduct cell takes 10.
    std::fputs("LC-MS rows (min)      ", f);
    for (const MsAdduct& a : r.adducts) std::fprintf(f, " %-9s", a.name);
    std::fputs("\n", f);
    // found and score hold kCompoundSearchMaxAdducts entries, so the cells must stop there.
    const std::size_t n = std::min<std::size_t>(r.adducts.size(), kCompoundSearchMaxAdducts);
    for (const CompoundSearchBlock& b : blocks) {
        char from[64], to[64];
        row_time_text(r, b.first_row, from, sizeof from);
        // Width is last minus first row, so 0 means a single scan and one time is enough.
        if (b.width != 0) {
            row_time_text(r, b.last_row, to, sizeof to);
            std::fprintf(f, "%8s - %8s   ", from, to);
        } else {
            std::fprintf(f, "%8s              ", from);
        }
        for (std::size_t a = 0; a < n; ++a) {
            if (!b.found[a]) {
                std::fputs("          ", f);
            } else if (!r.patterns.empty()) {
                char score[64];
                // The score is printed in percent: 0.98765 becomes "98.76500". Without patterns
                // there is no score, and a plus sign marks the match.
                std::snprintf(score, sizeof score, "%7.5f", b.score[a] * 100.0);
                std::fprintf(f, " %8s ", score);
            } else {
                std::fputs("    +     ", f);
            }
        }
        std::fputs("\n", f);
    }
}

}  // namespace

int ms_compound_search_report(const char* path, const CompoundReport& r, std::span<const CompoundSearchBlock> blocks) {
    // Checked before the folders are made, so a bad call leaves nothing on disk.
    if (!path || !r.header) return -1;
    io_make_parent_dir(path);
    // Printed into memory, then put in place whole (or the old file stays).
    MemoryStream f;
    if (!f.get()) return -1;
    write_file_header(f.get(), "Compound search in LC-MS spectrum", kReportVersion, path);
    if (!blocks.empty()) std::fputs("\n\nCompound found in LC-MS spectrum\n", f.get());
    std::fputs("\n\n", f.get());
    std::fprintf(f.get(), "spectrum name      : %s\n", r.header->path);
    write_molecule_lines(f.get(), r);
    std::fprintf(f.get(), "searched for mass  : %.5f u (neutral molecule)\n", r.mass);
    std::fprintf(f.get(), "mass search range  : %.2f ppm (%.5f - %.5f u)\n", r.ppm, r.low, r.high);
    std::fputs("\n", f.get());
    std::fputs("The theoretical isotopic distribution is matched to the spectrum\n\n", f.get());
    write_adduct_lines(f.get(), r);
    // An empty result still produces a complete file that records what was searched.
    if (blocks.empty())
        std::fputs("compound not found in LC-MS spectrum\n", f.get());
    else
        write_block_lines(f.get(), r, blocks);
    std::string text;
    // The replacement runs only when the text could be taken from the stream; failure of either
    // step gives -1.
    return f.take(&text) && replace_file_atomically(path, text) == 0 ? 0 : -1;
}
