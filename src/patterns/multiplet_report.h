#pragma once
// " Report" of the "Multiplet" cascade: the multiplets of a 1D data set as
// the short journal line (shift, name, coupling and proton count in one of
// six orders), the carbon shift list of a 13C data set, and the
// fixed-column multiplet table with its line list.
#include <cstddef>
#include <cstdint>
#include <span>

#include "data/dump_lib.h"
#include "platform/win_types.h"

struct Multiplet;
struct ViewerObject;

// --- settings ------------------------------------------------------------------------

inline constexpr char kMultipletReportKey[] = "multiplet_report_set";
inline constexpr char kMultipletReportFormat[] = "%s %d %d %d %d";

// Format 6 writes the multiplet table; every other format a journal line.
inline constexpr int kMultipletReportTable = 6;
// The line buffer of one data set: 4,095 characters and the terminator.
inline constexpr std::size_t kMultipletReportTextSize = 4096;

struct MultipletReportSettings {
    char file_name[kFileNameSize] = "multiplet_report.txt";
    int copy_to_spectrum = 1;
    int line_break = 60;
    int line_mode = 0;  // 0 single line, 1 multiple lines
    int format = 0;
};

// The stored settings, or the defaults when none can be read.
MultipletReportSettings load_multiplet_report_settings();
void save_multiplet_report_settings(const MultipletReportSettings& settings);

// --- texts ---------------------------------------------------------------------------

inline constexpr char kMultipletNormaliseList[] = "Select Multiplet integral for nomalization";
inline constexpr char kMultipletNormaliseLabel[] = "Set multiplet integral to";
inline constexpr char kMultipletNormaliseTitle[] = "Multiplet integral normalization";
inline constexpr char kMultipletReportNoFile[] = "unable to store multiplet information";
inline constexpr char kMultipletReportNoCopy[] = "unable to store multiplet information at spectrum location";
inline constexpr char kMultipletTableTitle[] = "VEXA 1D Multiplet list";
// The copy beside the data file.
inline constexpr char kMultipletReportCopyName[] = "multiplet_report";

// --- reports ---------------------------------------------------------------------------

// The journal line of data set i into text (cut to text.size() - 1
// characters and terminated). format 0 .. 5 choose the order of the parts,
// any other value the order of 0; line_mode 1 breaks the line before an
// entry that takes the running length past line_break. A 13C data set gets
// report_carbon_shifts. 0, or -1 without multiplets or peaks, when the
// normalisation is cancelled or memory runs out.
int report_multiplets_1d(ViewerObject* object, int i, int format, std::span<char> text, int line_mode,
                         int line_break);
// "13C NMR (<solvent>): " and the ppm values of all peaks ascending, one
// decimal. 0, or -1 without peaks.
int report_carbon_shifts(ViewerObject* object, int i, std::span<char> text);
// The multiplet table of data set i replacing file_name (missing folders
// made). 0 (also without multiplets: then nothing is written), or -1 when
// the file cannot be written.
int write_multiplet_table(ViewerObject* object, int i, const char* file_name);
// The mean coupling of a kind with equal couplings, else 0.0.
double multiplet_mean_coupling(const Multiplet& multiplet);

// --- the command ---------------------------------------------------------------------

// Menu handler (widget, tool window, call data): the form, then the table
// of the first shown data set or the journal lines of every data set into
// the report file (and, with the copy option, beside each data file).
void multiplet_report_command(plat::Window widget, void* client_data, void* call_data);
