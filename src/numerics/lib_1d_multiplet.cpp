/*
 * Names a symmetric multiplet from one half of its line intensities. The half is mirrored to the
 * full pattern, whose line count selects the name; for 4, 6 and 8 lines, scores against fixed
 * intensity patterns decide between candidates.
 */
#include "numerics/lib_1d_multiplet.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "numerics/math_lib.h"

namespace {

// The pattern needs as many entries as lines, because only the length of lines is passed on.
double score_against(const std::vector<double>& lines, std::initializer_list<double> pattern) {
    const std::vector<double> p(pattern);
    return match_cosine_score(lines.data(), p.data(), static_cast<int>(lines.size()), 0);
}

}  // namespace

int multiplet_name(const double* intensities, int n, int centre, char* text, std::size_t size) {
    if (text && size > 0) text[0] = '\0';
    if (!intensities || n < 1) return 0;
    std::vector<double> lines(intensities, intensities + n);
    // A nonzero centre means the last intensity is the middle line and is not repeated: {1, 2}
    // becomes {1, 2, 1}, otherwise {1, 2, 2, 1}.
    for (int i = centre ? n - 2 : n - 1; i >= 0; --i) lines.push_back(intensities[i]);
    const int total = static_cast<int>(lines.size());
    // Stays in place for 7 lines and for more than 8.
    char name[kMultipletNameSize] = "multiplet";
    switch (total) {
        case 1: std::snprintf(name, sizeof name, "singlet"); break;
        case 2: std::snprintf(name, sizeof name, "doublet"); break;
        case 3: std::snprintf(name, sizeof name, "triplet"); break;
        case 4:
            // The pattern with the larger score decides, and a tie gives dub of dub.
            std::snprintf(name, sizeof name, "%s",
                          score_against(lines, {1, 2, 2, 1}) <= score_against(lines, {1, 1, 1, 1}) ? "dub of dub"
                                                                                                   : "quartet");
            break;
        case 5: std::snprintf(name, sizeof name, "quintet"); break;
        case 6:
            std::snprintf(name, sizeof name, "%s",
                          score_against(lines, {1, 1, 1, 1, 1, 1}) <= score_against(lines, {1, 2, 1, 1, 2, 1})
                              ? "dub of trip"
                              : "sextett");
            break;
        case 8: {
            const double s = score_against(lines, {1, 2, 2, 1, 1, 2, 2, 1});
            if (s <= 0.8)
                std::snprintf(name, sizeof name, "octet");
            else
                std::snprintf(name, sizeof name, "dub of quartet %.2f", s);
            break;
        }
        default: break;
    }
    if (text && size > 0) std::snprintf(text, std::min(size, kMultipletNameSize), "%s", name);
    return total;
}
