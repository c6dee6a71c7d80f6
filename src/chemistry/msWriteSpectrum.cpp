/*
 * Turns an isotope pattern into a one-line ASCII stick spectrum, and the candidates of a formula
 * search into a text report. Both go through helpers that replace the target file, handing them a
 * callback that fills the new stream. The spectrum writer clears the companion files once the
 * replacement has succeeded. The report is built from a header of the search limits and then the
 * table, and these two parts can also print to a stream the caller has opened.
 */
#include "chemistry/msWriteSpectrum.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "chemistry/mol2sum.h"
#include "data/dump_lib.h"
#include "platform/file_replace.h"

namespace {

// The result is ignored on purpose, since a companion that does not exist is the normal case.
void remove_if_there(const std::string& path) { std::remove(path.c_str()); }

}  // namespace

int ms_spectrum_write(const FormulaPattern* record) { return ms_spectrum_write_ascii(record); }

int ms_spectrum_write_ascii(const FormulaPattern* record) {
    if (!record || !record->output_path[0]) return -1;
    const std::string out(record->output_path);
    // The new spectrum replaces an older one whole (or the older one stays).
    const int rc = replace_file_with_stream(out, [&](std::FILE* f) {
        // The shorter vector sets the count, so the number in the header agrees with the mass and
        // intensity pairs that follow it.
        const std::size_t n = std::min(record->peak_masses.size(), record->peak_intensities.size());
        bool ok = std::fprintf(f, "0.000, +, SIM, ms1, -, line, %f-%f, %d", record->mz_low, record->mz_high,
                               static_cast<int>(n)) > 0;
        // Relative intensities become integers by scaling with 1e6 and rounding: 0.25 is written
        // as 250000. The first failed write ends the loop through ok.
        for (std::size_t k = 0; k < n && ok; ++k)
            ok = std::fprintf(f, ", %f %d", record->peak_masses[k],
                              static_cast<int>(record->peak_intensities[k] * 1e6 + 0.5)) > 0;
        return ok && std::fputs("\n", f) >= 0;
    });
    // Returning here keeps the companions of the older spectrum, which still belong to it when the
    // replacement failed.
    if (rc != 0) return -1;
    // The reader derives these from an ASCII spectrum: the new one is
    // converted afresh.
    remove_if_there(out + ".conf");
    remove_if_there(out + ".conf.fb");
    remove_if_there(out + ".pars");
    return 0;
}

void formula_report_header(std::FILE* out, double mass, double tolerance, double dbe_min, double dbe_max,
                           double hc_min, double hc_max, int charge, int mono_only, int electron_rule) {
    std::fprintf(out, "\ngiven mass     : %f (+/- %f)\n", mass, tolerance);
    std::fprintf(out, "charge         : %d\n", charge);
    std::fprintf(out, "min. DBE       : %3.1f\n", dbe_min);
    std::fprintf(out, "max. DBE       : %3.1f\n", dbe_max);
    std::fprintf(out, "min. H/C ratio : %3.1f\n", hc_min);
    std::fprintf(out, "max. H/C ratio : %3.1f\n", hc_max);
    if (charge != 0) {
        // Half a unit is taken off per positive charge and added per negative one: charge 1 gives
        // -0.5, so limits of 0.0 and 10.0 are printed again as -0.5 and 9.5.
        const double c = -0.5 * charge;
        std::fprintf(out, "charged ions: DBE needs correction: %3.1f\n", c);
        std::fprintf(out, "min. DBE: %3.1f\n", dbe_min + c);
        std::fprintf(out, "max. DBE: %3.1f\n", dbe_max + c);
    }
    std::fprintf(out, "isotopic distribution: %s", mono_only ? "monoisotopic masses only\n" : "exact\n");
    const char* ion = electron_rule == 2   ? "even number of electrons"
                      : electron_rule == 4 ? "odd number of electrons"
                                           : "even or odd number of electrons";
    std::fprintf(out, "ion type: %s\n\n", ion);
}

void formula_report_table(std::FILE* out, const FormulaCandidate* candidates, int count, int mono_only) {
    if (!candidates || count <= 0) {
        std::fputs("no sum formula found\n", out);
        return;
    }
    std::fputs(mono_only ? "sum formula          diff.(ppm)     m/z           dbe \n"
                         : "sum formula          diff.(ppm)   m/z          propability  dbe \n",
               out);
    auto line = [&](const FormulaCandidate& c, bool flagged) {
        // The deviation is relative to the candidate's own m/z: 0.001 at 500 gives 2 ppm. An m/z
        // of zero prints 0 instead of dividing by it.
        const double ppm = c.mz != 0.0 ? c.mass_diff / c.mz * 1e6 : 0.0;
        if (mono_only) {
            if (flagged)
                std::fprintf(out, "%-20s  %+-1.5f    %-4.5f       %-3.1f  (%s)\n", c.text, ppm, c.mz, c.dbe, c.flag_text);
            else
                std::fprintf(out, "%-20s  %+-1.5f    %-4.5f       %-3.1f\n", c.text, ppm, c.mz, c.dbe);
        } else if (flagged) {
            std::fprintf(out, "%-20s  %+-1.5f    %-4.2f       %-1.5f      %-3.1f  (%s)\n", c.text, ppm, c.mz,
                         c.intensity, c.dbe, c.flag_text);
        } else {
            std::fprintf(out, "%-20s  %+-1.5f    %-4.2f       %-1.5f      %-3.1f\n", c.text, ppm, c.mz, c.intensity,
                         c.dbe);
        }
    };
    bool any_flagged = false;
    // Candidates without flags are printed at once; flagged ones are just noted here and follow in
    // a second pass under their own heading, so both groups keep the array order.
    for (int k = 0; k < count; ++k) {
        if (candidates[k].flags == 0)
            line(candidates[k], false);
        else
            any_flagged = true;
    }
    if (!any_flagged) return;
    std::fputs("\n\nUnusual element distribution\n", out);
    for (int k = 0; k < count; ++k)
        if (candidates[k].flags != 0) line(candidates[k], true);
}

int formula_report_write(char* path, const FormulaCandidate* candidates, int count, double mass, double tolerance,
                         double dbe_min, double dbe_max, double hc_min, double hc_max, int charge, int mono_only,
                         int electron_rule) {
    // The report replaces an older one whole, or it stays as it was.
    const int rc = io_ask_replace_file("Calculated sum formulas from mass", path, 0, nullptr, [&](std::FILE* out) {
        std::fputs("Calculated sum formulas from mass\n", out);
        formula_report_header(out, mass, tolerance, dbe_min, dbe_max, hc_min, hc_max, charge, mono_only,
                              electron_rule);
        formula_report_table(out, candidates, count, mono_only);
        return true;
    });
    // The helper reports success as 1, which becomes the 0 of this interface; other results become
    // -1.
    return rc == 1 ? 0 : -1;
}
