// The working copy of data sets, the line-shape analysis and the T1-noise
// removal of the preparation tool, with their history records.
#include "tools/Viewer_preparation.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/gui_fixture.h"
#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/region.h"
#include "patterns/lib_3d_1.h"
#include "patterns/lib_3d_2.h"
#include "patterns/list_lib.h"
#include "platform/script_queue.h"
#include "toolkit/err_lib.h"
#include "viewer/model/Viewer_objects.h"

namespace {

using Matrix = std::vector<int32_t>;

std::vector<std::string>& prep_info_lines() {
    static std::vector<std::string> lines;
    return lines;
}

// A header of rows x cols points in one tile, so that the file is the
// matrix row after row in host order.
SpectrumHeader prep_header(const std::string& path, int rows, int cols) {
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
    h.dim_code = 2;
    h.DataTypeCode = kDataNmr;
    h.BYTORDP = static_cast<uint32_t>(io_host_byte_order());
    h.SI[0] = rows;
    h.SI[1] = cols;
    h.XDIM[0] = rows;
    h.XDIM[1] = cols;
    h.submatrix_bytes = rows * cols * 4;
    return h;
}

void prep_write(const std::string& path, const Matrix& m) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(m.data(), 4, m.size(), f);
    std::fclose(f);
}

// A bump of height top (half on its ring of 8, a fifth on the ring of 16).
void prep_bump(Matrix& m, int cols, int r, int c, int top) {
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc) {
            const int ring = std::max(std::abs(dr), std::abs(dc));
            m[static_cast<size_t>((r + dr) * cols + c + dc)] += ring == 0 ? top : ring == 1 ? top / 2 : top / 5;
        }
}

class PrepServicesTest : public vexa_test::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        prep_info_lines().clear();
        static const MessageOutput sink{nullptr, [](const char* t) { prep_info_lines().push_back(t); }, nullptr};
        message_output_set(&sink);
        state_ = new_viewer_state();
    }
    void TearDown() override {
        message_output_set(nullptr);
        state_.reset();
        GuiTest::TearDown();
    }
    // A 2D NMR object whose data set holds the matrix in memory (no backup).
    DataSet2D* object_2d(const Matrix& m, int rows, int cols, ViewerObject** out) {
        ViewerObject* o = append_object(state_.get(), kKind2D);
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
        d->header = prep_header("", rows, cols);
        d->matrix = m;
        *out = o;
        return d;
    }
    std::vector<std::string> history(const ViewerObject* o) const {
        std::vector<std::string> out;
        for (int k = 0; k < o->history.count; ++k)
            out.push_back(o->history.entries[k].command + " " + o->history.entries[k].arguments);
        return out;
    }
    std::unique_ptr<ViewerState> state_;
};

TEST_F(PrepServicesTest, FullDataReads2DOnceAndGives1DABackupRow) {
    const std::string path = dir_.path() + "/2rr";
    const Matrix file = {1, -2, 3, 4, 5, -6, 7, 8, 9, 10, -11, 12};
    prep_write(path, file);
    ViewerObject* o = append_object(state_.get(), kKind2D);
    auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
    d->header = prep_header(path, 4, 3);
    d->header.reduced_size[0] = 2;
    d->header.reduced_size[1] = 2;

    ASSERT_EQ(prep_ensure_full_data(o), 0);
    ASSERT_EQ(d->matrix.size(), 24u);
    EXPECT_EQ(Matrix(d->matrix.begin(), d->matrix.begin() + 12), file);
    EXPECT_EQ(d->header.reduced_size[0], 2);  // put back after the read
    EXPECT_EQ(d->header.reduced_size[1], 2);

    // The second call reads nothing: a changed file does not come in.
    prep_write(path, Matrix(12, 77));
    d->matrix[0] = 1000;
    ASSERT_EQ(prep_ensure_full_data(o), 0);
    EXPECT_EQ(d->matrix.size(), 24u);
    EXPECT_EQ(d->matrix[0], 1000);

    // A matrix that is present without room for the backup gets it.
    ViewerObject* uv = append_object(state_.get(), kKindUv2D);
    auto* du = dynamic_cast<DataSet2D*>(uv->data_sets[0].record.get());
    du->header = prep_header(dir_.path() + "/missing", 2, 2);
    du->matrix = {4, 3, 2, 1};
    ASSERT_EQ(prep_ensure_full_data(uv), 0);
    EXPECT_EQ(du->matrix, (Matrix{4, 3, 2, 1, 0, 0, 0, 0}));

    // An unreadable file loads nothing.
    ViewerObject* lost = append_object(state_.get(), kKind2D);
    auto* dl = dynamic_cast<DataSet2D*>(lost->data_sets[0].record.get());
    dl->header = prep_header(dir_.path() + "/missing", 4, 3);
    EXPECT_EQ(prep_ensure_full_data(lost), -1);
    EXPECT_TRUE(dl->matrix.empty());
    (void)take_problems();  // the read error's box goes unanswered

    ViewerObject* one = append_object(state_.get(), kKind1D);
    auto* d1 = dynamic_cast<DataSet1D*>(one->data_sets[0].record.get());
    d1->points = {5, 6, 7};
    ASSERT_EQ(prep_ensure_full_data(one), 0);
    EXPECT_EQ(d1->points_2.size(), 3u);
    EXPECT_EQ(d1->points, (Matrix{5, 6, 7}));
}

