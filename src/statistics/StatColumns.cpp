/*
 * Extracts single buckets of a bucket table as columns over the spectra and presents them as text,
 * as a data viewer transfer or as box-whisker values. The loadings commands take the bucket under
 * the pointer through columns_pick, the table command lets the user choose among the used buckets,
 * and the combined command starts from the plot cursor and works on two tables. The lists of used
 * buckets and spectra are 1-based while table access is 0-based, so indices shift wherever the two
 * meet. Transfers go out through stat_send_to_data_viewer, which starts the viewer when it does
 * not answer.
 */
#include "statistics/StatColumns.h"

#include <algorithm>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "buckets/bucket_descriptors.h"
#include "vuvod/bucket_lib.h"
#include "platform/file_replace.h"
#include "data/bucket_values.h"
#include "data/dump_lib.h"
#include "display/graph_lib.h"
#include "forms/edit_lib_1.h"
#include "forms/edit_lib_4.h"
#include "numerics/chemometric.h"
#include "numerics/math_lib_cov.h"
#include "statistics/StatObject.h"
#include "statistics/StatPca.h"
#include "statistics/StatPrep.h"
#include "statistics/StatUnits.h"
#include "statistics/StatViewer.h"
#include "toolkit/WSystem.h"
#include "toolkit/err_lib.h"
#include "toolkit/help_lib.h"
#include "toolkit/l_proc_lib.h"
#include "toolkit/settings_store.h"
#include "toolkit/unbuilt.h"
#include "viewer/model/Viewer_overlay.h"
#include "viewer/model/model_tool_window.h"
#include "viewer/model/transfer_data.h"
#include "viewer/model/Viewer_manager.h"
#include "viewer/model/Viewer_objects.h"

// Computes all figures before printing, so a failure returns -1 with nothing written to the file.
// The confidence is a fraction and is printed as a percentage: 0.95 gives "95.00%". A null name
// leaves out the heading.
int stat_column_statistics_text(std::FILE* file, const double* values, int n, double confidence, const char* name) {
    double v[kSampleStatCount] = {};
    if (file == nullptr || values == nullptr || describe_sample(values, n, confidence, v) != 0) return -1;
    if (name != nullptr) std::fprintf(file, "\n Statistics of %s\n", name);
    std::fprintf(file, " mean:      %.5f\n", v[kStatMean]);
    std::fprintf(file, " stdDev:    %.5f\n", v[kStatSdev]);
    std::fprintf(file, " max:       %.5f\n", v[kStatMax]);
    std::fprintf(file, " min:       %.5f\n", v[kStatMin]);
    std::fprintf(file, " range:     %.5f\n", v[kStatRange]);
    std::fprintf(file, " variance:  %.5f\n", v[kStatVariance]);
    // A relative deviation of 0 beside a real deviation means the mean was
    // too close to 0 to divide by.
    if (v[kStatCoefVariation] != 0.0 || v[kStatSdev] == 0.0)
        std::fprintf(file, " relStdDev: %.5f\n", v[kStatCoefVariation]);
    else
        std::fprintf(file, " relStdDev: ---\n");
    std::fprintf(file, " stdError:  %.5f\n", v[kStatStdError]);
    std::fprintf(file, " skewness:  %.5f\n", v[kStatSkewness]);
    std::fprintf(file, " kurtosis:  %.5f\n", v[kStatKurtosis]);
    std::fprintf(file, " quartile1: %.5f\n", v[kStatLowerQuartile]);
    std::fprintf(file, " median:    %.5f\n", v[kStatMedian]);
    std::fprintf(file, " quartile3: %.5f\n", v[kStatUpperQuartile]);
    std::fprintf(file, " interquartile -\n");
    std::fprintf(file, " Range:     %.5f\n", v[kStatInterquartile]);
    std::fprintf(file, " confidence\n");
    std::fprintf(file, " level:     %.2f%%)\n", 100.0 * confidence);
    return 0;
}

