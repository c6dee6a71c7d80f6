#include "statistics/StatColumns.h"

#include "numerics/chemometric.h"

int stat_column_statistics_text(std::FILE* file, const double* values, int n, double confidence, const char* name) {
    double v[kSampleStatCount] = {};
    if (file == nullptr || values == nullptr || describe_sample(values, n, confidence, v) != 0) return -1;
    if (name != nullptr) std::fprintf(file, "\n Statistics of %s\n", name);
    std::fprintf(file, " mean:      %.5f\n", v[kStatMean]);
    std::fprintf(file, " stdDev:    %.5f\n", v[kStatSdev]);
    std::fprintf(file, " max:       %.5f\n", v[kStatMax]);
    std::fprintf(file, " min:       %.5f\n", v[kStatMin]);
    std::fprintf(file, " range:     %.5f\n", v[kStatRange]);
    std::fprintf(file, " variance:  %.5f\n", v[kStatVariance]);
    // A relative deviation of 0 beside a real deviation means the mean was
    // too close to 0 to divide by.
    if (v[kStatCoefVariation] != 0.0 || v[kStatSdev] == 0.0)
        std::fprintf(file, " relStdDev: %.5f\n", v[kStatCoefVariation]);
    else
        std::fprintf(file, " relStdDev: ---\n");
    std::fprintf(file, " stdError:  %.5f\n", v[kStatStdError]);
    std::fprintf(file, " skewness:  %.5f\n", v[kStatSkewness]);
    std::fprintf(file, " kurtosis:  %.5f\n", v[kStatKurtosis]);
    std::fprintf(file, " quartile1: %.5f\n", v[kStatLowerQuartile]);
    std::fprintf(file, " median:    %.5f\n", v[kStatMedian]);
    std::fprintf(file, " quartile3: %.5f\n", v[kStatUpperQuartile]);
    std::fprintf(file, " interquartile -\n");
    std::fprintf(file, " Range:     %.5f\n", v[kStatInterquartile]);
    std::fprintf(file, " confidence\n");
    std::fprintf(file, " level:     %.2f%%)\n", 100.0 * confidence);
    return 0;
}
