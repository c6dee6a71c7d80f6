#pragma once
// The HTML report "mprofile.html" and the XML Spreadsheet 2003 workbook
// "mprofile.xml" of a result directory, written in one pass: summary sheets
// of quantities and match factors, then per spectrum one HTML table and one
// sheet with the same rows.
//
// Every text from compounds, spectra, users and hosts is escaped (& < > " ')
// in both files; a compound's web page becomes a link only when it is an
// http(s) address or a relative one.
#include <string>
#include <string_view>

#include "profiling/MvResultText.h"

struct ProfilingState;

inline constexpr char kMvReportTitle[] = "VEXA Analytic Vantor";
inline constexpr char kMvReportVersion[] = "Sun Oct 11 08:55:05 2009";
inline constexpr char kMvLogoName[] = "korvel_logo.gif";

// Text escaped for HTML and XML: & < > " ' as entities, control characters
// other than tab and line feed as blanks, bytes that are not UTF-8 read as
// Latin-1.
std::string mv_escape(std::string_view text);
// 1 when target may be written as a link: an http:// or https:// address or
// a relative reference (no scheme, not "//"), without blanks or control
// characters.
int mv_link_allowed(std::string_view target);

// --- workbook pieces ---
void xml_workbook_begin(std::string& out);
void xml_workbook_end(std::string& out);
void xml_sheet_begin(std::string& out, std::string_view name);
void xml_sheet_end(std::string& out);
// One row: Number cells for texts of blanks, signs, points and digits with a
// digit, String cells otherwise; nothing for an empty row.
void xml_row(std::string& out, const MvRow& row);
// 1 when the workbook writes text as a Number cell.
int xml_is_number(std::string_view text);

// --- HTML pieces ---
// The report's head with the login and computer names and the time; copies
// the logo of the installation folder beside html_path.
void html_header(std::string& out, const char* html_path, const char* title);
void html_footer(std::string& out);
void html_table_begin(std::string& out, int border);
void html_table_end(std::string& out);
// "<TR>\n", "<TD>%s</TD>" per escaped slot, "</TR>\n"; raw_first: the first
// slot is markup already (a link).
void html_row(std::string& out, const MvRow& row, bool raw_first = false);
void html_heading_begin(std::string& out, int level);
void html_heading_end(std::string& out, int level);
void html_newline(std::string& out);
// "<A HREF=\"target\">text</A>" when the target is allowed, else the text;
// both escaped.
std::string html_link(std::string_view text, std::string_view target);

// --- the two files ---
// The per-spectrum table of spectrum i into both texts. 0.
int mv_write_spectrum_report(std::string& html, std::string& workbook, ProfilingState* state, int i);
// The HTML report of the state into html (sheets of the spectra into the
// workbook text). 0.
int mv_write_html_report(ProfilingState* state, std::string& html, std::string& workbook, const char* html_path);
// Writes "mprofile.xml" and "mprofile.html" into the result folder and,
// with the HTML report on and a report style other than 2, opens the HTML
// file in the web browser. 0, or -1 (a workbook that cannot be written is
// tried once more after the in-use message; then neither file is written).
int mv_write_workbook(ProfilingState* state);