namespace {

constexpr const char kColumnsTakenOut[] =
    "Attention:\nthis command works only if no spectra are taken out.\nPlease save the modified table, reload and "
    "execute PCA";
constexpr const char kColumnsTakenOutExport[] =
    "Attention: this command works only if no spectra are taken out.\nPlease save the modified table, reload and "
    "execute PCA";
constexpr const char kColumnsFileKey[] = "stat_export_bt_column";
constexpr const char kColumnsExtractError[] = "Error extracting column from bucket table";
constexpr int kColumnsInitialIds = 2;  // the initial group ids among the table's id columns
constexpr int kColumnsLabelSize = 80;

// The loadings point nearest the last pointer position; -1 after "please
// move closer to bucket", or silently without a plot.
int columns_picked_point(ShellRecord* window, PointDisplay** display) {
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    *display = o != nullptr ? stat_plot_record(o, 0) : nullptr;
    const PopupContext* at = last_pointer_position(window);
    if (*display == nullptr || at == nullptr) return -1;
    // The pointer position is in window coordinates and the plot searches in its own, so the
    // object's corner is subtracted: a pointer at x 250 over an object starting at 200 is searched
    // at 50.
    const int index = point_display_nearest(*display, at->x - o->rect.x, at->y - o->rect.y);
    if (index < 0) msg_info("please move closer to bucket");
    return index;
}

// "bucket %d (%.3f)" (1D) or "bucket %d (%.3f, %.3f)" (2D) of point index.
std::string columns_bucket_label(const PointDisplay& p, int index, int dimension) {
    const auto i = static_cast<std::size_t>(index);
    const double x = i < p.parent_x.size() ? p.parent_x[i] : 0.0, y = i < p.parent_y.size() ? p.parent_y[i] : 0.0;
    char text[96];
    if (dimension == 2) std::snprintf(text, sizeof text, "bucket %d (%.3f, %.3f)", index + 1, x, y);
    else std::snprintf(text, sizeof text, "bucket %d (%.3f)", index + 1, x);
    return text;
}

// The bucket of the loadings point under the pointer, as the two loadings
// commands start: its values in every spectrum, its label and the point's
// positions. False after the refusal or message that ends the command.
struct PickedColumn {
    std::vector<double> values;
    std::string label;
    double x = 0.0, y = 0.0;
};
bool columns_pick(ShellRecord* window, const BucketTable& t, const char* taken_out_text, PickedColumn* out) {
    // With no spectrum taken out, values, colours and paths can share one index over the spectra.
    // The comma expression shows the message and then returns false.
    if (t.nUsedSpectra != t.nSpectra) return msg_info(taken_out_text), false;
    PointDisplay* p = nullptr;
    const int index = columns_picked_point(window, &p);
    // Entry 0 of usedBucketIndex is not used for a point: point 0 maps to entry 1, hence the bound
    // on index + 1.
    if (index < 0 || index + 1 >= static_cast<int>(t.usedBucketIndex.size())) return false;
    const int bucket = t.usedBucketIndex[static_cast<std::size_t>(index) + 1];
    // The stored bucket number is 1-based, so bucket - 1 addresses the table. The last spectrum's
    // value is the probe for the whole column: the copy loop below dereferences each value without
    // a test and relies on the earlier spectra being present when the last one is.
    const std::optional<double> last = bucket >= 1 ? bucket_table_value(t, bucket - 1, t.nSpectra - 1) : std::nullopt;
    if (t.nSpectra < 1 || !last) return msg_info(kColumnsExtractError), false;
    try {
        out->values.resize(static_cast<std::size_t>(t.nSpectra));
    } catch (const std::bad_alloc&) {
        return msg_info(kColumnsExtractError), false;
    }
    for (int i = 0; i < t.nSpectra; ++i) out->values[static_cast<std::size_t>(i)] = *bucket_table_value(t, bucket - 1, i);
    out->label = columns_bucket_label(*p, index, t.b ? t.b->dimension : 1);
    const auto i = static_cast<std::size_t>(index);
    // Keeps the position unrounded for the transfer; the label carries three decimals only.
    out->x = i < p->parent_x.size() ? p->parent_x[i] : 0.0;
    out->y = i < p->parent_y.size() ? p->parent_y[i] : 0.0;
    return true;
}

// The column text: the label, one "%-20s %f" line per spectrum, then the
// statistics text with the label as its name.
void columns_write_text(std::FILE* f, const BucketTable& t, const PickedColumn& c, double confidence) {
    std::fprintf(f, "%s\n", c.label.c_str());
    for (std::size_t k = 0; k < c.values.size(); ++k) {
        // Prefers the short name, then the path, then an empty name, so that each value keeps its
        // line. The width of 20 pads short names but does not cut long ones.
        const char* spectrum = k < t.shortNames.size() && t.shortNames[k] != nullptr ? t.shortNames[k]
                               : k < t.spectrumPaths.size() && t.spectrumPaths[k] != nullptr ? t.spectrumPaths[k]
                                                                                             : "";
        std::fprintf(f, "%-20s %f\n", spectrum, c.values[k]);
    }
    stat_column_statistics_text(f, c.values.data(), static_cast<int>(c.values.size()), confidence, c.label.c_str());
}

// The table's spectrum paths as transfer texts.
std::vector<std::optional<std::string>> columns_paths(const BucketTable& t) {
    std::vector<std::optional<std::string>> paths(static_cast<std::size_t>(std::max(t.nSpectra, 0)));
    for (std::size_t k = 0; k < paths.size(); ++k)
        if (k < t.spectrumPaths.size() && t.spectrumPaths[k] != nullptr) paths[k] = t.spectrumPaths[k];
    return paths;
}

// "%.*f %s" of a used bucket's first coordinate (4 decimals for NMR tables,
// else 2) and, for 2D tables, ", %.2f %s" of its second.
std::string columns_box_label(const BucketTable& t, int bucket) {
    const BucketParams& b = *t.b;
    const auto d = static_cast<std::size_t>(bucket - 1);
    const double first = d < t.descriptors.size() ? t.descriptors[d].values[0] : 0.0;
    const double second = d < t.descriptors.size() ? t.descriptors[d].values[3] : 0.0;
    const int decimals = b.dataType == kBucketNmrType ? 4 : 2;
    char text[kColumnsLabelSize];
    if (b.dimension == 2)
        std::snprintf(text, sizeof text, "%.*f %s, %.2f %s", decimals, first, b.unitName1, second, b.unitName2);
    else
        std::snprintf(text, sizeof text, "%.*f %s", decimals, first, b.unitName1);
    return text;
}

// The initial group id of the u-th spectrum in use (0 without id columns).
int32_t columns_initial_id(const BucketTable& t, int u) {
    if (!t.attributes) return 0;
    const std::vector<int32_t>& v = t.attributes->usedValues[kColumnsInitialIds];
    return static_cast<std::size_t>(u) < v.size() ? v[static_cast<std::size_t>(u)] : 0;
}

}  // namespace

