/*
 * Checks printing to PDF and PostScript files, from opening a device to the finished file. A
 * device is opened from a PrintSetup, a document is started, drawn on page by page and ended, and
 * then the print journal is compared with the bytes on disk. Output goes to a temporary file in
 * the target's folder and gets the chosen name only when the document ends, which is why several
 * tests count the files in a folder. The journal is shared state outside the device and is still
 * read after the device is released.
 */
#include "platform/print_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/temp_dir.h"
#include "platform/cairo_runtime.h"
#include "platform/postscript_writer.h"

namespace {

namespace fs = std::filesystem;

// Counts page objects by searching the raw bytes, so it needs them to be stored uncompressed. The
// page tree's "/Type /Pages" contains the same text; the marker is 11 characters long, so the
// character at + 11 tells the two apart, and an 's' there is not counted.
int pdf_pages(const std::string& bytes) {
    int n = 0;
    for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        if (at + 11 >= bytes.size() || bytes[at + 11] != 's') ++n;
    return n;
}

// Counts regular files directly in the folder. Subfolders are left out, which the refusal test
// needs when it makes a folder named folder.pdf.
int files_in(const std::string& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
    return n;
}

plat::PrintSetup setup(const std::string& file, int dpi = 300, plat::PaperKind paper = plat::PaperKind::A4) {
    plat::PrintSetup s;
    s.file = file;
    s.dpi = dpi;
    s.paper = paper;
    return s;
}

// Weight and italic stay at the defaults of PrintFontSpec.
plat::PrintFont font(const char* face, int height) {
    plat::PrintFontSpec spec;
    spec.face = face;
    spec.height = height;
    return plat::print_font_create(spec);
}

TEST(PrintDevice, PageSizeInPixelsOfTheResolution) {
    struct Case {
        plat::PaperKind paper;
        int dpi, width, height;
    };
    // The size is paper inches times dpi, rounded to the nearest pixel. Letter at 600 dpi is 8.5 *
    // 600 = 5100 by 11 * 600 = 6600. A4 at 300 dpi is 210 / 25.4 * 300 = 2480.3 and 297 / 25.4 *
    // 300 = 3507.9, giving 2480 by 3508, where cutting off would give 3507.
    for (const Case c : {Case{plat::PaperKind::A4, 300, 2480, 3508}, Case{plat::PaperKind::Letter, 600, 5100, 6600},
                         Case{plat::PaperKind::A5, 72, 420, 595}}) {
        vexa_test::TempDir dir;
        plat::PrintDeviceHandle dev = plat::print_device_open(setup(dir.file("p.pdf"), c.dpi, c.paper));
        ASSERT_TRUE(dev);
        EXPECT_EQ(plat::print_device_cap(dev.get(), plat::DeviceCap::ResolutionX), c.dpi);
        EXPECT_EQ(plat::print_device_cap(dev.get(), plat::DeviceCap::ResolutionY), c.dpi);
        EXPECT_EQ(plat::print_device_cap(dev.get(), plat::DeviceCap::PageWidth), c.width);
        EXPECT_EQ(plat::print_device_cap(dev.get(), plat::DeviceCap::PageHeight), c.height);
    }
}

TEST(PrintDevice, DocumentWithPagesTextsAndLines) {
    vexa_test::TempDir dir;
    const std::string file = dir.file("doc.pdf");
    plat::PrintDeviceHandle dev = plat::print_device_open(setup(file, 150));
    ASSERT_TRUE(dev);
    ASSERT_EQ(plat::print_document_start(dev.get(), "Test document"), 0);
    // A second start while a document is open is refused, and the journal title checked below
    // shows that the first title stays.
    EXPECT_EQ(plat::print_document_start(dev.get(), "again"), -1);
    EXPECT_FALSE(fs::exists(file));  // written when the document ends

    plat::PrintFont serif = font("Times New Roman", 40);
    ASSERT_TRUE(serif.valid());
    plat::print_select_font(dev.get(), serif);
    serif = plat::PrintFont{};  // the device keeps its own reference
    plat::print_text_colour_set(dev.get(), 0x0000FF);
    plat::print_text(dev.get(), 100, 200, "Caf\xe9");  // Latin-1
    int x = 0, y = 0;
    plat::print_current_position(dev.get(), x, y);
    EXPECT_GT(x, 100);  // moved past the text
    // Printing text moves the current position along the line only; y stays where the text was
    // put.
    EXPECT_EQ(y, 200);
    plat::print_select_pen(dev.get(), plat::PrintPen{2, plat::PenStyle::Dashed, 0xFF0000});
    plat::print_move_to(dev.get(), 10, 10);
    plat::print_line_to(dev.get(), 500, 10);
    ASSERT_EQ(plat::print_page_end(dev.get()), 0);
    plat::print_select_font(dev.get(), font("Courier New", 30));
    // Drawing after the page end opens page 2. It gets no page end of its own: print_document_end
    // finishes it, which makes the two pages expected below.
    plat::print_text(dev.get(), 50, 60, "page 2");
    ASSERT_EQ(plat::print_document_end(dev.get()), 0);
    dev.reset();

    const plat::PrintJournal& j = plat::print_journal();
    EXPECT_EQ(j.title, "Test document");
    EXPECT_EQ(j.pages, 2);
    ASSERT_EQ(j.texts.size(), 2u);
    EXPECT_EQ(j.texts[0].text, "Caf\xe9");
    EXPECT_EQ(j.texts[0].face, "Times New Roman");
    EXPECT_EQ(j.texts[0].height, 40);
    EXPECT_EQ(j.texts[0].rgb, 0x0000FFu);
    // Journal pages count from 0, so the text on the second page has page 1.
    EXPECT_EQ(j.texts[1].page, 1);
    EXPECT_EQ(j.texts[1].face, "Courier New");

    const std::string bytes = vexa_test::read_file(file);
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(pdf_pages(bytes), 2);
    EXPECT_NE(bytes.find("Test document"), std::string::npos);
    // The journal keeps the face that was asked for, while the file names the font really used:
    // Times New Roman becomes LiberationSerif and Courier New becomes LiberationMono. The test
    // depends on both being available.
    EXPECT_NE(bytes.find("LiberationSerif"), std::string::npos);
    EXPECT_NE(bytes.find("LiberationMono"), std::string::npos);
    // Only doc.pdf is left, so the temporary file is gone.
    EXPECT_EQ(files_in(dir.path()), 1);
}

TEST(PrintDevice, PagesOfTheFinishedFile) {
    struct Case {
        const char* what;
        // A stage and not a count of texts: 0 draws nothing at all.
        int texts_then_page_ends;  // 1: text, end page; 2: text, end page, text
        int pages;
    };
    // A document always has at least one page, even with nothing drawn. A page end with nothing
    // after it adds no blank page, so stage 1 still gives one page, and only drawing after it
    // gives the second.
    for (const Case c : {Case{"nothing drawn", 0, 1}, Case{"blank page after the last", 1, 1},
                         Case{"text on both", 2, 2}}) {
        SCOPED_TRACE(c.what);
        vexa_test::TempDir dir;
        plat::PrintDeviceHandle dev = plat::print_device_open(setup(dir.file("p.pdf"), 72));
        ASSERT_TRUE(dev);
        plat::print_document_start(dev.get(), "p");
        if (c.texts_then_page_ends >= 1) {
            plat::print_text(dev.get(), 10, 10, "one");  // stock font
            plat::print_page_end(dev.get());
        }
        if (c.texts_then_page_ends >= 2) plat::print_text(dev.get(), 10, 10, "two");
        ASSERT_EQ(plat::print_document_end(dev.get()), 0);
        EXPECT_EQ(plat::print_journal().pages, c.pages);
        EXPECT_EQ(pdf_pages(vexa_test::read_file(dir.file("p.pdf"))), c.pages);
    }
}

TEST(PrintDevice, UnfinishedDocumentLeavesTheOldFile) {
    vexa_test::TempDir dir;
    const std::string file = dir.write("old.pdf", "old content");
    {
        // The inner scope releases the device without print_document_end, which drops the document
        // and must remove its temporary file.
        plat::PrintDeviceHandle dev = plat::print_device_open(setup(file));
        ASSERT_TRUE(dev);
        plat::print_document_start(dev.get(), "x");
        plat::print_text(dev.get(), 10, 10, "lost");
        EXPECT_EQ(files_in(dir.path()), 2);  // the temporary file beside it
    }
    EXPECT_EQ(vexa_test::read_file(file), "old content");
    EXPECT_EQ(files_in(dir.path()), 1);
    EXPECT_FALSE(plat::print_journal().ended);
}

TEST(PrintDevice, RefusedPrinters) {
    vexa_test::TempDir dir;
    std::string why;
    EXPECT_FALSE(plat::print_device_open(setup(""), &why));
    EXPECT_FALSE(why.empty());
    // The reason is cleared between attempts, so that an old message can not satisfy the next
    // check.
    why.clear();
    EXPECT_FALSE(plat::print_device_open(setup(dir.file("a.pdf"), 10), &why));
    EXPECT_NE(why.find("10 dpi"), std::string::npos);
    why.clear();
    EXPECT_FALSE(plat::print_device_open(setup(dir.file("missing/a.pdf")), &why));
    EXPECT_NE(why.find("missing"), std::string::npos);
    // None of the refusals so far may leave a file behind, not even a temporary one.
    EXPECT_EQ(files_in(dir.path()), 0);

    // The chosen name is a folder: the document cannot replace it, which is
    // told when the device is opened.
    fs::create_directory(dir.file("folder.pdf"));
    why.clear();
    EXPECT_FALSE(plat::print_device_open(setup(dir.file("folder.pdf")), &why));
    EXPECT_NE(why.find("folder.pdf"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir.file("folder.pdf")));
    // files_in skips folders, so 0 here means that no temporary file was left beside folder.pdf.
    EXPECT_EQ(files_in(dir.path()), 0);
}

// Without the cairo library no font or device is made, nothing is written,
// and the message names the library; once it loads, printing works.
TEST(PrintDevice, MissingCairoLibraryIsNamedAndNothingIsWritten) {
    vexa_test::TempDir dir;
    plat::cairo_rt::cairo_library_name_set("libcairo-not-installed.so.2");
    std::string why;
    EXPECT_FALSE(plat::print_device_open(setup(dir.file("a.pdf")), &why));
    // Only the start of the message is compared, up to the bracket, since the text after it is not
    // fixed here.
    EXPECT_EQ(why.rfind("cairo library libcairo-not-installed.so.2 not found: PDF files can not be written (", 0), 0u)
        << why;
    why.clear();
    plat::PrintFontSpec spec;
    spec.face = "Courier New";
    spec.height = 40;
    EXPECT_FALSE(plat::print_font_create(spec, &why).valid());
    EXPECT_NE(why.find("libcairo-not-installed.so.2"), std::string::npos) << why;
    EXPECT_EQ(files_in(dir.path()), 0);
    // The library name is global to the process. Null brings back a name that loads, as the next
    // check shows; without this, later tests would find no cairo either.
    plat::cairo_rt::cairo_library_name_set(nullptr);
    EXPECT_TRUE(plat::cairo_rt::cairo_library_loaded());
    EXPECT_EQ(plat::cairo_rt::cairo_missing_text(), "");
    {
        plat::PrintDeviceHandle dev = plat::print_device_open(setup(dir.file("a.pdf")));
        ASSERT_TRUE(dev);
        plat::print_document_start(dev.get(), "x");
        plat::print_text(dev.get(), 10, 10, "found");
        EXPECT_EQ(plat::print_page_end(dev.get()), 0);
        EXPECT_EQ(plat::print_document_end(dev.get(), &why), 0) << why;
    }
    EXPECT_EQ(pdf_pages(vexa_test::read_file(dir.file("a.pdf"))), 1);
}

}  // namespace

