// f_quantile p a b: prints the F quantile of the statistics tool with four
// decimals ("-1" when no quantile exists for the degrees of freedom).
#include <cstdio>
#include <cstdlib>

#include "statistics/StatDist.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: f_quantile probability dof1 dof2\n");
        return 2;
    }
    const double x = f_quantile(std::atof(argv[1]), std::atoi(argv[2]), std::atoi(argv[3]));
    if (x == -1.0)
        std::printf("-1\n");
    else
        std::printf("%.4f\n", x);
    return 0;
}