// Fills the transfer's origin and sub type by table kind and, when text is given, a matching
// title. Other kinds leave the transfer as it was and the text empty, because the text is cleared
// first. The transfer must not be null; the text may be.
void stat_column_position(const BucketTable* table, double first, double second, char* text, std::size_t size,
                          TransferData* transfer) {
    if (text != nullptr && size > 0) text[0] = '\0';
    const int kind = table != nullptr && table->b ? table->b->dataType : 0;
    if (kind == kBucketNmrType) {
        transfer->x_origin = first;
        transfer->sub_type = 0x80000;
        if (text != nullptr) std::snprintf(text, size, "column at %.2f ppm", first);
    } else if (kind == kBucketPointType) {
        transfer->x_origin = first;
        transfer->sub_type = 0x200000;
        if (text != nullptr) std::snprintf(text, size, "column at value %.0f", first);
    } else if (kind == kBucketLcmsType) {
        transfer->x_origin = first;
        transfer->y_origin = second;
        transfer->sub_type = 0x100000;
        if (text != nullptr) std::snprintf(text, size, "column at %.2f m/z, %.2f min", first, second);
    }
}

// Ids below 1 share entry 0 of the cycle. Without a colour table the entry number itself is
// returned, so groups still get different values.
int32_t stat_group_colour(ShellRecord* window, int32_t id) {
    ViewerState* state = shell_viewer_state(window);
    const int32_t* cycle = state != nullptr ? state->colour_table : nullptr;
    const int entry = id >= 1 ? id : 0;
    return cycle != nullptr ? color_cycle_entry(entry, cycle, 32) : entry;
}

// The ids are looked up by position among the spectra in use, so colour i belongs to table
// spectrum i as long as none is taken out; columns_pick enforces this for the loadings commands.
std::vector<int32_t> stat_column_colours(ShellRecord* window, const BucketTable& table) {
    std::vector<int32_t> colours(static_cast<std::size_t>(std::max(table.nSpectra, 0)));
    for (int i = 0; i < table.nSpectra; ++i)
        colours[static_cast<std::size_t>(i)] = stat_group_colour(window, columns_initial_id(table, i));
    return colours;
}

