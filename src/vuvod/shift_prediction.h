#pragma once
// Readers of predicted NMR shifts: the result file of the external
// prediction program and plain lists of predicted 1H signals, as a signal
// list or as a 2D pattern of predicted 1H-13C correlations. Files are only
// read, never written.
#include <cstdint>

struct Pattern;

inline constexpr int kMaxPredictedSignals = 128;
inline constexpr int kPerchTextSize = 64;  // token fields hold at most 63 characters

// One predicted 1H signal.
struct PredictedSignal {
    float shift;  // ppm
    float width;
    float count;  // equivalent nuclei
};

// One line of the group section of a result file.
struct PerchGroup {
    std::int32_t id;
    std::int32_t count;
    double shift;
    double width;
    char name[kPerchTextSize];
};

// One line of the atom section.
struct PerchAtom {
    std::int32_t number;
    char element[kPerchTextSize];
    char name[kPerchTextSize];
    std::int32_t attached;
    std::int32_t int_a, int_b;
    char text_a[kPerchTextSize];
    double real_a, shift, real_b;
    char text_b[kPerchTextSize];
    double half_width;
    char text_c[kPerchTextSize];
};

// At most 128 signals of a result file, a frequency list or a simple list;
// equal shifts merged and the widest signal dropped when wider than 2.0.
// 0, or -1 (empty name, unreadable file, no first line, frequency 0).
int read_shift_prediction(const char* file_name, int* count, PredictedSignal* signals);

// The groups of the nucleus type of a result file, at most maximum, the
// shift multiplied by scale. Shows its own messages. 0 or -1.
int perch_read_groups(const char* file_name, const char* nucleus, PerchGroup* groups, int* count, int maximum,
                      double scale);

// A new 2D pattern (free with pattern_free) of one area per carbon and
// attached proton, or null.
Pattern* read_perch_prediction(const char* file_name);

// Splits one atom line into its 13 tokens. 0, or -1 (empty line, a token
// missing or longer than 63 characters).
int perch_parse_atom_line(const char* line, PerchAtom* atom);