TEST_F(PrepServicesTest, FullDataRefusesDerivedAndIgnoresOtherKinds) {
    ViewerObject* derived = append_object(state_.get(), kKind2D);
    derived->data_sets[0].origin = kOriginDerived;
    const unsigned long before = messages_put_out();
    EXPECT_EQ(prep_ensure_full_data(derived), -1);
    const unsigned long shown_once = messages_put_out();
    EXPECT_GT(shown_once, before);  // the temporary-object message
    EXPECT_TRUE(dynamic_cast<DataSet2D*>(derived->data_sets[0].record.get())->matrix.empty());

    for (ObjectKind kind : {kKind3D, kKindMolecule, kKindMs1D, kKindStatPlot}) {
        ViewerObject* o = append_object(state_.get(), kind);
        EXPECT_EQ(prep_ensure_full_data(o), 0) << kind;
    }
    EXPECT_EQ(prep_ensure_full_data(nullptr), 0);
    EXPECT_EQ(messages_put_out(), shown_once);
}

TEST_F(PrepServicesTest, RemoveT1NoiseSubtractsColumnLevelsAndRecords) {
    ViewerObject* o = nullptr;
    DataSet2D* d = object_2d({10, -4, 7, 20, -8, 1, 35, -10, 0, 5, 3, -2}, 4, 3, &o);
    const Region r{1, 2, 1, 2};
    prep_remove_t1_noise(o, &r, 0);
    EXPECT_EQ(d->matrix, (Matrix{0, 0, 7, 5, -2, 1, 20, -4, 0, 0, 3, -2}));
    EXPECT_EQ(history(o), (std::vector<std::string>{"PREP_REMOVE_T1 FW_FCOL=1 FW_LCOL=2 FW_FROW=1 FW_LROW=2 "
                                                    "REMOVE_MODE=0"}));

    // Skyline: the running maximum and minimum of the reference rows; a
    // column of negative references keeps P = 0.
    ViewerObject* s = nullptr;
    DataSet2D* ds = object_2d({6, -1, -3, 2, -5, -9, 8, 4, -7, 9, 1, -4}, 4, 3, &s);
    const Region all{1, 2, 1, 3};
    prep_remove_t1_noise(s, &all, 1);
    // P = {6, 0, 0}, N = {0, -5, -9}.
    EXPECT_EQ(ds->matrix, (Matrix{0, 0, 0, 0, 0, 0, 2, 4, 0, 3, 1, 0}));
    EXPECT_EQ(history(s), (std::vector<std::string>{"PREP_REMOVE_T1 FW_FCOL=1 FW_LCOL=3 FW_FROW=1 FW_LROW=2 "
                                                    "REMOVE_MODE=1"}));
}

TEST_F(PrepServicesTest, RemoveT1NoiseSumsLargeReferencesWithoutOverflow) {
    // Two reference rows of 2e9 (and -2e9) would overflow 32-bit sums.
    ViewerObject* o = nullptr;
    DataSet2D* d = object_2d({2000000000, -2000000000, 2000000000, -2000000001, INT_MAX, INT_MIN}, 3, 2, &o);
    const Region r{1, 2, 1, 2};
    prep_remove_t1_noise(o, &r, 0);
    // P = {2e9, 0}, N = {0, -2000000000} (truncated toward zero): values
    // within the levels go, the rest loses them.
    EXPECT_EQ(d->matrix, (Matrix{0, 0, 0, -1, INT_MAX - 2000000000, INT_MIN + 2000000000}));
}