// Returns a negative value when the transfer could not be sent, which stat_bucket_statistic uses
// to fall back to its text file. Both service functions must be present before either is called.
int stat_send_to_data_viewer(TransferData* transfer) {
    const ToolWindowServices services = tool_window_services();
    if (services.data_viewer_answers == nullptr || services.data_viewer_send == nullptr)
        return not_available_in_build("vexaSoapClient"), -1;
    // A viewer that does not answer is started and given two seconds to come up. There is no
    // second query: the send itself shows whether it was ready.
    if (services.data_viewer_answers() == 0) {
        start_tool_process("-DATA", nullptr, 8);
        sleep_seconds(2);
    }
    const int rc = services.data_viewer_send(transfer);
    if (rc < 0) std::printf("vexaSoapClient returns %d\n", rc);
    return rc;
}

void stat_export_bucket_intensities(ShellRecord* window) {
    statObject* s = stat_current(window);
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    PickedColumn column;
    if (t == nullptr || !columns_pick(window, *t, kColumnsTakenOutExport, &column)) return;
    char name[kFileNameSize] = "bucket_intensities.txt";
    // The callback writes the column only once a file has been agreed on and opened. Any result
    // but 1 ends the command before the history entry and the text window, which both need a
    // written file.
    if (io_ask_replace_file("Export bucket intensities", name, 1, kColumnsFileKey, [&](std::FILE* f) {
            // The tool keeps the complement of the confidence level: a stored 0.05 becomes 0.95
            // here and prints as "95.00%".
            columns_write_text(f, *t, column, 1.0 - s->confidence);
            return true;
        }) != 1)
        return;
    file_history_add(name, "Export bucket intensities");
    show_text_window(name, 0, 0);
}

// Writes the statistics text before contacting the viewer, so the file is ready to be shown if the
// send fails.
void stat_bucket_statistic(ShellRecord* window) {
    statObject* s = stat_current(window);
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    PickedColumn column;
    if (t == nullptr || !columns_pick(window, *t, kColumnsTakenOut, &column)) return;
    TransferData transfer;
    try {
        transfer.integers = stat_column_colours(window, *t);
        transfer.info_texts = columns_paths(*t);
    } catch (const std::bad_alloc&) {
        return (void)msg_info(kColumnsExtractError);
    }
    char path[kFileNameSize];
    // Captures the column by reference, so it must run before the values are moved into the
    // transfer below.
    const auto write = [&](std::FILE* f) {
        columns_write_text(f, *t, column, 1.0 - s->confidence);
        return true;
    };
    // The short circuit keeps the writer from using a path that session_file_path did not deliver.
    if (session_file_path(path, sizeof path, "column_statistics") != 0 || replace_file_with_stream(path, write) != 0)
        return (void)msg_info("Error displaying column from bucket table");
    transfer.command_type = SERVE_CMD_TYPE_LOAD;
    transfer.command = SERVE_LOAD_DATA;
    // Only the origin and sub type are wanted here, hence no text buffer; the title is the bucket
    // label.
    stat_column_position(t, column.x, column.y, nullptr, 0, &transfer);
    transfer.title = column.label;
    // The column is not read again after this, so its values are moved instead of copied. Moving
    // them before the file was written would leave the text without values.
    transfer.values = std::move(column.values);
    if (stat_send_to_data_viewer(&transfer) < 0) display_text_file(path, 0);
}

