// A new knowledge-base compound and a value-initialised profiling state.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "profiling/kb_compound.h"
#include "data/profiling_records.h"

namespace {

template <class T>
bool all_zero_bytes(const T& value) {
    // Any object may be read as unsigned char. Padding counts as well, so a type passes only if
    // its gaps are zeroed too.
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof value; ++i)
        if (p[i]) return false;
    return true;
}

TEST(KbCompound, NewCompoundDefaults) {
    std::unique_ptr<KbCompound> c = kb_compound_new();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->region_count, 0);
    // Every slot is checked although region_count is 0: code that raises the count relies on the
    // defaults already being there.
    for (int i = 0; i < kKbMaxRegions; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c->protons[i], 1);
        EXPECT_EQ(c->protons_c[i], 1);
        EXPECT_EQ(c->int_fac[i], 1.0);
        EXPECT_STREQ(c->multip[i], "M");
        EXPECT_EQ(c->n_coup[i], 0);
        EXPECT_STREQ(c->region_name[i], "");
    }
    EXPECT_EQ(c->max_coupling, 18.0);
    EXPECT_EQ(c->coupling_tolerance, 0.4);
    EXPECT_EQ(c->multiplet_intensity_tol, 0.2);
    EXPECT_EQ(c->use_multiplet_intensity_tol, 1);

    // Everything else is 0: undo the initialised fields on a copy.
    KbCompound rest = *c;
    for (int i = 0; i < kKbMaxRegions; ++i) {
        rest.protons[i] = rest.protons_c[i] = 0;
        rest.int_fac[i] = 0.0;
        // The whole buffer is cleared, since the check below looks at every byte and not just at
        // the text up to its end.
        std::memset(rest.multip[i], 0, kKbMultipSize);
    }
    rest.max_coupling = rest.coupling_tolerance = rest.multiplet_intensity_tol = 0.0;
    rest.use_multiplet_intensity_tol = 0;
    // A field that gets a default other than 0 must also be reset above, or this fails.
    EXPECT_TRUE(all_zero_bytes(rest));

    // Initialising a zeroed record gives the same compound.
    KbCompound other{};
    kb_compound_init(&other);
    // The byte comparison covers unused slots and padding, so both ways of making a compound must
    // start from zeroed memory.
    EXPECT_EQ(std::memcmp(&other, c.get(), sizeof other), 0);
    // A null compound is accepted; the test only needs the call to return.
    kb_compound_init(nullptr);
}

TEST(ProfilingState, ValueInitialisedStateIsZero) {
    // make_unique value-initialises the object, which zeroes plain members that have no
    // initialiser of their own; a default-initialised state would leave them undefined.
    auto s = std::make_unique<ProfilingState>();
    EXPECT_EQ(s->run_state, 0);
    EXPECT_EQ(s->frequency, 0.0);
    EXPECT_EQ(s->spectrum_count, 0);
    EXPECT_EQ(s->names_buffer, nullptr);
    EXPECT_EQ(s->compounds.count, 0);
    EXPECT_EQ(s->compounds.compounds[0], nullptr);
    EXPECT_EQ(s->cells, nullptr);
    EXPECT_EQ(s->match, nullptr);
    EXPECT_EQ(s->compound_panel, nullptr);
    EXPECT_EQ(s->panel_colours, nullptr);
    EXPECT_TRUE(all_zero_bytes(s->spectrum_names));
    for (const auto& h : s->headers) EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(all_zero_bytes(s->sbase_list));
    EXPECT_TRUE(all_zero_bytes(s->sbase));
    EXPECT_TRUE(all_zero_bytes(s->display_header));
    EXPECT_TRUE(all_zero_bytes(s->underground_filter));
    EXPECT_TRUE(all_zero_bytes(s->noise_area_cosy));
    EXPECT_TRUE(all_zero_bytes(s->ref_integrals_hsqc));
    EXPECT_EQ(s->kb_location.kind, 0);
    EXPECT_STREQ(s->kb_location.file_name, "");
    // This pointer is not null in a new state but refers to the state's own buffer, so kb_location
    // is checked field by field instead of by its bytes.
    EXPECT_EQ(s->kb_location.current_file, s->kb_location.file_name);
    EXPECT_EQ(s->underground_removal, 0);
    EXPECT_EQ(s->ms_classifier_kind, 0);
}

}  // namespace
