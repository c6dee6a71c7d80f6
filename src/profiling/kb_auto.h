#pragma once
// Automatic definition of knowledge-base compounds from spectra of the pure
// compound: regions from the multiplets of the 1D spectrum or the cross
// peaks of an HSQC spectrum, protons per region from the integrals and the
// molecule, multiplet codes and couplings from the stored multiplets, and
// the region couplings from a COSY or TOCSY spectrum; and a whole knowledge
// base made that way from spectra-base spectra.
#include <span>
#include <vector>

#include "data/profiling_records.h"

struct Multiplet;
struct SpectrumHeader;

inline constexpr const char kKbProtonsInexact[] = "Could not determine exact number of protons for all regions";
inline constexpr const char kKbAutoWriteFailed[] = "writing compounds to file failed";

// Prefills compound from the spectra (each may be null; the 1D or the HSQC
// one is needed) and the molecule file (may be null). The expansions are in
// ppm. 0, or -1 when no pattern of 1 to 9 regions results or its
// integration fails.
int kb_prefill_compound(KbCompound* compound, SpectrumHeader* one_d, SpectrumHeader* hsqc, SpectrumHeader* cosy,
                        const char* molfile, double carbon_expansion, double proton_expansion, int messages);

// The protons of the compound's regions from their integrals so that they
// add up to carbon_protons (one each when the counts agree). 0, or -1 when
// no exact split was found within 50 rounds (with messages: told).
int kb_assign_protons(KbCompound* compound, std::span<const double> integrals, int carbon_protons, int messages);

// The multiplet code, line count, couplings and ratios of every region from
// the stored multiplets of the 1D spectrum described by header.
void kb_codes_from_multiplets(KbCompound* compound, const SpectrumHeader& header,
                              std::span<const Multiplet> multiplets);

// 1 and *out the header of the first spectrum of paths (not yet used when
// used is given, which then marks it) whose path holds the compound name
// and whose spectra-base compound name is that name; else 0.
int kb_find_partner_spectrum(SpectrumHeader* out, const char* name, std::vector<int>* used,
                             const char* const* paths, int count);

// "Create new Knowledge Base from VUVOD": 1D spectra (with with_2d also
// HSQC and COSY/TOCSY spectra) chosen from the spectra bases, the region
// expansions edited, and the knowledge base built at path. 0, or -1 when
// the form is cancelled, memory runs out or writing fails.
int kb_create_from_vuvod(const char* path, int with_2d);

// Builds compounds from the spectra (1D spectra first, then the HSQC spectra
// no 1D spectrum used) and writes them as the knowledge base at path. 0, or
// -1 when memory runs out or writing fails (told).
int kb_create_from_spectra(const char* path, std::span<const char* const> one_d, std::span<const char* const> hsqc,
                           std::span<const char* const> cosy, double carbon_expansion, double proton_expansion);
