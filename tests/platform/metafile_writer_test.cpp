/*
 * Draws onto a metafile device, finishes it, and reads the resulting EMF bytes back to check
 * record order, header and fields. Drawing calls go to a device handle, and finishing it produces
 * either a file at the given path or bytes in memory. An external converter, where installed,
 * gives a second opinion on the written file. Failed opens and abandoned devices are checked for
 * leftovers, and a short test covers the clipboard store.
 */
#include "platform/metafile_writer.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/emf_test_reader.h"
#include "common/temp_dir.h"
#include "platform/clipboard.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the converter on an EMF file when it is installed: 1 converted, 0
// failed, -1 not installed.
int convert_with_emf2svg(const std::string& emf, const std::string& svg) {
    const char* tool = "/usr/bin/emf2svg-conv";
    if (::access(tool, X_OK) != 0) return -1;
    // These strings must stay alive until the process has been started, since argv points into
    // them.
    const std::string in = "--input=" + emf, out = "--output=" + svg;
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(in.c_str()), const_cast<char*>(out.c_str()), nullptr};
    pid_t pid = 0;
    // Only a missing tool gives -1. A tool that is there but cannot be started counts as a failed
    // conversion.
    if (posix_spawn(&pid, tool, nullptr, nullptr, argv, environ) != 0) return 0;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return 0;
    // Success needs a normal exit, status 0 and an output file, because an exit status alone does
    // not prove that anything was written.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(svg) ? 1 : 0;
}

// A square page of 1500 units at 300 per inch, which is 5 inches or 127 mm. The header checks rely
// on these numbers.
plat::MetafileSpec spec(const std::string& path) {
    plat::MetafileSpec s;
    s.path = path;
    s.ref_dpi_x = s.ref_dpi_y = 300;
    s.width = s.height = 1500;
    return s;
}

TEST(MetafileWriter, WritesEveryRecordKindInAFileThatReadsBack) {
    vexa_test::TempDir dir;
    const std::string path = dir.file("plot.emf");
    plat::PrintDeviceHandle dev = plat::metafile_open(spec(path));
    ASSERT_TRUE(dev);
    EXPECT_TRUE(plat::metafile_device(dev.get()));
    EXPECT_EQ(plat::print_device_cap(dev.get(), plat::DeviceCap::PageWidth), 1500);
    EXPECT_EQ(plat::print_device_cap(dev.get(), plat::DeviceCap::ResolutionX), 300);

    plat::print_select_pen(dev.get(), plat::PrintPen{2, plat::PenStyle::Solid, 0xFF0000});
    plat::print_select_brush(dev.get(), plat::PrintBrush{0x0000FF});
    plat::PrintFontSpec fs;
    fs.face = "Times New Roman";
    fs.height = 41;
    fs.weight = 700;
    fs.italic = true;
    plat::PrintFont font = plat::print_font_create(fs);
    ASSERT_TRUE(font.valid());
    plat::print_select_font(dev.get(), font);
    plat::print_text_colour_set(dev.get(), 0x102030);
    plat::print_move_to(dev.get(), 100, 100);
    plat::print_line_to(dev.get(), 200, 150);
    const plat::DevicePoint pts[3] = {{10, 20}, {300, 40}, {50, 400}};
    plat::print_polyline(dev.get(), pts);
    plat::print_polygon(dev.get(), pts);
    plat::print_ellipse(dev.get(), 500, 500, 522, 522, true);
    plat::print_text(dev.get(), 600, 700, "Hi");
    plat::print_select_pen(dev.get(), plat::PrintPen{0, plat::PenStyle::Dotted, 0});  // replaces the first pen
    // The final path must not appear before the finish, so nobody can find a half-written file
    // there.
    ASSERT_FALSE(fs::exists(path));  // only the temporary file so far
    ASSERT_EQ(plat::metafile_finish(dev.get(), nullptr), 0);

    const std::vector<uint8_t> bytes = vexa_test::read_bytes(path);
    const vexa_test::EmfFile f = vexa_test::emf_parse(bytes);
    ASSERT_EQ(f.error, "");
    using namespace plat;
    // The order is exact. Four state records follow the header, selecting an object creates and
    // then selects it, and text is a move followed by the output. The old pen is deleted only
    // after the new one is selected, since an object in use must not be deleted.
    const std::vector<uint32_t> expected = {
        kEmrHeader,     kEmrSetMapMode, kEmrSetBkMode,  kEmrSetTextAlign, kEmrSetPolyFillMode,
        kEmrCreatePen,  kEmrSelectObject, kEmrCreateBrushIndirect, kEmrSelectObject,
        kEmrExtCreateFontIndirectW, kEmrSelectObject, kEmrSetTextColor, kEmrMoveToEx, kEmrLineTo,
        kEmrPolyline16, kEmrPolygon16, kEmrEllipse, kEmrMoveToEx, kEmrExtTextOutW,
        kEmrCreatePen,  kEmrSelectObject, kEmrDeleteObject, kEmrEof};
    EXPECT_EQ(f.types(), expected);

    const vexa_test::EmfRecord& h = f.header();
    // The header stores the description's length at 60 and its offset at 64, counted in UTF-16
    // units and bytes.
    EXPECT_EQ(h.utf16(h.u32(64), h.u32(60)), "Metafile");
    // Only the low 16 bits hold the handle count, and the upper half of the word is a reserved
    // field.
    EXPECT_EQ(h.u32(56) & 0xFFFF, 5u);  // handles 1..4 were used, with the reserved 0
    EXPECT_EQ(h.i32(72), 1500);         // device size: the page extent
    EXPECT_EQ(h.i32(76), 1500);
    EXPECT_EQ(h.i32(80), 127);  // millimetres at 300 per inch
    // Bounds cover everything drawn, and the frame is them in 0.01 mm.
    EXPECT_LE(h.i32(8), 10);
    EXPECT_LE(h.i32(12), 20);
    EXPECT_GE(h.i32(16), 600);
    EXPECT_GE(h.i32(20), 700);
    // The frame is derived from the rounded bounds. A left bound of 10 would give 10 * 2540 / 300
    // = 84.67, so 85.
    EXPECT_EQ(h.i32(24), static_cast<int32_t>(std::lround(h.i32(8) * 2540.0 / 300)));
    EXPECT_EQ(h.i32(36), static_cast<int32_t>(std::lround(h.i32(20) * 2540.0 / 300)));

    // Pen, font and text records carry what was selected.
    const auto pens = f.of_type(kEmrCreatePen);
    EXPECT_EQ(pens[0]->u32(12), 0u);          // solid
    EXPECT_EQ(pens[0]->i32(16), 2);           // width
    // Colours are passed in with red in the high byte and stored with red in the low one, so
    // 0xFF0000 becomes 0x0000FF.
    EXPECT_EQ(pens[0]->u32(24), 0x0000FFu);   // red as 0x00BBGGRR
    EXPECT_EQ(pens[1]->u32(12), 2u);          // dotted
    const vexa_test::EmfRecord& lf = *f.of_type(kEmrExtCreateFontIndirectW)[0];
    // The record is 8 bytes of type and size, 4 of handle and 92 of font description.
    EXPECT_EQ(lf.data.size(), 104u);
    EXPECT_EQ(lf.i32(12), 41);
    EXPECT_EQ(lf.i32(28), 700);
    EXPECT_EQ(lf.data[32], 1);     // italic
    EXPECT_EQ(lf.data[35], 0);     // ANSI
    EXPECT_EQ(lf.data[38], 2);     // proof quality
    EXPECT_EQ(lf.data[39], 0x56);  // pitch and family
    EXPECT_EQ(lf.utf16(40, 32), "Times New Roman");
    const vexa_test::EmfRecord& tx = *f.of_type(kEmrExtTextOutW)[0];
    EXPECT_EQ(tx.i32(36), 600);
    EXPECT_EQ(tx.i32(40), 700);
    EXPECT_EQ(tx.u32(44), 2u);
    EXPECT_EQ(tx.utf16(tx.u32(48), 2), "Hi");
    const vexa_test::EmfRecord& pl = *f.of_type(kEmrPolyline16)[0];
    EXPECT_EQ(pl.u32(24), 3u);
    // Points start at 28 and take 4 bytes each as two 16-bit numbers, so the second point, (300,
    // 40), is at 32.
    EXPECT_EQ(pl.i16(28 + 4), 300);
    EXPECT_EQ(pl.i16(28 + 4 + 2), 40);

    // Nothing but the finished file in the folder.
    int files = 0;
    // The count has to come before the conversion below, which may add an SVG to the same folder.
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
    // Both 1 and -1 pass, so the test also works where the converter is not installed.
    EXPECT_NE(convert_with_emf2svg(path, dir.file("plot.svg")), 0);
}

