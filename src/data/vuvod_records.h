#pragma once
// Plain records of the data-selection layer that the forms edit: the
// per-user choice of spectra bases and of data projects, and the source
// settings of a spectra-base search. Records only: no functions.
#include <cstddef>
#include <cstdint>

inline constexpr int kVuvodSlots = 32;
inline constexpr std::size_t kVuvodNameSize = 192;
inline constexpr int kVuvodMaxKeys = 1024;

struct VuvodSlot {
    char path[kVuvodNameSize];
    char compoundFilter[kVuvodNameSize];
    char experimentFilter[kVuvodNameSize];
};

struct VuvodSelection {
    char currentVuvod[kVuvodNameSize];      // default "????????"
    char compoundFilter[kVuvodNameSize];    // default "*"
    char experimentFilter[kVuvodNameSize];  // default "*"
    char fileName[kVuvodNameSize * 2];      // the file read and written
    int vuvodCount;                         // filled slots (at most 32)
    int selected[kVuvodSlots];              // 1: the slot's base is searched
    VuvodSlot slots[kVuvodSlots];
    char* keyNames[kVuvodMaxKeys];          // "KEY_..." names of a key search
    char* keyValues[kVuvodMaxKeys];
    int keyCount;
    int evaluateKeys;
    int evaluateTitle;
    int caseSensitive;                      // 1: compare as written; 0: lower case
    int selectBy;                           // 1 name, 2 properties, 3 both
    int exactNames;
    int evaluateMolecule;
    int massRange;
    double massMin, massMax;
    int chargeFilter;
    int charge;
    int evaluatePeaks;
    float peakAreas[4][4];                  // F2 from, F2 to, F1 from, F1 to
    int peakCounts[4];
    int evaluateFormula;
    char sumFormula[512];
    int keysAnyMatch;                       // 0 all key criteria, 1 any
    char titleText[132];
};

// The per-user choice of data projects (session file "project_defaults").
struct ProjectSelection {
    int projectCount;
    int selected[kVuvodSlots];
    char folders[kVuvodSlots][kVuvodNameSize];
    char* keyNames[kVuvodMaxKeys];
    char* keyValues[kVuvodMaxKeys];
    int keyCount;
    int evaluateKeys;
    int evaluateTitle;
    int caseSensitive;
    int keysAnyMatch;
    char titleText[128];
};

// Name lists of the spectra-base search.
inline constexpr int kSqlListEntries = 33;   // pointers of a name list
inline constexpr int kSqlNameSize = 64;      // characters of one database name slot

// The source settings of a spectra-base search, as restored by
// sql_select_spectra_dialog.
struct SqlSpectraSource {
    int source;           // 0 bases on disk, 1 database
    int disk_index;       // chosen registered base
    int db_index;         // chosen database base
    char text[256];       // experiment text, default "*"
    char* disk_list[kSqlListEntries];
    char disk_names[32][192];
    int disk_count;
    char* db_list[kSqlListEntries];
    char db_names[32][kSqlNameSize];
    int db_count;
    char data_file[32];   // "1r", "2rr", "3rrr", "4rrrr" after the dimension code
};

// Alternative names of one spectra-base compound (file "compound_names" in
// the compound folder, one name per line).
inline constexpr int kCompoundNamesMax = 32;
inline constexpr std::size_t kCompoundNameSize = 512;

struct CompoundNames {
    char compound[kCompoundNameSize];
    char names[kCompoundNamesMax][kCompoundNameSize];
    int count;
};

// One record of a spectra base's compound information file
// "vuvod.compound.info" (936 bytes, host byte order; every record carries the
// record count of the file).
inline constexpr std::size_t kCompoundInfoRecordSize = 936;
inline constexpr char kCompoundInfoTag[] = "#060124";

struct CompoundInfoRecord {
    char tag[8];                   // kCompoundInfoTag
    std::int32_t count;            // records in the file
    char name[kCompoundNameSize];  // compound name
    char formula[128];             // sum formula
    std::uint8_t reserved1[4];
    double mass;                   // most abundant isotopes
    std::uint8_t reserved2[256];
    double charge;                 // charge of the molecule, an integer value
    std::uint8_t reserved3[8];
};
static_assert(sizeof(CompoundInfoRecord) == kCompoundInfoRecordSize);
static_assert(offsetof(CompoundInfoRecord, mass) == 656 && offsetof(CompoundInfoRecord, charge) == 920);
