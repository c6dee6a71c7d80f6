// The fb record: layout of version 4720, reading of 4719 and the legacy
// generations, record positions in a file.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/data_log.h"
#include "data/fb_lib.h"
#include "toolkit/prompts.h"

namespace {

using Record = std::array<char, kFbRecordSize>;

// Returns the text from offset up to the first zero byte, or to the end of the record if there is
// none. It does not stop at the next slot, so comparing with "21\n" also proves that a zero byte
// follows the newline.
std::string slot(const Record& r, int offset) {
    return std::string(r.data() + offset, strnlen(r.data() + offset, kFbRecordSize - offset));
}

// Fills every stored field with a distinct value that survives the
// six-decimal text form.
SpectrumHeader patterned_header() {
    // Zeroing the whole header matters as well as the values set below: stored_fields_equal
    // compares raw bytes, including those after the end of the path. version stays 0 here, so
    // callers set it where they need it.
    SpectrumHeader h{};
    std::snprintf(h.path, sizeof h.path, "/data/x/1/pdata/1/2rr");
    h.path_length = 21;
    h.status_bits = 0x80000001u;  // a flag word beyond INT32_MAX
    h.aux_flags = 7;
    h.file_flags = 0x1001;
    h.BYTORDP = 1;
    h.FT_mod = 0x40000000;
    h.DataTypeCode = 64;
    h.dim_code = 2;
    h.aux_code = -5;
    h.subtype = 99;
    for (int k = 0; k < 6; ++k) {
        // The fractions used in this function are sums of powers of two with few decimals, such as
        // 0.125 * 5 = 0.625. They are exact both in a float and in six decimals, so a round trip
        // can be compared bit for bit.
        h.SF[k] = 100.25f + k;
        h.SI[k] = 1000 + k;
        h.XDIM[k] = 10 + k;
        h.width[k] = 1.5f * k;
        h.low_edge[k] = -0.75f * k;
        h.step[k] = 0.125f * k;
        h.hz_per_point[k] = 2.5f * k;
        h.region_first[k] = k + 1;
        h.region_last[k] = 20 + k;
        h.region_limit[k] = 40 + k;
    }
    h.aux_int = 3;
    for (int k = 0; k < 4; ++k) h.reduced_size[k] = 256 >> k;
    h.aux_pair[0] = -1;
    h.aux_pair[1] = -2;
    h.submatrix_bytes = 2400;
    h.NC_proc = -3;
    h.D1 = 20.5f;
    h.D2 = 2; h.D3 = 3; h.D4 = 4; h.D5 = 5; h.D6 = 6; h.D7 = 7;
    h.YMAX_p = 123456789; h.YMIN_p = -123456789;
    h.D8 = 8; h.D9 = 9; h.D10 = 10;
    h.D11 = 0.25f; h.D12 = 12.5f; h.D13 = 13.5f; h.D14 = 14.5f; h.D15 = 15.5f;
    h.D16 = 16.5f; h.D17 = 17.5f; h.D18 = 18; h.D19 = 0.75f; h.D20 = 30;
    for (int k = 0; k < 32; ++k) h.display_ints[k] = k * 3 - 40;
    for (int k = 0; k < 4; ++k) {
        h.view_words_a[k] = 50 + k;
        h.view_words_b[k] = 60 + k;
    }
    h.view_region = Region{2, 900, 3, 800};
    for (int k = 0; k < 18; ++k) h.view_words_c[k] = 70 + k;
    // The bytes run through values outside ASCII, for example k = 4 gives 149, so the note must be
    // carried as raw bytes and not as a line of text.
    for (int k = 0; k < kFbNoteSize; ++k) h.note_text[k] = static_cast<char>(k * 37 + 1);
    h.D21 = 21.25f; h.D22 = 22; h.D23 = 23;
    h.D24 = 24.5f; h.D25 = 25.5f; h.D26 = 26.5f; h.D27 = 27.5f; h.D28 = 28.5f;
    h.D29 = 29.5f; h.D30 = 30.5f; h.D31 = 31.5f; h.D32 = 32.5f; h.D33 = 33.5f;
    return h;
}

// Compares every byte in front of the runtime member. This relies on all stored fields being
// declared before runtime, and on both headers starting out zeroed so that unused bytes match too.
bool stored_fields_equal(const SpectrumHeader& a, const SpectrumHeader& b) {
    return std::memcmp(&a, &b, offsetof(SpectrumHeader, runtime)) == 0;
}

// A legacy record written slot by slot.
struct LegacyRecord {
    // Starts zeroed, so a slot that is never written holds no number, and text() can copy its
    // characters without a terminator.
    Record r{};
    // The limit of 16 is the slot width including the terminating zero; longer output would be cut
    // instead of running into the next slot.
    void d(int off, long v) { std::snprintf(r.data() + off, 16, "%ld\n", v); }
    void f(int off, double v) { std::snprintf(r.data() + off, 16, "%f\n", v); }
    void text(int off, const char* s) { std::memcpy(r.data() + off, s, std::strlen(s)); }
};

// Scripted answers to the yes/no question.
struct ScriptedYesNo {
    // Static because the prompt table takes a plain function pointer, which has no object to
    // reach. All instances therefore share the answer and the list of questions.
    static inline int answer = 0;
    static inline std::vector<std::string> asked;
    static int ask(const char* q) {
        asked.emplace_back(q);
        return answer;
    }
    // Installs ask() and keeps the previous table for the destructor to put back. The list is
    // cleared here and not in the destructor, so each script starts with no recorded questions.
    explicit ScriptedYesNo(int a) : old(prompts_register(PromptTable{&ask, nullptr})) {
        answer = a;
        asked.clear();
    }
    ~ScriptedYesNo() { prompts_register(old); }
    PromptTable old;
};

TEST(FbRecord, PackLayoutOfVersion4720) {
    SpectrumHeader h = patterned_header();
    // Starts from a different version to show that fb_pack writes 4720 into the caller's header as
    // well as into the record.
    h.version = 4719;
    h.SI[0] = 32768;
    h.width[0] = 12.5f;
    h.step[0] = 0.00012345f;
    Record r;
    // Prefilled with a non-zero byte, so the zero terminators and the zero tail checked below must
    // come from fb_pack itself.
    r.fill('x');
    fb_pack(&h, r.data());
    EXPECT_EQ(h.version, 4720);
    EXPECT_EQ(std::string(r.data(), 6), std::string("4720\n\0", 6));
    EXPECT_EQ(slot(r, 16), "/data/x/1/pdata/1/2rr\n");
    EXPECT_EQ(slot(r, 208), "21\n");
    EXPECT_EQ(slot(r, 224), "2147483649\n");  // %u
    EXPECT_EQ(slot(r, 336), "-5\n");
    EXPECT_EQ(slot(r, 368), "100.250000\n");
    EXPECT_EQ(slot(r, 480), "32768\n");
    EXPECT_EQ(slot(r, 784), "12.500000\n");
    // 0.00012345 is printed with six decimals, so the digits after 0.000123 are lost; small values
    // do not survive a pack unchanged.
    EXPECT_EQ(slot(r, 976), "0.000123\n");
    EXPECT_EQ(slot(r, 1280), "123456789\n");
    EXPECT_EQ(slot(r, 2144), "2\n");  // view_region
    EXPECT_EQ(slot(r, 2192), "800\n");
    EXPECT_EQ(slot(r, 2784), "9\n");  // D9 after the regions
    EXPECT_EQ(slot(r, 2800), "-3\n");
    EXPECT_EQ(std::memcmp(r.data() + 2816, h.note_text, kFbNoteSize), 0);
    EXPECT_EQ(slot(r, 2896), "21.250000\n");
    EXPECT_EQ(slot(r, 3088), "33.500000\n");
    // The last slot starts at 3088 and is 16 bytes wide, so everything from 3104 to the end of the
    // record has to be zero.
    for (int i = 3104; i < kFbRecordSize; ++i) ASSERT_EQ(r[i], 0) << "byte " << i;
}

TEST(FbRecord, LongPathIsStoredCut) {
    SpectrumHeader h = patterned_header();
    const std::string p130(130, 'p');
    std::snprintf(h.path, sizeof h.path, "%s", p130.c_str());
    Record r;
    fb_pack(&h, r.data());
    // A path of 130 characters is stored as 115 plus the newline, while the 127 characters below
    // are kept whole. The path repeats one letter, so this pins the stored length and not which
    // part of the path is kept.
    EXPECT_EQ(slot(r, 16), std::string(115, 'p') + "\n");
    const std::string p127(127, 'q');
    std::snprintf(h.path, sizeof h.path, "%s", p127.c_str());
    fb_pack(&h, r.data());
    EXPECT_EQ(slot(r, 16), p127 + "\n");
}

TEST(FbRecord, RoundTripKeepsEveryStoredField) {
    const SpectrumHeader h = patterned_header();
    // Packs a copy because fb_pack changes the version in the header it is given, and h is needed
    // unchanged for the comparison.
    SpectrumHeader packed = h;
    Record r;
    fb_pack(&packed, r.data());
    SpectrumHeader back{};
    // Version 4720 does not read path and path_length back.
    std::memcpy(back.path, h.path, sizeof back.path);
    // Both path fields are preset with the expected values, since the byte comparison at the end
    // covers them too.
    back.path_length = h.path_length;
    ASSERT_EQ(fb_unpack(&back, r.data()), 0);
    EXPECT_EQ(back.version, 4720);
    SpectrumHeader expect = h;
    expect.version = 4720;
    EXPECT_TRUE(stored_fields_equal(back, expect));
}

TEST(FbRecord, UnpackVersion4719) {
    SpectrumHeader h = patterned_header();
    Record r4720;
    fb_pack(&h, r4720.data());
    // The 4719 layout: 144-byte path slot, no path_length slot.
    Record r{};
    std::memcpy(r.data(), "4719\n", 5);
    // The 18 bytes are 13 of path, the control byte \001 and "junk". The reader must end the path
    // at the control byte and, having no stored length, count the 13 itself.
    std::memcpy(r.data() + 16, "/old/path/2rr\001junk", 18);
    // status_bits sits at 224 in version 4720 and at 160 here, so every later slot moves down by
    // 64 bytes: NC_proc goes from 2800 to 2736. The last 64 bytes of the record stay zero.
    std::memcpy(r.data() + 160, r4720.data() + 224, kFbRecordSize - 224);
    EXPECT_EQ(slot(r, 160), "2147483649\n");
    EXPECT_EQ(slot(r, 2736), "-3\n");
    SpectrumHeader back{};
    ASSERT_EQ(fb_unpack(&back, r.data()), 0);
    EXPECT_EQ(back.version, 4719);
    EXPECT_STREQ(back.path, "/old/path/2rr");
    EXPECT_EQ(back.path_length, 13);
    EXPECT_EQ(back.status_bits, 0x80000001u);
    EXPECT_EQ(back.NC_proc, -3);
    EXPECT_EQ(back.SI[5], 1005);
    EXPECT_FLOAT_EQ(back.D33, 33.5f);
}

TEST(FbRecord, UnusableVersionsAndSlotsWithoutNumbers) {
    SpectrumHeader h = patterned_header();
    Record r;
    fb_pack(&h, r.data());
    // One version above the newest, one of zero and one without digits. Each literal supplies at
    // least five bytes, because the memcpy below replaces all of "4720\n".
    for (const char* v : {"4721\n", "0\n\0\0\0", "abc\n\0"}) {
        Record bad = r;
        std::memcpy(bad.data(), v, 5);
        SpectrumHeader out{};
        EXPECT_EQ(fb_unpack(&out, bad.data()), -1) << v;
    }
    // Digits up to the last byte: read without running past the record.
    Record full;
    // No slot has a newline or a zero byte to end its number, so only the reader's own bounds stop
    // it. The values read are not checked, just the successful return.
    full.fill('7');
    std::memcpy(full.data(), "4720\n", 5);
    SpectrumHeader any{};
    EXPECT_EQ(fb_unpack(&any, full.data()), 0);

    // A slot without a number leaves the field as it was.
    Record holes = r;
    // With this slot empty, the reader must not go on to the next one, which holds 1001 for SI[1].
    std::memset(holes.data() + 480, 0, 16);
    // Overwrites the start of "0.000000\n", leaving "x\n000000\n". Reading on past the x would
    // find a zero and replace the preset 4.5.
    std::memcpy(holes.data() + 784, "x\n", 2);
    SpectrumHeader out{};
    out.SI[0] = 77;
    out.width[0] = 4.5f;
    ASSERT_EQ(fb_unpack(&out, holes.data()), 0);
    EXPECT_EQ(out.SI[0], 77);
    EXPECT_FLOAT_EQ(out.width[0], 4.5f);
    EXPECT_EQ(out.SI[1], 1001);
}

TEST(FbRecord, OldTypeCodesAreRenamed) {
    const struct {
        int stored, read;
    } cases[] = {{8192, 0x80000}, {32768, 0x80000}, {0x20000, 0x100000},
                 {0x40000, 0x100000}, {1024, 1024}, {64, 64}};
    // Packs and unpacks each code and looks at the result of the pair. Four old codes merge into
    // two new ones, so the original code cannot be recovered afterwards; 1024 and 64 show that
    // other codes pass through.
    for (const auto& c : cases) {
        SpectrumHeader h = patterned_header();
        h.DataTypeCode = c.stored;
        Record r;
        fb_pack(&h, r.data());
        SpectrumHeader back{};
        ASSERT_EQ(fb_unpack(&back, r.data()), 0);
        EXPECT_EQ(back.DataTypeCode, c.read) << c.stored;
    }
}

// A 4718 record at the offsets of the legacy table.
LegacyRecord legacy_4718(int dim_code, int type) {
    LegacyRecord l;
    l.d(0, 4718);
    l.text(16, "/legacy/2rr");
    l.d(208, 11);           // path_length
    l.d(224, 5);            // status_bits
    l.d(272, 1);            // BYTORDP
    l.d(288, 6);            // FT_mod
    l.d(304, type);         // DataTypeCode
    l.d(320, dim_code);
    l.f(384, 400.5);        // F
    l.f(400, 999.0);        // 4718 only, not kept
    l.d(480, 17);           // aux_int
    l.d(496, 2048);         // SI[0]
    l.d(512, 512);          // SI[1]
    l.d(592, 64);           // XDIM[0]
    l.f(800, 12.0);         // width[0]
    l.f(896, -1.0);         // low_edge[0]
    l.f(1056, 600.25);      // G0 = step[4]
    l.f(1072, 150.75);      // G1 = step[5]
    l.f(1168, 125.5);       // G2 = hz_per_point[5]
    l.f(1184, 20.0);        // D1
    l.d(1312, -99);         // YMIN_p
    // A single legacy slot feeds two fields: after the conversion both D8 and D9 are 8.
    l.d(1376, 8);           // D8 and D9
    l.f(1536, 0.5);         // D19
    l.d(2208, 4);           // view_region first row
    l.text(2912, "note");   // note_text
    l.d(3120, -2);          // NC_proc
    l.d(3152, 41);          // L0
    l.d(3168, 42);          // L1
    l.f(3280, 7.5);         // M0
    l.f(3296, 8.5);         // M1
    l.f(3344, 9.5);         // M4
    l.f(3376, 10.5);        // M6
    return l;
}

TEST(FbRecord, Version4718ConvertsWithoutAQuestion) {
    // The scripted answer is no, so a conversion that did ask would also fail its return check. It
    // lives for the whole test, which lets the final check cover all three records.
    ScriptedYesNo script(0);
    {
        LegacyRecord l = legacy_4718(2, 0);
        SpectrumHeader h{};
        h.subtype = 55;  // not in the legacy record: kept
        ASSERT_EQ(fb_unpack(&h, l.r.data()), 0);
        // The converted header reports 4719, not the 4718 found in the record.
        EXPECT_EQ(h.version, 4719);
        // The record stores type 0, which the conversion turns into 64.
        EXPECT_EQ(h.DataTypeCode, 64);
        EXPECT_EQ(h.dim_code, 2);
        EXPECT_EQ(h.subtype, 55);
        // With dim_code 2 only SF[0] takes its own value, G0. The rest fall back to F = 400.5,
        // although G1 and G2 are present in the record.
        EXPECT_FLOAT_EQ(h.SF[0], 600.25f);
        for (int k = 1; k < 6; ++k) EXPECT_FLOAT_EQ(h.SF[k], 400.5f) << k;
        EXPECT_EQ(h.status_bits, 5u);
        EXPECT_EQ(h.BYTORDP, 1u);
        EXPECT_EQ(h.FT_mod, 6u);
        EXPECT_EQ(h.aux_int, 17);
        EXPECT_EQ(h.SI[0], 2048);
        EXPECT_EQ(h.SI[1], 512);
        EXPECT_EQ(h.XDIM[0], 64);
        EXPECT_FLOAT_EQ(h.width[0], 12.0f);
        EXPECT_FLOAT_EQ(h.low_edge[0], -1.0f);
        EXPECT_EQ(h.YMIN_p, -99);
        EXPECT_EQ(h.D8, 8);
        EXPECT_EQ(h.D9, 8);
        EXPECT_FLOAT_EQ(h.D19, 0.5f);
        EXPECT_EQ(h.view_region.first_row, 4);
        EXPECT_STREQ(h.note_text, "note");
        EXPECT_EQ(h.NC_proc, -2);
        EXPECT_EQ(h.D22, 41);
        EXPECT_EQ(h.D23, 42);
        EXPECT_FLOAT_EQ(h.D24, 0.0f);  // M values only for 0x80000 / 0x200
    }
    {
        // With dim_code 8 the first three SF entries come from G0, G1 and G2, and only from SF[3]
        // on is F used. The 0x200 bit sends M0 to D21 instead of D24.
        LegacyRecord l = legacy_4718(8, 0x80000 | 0x200);
        SpectrumHeader h{};
        ASSERT_EQ(fb_unpack(&h, l.r.data()), 0);
        EXPECT_FLOAT_EQ(h.SF[0], 600.25f);
        EXPECT_FLOAT_EQ(h.SF[1], 150.75f);
        EXPECT_FLOAT_EQ(h.SF[2], 125.5f);
        EXPECT_FLOAT_EQ(h.SF[3], 400.5f);
        EXPECT_FLOAT_EQ(h.D21, 7.5f);  // M0 with 0x200
        EXPECT_FLOAT_EQ(h.D25, 8.5f);
        EXPECT_FLOAT_EQ(h.D32, 9.5f);
        EXPECT_FLOAT_EQ(h.D30, 10.5f);
    }
    {
        // With dim_code 1 even SF[0] takes F, and G0 is ignored.
        LegacyRecord l = legacy_4718(1, 0x80000);
        SpectrumHeader h{};
        ASSERT_EQ(fb_unpack(&h, l.r.data()), 0);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(h.SF[k], 400.5f);
        EXPECT_EQ(h.DataTypeCode, 0x80000);
        EXPECT_FLOAT_EQ(h.D24, 7.5f);  // M0 without 0x200
    }
    EXPECT_TRUE(ScriptedYesNo::asked.empty());
}

// A 4717 record: 80-byte path slot (112 bytes earlier after it) and no
// 4718-only slots (another 80 bytes earlier after them).
LegacyRecord legacy_4717() {
    // The offsets are written as the 4718 offset minus the shift. F still lies before the dropped
    // slots and moves by 112 to 272; SI[0] lies after them and moves by 112 + 80 = 192 to 304.
    LegacyRecord l;
    l.d(0, 4717);
    l.text(16, "/old/1r");
    l.d(320 - 112, 1);             // dim_code
    l.f(384 - 112, 300.5);         // F
    l.d(496 - 192, 8192);          // SI[0]
    l.f(800 - 192, 7.25);          // width[0]
    l.d(3120 - 192, -1);           // NC_proc
    return l;
}

TEST(FbRecord, OlderVersionsAskBeforeTheUpgrade) {
    const LegacyRecord l = legacy_4717();
    {
        // A refusal makes fb_unpack return -1 after exactly one question.
        ScriptedYesNo script(0);
        SpectrumHeader h{};
        EXPECT_EQ(fb_unpack(&h, l.r.data()), -1);
        ASSERT_EQ(ScriptedYesNo::asked.size(), 1u);
        EXPECT_EQ(ScriptedYesNo::asked[0], "MUST upgrade old parameters, ok ? (will exit otherwise)");
    }
    {
        // The same record converts once the answer is yes. It reports 4719 like a converted 4718
        // record, and dim_code 1 again makes SF[0] take F.
        ScriptedYesNo script(1);
        SpectrumHeader h{};
        ASSERT_EQ(fb_unpack(&h, l.r.data()), 0);
        EXPECT_EQ(h.version, 4719);
        EXPECT_EQ(h.dim_code, 1);
        EXPECT_FLOAT_EQ(h.SF[0], 300.5f);
        EXPECT_EQ(h.SI[0], 8192);
        EXPECT_FLOAT_EQ(h.width[0], 7.25f);
        EXPECT_EQ(h.NC_proc, -1);
    }
    {
        // Nothing registered (no window): the answer is no.
        vexa_test::TempDir cwd;
        // Declared after cwd and so destroyed before it, which ends the stay in the directory
        // before the directory object itself goes away.
        vexa_test::ScopedCwd in_cwd(cwd.path());
        PromptTable old = prompts_register(PromptTable{});
        SpectrumHeader h{};
        // An EXPECT and not an ASSERT, so that a failure still reaches the line below that
        // restores the previous table.
        EXPECT_EQ(fb_unpack(&h, l.r.data()), -1);
        prompts_register(old);
    }
}

TEST(FbRecord, RecordPositionsInAFile) {
    vexa_test::TempDir dir;
    const std::string name = dir.file("multi.fb");
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    SpectrumHeader h = patterned_header();
    // Record 1 begins at byte 128, so the file ends at 128 plus one record size.
    ASSERT_EQ(fb_write_record(fd, &h, 1), 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_END), 128 + kFbRecordSize);
    char head[5] = {};
    ASSERT_EQ(::pread(fd, head, 4, 128), 4);
    EXPECT_STREQ(head, "4720");

    SpectrumHeader back{};
    // The lseek above left the file offset at the end, so this succeeds only if fb_read_record
    // finds the position from the record number.
    EXPECT_EQ(fb_read_record(fd, &back, 1), 0);
    EXPECT_EQ(back.SI[3], 1003);
    EXPECT_EQ(fb_read_record(fd, &back, 2), -1);  // past the end
    // Cutting a single byte makes the read of record 1 incomplete, and a partial record must count
    // as a failure.
    ASSERT_EQ(::ftruncate(fd, 128 + kFbRecordSize - 1), 0);
    EXPECT_EQ(fb_read_record(fd, &back, 1), -1);  // one byte short
    ::close(fd);

    fd = ::open(name.c_str(), O_RDONLY);
    EXPECT_EQ(fb_write_record(fd, &h, 0), -1);  // not writable
    ::close(fd);
    EXPECT_EQ(fb_read_record(-1, &back, 0), -1);
}

}  // namespace