// --- the PostScript printer ------------------------------------------------------------------

namespace {

TEST(PostScriptPrinter, FacesOfTheFontDescriptions) {
    struct Case {
        const char* face;
        int weight;
        bool italic;
        const char* ps;
    };
    // The wanted face is mapped to one of three PostScript families, and weight and italic pick
    // the variant. Times calls its slanted form Italic, Courier and Helvetica call it Oblique. An
    // empty face falls back to Times.
    const Case cases[] = {
        {"Times New Roman", 400, false, "Times-Roman"},  {"Times New Roman", 700, false, "Times-Bold"},
        {"Times New Roman", 400, true, "Times-Italic"},  {"Times New Roman", 700, true, "Times-BoldItalic"},
        {"Courier New", 400, false, "Courier"},          {"monospace", 700, true, "Courier-BoldOblique"},
        {"DejaVu Sans", 400, true, "Helvetica-Oblique"}, {"Arial", 700, false, "Helvetica-Bold"},
        {"", 400, false, "Times-Roman"},
    };
    for (const Case& c : cases) {
        plat::PrintFontSpec spec;
        spec.face = c.face;
        spec.weight = c.weight;
        spec.italic = c.italic;
        EXPECT_EQ(plat::postscript_face(spec), c.ps) << c.face << " " << c.weight << " " << c.italic;
    }
}

TEST(PostScriptPrinter, PagesTextsAndAnUnfinishedDocument) {
    vexa_test::TempDir dir;
    // This variable hides the helper function setup() within the test.
    plat::PrintSetup setup;
    setup.file = dir.file("doc.ps");
    // At 72 dpi a pixel is one PostScript point, so Letter is 8.5 * 72 = 612 by 11 * 72 = 792, the
    // bounding box checked below.
    setup.dpi = 72;
    setup.paper = plat::PaperKind::Letter;
    // The handle has the same type as for PDF, so the same print calls drive both kinds of device.
    plat::PrintDeviceHandle dev = plat::postscript_open(setup);
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(plat::postscript_device(dev.get()));
    ASSERT_EQ(plat::print_document_start(dev.get(), "Plot (1)"), 0);
    plat::print_text(dev.get(), 10, 20, "caf\xe9");
    plat::print_page_end(dev.get());
    // A figure without text is enough to make a page, so the journal ends with two pages but one
    // text.
    plat::print_rectangle(dev.get(), 0, 0, 10, 10);
    ASSERT_EQ(plat::print_document_end(dev.get()), 0);  // the drawn last page ends with it
    const std::string ps = vexa_test::read_file(setup.file);
    EXPECT_NE(ps.find("%%Title: Plot (1)\n"), std::string::npos);
    EXPECT_NE(ps.find("%%Pages: 2\n"), std::string::npos);
    EXPECT_NE(ps.find("%%BoundingBox: 0 0 612 792\n"), std::string::npos);
    // The byte 0xE9 is 233, or 351 in octal, and is written as an escape so that the file holds
    // plain ASCII here.
    EXPECT_NE(ps.find("10 20 m (caf\\351) t\n"), std::string::npos);
    // The two closing lines are 10 and 6 characters long with their line ends, together the last
    // 16 bytes.
    EXPECT_EQ(ps.substr(ps.size() - 16), "%%Trailer\n%%EOF\n");
    EXPECT_EQ(plat::print_journal().pages, 2);
    ASSERT_EQ(plat::print_journal().texts.size(), 1u);
    EXPECT_EQ(plat::print_journal().texts[0].text, "caf\xe9");

    // Released before its end: nothing under the name, no temporary left.
    setup.file = dir.file("gone.ps");
    dev = plat::postscript_open(setup);
    ASSERT_NE(dev, nullptr);
    plat::print_document_start(dev.get(), "x");
    dev.reset();
    std::size_t entries = 0;
    // Counts everything except the finished doc.ps from the first half, so a leftover under any
    // name shows.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.path().filename() != "doc.ps";
    EXPECT_EQ(entries, 0u);
    EXPECT_EQ(plat::postscript_open(plat::PrintSetup{}), nullptr);  // no file name
}

}  // namespace
