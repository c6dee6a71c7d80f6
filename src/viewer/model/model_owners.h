#pragma once
// Records the objects hold that other folders own: the molecule views of
// molecule data sets (chemistry) and the hyphenated run of the state
// (tools) and the match runs of the match panels (vuvod). The owners install
// how such a record is made, named and freed when their code is part of the
// program; the deleters of Viewer_objects.h call the installed release.
// Without an installed owner no molecule data set can be made (new_data_set
// gives null), its name is null and its dimension 0.
struct MoMolManager;
struct MatchRun;
struct HyphenationRun;
struct GrRect;

struct MoleculeOwner {
    MoMolManager* (*make)() = nullptr;                   // a new empty view
    const char* (*name)(const MoMolManager* view) = nullptr;
    int (*dimension)(const MoMolManager* view) = nullptr;  // 0, 2 or 3
    // Places the view in rect with the marker (-1: keeps it).
    void (*set_placement)(MoMolManager* view, const GrRect* rect, int marker) = nullptr;
    void (*release)(MoMolManager* view) = nullptr;        // frees a view
};
void install_molecule_owner(const MoleculeOwner& owner);
// The owner's set_placement; nothing without an installed owner.
void molecule_set_placement(MoMolManager* view, const GrRect* rect, int marker);

// Frees the state's hyphenated run and clears the pointer.
void install_hyphenation_release(void (*release)(HyphenationRun** run));

// Frees a match run of an object or a match panel.
void install_match_run_release(void (*release)(MatchRun* run));
