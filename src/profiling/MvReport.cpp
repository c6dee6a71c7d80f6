/*
 * Builds two texts in memory, an HTML report and a spreadsheet workbook in XML, and writes them to
 * the result files at the end. mv_write_workbook drives it: it checks that the XML file can be
 * written, adds the summary sheets over all spectra, then lets the HTML report add one table per
 * spectrum and the matching sheet to the workbook. Table rows pass through report_row, which feeds
 * both texts, and cell text is escaped as it is written. Begin and end calls must pair up, since
 * each piece only appends to its string.
 */
#include "profiling/MvReport.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "data/io_base_2.h"
#include "data/profiling_records.h"
#include "profiling/MvState.h"
#include "profiling/mv_text.h"
#include "profiling/profiling_register.h"
#include "toolkit/err_lib.h"
#include "toolkit/l_msg_lib.h"
#include "toolkit/registry.h"
#include "toolkit/spectrum_name.h"

namespace {

// Length of the UTF-8 sequence at text[k], 0 when it is not one.
std::size_t utf8_length(std::string_view text, std::size_t k) {
    // The cast to unsigned keeps bytes from 0x80 up from turning negative in the comparisons
    // below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(k);
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, so two-byte sequences begin at
    // 0xC2.
    const std::size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    // A sequence cut off by the end of the text counts as none, which also keeps the loop below
    // inside the text.
    if (n == 0 || k + n > text.size()) return 0;
    for (std::size_t i = 1; i < n; ++i)
        if ((byte(k + i) & 0xC0) != 0x80) return 0;
    return n;
}

// The match sheets: identification bit, sheet name and match factor slot
// (-1: the LC-MS mass).
struct MatchSheet {
    int bit;
    const char* name;
    // Index into the cell's matches; match_sheet tests for a negative value before using it.
    int slot;
};
constexpr MatchSheet kMatchSheets[] = {
    {kMvTextKind1d, "match_1D", 0},      {kMvTextKindCosy, "match_COSY", 2}, {kMvTextKindTocsy, "match_TOCSY", 3},
    {kMvTextKindHsqc, "match_HSQC", 4},  {kMvTextKindHmbc, "match_HMBC", 5}, {kMvTextKindJres, "match_JRES", 6},
    {kMvTextKindLcms, "match_LC-MS", -1},
};

// Full and short names of the spectra (the short name from the header's
// path; the full name when the header cannot be read).
struct SpectrumNames {
    std::vector<std::string> full, short_names;
};
SpectrumNames spectrum_names(ProfilingState* s) {
    SpectrumNames n;
    for (int i = 0; i < s->spectrum_count; ++i) {
        // Both lists get exactly one entry per spectrum, so the same index serves them and the
        // spectrum's cells.
        n.full.emplace_back(s->spectrum_names[i]);
        char out[kMvNameSize] = {};
        const SpectrumHeader* h = mv_header(s, i);
        if (h && spectrum_short_name(h->path, out) == 0 && out[0]) n.short_names.emplace_back(out);
        else n.short_names.emplace_back(s->spectrum_names[i]);
    }
    return n;
}

// A summary sheet: the title row "spectrum", "spectrum" and the shown
// compounds, then per spectrum its full and short name and the text of
// each shown compound's cell.
template <typename CellText>
void summary_sheet(std::string& out, ProfilingState* s, const SpectrumNames& names, const char* name,
                   const std::vector<int>& show, CellText cell_text) {
    xml_sheet_begin(out, name);
    MvRow title;
    title.add("spectrum");
    title.add("spectrum");
    // The title and the data rows use the same show flags in the same compound order, which keeps
    // each value under its compound's name.
    for (int j = 0; j < s->compounds.count; ++j)
        if (show[static_cast<std::size_t>(j)]) title.add(s->compounds.compounds[static_cast<std::size_t>(j)]->name);
    xml_row(out, title);
    for (int i = 0; i < s->spectrum_count; ++i) {
        MvRow row;
        row.add(names.full[static_cast<std::size_t>(i)]);
        row.add(names.short_names[static_cast<std::size_t>(i)]);
        for (int j = 0; j < s->compounds.count; ++j)
            if (show[static_cast<std::size_t>(j)]) row.add(cell_text(mv_cell(s, i, j)));
        xml_row(out, row);
    }
    xml_sheet_end(out);
}

// A quantity sheet: kind 1 (1D block) or 2 (HSQC), relative values or
// concentrations; in discard mode 3 the compounds spectrum 0 reports.
void quantity_sheet(std::string& out, ProfilingState* s, const SpectrumNames& names, int kind, bool concentration) {
    std::vector<int> show(static_cast<std::size_t>(s->compounds.count), 1);
    // The selection made for spectrum 0 applies to all rows, because a sheet has one set of
    // columns. In the other modes every compound keeps its initial 1.
    if (s->discard_mode == 3 && s->spectrum_count > 0) mv_discard_selection(s, 0, show, kind);
    const char* name = concentration ? (kind == 1 ? "concentration_1D" : "concentration_2D")
                                     : (kind == 1 ? "quantify_1D" : "quantify_2D");
    summary_sheet(out, s, names, name, show, [&](ProfilingResultCell* cell) {
        const QuantBlock* b = kind == 1 ? mv_quant_block(s, cell) : mv_hsqc_block(cell);
        std::string v;
        // A cell without a block is written as 0.000000, so the column stays numeric.
        mv_appendf(v, "%f", b ? (concentration ? b->concentration : b->relative) : 0.0);
        return v;
    });
}

// The match sheet of one identification kind (every compound).
void match_sheet(std::string& out, ProfilingState* s, const SpectrumNames& names, const MatchSheet& sheet) {
    const std::vector<int> all(static_cast<std::size_t>(s->compounds.count), 1);
    summary_sheet(out, s, names, sheet.name, all, [&](const ProfilingResultCell* cell) {
        // The stored factor is scaled by 100, so 0.87 is passed on as 87.
        if (sheet.slot >= 0) return mv_match_text(sheet.bit, 100.0 * cell->matches[sheet.slot], cell->flags);
        std::string v = "-";
        // Without a positive mass the cell stays "-", which has no digit and is therefore typed as
        // a string. A mass such as 180.0634 is padded with a blank to nine characters and still
        // passes as a number.
        if (cell->mass_found > 0.0f) {
            v.clear();
            mv_appendf(v, "%9.4f", cell->mass_found);
        }
        return v;
    });
}

// One row into the HTML table and the sheet; the HTML gets a line break
// after a row wider than 4 cells per quantification switched on.
void report_row(std::string& html, std::string& workbook, const ProfilingState* s, const MvRow& row,
                bool raw_first = false, const MvRow* sheet_row = nullptr) {
    html_row(html, row, raw_first);
    xml_row(workbook, sheet_row ? *sheet_row : row);
    // With both quantifications on the limit is 8 cells, so a row of 9 gets the break; with one or
    // none it is 4.
    const int per = std::max(4, 4 * ((s->quantify_1d ? 1 : 0) + (s->quantify_hsqc ? 1 : 0)));
    if (row.count() > per) html_newline(html);
}

// The name row of a compound: as wide as the title row; in style 1 its
// first cell holds the name (the link to the compound's page when it has
// one).
void name_row(std::string& html, std::string& workbook, const ProfilingState* s, const KbCompound& c, int width) {
    MvRow row, sheet;
    // The blank cells make the row span the whole table. In styles other than 1 they all stay
    // blank and the row only separates the compounds.
    for (int k = 0; k < width; ++k) {
        row.add("");
        sheet.add("");
    }
    bool raw = false;
    if (s->report_style == 1 && width > 0) {
        // The sheet gets the plain name, since xml_row would escape the link's markup and show it
        // as text.
        sheet.slots[0] = c.name;
        if (c.html_page[0]) {
            row.slots[0] = html_link(c.name, c.html_page);
            // html_link has already escaped the name and the target, so html_row must not escape
            // this cell again. The plain name in the other branch still needs it.
            raw = true;
        } else {
            row.slots[0] = c.name;
        }
    }
    html_heading_begin(html, 4);
    report_row(html, workbook, s, row, raw, &sheet);
    html_heading_end(html, 4);
}

}  // namespace