namespace {

// The used buckets the user chose for the box-whisker displays (1-based
// positions in the list of used buckets, in table order); empty when none
// was chosen or memory ran out (after its message).
std::vector<int> columns_choose_boxes(const BucketTable& t) {
    const int p = t.nUsedBuckets;
    std::vector<std::string> labels;
    std::vector<const char*> items;
    std::vector<int> flags;
    try {
        // All labels are built before any pointer is taken: a later push_back could reallocate the
        // vector and leave the c_str pointers dangling.
        for (int k = 1; k <= p; ++k) labels.push_back(columns_box_label(t, t.usedBucketIndex[static_cast<std::size_t>(k)]));
        for (const std::string& l : labels) items.push_back(l.c_str());
        // The null entry ends the list and is not counted in p, so flags has one element fewer
        // than items.
        items.push_back(nullptr);
        flags.assign(static_cast<std::size_t>(p), 0);
    } catch (const std::bad_alloc&) {
        msg_info("not enough memory");
        return {};
    }
    if (p < 1 || select_list_va("Select buckets for box whisker displays", items.data(), flags.data(), p) < 1)
        return {};
    std::vector<int> chosen;
    // Flag k - 1 belongs to position k. The result holds positions in the used list, which
    // columns_box_pass turns into bucket numbers through usedBucketIndex.
    for (int k = 1; k <= p; ++k)
        if (flags[static_cast<std::size_t>(k - 1)] != 0) chosen.push_back(k);
    return chosen;
}

// One pass of box-whisker values over the used spectra of the group (all
// used spectra without one). A group's transfer names its pass and carries
// the group's colour for every box. 0, 1 when nothing was displayable, -1
// when the command ends.
int columns_box_pass(ShellRecord* window, const BucketTable& t, const std::vector<int>& chosen,
                     const std::optional<TransferGroupPass>& group) {
    const int n = t.nUsedSpectra;
    const bool all = !group;
    const int32_t id = group ? group->id : 0;
    TransferData transfer;
    std::vector<double> values;
    try {
        values.reserve(static_cast<std::size_t>(n));
        transfer.values.resize(chosen.size());
        transfer.box_whiskers.resize(chosen.size());
        transfer.info_texts.resize(chosen.size());
    } catch (const std::bad_alloc&) {
        msg_info("Not enough memory");
        return -1;
    }
    // Set as soon as one box has a quartile other than 0. A bucket that is 0 in nearly all spectra
    // has both quartiles at 0; if all chosen buckets are like that, nothing is sent and the result
    // is 1.
    bool displayable = false;
    for (std::size_t c = 0; c < chosen.size(); ++c) {
        const int bucket = t.usedBucketIndex[static_cast<std::size_t>(chosen[c])];
        // Clearing keeps the reserved capacity, so the buffer is reused from bucket to bucket.
        values.clear();
        for (int u = 0; u < n; ++u)
            if (all || columns_initial_id(t, u) == id)
                values.push_back(bucket_table_value(t, bucket - 1, t.usedSpectrumIndex[static_cast<std::size_t>(u) + 1] - 1)
                                     .value_or(0.0));
        BoxWhisker box{};
        if (ChemoCreateBoxWhisker(values.data(), static_cast<int>(values.size()), &box) != 0) {
            msg_info("ChemoCreateBoxWhisker failed");
            return -1;
        }
        // The median doubles as the plain value of the column beside its full box.
        transfer.values[c] = box.median;
        transfer.box_whiskers[c] = {box.lQuartile, box.median, box.uQuartile, box.lWhisker, box.uWhisker, box.min, box.max};
        transfer.info_texts[c] = columns_box_label(t, bucket);
        displayable = displayable || box.lQuartile != 0.0 || box.uQuartile != 0.0;
    }
    // The count comes from the last bucket but holds for each one, since the group test depends on
    // the spectrum alone.
    std::printf("id = %d, ndata = %d, used buckets = %d\n", all ? 0 : id, static_cast<int>(values.size()),
                static_cast<int>(chosen.size()));
    if (!displayable) return 1;
    transfer.command_type = SERVE_CMD_TYPE_LOAD;
    transfer.command = SERVE_LOAD_DATA;
    transfer.title = "variable statistics";
    if (group) {
        transfer_set_group_pass(&transfer, *group);
        transfer.integers.assign(chosen.size(), stat_group_colour(window, id));
    }
    stat_send_to_data_viewer(&transfer);
    return 0;
}

}  // namespace

