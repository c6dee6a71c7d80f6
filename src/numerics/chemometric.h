#pragma once
// Descriptive statistics of a sample of doubles, the seven values of a
// box-whisker plot and the two-sample Kolmogorov-Smirnov test. No state: every
// routine may run on any thread.

// Slots of describe_sample's 17 outputs.
enum SampleStat {
    kStatMean = 0,
    kStatSdev,
    kStatMax,
    kStatMin,
    kStatRange,
    kStatVariance,
    kStatCoefVariation,
    kStatStdError,
    kStatSkewness,
    kStatKurtosis,
    kStatLowerQuartile,
    kStatMedian,
    kStatUpperQuartile,
    kStatInterquartile,
    kStatHalfWidth,
    kStatLowerBound,
    kStatUpperBound,
    kSampleStatCount
};

// The box-whisker record carried by the data-viewer transfer: whiskers are
// the quartiles -/+ 1.5 interquartile ranges, not data values.
struct BoxWhisker {
    double lQuartile;
    double median;
    double uQuartile;
    double lWhisker;
    double uWhisker;
    double min;
    double max;
};

// All 17 statistics of values[0 .. n-1] (unchanged) into out, level being the
// two-sided probability of the confidence interval of the mean: 0, or -1
// (n below 1; fewer than 3 values after slots 0..7; no t value after 0..13).
int describe_sample(const double* values, int n, double level, double* out);
// The same with one output pointer per slot, each may be null (not written).
// outs has kSampleStatCount entries.
int describe_sample_core(const double* values, int n, double level, double* const* outs);
double sample_mean(const double* values, int n);
// Sample standard deviation (divisor n - 1) about mean.
double sample_sdev(const double* values, int n, double mean);
// Quantile p of values sorted from largest to smallest; 0.0 for n below 1.
double sample_quantile(const double* sorted, int n, double p);
double sample_median(const double* sorted, int n);
// Skewness and excess kurtosis: 0 (both outputs null, or written), -1 for
// n below 3 with an output given. A standard deviation of 0 gives 0 for both.
// With n = 3 the kurtosis is 0.
int sample_moments(const double* values, int n, double mean, double sd, double* skewness, double* kurtosis);
// The box-whisker values of values[0 .. n-1]: 0, or -1 (n below 1: the
// record is not touched).
int ChemoCreateBoxWhisker(const double* values, int n, BoxWhisker* record);
// Sorts both samples ascending in place and sets *probability (1.0 when a
// sample is empty). *d, when given, receives the largest distance.
void ks_two_sample(double* a, int na, double* b, int nb, double* probability, double* d = nullptr);
// Kolmogorov-Smirnov tail probability Q(lambda); 1.0 when the series does
// not converge.
double ks_probability(double lambda);
