#pragma once
// A written J-resolved 2D data set and its 1D partner on screen for the
// combined 1D/J-resolved analysis commands.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/fb_lib.h"
#include "data/io_base.h"
#include "data/io_read.h"
#include "data/korv_par_lib.h"
#include "data/region.h"
#include "data/shared_records.h"
#include "numerics/lib_1d_jres_projection.h"
#include "numerics/services.h"
#include "peaks/jres_multiplets.h"
#include "peaks/peak_report.h"
#include "peaks/measure_fixture.h"

namespace jres_test {

constexpr int kRows = 64;
constexpr int kCols = 256;
constexpr int kPoints = 1024;  // 1D points over the same 2.56 ppm
constexpr int kLevel = 1000;   // lowest contour level of the J-resolved object

inline int no_exclusions(const SpectrumHeader*, int, int, const char*, int, ExclusionRegion*, int* count, char*) {
    *count = 0;
    return 0;
}

// A line of the J-resolved matrix: row (fractional), column, height.
struct Blob {
    double row;
    int col;
    double height;
};

// A singlet, a doublet and a second singlet.
inline std::vector<Blob> three_multiplets() {
    return {{31.5, 50, 8e5}, {27, 120, 6e5}, {36, 120, 6e5}, {31.5, 200, 4e5}};
}

class JresCombinedTest : public measure_test::MeasureTest {
protected:
    void SetUp() override {
        MeasureTest::SetUp();
        NumericsServices t = numerics_services_registered();
        t.get_auto_exclusions = no_exclusions;
        previous_ = numerics_services_register(t);
        report_ = std::tmpfile();
        old_report_ = peak_report_stream_set(report_);
    }
    void TearDown() override {
        peak_report_stream_set(old_report_);
        std::fclose(report_);
        numerics_services_register(previous_);
        MeasureTest::TearDown();
    }

    // The lines written through the peak report stream so far.
    std::string console() const {
        std::fflush(report_);
        std::rewind(report_);
        std::string out;
        for (int c; (c = std::fgetc(report_)) != EOF;) out.push_back(static_cast<char>(c));
        return out;
    }

    // A tilted J-resolved 2rr (rows 0.5 Hz apart, columns 5 Hz, 1.0 .. 3.56
    // ppm) with its parameter files; blobs over seeded noise below 300.
    SpectrumHeader write_jres(const std::vector<Blob>& blobs, float j_width = 0.5f / 500.0f * kRows) {
        const std::string path = dir_.file("jres") + "/1/pdata/1/2rr";
        std::filesystem::create_directories(dir_.file("jres") + "/1/pdata/1");
        SpectrumHeader h{};
        fb_init_2d_plain(&h, nullptr, 0, kRows, kCols, -j_width / 2, j_width / 2, 1.0f, 3.56f);
        std::snprintf(h.path, sizeof h.path, "%s", path.c_str());
        h.SF[0] = h.SF[1] = 500.0f;
        h.width[0] = j_width;
        h.low_edge[0] = -j_width / 2;
        h.width[1] = 2.56f;
        h.low_edge[1] = 1.0f;
        h.BYTORDP = static_cast<std::uint32_t>(io_host_byte_order());
        EXPECT_GE(par_write_procs_2d(&h), 0);
        std::vector<std::int32_t> m(static_cast<std::size_t>(kRows) * kCols);
        std::mt19937 rng(29);
        std::uniform_int_distribution<int> noise(0, 300);
        for (auto& v : m) v = noise(rng);
        for (const Blob& b : blobs)
            for (int r = 0; r < kRows; ++r)
                for (int c = b.col - 4; c <= b.col + 4; ++c) {
                    const double dr = r - b.row, dc = c - b.col;
                    m[static_cast<std::size_t>(r) * kCols + c] +=
                        static_cast<std::int32_t>(b.height / (1.0 + dr * dr / 0.7) / (1.0 + dc * dc / 0.7));
                }
        const auto bytes = static_cast<std::int64_t>(m.size()) * 4;
        EXPECT_EQ(io_write_data_file(&h, path.c_str(), std::span<const std::int32_t>(m), bytes, 1), bytes);
        // A first full read may re-tile the data file; the header is read
        // again after it.
        SpectrumHeader first{};
        first.DataTypeCode = kDataNmr;
        EXPECT_EQ(fb_read(&first, path.c_str()), 0);
        const int fd = io_open_2d_data(&first);
        EXPECT_GE(fd, 0);
        std::vector<std::int32_t> all(m.size());
        const Region whole{1, kRows, 1, kCols};
        EXPECT_EQ(get_data_2d(&first, &whole, fd, std::span<std::int32_t>(all), nullptr), 0);
        if (fd >= 0) ::close(fd);
        SpectrumHeader read{};
        read.DataTypeCode = kDataNmr;
        EXPECT_EQ(fb_read(&read, path.c_str()), 0);
        return read;
    }