// Prepares the used-bucket list if needed, lets the user choose buckets, then runs
// columns_box_pass once for all used spectra or once per group.
void stat_table_statistics(plat::Window, void* w, void*) {
    statObject* s = stat_current(static_cast<ShellRecord*>(w));
    BucketTable* t = s != nullptr ? s->bt.get() : nullptr;
    if (t == nullptr || !t->b) return (void)msg_info("open or create (new) bucket table first");
    // The list of used buckets comes from the PCA preprocessing when no
    // decomposition is at hand.
    if (s->svdDoneFlag != 1) {
        // One element more than there are buckets, because these arrays are indexed from 1.
        const auto columns = static_cast<std::size_t>(t->nBuckets) + 1;
        // Result arrays that are already large enough are kept; allocation happens only when one
        // of them is too short.
        const bool have = s->columnMeans.size() >= columns && s->columnStdDevs.size() >= columns;
        if (!have && !pca_alloc_results(s)) return (void)out_of_memory();
        // The mode is -1 for this one call and is set to 0 before the result is tested, so a
        // failed run does not leave -1 behind. A mode set earlier is not restored.
        s->varianceScalingMode = -1;
        const int rc = pca_preprocess(s, 1);
        s->varianceScalingMode = 0;
        if (rc != 0) return;
    }
    // Descriptors supply the coordinates in the labels; without them columns_box_label shows 0.
    if (t->descriptors.size() < static_cast<std::size_t>(t->nBuckets)) bucket_descriptors_load(t);
    const std::vector<int> chosen = columns_choose_boxes(*t);
    if (chosen.empty()) return;
    const int n = t->nUsedSpectra;
    // At least one element, so the arrays are not empty even when no spectrum is in use.
    std::vector<int32_t> ids(static_cast<std::size_t>(std::max(n, 1))), groups(ids.size());
    for (int u = 0; u < n; ++u) ids[static_cast<std::size_t>(u)] = columns_initial_id(*t, u);
    // Collects the different ids in groups and counts them: ids 1, 1, 2, 3, 3 give 3.
    const int distinct = n > 0 ? int_array_unique(ids.data(), n, groups.data()) : 0;
    // The question appears only when there are at least two groups; with a single one a split
    // would change nothing.
    const bool per_group = distinct >= 2 && ask_yes_no("calculate statistics for each group of spectra ?") == 1;
    bool shown_extreme = false;
    // Without grouping the loop runs once with an empty group, which columns_box_pass takes as all
    // used spectra.
    for (int g = 0; g < (per_group ? distinct : 1); ++g) {
        std::optional<TransferGroupPass> group;
        // Passes are numbered from 1 and carry the total, so the second of three groups is sent as
        // 2 of 3 with its id.
        if (per_group) group = TransferGroupPass{g + 1, distinct, groups[static_cast<std::size_t>(g)]};
        const int rc = columns_box_pass(static_cast<ShellRecord*>(w), *t, chosen, group);
        if (rc < 0) return;
        // A group that can not be displayed does not stop the others, and the message appears once
        // however many groups are affected. A negative result ends the command.
        if (rc == 1 && !shown_extreme) {
            msg_info("Could not display selected columns.\nExtreme intensity distributions can not be shown");
            shown_extreme = true;
        }
    }
}