TEST_F(PrepServicesTest, RemoveT1NoiseNeedsTheMatrixAndARegion) {
    ViewerObject* o = nullptr;
    DataSet2D* d = object_2d({}, 4, 3, &o);  // matrix not in memory
    const Region r{1, 2, 1, 2};
    prep_remove_t1_noise(o, &r, 0);
    d->matrix = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Region outside{5, 9, 1, 3};
    prep_remove_t1_noise(o, &outside, 0);
    prep_remove_t1_noise(o, nullptr, 0);
    EXPECT_EQ(d->matrix, (Matrix{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(o->history.count, 0);
    // A region beyond the matrix is clipped to it.
    const Region wide{0, 1, 2, 99};
    prep_remove_t1_noise(o, &wide, 0);
    EXPECT_EQ(d->matrix, (Matrix{1, 0, 0, 4, 3, 3, 7, 6, 6, 10, 9, 9}));
    EXPECT_EQ(history(o), (std::vector<std::string>{"PREP_REMOVE_T1 FW_FCOL=2 FW_LCOL=3 FW_FROW=1 FW_LROW=1 "
                                                    "REMOVE_MODE=0"}));
}

TEST_F(PrepServicesTest, LineshapeAnalysisFiltersRowsAndMatrices) {
    // 1D: the row filter with the smoothing parameter 0.0001.
    ViewerObject* one = append_object(state_.get(), kKind1D);
    auto* d1 = dynamic_cast<DataSet1D*>(one->data_sets[0].record.get());
    Matrix row(400, 0);
    for (int k = 0; k < 400; ++k) row[k] = (k * 37) % 11 - 5;
    for (int k = -6; k <= 6; ++k) row[200 + k] += 5000 / (1 + k * k);
    Matrix expected = row;
    ASSERT_EQ(lineshape_filter_row(expected.data(), 400, 100, 0, 0.0001f), 0);
    d1->points = row;
    ASSERT_EQ(prep_lineshape_analysis(one, 0, 100, nullptr, 0, 1), 0);
    EXPECT_EQ(d1->points, expected);
    EXPECT_NE(d1->points, row);
    EXPECT_EQ(history(one), (std::vector<std::string>{"PREP_LINESHAPE CUTOFF=100"}));
    EXPECT_TRUE(prep_info_lines().empty());

    // 2D without a list: factor 0.001, the raised cutoff stored.
    constexpr int kSide = 16;
    Matrix m(kSide * kSide, 3);
    prep_bump(m, kSide, 5, 5, 1000);
    prep_bump(m, kSide, 10, 10, 800);
    ViewerObject* two = nullptr;
    DataSet2D* d2 = object_2d(m, kSide, kSide, &two);
    Matrix filtered = m;
    int32_t weakest = 0;
    ASSERT_EQ(lineshape_filter_2d(&d2->header, filtered.data(), 50, 0.001f, &weakest, nullptr, 0), 0);
    ASSERT_GT(weakest, 50);
    set_data_set_threshold(two, 0, 50);
    ASSERT_EQ(prep_lineshape_analysis(two, 0, 50, nullptr, 0, 1), 0);
    EXPECT_EQ(d2->matrix, filtered);
    EXPECT_EQ(data_set_threshold(two, 0), weakest);
    EXPECT_EQ(history(two), (std::vector<std::string>{"PREP_LINESHAPE CUTOFF=" + std::to_string(weakest)}));
    EXPECT_EQ(prep_info_lines(), (std::vector<std::string>{"Performing line shape analysis..", ""}));

    // 2D with a list: factor 0.05 on the listed peaks only; the threshold
    // and, without the record flag, the history stay.
    ViewerObject* listed = nullptr;
    DataSet2D* dl = object_2d(m, kSide, kSide, &listed);
    auto list = std::make_unique<ColumnPeakList>();
    list->at(0, 0) = list->at(1, 0) = -kPlistGuard;
    list->at(0, 1) = 10;
    list->at(1, 1) = 10;
    list->at(2, 1) = 800;
    list->at(0, 2) = list->at(1, 2) = kPlistGuard;
    auto same = std::make_unique<ColumnPeakList>(*list);
    Matrix by_list = m;
    ASSERT_EQ(lineshape_filter_2d(&dl->header, by_list.data(), 50, 0.05f, nullptr, same.get(), 3), 0);
    set_data_set_threshold(listed, 0, 50);
    ASSERT_EQ(prep_lineshape_analysis(listed, 0, 50, list.get(), 3, 0), 0);
    EXPECT_EQ(dl->matrix, by_list);
    EXPECT_EQ(dl->matrix[5 * kSide + 5], 0);
    EXPECT_EQ(data_set_threshold(listed, 0), 50);
    EXPECT_EQ(listed->history.count, 0);

    // Other kinds, and a 2D data set without its matrix, stay as they are.
    ViewerObject* cube = append_object(state_.get(), kKind3D);
    EXPECT_EQ(prep_lineshape_analysis(cube, 0, 50, nullptr, 0, 1), 0);
    EXPECT_EQ(cube->history.count, 0);
    ViewerObject* bare = nullptr;
    object_2d({}, kSide, kSide, &bare);
    EXPECT_EQ(prep_lineshape_analysis(bare, 0, 50, nullptr, 0, 1), 0);
    EXPECT_EQ(bare->history.count, 0);
}

}  // namespace
