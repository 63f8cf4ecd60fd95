"""Control limits and component counts of PCA monitors.

Threshold rules (THRESHOLDS), each a limit the statistic of a fault-free
row exceeds with probability alarm_rate:
- "empirical": the benchmark's quantile of the scores on fault-free
  calibration runs; nothing here.
- "theoretical": T² against the F-distribution of a new observation,
  a (n - 1)(n + 1) / (n (n - a)) F(1 - alarm_rate; a, n - a), with a
  components fit on n rows; Q by the Jackson-Mudholkar approximation
  from the eigenvalues left out of the model.
- "chi2": T² against chi-squared with a degrees of freedom (the limit for
  many training rows); Q against g chi-squared(h) with g = theta2 / theta1
  and h = theta1² / theta2 (the moments of the left-out eigenvalues).

Component rules (COMPONENTS):
- "variance": the fewest components whose cumulative share of the
  variance reaches `variance`.
- "parallel": parallel analysis, the components whose eigenvalue is above
  the mean eigenvalue of uncorrelated normal data of the same shape.
"""
from __future__ import annotations

import numpy as np

THRESHOLDS = ("empirical", "theoretical", "chi2")
COMPONENTS = ("variance", "parallel")


def t2_limit(components: int, rows: int, alarm_rate: float, rule: str) -> float:
    """The T² limit of a model of `components` components fit on `rows` rows."""
    from scipy.stats import chi2, f
    a, n = int(components), int(rows)
    if rule == "chi2":
        return float(chi2.ppf(1.0 - alarm_rate, a))
    if rule != "theoretical":
        raise ValueError(f"threshold {rule!r}: a T² limit is 'theoretical' or 'chi2'")
    if n <= a:
        raise ValueError(f"a T² limit needs more training rows ({n}) than components ({a})")
    return float(a * (n - 1) * (n + 1) / (n * (n - a)) * f.ppf(1.0 - alarm_rate, a, n - a))


def q_limit(residual_eigenvalues, alarm_rate: float, rule: str) -> float:
    """The Q limit from the eigenvalues of the covariance left out of the model."""
    from scipy.stats import chi2, norm
    lam = np.asarray(residual_eigenvalues, dtype=float)
    lam = lam[lam > 0]
    if not len(lam):
        raise ValueError("a Q limit needs at least one eigenvalue outside the model")
    theta1, theta2, theta3 = (float(np.sum(lam ** i)) for i in (1, 2, 3))
    if rule == "chi2":
        g, h = theta2 / theta1, theta1 ** 2 / theta2
        return float(g * chi2.ppf(1.0 - alarm_rate, h))
    if rule != "theoretical":
        raise ValueError(f"threshold {rule!r}: a Q limit is 'theoretical' or 'chi2'")
    h0 = 1.0 - 2.0 * theta1 * theta3 / (3.0 * theta2 ** 2)
    c = float(norm.ppf(1.0 - alarm_rate))
    return float(theta1 * (c * np.sqrt(2.0 * theta2 * h0 ** 2) / theta1 + 1.0
                           + theta2 * h0 * (h0 - 1.0) / theta1 ** 2) ** (1.0 / h0))


def parallel_analysis(Z, rounds: int = 10, seed: int = 0) -> int:
    """Components of the standardised rows Z whose eigenvalue is above the mean
    eigenvalue of `rounds` draws of uncorrelated normal data of Z's shape (at least 1)."""
    Z = np.asarray(Z, dtype=float)
    n, p = Z.shape
    mine = np.linalg.svd(Z - Z.mean(axis=0), compute_uv=False) ** 2 / (n - 1)
    rng = np.random.default_rng(seed)
    chance = np.zeros(min(n, p))
    for _ in range(rounds):
        R = rng.standard_normal((n, p))
        R = (R - R.mean(axis=0)) / R.std(axis=0)
        chance += np.linalg.svd(R, compute_uv=False) ** 2 / (n - 1)
    chance /= rounds
    above = mine[:len(chance)] > chance
    return max(1, int(np.argmin(above)) if not above.all() else len(above))