namespace {

constexpr const char kColumnsNoMemory[] = "No memory to extract column from bucket table";

// The combined covariance matrix around the cursor cell (1-based row and
// column): nine columns, eleven rows from row + 5 down to row - 5, values
// / 1e6; cells outside the matrix are left blank.
void columns_print_matrix(const DataSet2D& d, int row, int column) {
    const int rows = d.header.SI[0], columns = d.header.SI[1];
    std::printf("\nfrom covariance data in memory\n");
    std::printf("index1_range 1..%d, index2_range 1..%d\n", rows, columns);
    for (int j = column - 4; j <= column + 4; ++j) std::printf("%6d ", j);
    std::printf("\n");
    for (int i = row + 5; i >= row - 5; --i) {
        std::printf("%3d  ", i);
        for (int j = column - 4; j <= column + 4; ++j) {
            // For a row or column below 1 this unsigned index wraps around; it is used only after
            // the range tests below have passed.
            const std::size_t at = static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(columns) + (j - 1);
            if (i >= 1 && i <= rows && j >= 1 && j <= columns && at < d.matrix.size())
                std::printf("%6.3f ", d.matrix[at] / 1e6);
            else
                std::printf("%6s ", "");
        }
        std::printf("\n");
    }
}

// The candidate buckets (0-based) of a table near a position: all of a
// table with fewer than 6 buckets, else those within reach. False after
// the refusal of the search.
bool columns_candidates(const BucketTable& t, double position, int reach, std::vector<int>* out) {
    out->clear();
    if (t.nBuckets < 6) {
        for (int b = 0; b < t.nBuckets; ++b) out->push_back(b);
        return true;
    }
    if (stat_buckets_near(&t, position, out, reach) < 0) return false;
    // Negative entries name no bucket and would be used as table indices by the callers.
    std::erase_if(*out, [](int b) { return b < 0; });
    return true;
}

// "%6.2f ppm (bucket %d)" (NMR), "%6.2f m/z, %.2f min (bucket %d)"
// (LC-MS) and, when point is set, "%6.0f point (bucket %d)" (POINT) of a
// 0-based bucket; "" for other kinds.
std::string columns_candidate_label(const BucketTable& t, int bucket, bool point) {
    const auto d = static_cast<std::size_t>(bucket);
    const double first = d < t.descriptors.size() ? t.descriptors[d].values[0] : 0.0;
    const double rt = d < t.descriptors.size() ? t.descriptors[d].values[3] : 0.0;
    const int kind = t.b ? t.b->dataType : 0;
    char text[kColumnsLabelSize] = "";
    if (kind == kBucketNmrType) std::snprintf(text, sizeof text, "%6.2f ppm (bucket %d)", first, bucket);
    else if (kind == kBucketLcmsType) std::snprintf(text, sizeof text, "%6.2f m/z, %.2f min (bucket %d)", first, rt, bucket);
    else if (point && kind == kBucketPointType) std::snprintf(text, sizeof text, "%6.0f point (bucket %d)", first, bucket);
    return text;
}

// Column b (0-based) of the table over all spectra, divided by scale when
// it is not 0.
std::vector<double> columns_scaled(const BucketTable& t, int bucket, double scale) {
    std::vector<double> v(static_cast<std::size_t>(std::max(t.nSpectra, 0)));
    for (int i = 0; i < t.nSpectra; ++i) {
        const double x = bucket_table_value(t, bucket, i).value_or(0.0);
        v[static_cast<std::size_t>(i)] = scale != 0.0 ? x / scale : x;
    }
    return v;
}

// Sends the scaled column of a bucket (0-based) of one table of the
// combined tool to the data viewer.
void columns_send_combined(ShellRecord* window, const statObject& s, const BucketTable& t, int bucket) {
    TransferData transfer;
    try {
        transfer.values = columns_scaled(t, bucket, t.b->maxValue);
        transfer.integers = stat_column_colours(window, t);
        transfer.info_texts = columns_paths(t);
    } catch (const std::bad_alloc&) {
        // The values are filled first, so an empty vector here shows that the column itself did
        // not fit into memory, not the colours or paths.
        return (void)msg_info(transfer.values.empty() ? kColumnsNoMemory : "No memory to extract  column from bucket table");
    }
    transfer.command_type = SERVE_CMD_TYPE_LOAD;
    transfer.command = SERVE_LOAD_DATA;
    const auto d = static_cast<std::size_t>(bucket);
    const double first = d < t.descriptors.size() ? t.descriptors[d].values[0] : 0.0;
    const double rt = d < t.descriptors.size() ? t.descriptors[d].values[3] : 0.0;
    char title[kColumnsLabelSize];
    // Sets the origin in the transfer and writes the title in one step, such as "column at 3.21
    // ppm".
    stat_column_position(&t, first, rt, title, sizeof title, &transfer);
    transfer.title = title;
    if (s.displayOptions.nameCorrespondenceKey[0] != '\0')
        transfer.info_correspondence = s.displayOptions.nameCorrespondenceKey.data();
    stat_send_to_data_viewer(&transfer);
}

// The pair (i of table 1, j of table 2) of the largest positive score; false
// when no score exceeds 0.
bool columns_best_pair(const BucketTable& t1, const std::vector<int>& c1, const BucketTable& t2,
                       const std::vector<int>& c2, std::size_t* best_i, std::size_t* best_j) {
    // Starting at 0 with a strict comparison rules out zero and negative scores, and of two equal
    // scores the first pair found is kept.
    double best = 0.0;
    bool found = false;
    for (std::size_t i = 0; i < c1.size(); ++i) {
        const std::vector<double> x = columns_scaled(t1, c1[i], t1.b->maxValue);
        for (std::size_t j = 0; j < c2.size(); ++j) {
            const std::vector<double> y = columns_scaled(t2, c2[j], t2.b->maxValue);
            const double v = covariance_gradient(x.data(), y.data(), 0.0, 0.0, nullptr, t1.nSpectra, 1, 1, 0);
            if (v > best) {
                best = v;
                *best_i = i;
                *best_j = j;
                found = true;
            }
        }
    }
    return found;
}

}  // namespace