// --- escaping ------------------------------------------------------------------------------

std::string mv_escape(std::string_view text) {
    // One pass over the input, so the entities written here are not escaped again. Calling it on
    // its own result would do that: "&" becomes "&amp;" and then "&amp;amp;". Each text must
    // therefore pass through once, just before it joins the output.
    std::string out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        switch (c) {
        case '&': out += "&amp;"; continue;
        case '<': out += "&lt;"; continue;
        case '>': out += "&gt;"; continue;
        case '"': out += "&quot;"; continue;
        case '\'': out += "&#39;"; continue;
        default: break;
        }
        // XML 1.0 forbids most control characters, and one of them would make the workbook
        // unreadable. A blank takes their place; a carriage return is replaced too.
        if (c < 0x20 && c != '\t' && c != '\n') {
            out += ' ';
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (const std::size_t n = utf8_length(text, k)) {
            out.append(text.substr(k, n));
            // The loop's own increment takes the last byte of the sequence.
            k += n - 1;
        } else {
            // A byte that starts no UTF-8 sequence is read as Latin-1 and written as two bytes:
            // 0xE9 becomes 0xC3 0xA9. The output stays UTF-8 even for names in the older encoding.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Accepts http and https addresses and relative paths, and refuses other schemes, by returning 1
// or 0. The tests run in order: an empty target, blanks or control characters, the two accepted
// schemes, a leading double slash or backslash, and last the place of the first colon.
int mv_link_allowed(std::string_view target) {
    if (target.empty()) return 0;
    for (const char ch : target)
        if (static_cast<unsigned char>(ch) <= 0x20 || ch == 0x7F) return 0;
    std::string lower(target.substr(0, 8));
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) return 1;
    // A target starting with two slashes names another host without giving a scheme, so the colon
    // test below would let it pass as a relative path.
    if (target.rfind("//", 0) == 0 || target.rfind("\\\\", 0) == 0) return 0;
    // A scheme ends at the first ':' before any '/', '?' or '#'.
    const std::size_t stop = target.find_first_of("/?#");
    const std::size_t colon = target.find(':');
    // "docs/a:b.html" is allowed, since the slash at 4 comes before the colon at 6. "file:x/y" is
    // refused with its colon at 4 and slash at 6, and so is a path with a drive letter such as
    // "C:/x".
    return colon == std::string_view::npos || (stop != std::string_view::npos && stop < colon) ? 1 : 0;
}

// --- workbook pieces ------------------------------------------------------------------------

void xml_workbook_begin(std::string& out) {
    out += "<?xml version=\"1.0\"?>\n";
    out += "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\n";
    out += " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\n";
    out += " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\n";
    // The ss prefix must be declared here because the sheets and cells use it in ss:Name and
    // ss:Type.
    out += " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\n";
    out += " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\n";
    out += " <DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">\n";
    const std::string user = mv_escape(text_header_user());
    mv_appendf(out, "  <Author>%s</Author>\n", user.c_str());
    mv_appendf(out, "  <LastAuthor>%s</LastAuthor>\n", user.c_str());
    char now[kTimeStringSize] = {};
    time_string(now);
    mv_appendf(out, "  <Created>%s by VEXA %s</Created>\n", mv_escape(now).c_str(), kMvReportVersion);
    out += " </DocumentProperties>\n";
}

void xml_workbook_end(std::string& out) { out += "</Workbook>\n"; }

// Opens the worksheet and its table together; xml_sheet_end closes both, and another sheet may
// begin only after that.
void xml_sheet_begin(std::string& out, std::string_view name) {
    mv_appendf(out, "<Worksheet ss:Name=\"%s\">\n", mv_escape(name).c_str());
    out += " <Table>\n";
}

void xml_sheet_end(std::string& out) {
    out += " </Table>\n";
    out += "</Worksheet>\n";
}

// Decides the cell type from the characters alone: at least one digit, and otherwise only blanks,
// signs and points. "-1.50" is a number, while "-", an empty text and "1e5" are strings.
int xml_is_number(std::string_view text) {
    bool digit = false;
    for (const char ch : text) {
        if (ch >= '0' && ch <= '9') digit = true;
        else if (ch != ' ' && ch != '+' && ch != '-' && ch != '.') return 0;
    }
    return digit ? 1 : 0;
}

void xml_row(std::string& out, const MvRow& row) {
    // A row without cells writes nothing, whereas a row of empty cells is written and keeps its
    // place in the table.
    if (row.slots.empty()) return;
    out += "  <Row>\n";
    // The type is judged on the unescaped text, before entities can change its characters.
    for (const std::string& slot : row.slots)
        mv_appendf(out, "   <Cell><Data ss:Type=\"%s\">%s</Data></Cell>\n", xml_is_number(slot) ? "Number" : "String",
                   mv_escape(slot).c_str());
    out += "  </Row>\n";
}

// --- HTML pieces ------------------------------------------------------------------------------

void html_header(std::string& out, const char* html_path, const char* title) {
    std::string folder = html_path ? html_path : "";
    const std::size_t cut = folder.find_last_of('/');
    // "out/report.html" gives "out"; a bare file name or a null path gives "." for the current
    // folder.
    folder = cut == std::string::npos ? "." : folder.substr(0, cut);
    const std::string logo = std::string(g_install_paths.install_dir) + kMvLogoName;
    // The page refers to its image by a relative name, so the image is copied into the report's
    // folder. A missing image is skipped and the result of the copy is not checked, so neither
    // stops the report.
    if (file_size(logo.c_str()) >= 0) io_copy_file(logo.c_str(), (folder + "/" + kMvLogoName).c_str());
    char now[kTimeStringSize] = {};
    time_string(now);
    mv_appendf(out, "<html>\n<HEAD>\n<H1>%s</H1>\n", mv_escape(title ? title : "").c_str());
    out += "</HEAD>\n<body>\n<TABLE BORDER=\"0\">\n<TR>\n<TD>\n";
    out += "<P ALIGN=\"JUSTIFY\">\n";
    mv_appendf(out, "Created by %s \n", mv_escape(text_header_user()).c_str());
    mv_appendf(out, "on %s \n", mv_escape(text_header_host()).c_str());
    mv_appendf(out, "%s \n", mv_escape(now).c_str());
    out += "</p>\n";
    out += "<TD>\n<IMG SRC=\"korvel_logo.gif\"/IMG>\n</TD>\n</TR>";
    out += "</TABLE></body>\n";
    out += "<HR ALIGN=\"Left\" COLOR=\"Black\">";
    // This body stays open for the tables of the spectra until html_footer closes it.
    out += "<body>\n";
}

void html_footer(std::string& out) { out += "</body>\n</html>\n"; }

void html_table_begin(std::string& out, int border) { mv_appendf(out, "<TABLE BORDER=\"%d\">", border); }

void html_table_end(std::string& out) { out += "</TABLE>\n"; }

void html_row(std::string& out, const MvRow& row, bool raw_first) {
    if (row.slots.empty()) return;
    out += "<TR>\n";
    // Only the first cell can be taken as finished markup; the others are escaped whatever
    // raw_first says.
    for (std::size_t k = 0; k < row.slots.size(); ++k)
        mv_appendf(out, "<TD>%s</TD>", k == 0 && raw_first ? row.slots[k].c_str() : mv_escape(row.slots[k]).c_str());
    out += "</TR>\n";
}

void html_heading_begin(std::string& out, int level) { mv_appendf(out, "<H%d>", level); }

void html_heading_end(std::string& out, int level) { mv_appendf(out, "</H%d>", level); }

void html_newline(std::string& out) { out += "\n"; }

// Returns finished markup in both cases: the link, or just the escaped text when the target is
// refused. The caller must not escape it again.
std::string html_link(std::string_view text, std::string_view target) {
    if (!mv_link_allowed(target)) return mv_escape(text);
    std::string out;
    mv_appendf(out, "<A HREF=\"%s\">%s</A>", mv_escape(target).c_str(), mv_escape(text).c_str());
    return out;
}

// --- the report --------------------------------------------------------------------------------

int mv_write_spectrum_report(std::string& html, std::string& workbook, ProfilingState* s, int i) {
    const char* name = s->spectrum_names[i];
    html_heading_begin(html, 3);
    // Position 0 means that the spectrum has no number, and the heading then shows the name alone.
    if (s->positions[i]) mv_appendf(html, "Spectrum %d: %s", s->positions[i], mv_escape(name).c_str());
    else mv_appendf(html, "Spectrum: %s", mv_escape(name).c_str());
    char short_name[kMvNameSize] = {};
    const SpectrumHeader* h = mv_header(s, i);
    const bool named = h && spectrum_short_name(h->path, short_name) == 0 && short_name[0];
    // The sheet is named after the short name where the header gives one, otherwise after the full
    // name. It stays open while the rows below are added.
    xml_sheet_begin(workbook, named ? short_name : name);
    // Both weights must be set; a single one is not shown.
    if (s->reference_weights[i] != 0.0 && s->sample_weights[i] != 0.0) {
        const std::string unit = mv_escape(s->weight_unit);
        mv_appendf(html, "  (reference weight = %.3f %s, sample weight = %.3f %s)", s->reference_weights[i],
                   unit.c_str(), s->sample_weights[i], unit.c_str());
    }
    if (s->report_style != 0) {
        std::string titles;
        mv_title_lines(titles, s, i);
        // The heading is still open here, so the weights and these title lines become part of it.
        html += mv_escape(titles);
    }
    html_heading_end(html, 3);
    if (s->classification_flags & 0x1) {
        html += mv_in_model(s, i) ? "Classification result: in model" : "Classification result: not in model";
        html += "\n";
    }
    html_table_begin(html, 1);
    const int absolute = mv_absolute_weights_known(s, i);
    MvRow titles;
    // Filled before the rows because name_row takes its width from titles.count(). The same
    // absolute flag goes to the titles and to the rows.
    mv_header_titles(s, titles, absolute, &titles.wide);
    report_row(html, workbook, s, titles);
    // The callbacks write a compound's name row and its value rows into both texts; the last one
    // does nothing here.
    mv_table_rows(
        s, i, absolute,
        [&](int j) { name_row(html, workbook, s, *s->compounds.compounds[static_cast<std::size_t>(j)], titles.count()); },
        [&](int, MvRow& row) { report_row(html, workbook, s, row); }, [](int) {});
    html_table_end(html);
    xml_sheet_end(workbook);
    return 0;
}

// Fills both texts in one go. The workbook must already have its beginning and still lack its end,
// because every spectrum adds a sheet to it.
int mv_write_html_report(ProfilingState* s, std::string& html, std::string& workbook, const char* html_path) {
    std::string title;
    mv_appendf(title, "%s, version %s", kMvReportTitle, kMvReportVersion);
    html_header(html, html_path, title.c_str());
    mv_write_calc_parameters(html, s, 1);
    for (int i = 0; i < s->spectrum_count; ++i) mv_write_spectrum_report(html, workbook, s, i);
    html_footer(html);
    return 0;
}

int mv_write_workbook(ProfilingState* s) {
    const MvResultPaths paths = mv_result_paths(s);
    // Tested before anything is built, so a locked file is noticed before the work is done.
    if (mv_result_file_writable(paths.xml) != 0) {
        // A file that does not exist and cannot be written is not held open by another program, so
        // closing something would not help and the call fails at once.
        if (file_size(paths.xml.c_str()) < 0) return -1;
        std::string text;
        mv_appendf(text,
                   "The XML file %s\nis currently in use, e.g. by Excel or OpenOffice Calc.\nPlease close the XML "
                   "file in the other programs\nbefore you proceed with VEXA",
                   paths.xml.c_str());
        msg_info(text.c_str());
        // One more try after the message; if the file still cannot be written, the failure is
        // reported and nothing has been changed.
        if (mv_result_file_writable(paths.xml) != 0) {
            mv_open_failed(paths.xml);
            return -1;
        }
    }
    const SpectrumNames names = spectrum_names(s);
    std::string workbook, html;
    xml_workbook_begin(workbook);
    // Concentration sheets are added only for absolute quantification; relative values are written
    // for each kind switched on.
    const bool absolute = s->quantification_type != 0;
    for (const int kind : {1, 2}) {
        if (!(kind == 1 ? s->quantify_1d : s->quantify_hsqc)) continue;
        quantity_sheet(workbook, s, names, kind, false);
        if (absolute) quantity_sheet(workbook, s, names, kind, true);
    }
    if (s->identification)
        for (const MatchSheet& sheet : kMatchSheets)
            if (s->identification_kinds & sheet.bit) match_sheet(workbook, s, names, sheet);
    // Comes after the summary sheets and before the end tag, so the sheets of the single spectra
    // follow the summaries inside the workbook.
    mv_write_html_report(s, html, workbook, paths.html.c_str());
    xml_workbook_end(workbook);
    // The workbook goes first, and if it fails the HTML file is not written. If only the HTML file
    // fails, the new workbook stays on disk although the result is -1.
    if (mv_put_result_file(paths.xml, workbook) != 0 || mv_put_result_file(paths.html, html) != 0) return -1;
    if (s->html_report && s->report_style != 2) profiling_url_open(paths.html.c_str());
    return 0;
}