    // The J-resolved object (first on screen) over the whole matrix.
    ViewerObject* jres_object(const SpectrumHeader& h) {
        ViewerObject* o = add(kKind2D, 1, GrRect{100, 320, 600, 250});
        levels_2d(o, 0, kRows, kCols, kLevel);
        auto* d = dynamic_cast<DataSet2D*>(o->data_sets[0].record.get());
        d->header = h;
        d->region = Region{1, kRows, 1, kCols};
        return o;
    }

    // The 1D axis of the partner: 500 MHz, 1.0 .. 3.56 ppm.
    static measure_test::Axis axis() { return {500.0, 2.56, 1.0}; }

    // The projection as the command runs it (mode 0, noise at the display
    // level): its projected lines and trace.
    struct Reference {
        std::vector<PeakRecord> lines;     // projected onto the 1D axis
        std::vector<PeakRecord> lines_2d;  // in the J-resolved spectrum
        std::vector<int> multiplet;
        std::vector<std::int32_t> trace;
        int multiplets = 0;
    };
    Reference reference(SpectrumHeader jres, const SpectrumHeader& one) {
        JresProjectionTables tables(kJresMultipletLines);
        JresSettings settings;
        settings.a12 = kPoints;
        settings.procno = -1;
        settings.max_coupling = 25.0;
        settings.noise = kLevel;
        SpectrumHeader result = one;
        const Region whole{1, kRows, 1, kCols};
        Reference out;
        out.trace.assign(kPoints, 0);
        testing::internal::CaptureStdout();
        out.multiplets = project_Jresolved(&jres, &result, &whole, nullptr, 0, tables.view(), settings, out.trace.data());
        testing::internal::GetCapturedStdout();
        const int n = tables.line_count();
        out.lines = jres_line_records(tables.lines_1d, tables.intensities, n);
        out.lines_2d = jres_line_records(tables.lines_2d, tables.intensities, n);
        out.multiplet.assign(tables.line_multiplet.begin() + 1, tables.line_multiplet.begin() + 1 + n);
        return out;
    }

    // The analysis set up on screen: the J-resolved object first, then the
    // 1D object (data sets copies of one spectrum) whose data is the
    // projected trace; the reference of that projection.
    Reference on_screen(const std::vector<Blob>& blobs, int data_sets = 1,
                        float j_width = 0.5f / 500.0f * kRows) {
        const SpectrumHeader jh = write_jres(blobs, j_width);
        const SpectrumHeader probe = write_1d("one", std::vector<std::int32_t>(kPoints, 0), axis());
        const std::vector<std::int32_t> data = moved_trace(reference(jh, probe), 0);
        const SpectrumHeader oh = write_1d("one", data, axis());
        Reference ref = reference(jh, oh);
        jres_ = jres_object(jh);
        one_ = object_of(std::vector<SpectrumHeader>(static_cast<std::size_t>(data_sets), oh),
                         std::vector<std::vector<std::int32_t>>(static_cast<std::size_t>(data_sets), data));
        return ref;
    }

    // The projected trace moved right by shift points.
    static std::vector<std::int32_t> moved_trace(const Reference& r, int shift) {
        std::vector<std::int32_t> out(r.trace.size(), 0);
        for (std::size_t k = 0; k < r.trace.size(); ++k)
            if (k + shift < out.size()) out[k + shift] = r.trace[k];
        return out;
    }

    ViewerObject* jres_ = nullptr;
    ViewerObject* one_ = nullptr;
    NumericsServices previous_{};
    std::FILE* report_ = nullptr;
    std::FILE* old_report_ = nullptr;
};

}  // namespace jres_test