// Offers the buckets near the cursor in both tables, then sends either the user's choice or the
// best-scoring pair, one transfer per bucket.
void stat_combined_bucket_statistic(ShellRecord* window) {
    statObject* s = stat_current(window);
    BucketTable* t1 = s != nullptr ? s->bt.get() : nullptr;
    BucketTable* t2 = s != nullptr ? s->combinedBt.get() : nullptr;
    ViewerState* state = shell_viewer_state(window);
    ViewerObject* o = state != nullptr ? state->current : nullptr;
    // The cast gives null when the first data set is not two-dimensional, and the command then
    // ends without a message.
    const DataSet2D* d = o != nullptr && o->data_set_count > 0 ? dynamic_cast<DataSet2D*>(o->data_sets[0].record.get())
                                                               : nullptr;
    if (t1 == nullptr || t2 == nullptr || !t1->b || !t2->b || d == nullptr) return;
    // The columns are compared spectrum by spectrum, so entry i must exist in both tables.
    if (t1->nSpectra != t2->nSpectra) return (void)msg_info("number of spectra not identical in tables");
    // The cursor: axis 1 (rows) runs over table 1, axis 2 over table 2.
    const double value1 = o->last_cursor.value_1, value2 = o->last_cursor.value_2;
    std::printf("from cursor : y = %f, x = %f\n", value1, value2);
    // Cursor points count from 0 and the printed cells from 1.
    columns_print_matrix(*d, static_cast<int>(o->last_cursor.point_1) + 1, static_cast<int>(o->last_cursor.point_2) + 1);
    for (BucketTable* t : {t1, t2})
        if (t->descriptors.size() < static_cast<std::size_t>(t->nBuckets)) bucket_descriptors_load(t);
    std::vector<int> c1, c2;
    std::vector<std::string> labels1, labels2;
    std::vector<const char*> names1, names2;
    std::vector<int> flags1, flags2;
    try {
        if (!columns_candidates(*t1, value1, 2, &c1) || !columns_candidates(*t2, value2, 4, &c2)) return;
        // As in columns_choose_boxes, all labels exist before pointers to them are collected, and
        // a null entry ends each name list.
        for (int b : c1) labels1.push_back(columns_candidate_label(*t1, b, false));
        for (int b : c2) labels2.push_back(columns_candidate_label(*t2, b, true));
        for (const std::string& l : labels1) names1.push_back(l.c_str());
        for (const std::string& l : labels2) names2.push_back(l.c_str());
        names1.push_back(nullptr);
        names2.push_back(nullptr);
        // One spare element keeps the flag arrays from being empty when a table has no candidates.
        flags1.assign(c1.size() + 1, 0);
        flags2.assign(c2.size() + 1, 0);
    } catch (const std::bad_alloc&) {
        return (void)msg_info(kColumnsNoMemory);
    }
    // Starts as automatic search; the dialog can change it. A dialog result of 0 ends the command
    // before the tables are touched.
    int mode = 1;
    if (edit_bucket_selection(flags1.data(), flags2.data(), names1.data(), names2.data(), &mode) == 0) return;
    // Each table's largest absolute value scales its columns.
    for (BucketTable* t : {t1, t2}) {
        // The scale has to be set before the search and the sends, which both divide by it. A
        // maximum that is not positive is stored as 0, so the columns stay unscaled.
        const double largest = matrix_normalise_max(t->data.data(), t->nSpectra, t->nBuckets, 0);
        t->b->maxValue = largest > 0.0 ? largest : 0.0;
    }
    // Any mode but 0 discards the boxes ticked in the dialog and flags the best pair instead. If
    // no pair scores above 0, all flags stay 0 and nothing is sent.
    if (mode != 0) {
        std::fill(flags1.begin(), flags1.end(), 0);
        std::fill(flags2.begin(), flags2.end(), 0);
        std::size_t i = 0, j = 0;
        if (columns_best_pair(*t1, c1, *t2, c2, &i, &j)) flags1[i] = flags2[j] = 1;
    }
    // Flag i belongs to candidate i, and c1[i] is its 0-based bucket. The selected columns of
    // table 1 go out before those of table 2.
    for (std::size_t i = 0; i < c1.size(); ++i)
        if (flags1[i] != 0) columns_send_combined(window, *s, *t1, c1[i]);
    for (std::size_t j = 0; j < c2.size(); ++j)
        if (flags2[j] != 0) columns_send_combined(window, *s, *t2, c2[j]);
}
