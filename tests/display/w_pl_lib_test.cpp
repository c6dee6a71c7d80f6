/*
 * Checks the plot device against a PDF printer: a document is opened through a scripted print
 * dialog, drawn on and ended. A test that prints queues the dialog's answer first, then starts the
 * document and reads its state through plot_device(); any look at the file comes after the
 * document has ended. That state is one shared PlotDevice that outlives a document, so the fixture
 * clears it after a test, along with the print journal.
 */
#include "display/w_pl_lib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/gui_fixture.h"
#include "display/plot_common.h"
#include "platform/print_device.h"
#include "platform/print_setup.h"

namespace {

// Pages of a PDF file: its page objects.
int pdf_pages(const std::string& bytes) {
    int n = 0;
    // The page tree node of a PDF is written "/Type /Pages" and matches as well, so a match counts
    // only if the character after its 11 characters is not 's'. A match at the very end of the
    // data has no such character and counts too. Two pages and one tree node give three matches
    // and a result of 2.
    for (std::size_t at = bytes.find("/Type /Page"); at != std::string::npos; at = bytes.find("/Type /Page", at + 1))
        if (at + 11 >= bytes.size() || bytes[at + 11] != 's') ++n;
    return n;
}

plat::PrintSetup pdf(const std::string& file, int dpi, plat::PaperKind paper = plat::PaperKind::A4) {
    plat::PrintSetup s;
    s.file = file;
    s.dpi = dpi;
    s.paper = paper;
    return s;
}

class PlotDeviceTest : public vexa_test::GuiTest {
protected:
    // Tests of other suites in the same process may have printed.
    void SetUp() override {
        GuiTest::SetUp();
        plat::print_journal_reset();
    }
    void TearDown() override {
        // The document is ended before its state is overwritten. The assignment then drops what
        // ending keeps, such as the chosen print setup, so the next test starts from the defaults.
        plot_end_document();
        plot_device() = PlotDevice{};
        plat::print_journal_reset();
        GuiTest::TearDown();
    }
};

TEST_F(PlotDeviceTest, UnitsWithoutADevice) {
    // Without a device the scale is 300 dots per inch: 2.54 cm is one inch, so 300, and 1 cm is
    // 300 / 2.54 = 118.1, so 118.
    EXPECT_EQ(plot_cm_to_dev_x(2.54f), 300);
    EXPECT_EQ(plot_cm_to_dev_y(2.54f), 300);
    EXPECT_EQ(plot_cm_to_dev_x(1.0f), 118);
    EXPECT_DOUBLE_EQ(plot_char_height(), 0.35);
    EXPECT_EQ(plot_font_upright(), 0);
    plot_end_document();  // nothing open: nothing happens
    EXPECT_FALSE(plot_device().dc);
}

TEST_F(PlotDeviceTest, PrinterDocumentTakesThePageAndResolutionOfTheChoice) {
    struct Case {
        int dpi;
        plat::PaperKind paper;
        int width, height, inch;
    };
    // A4 is 210 x 297 mm, which is 2480 x 3508 dots at 300 dpi; Letter is 8.5 x 11 inches, 5100 x
    // 6600 dots at 600 dpi.
    for (const Case c : {Case{300, plat::PaperKind::A4, 2480, 3508, 300},
                         Case{600, plat::PaperKind::Letter, 5100, 6600, 600}}) {
        SCOPED_TRACE(c.dpi);
        const std::string file = dir_.file("plot" + std::to_string(c.dpi) + ".pdf");
        plat::script_push(plat::step_print_setup(pdf(file, c.dpi, c.paper)));
        ASSERT_EQ(plot_start_printer_document(0), 0);
        const PlotDevice& d = plot_device();
        ASSERT_TRUE(d.dc);
        EXPECT_EQ(d.is_metafile, 0);
        EXPECT_EQ(d.page_width, c.width);
        EXPECT_EQ(d.page_height, c.height);
        EXPECT_EQ(plot_cm_to_dev_x(2.54f), c.inch);
        EXPECT_EQ(plot_cm_to_dev_y(2.54f), c.inch);
        // The plot font: Times New Roman, 0.35 cm high.
        EXPECT_EQ(d.font.spec().face, "Times New Roman");
        EXPECT_EQ(d.font.spec().height, plot_cm_to_dev_y(0.35f));
        EXPECT_EQ(d.font.spec().weight, 400);
        plot_end_document();
        // d refers to the shared state, so it can still be read here: the context is gone and the
        // scale is back at 300 per inch, also after the 600 dpi case.
        EXPECT_FALSE(d.dc);
        EXPECT_EQ(plot_cm_to_dev_x(2.54f), 300);
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(d.print_setup.file, file);  // kept for the next plot
    }
}

TEST_F(PlotDeviceTest, TwoPagesWithTheirTexts) {
    const std::string file = dir_.file("two.pdf");
    plat::script_push(plat::step_print_setup(pdf(file, 300)));
    ASSERT_EQ(plot_start_printer_document(0), 0);
    const int h = plot_device().page_height;
    plot_text_at("First page", 300, 3000);
    plot_new_page();
    plot_text_at("Second page", 600, 150);
    plot_end_document();

    const plat::PrintJournal& j = plat::print_journal();
    EXPECT_EQ(j.title, "Korvel plot");
    EXPECT_TRUE(j.ended);
    EXPECT_EQ(j.pages, 2);
    ASSERT_EQ(j.texts.size(), 2u);
    EXPECT_EQ(j.texts[0].text, "First page");
    EXPECT_EQ(j.texts[0].page, 0);
    EXPECT_EQ(j.texts[0].x, 300);
    // plot_text_at counts y from the bottom of the page and the journal from the top: on A4 at 300
    // dpi, 3000 becomes 3508 - 3000 = 508.
    EXPECT_EQ(j.texts[0].y, h - 3000);
    EXPECT_EQ(j.texts[1].text, "Second page");
    EXPECT_EQ(j.texts[1].page, 1);
    EXPECT_EQ(j.texts[1].x, 600);
    EXPECT_EQ(j.texts[1].y, h - 150);
    EXPECT_EQ(j.texts[1].face, "Times New Roman");

    const std::string bytes = vexa_test::read_file(file);
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
    EXPECT_EQ(pdf_pages(bytes), 2);
    EXPECT_NE(bytes.find("Korvel plot"), std::string::npos);
    // "Times New Roman" resolves to its metric-compatible face.
    EXPECT_NE(bytes.find("LiberationSerif"), std::string::npos);
    // No temporary file is left beside it.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(PlotDeviceTest, CancelOpensNothingAndOtherSelectorsAskNothing) {
    plat::script_push(plat::step_answer(plat::BoxResult::Cancel));
    EXPECT_EQ(plot_start_printer_document(0), -1);
    EXPECT_FALSE(plot_device().dc);
    EXPECT_EQ(plot_device().page_width, 0);
    EXPECT_FALSE(plat::print_journal().started);

    // No step is queued: a dialog would be a failure of the fixture.
    EXPECT_EQ(plot_start_printer_document(1), 0);
    // A selector other than 0 also returns 0 but opens no device, so the result alone does not
    // tell that there is something to draw on; dc does.
    EXPECT_EQ(plot_start_printer_document(-3), 0);
    EXPECT_FALSE(plot_device().dc);
}

TEST_F(PlotDeviceTest, TheNextPlotOffersThePrinterChosenLast) {
    const std::string file = dir_.file("again.pdf");
    plat::script_push(plat::step_print_setup(pdf(file, 150, plat::PaperKind::A5)));
    ASSERT_EQ(plot_start_printer_document(0), 0);
    plot_end_document();
    // OK without changes takes the offered choice.
    plat::script_push(plat::step_answer(plat::BoxResult::Ok));
    ASSERT_EQ(plot_start_printer_document(0), 0);
    EXPECT_EQ(plot_cm_to_dev_x(2.54f), 150);
    EXPECT_EQ(plat::print_device_setup(*plot_device().dc).file, file);
    EXPECT_EQ(plat::print_device_setup(*plot_device().dc).paper, plat::PaperKind::A5);
    plot_end_document();
}

TEST_F(PlotDeviceTest, PenKeepsItsWidthAndFollowsTheStyle) {
    plat::script_push(plat::step_print_setup(pdf(dir_.file("pen.pdf"), 300)));
    ASSERT_EQ(plot_start_printer_document(0), 0);
    PlotDevice& d = plot_device();
    d.pen_width = 3;
    d.colour = 0x00C80000;
    plot_reset_pen();
    EXPECT_EQ(d.pen.width, 3);
    EXPECT_EQ(d.pen.style, plat::PenStyle::Solid);
    EXPECT_EQ(d.pen.rgb, 0x00C80000u);
    EXPECT_EQ(d.brush.rgb, 0x00C80000u);
    EXPECT_EQ(plat::print_device_pen(d.dc.get()).width, 3);  // selected
    d.line_style = 1;
    plot_reset_pen();
    EXPECT_EQ(d.pen.width, 0);  // dotted pens are one unit wide
    EXPECT_EQ(d.pen.style, plat::PenStyle::Dotted);
    // The dotted style changes the pen but not the requested pen_width, so going back to style 0
    // gives a width of 3 again without setting it.
    EXPECT_EQ(d.pen_width, 3);
    d.line_style = 0;
    plot_reset_pen();
    EXPECT_EQ(d.pen.width, 3);
    plot_end_document();
}

TEST_F(PlotDeviceTest, FontUprightChangesNothing) {
    plat::script_push(plat::step_print_setup(pdf(dir_.file("font.pdf"), 300)));
    ASSERT_EQ(plot_start_printer_document(0), 0);
    PlotDevice& d = plot_device();
    // The italic flag takes effect when a font is created, so it is set before plot_create_font.
    d.font_italic = 1;
    plot_create_font("Courier New");
    EXPECT_TRUE(d.font.spec().italic);
    EXPECT_EQ(plot_font_upright(), 0);
    EXPECT_TRUE(d.font.spec().italic);
    EXPECT_EQ(d.font.spec().face, "Courier New");
    EXPECT_EQ(d.font_italic, 1);
    // The face given is kept for the next re-creation.
    plot_create_font(nullptr);
    EXPECT_EQ(d.font.spec().face, "Courier New");
    plot_end_document();
    EXPECT_FALSE(d.font.valid());
}

}  // namespace
