#pragma once
// The F distribution with integer degrees of freedom: its cumulative
// distribution from closed forms and recurrences of the incomplete beta
// integral, and its quantile by bisection on a logarithmic scale.
//
// No state: safe on any thread.

// The x with P(F(a, b) <= x) = p, searched in [1e-6, 1e6] by 32 bisection
// steps of the logarithm (a quantile outside comes out as the nearer end);
// -1.0 when a or b is not positive.
double f_quantile(double p, int a, int b);

// P(F(a, b) <= x); 0 for x <= 0 or a degree of freedom that is not positive.
double f_cdf(double x, int a, int b);

// ln Gamma((a + b)/2) - ln Gamma(a/2) - ln Gamma(b/2), i.e. -ln B(a/2, b/2);
// -1.0 when a <= 0 or b <= 0.
double f_log_norm(int a, int b);

// J(t; a, b): the integral from 0 to t of u^(a/2 - 1) (1 + u)^(-(a + b)/2) du
// (a, b >= 1). For large degrees of freedom the value underflows; f_cdf
// evaluates the same recurrences normalised instead.
double f_beta_integral(double t, int a, int b);