TEST(MetafileWriter, InMemoryAndFailures) {
    // In memory: the bytes come back and no file is made.
    plat::PrintDeviceHandle mem = plat::metafile_open(spec(""));
    ASSERT_TRUE(mem);
    plat::print_move_to(mem.get(), 1, 1);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(plat::metafile_finish(mem.get(), &bytes), 0);
    EXPECT_EQ(vexa_test::emf_parse(bytes).error, "");
    // Finishing ends the device's recording, so a second call must fail instead of giving the
    // bytes again.
    EXPECT_EQ(plat::metafile_finish(mem.get(), &bytes), -1);  // once only

    // A missing folder: no device, nothing written.
    vexa_test::TempDir dir;
    std::string why;
    EXPECT_FALSE(plat::metafile_open(spec(dir.file("missing/plot.emf")), &why));
    EXPECT_FALSE(why.empty());
    // A default specification has no page size, so opening must fail before anything is recorded.
    EXPECT_FALSE(plat::metafile_open(plat::MetafileSpec{}, &why));  // no extent

    // A device released unfinished leaves no file.
    {
        // The handle is released at the end of this block without a finish, and its temporary file
        // must go with it.
        plat::PrintDeviceHandle dev = plat::metafile_open(spec(dir.file("dropped.emf")));
        ASSERT_TRUE(dev);
    }
    // An empty folder also shows that the failed open above did not create the missing subfolder.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Clipboard, HeadlessStoreAndRefusal) {
    plat::clipboard_store_clear();
    EXPECT_TRUE(plat::clipboard_store_get("image/x-emf").empty());
    EXPECT_EQ(plat::clipboard_put("image/x-emf", {1, 2, 3}), plat::ClipboardResult::Ok);
    EXPECT_EQ(plat::clipboard_store_get("image/x-emf"), (std::vector<uint8_t>{1, 2, 3}));
    // The refusal is a lasting setting, so it is switched off again right after the check.
    plat::clipboard_set_refusing(true);
    EXPECT_EQ(plat::clipboard_put("image/x-emf", {9}), plat::ClipboardResult::CannotOpen);
    plat::clipboard_set_refusing(false);
    // The refused put must leave the earlier bytes in place, neither cleared nor replaced by {9}.
    EXPECT_EQ(plat::clipboard_store_get("image/x-emf"), (std::vector<uint8_t>{1, 2, 3}));
    plat::clipboard_store_clear();
}

}  // namespace
