"""Baseline fault detectors for plantsim.benchmark.

Each follows the scikit-learn convention the benchmark expects: fit(X) on
fault-free rows and score_samples(X), higher = more anomalous. None sets a
threshold: the benchmark sets it on fault-free calibration runs, so every
detector is compared at the same false-alarm rate, or asks a PCA monitor
for its theoretical limit (limit(alarm_rate, rule), plantsim.limits).

- PcaT2: Hotelling's T² in the subspace of the principal components of
  the standardised training data: those that keep `variance` of it
  (components="variance") or those parallel analysis keeps
  (components="parallel"; plantsim.limits).
- PcaQ: Q, the squared prediction error outside that subspace.
- DynamicPcaT2 / DynamicPcaQ: the same on each row joined with its `lags`
  previous rows of the same run, so that the model holds the plant's
  dynamics (correlations in time) as well as its static correlations.
- IsolationForestDetector: a standardised isolation forest (nonlinear),
  scored by minus scikit-learn's normality score.
"""
from __future__ import annotations

import numpy as np


class PcaT2:
    """T² of a PCA model of the standardised training rows."""

    statistic = "t2"

    def __init__(self, variance: float = 0.9, components: str = "variance"):
        self.variance = variance
        self.components = components

    def fit(self, X, y=None):
        from sklearn.decomposition import PCA
        from sklearn.preprocessing import StandardScaler
        from .limits import COMPONENTS, parallel_analysis
        if self.components not in COMPONENTS:
            raise ValueError(f"components {self.components!r}: expected one of {', '.join(COMPONENTS)}")
        X = np.asarray(X, dtype=float)
        self.scaler_ = StandardScaler().fit(X)
        z = self.scaler_.transform(X)
        kept = self.variance if self.components == "variance" else parallel_analysis(z)
        self.pca_ = PCA(n_components=kept, svd_solver="full").fit(z)
        # The whole spectrum, for the Q limit: the eigenvalues left out of the model.
        self.eigenvalues_ = np.linalg.svd(z - z.mean(axis=0), compute_uv=False) ** 2 / (len(z) - 1)
        self.rows_ = len(z)
        return self

    def limit(self, alarm_rate: float, rule: str) -> float:
        """The statistic's theoretical limit at alarm_rate: rule "theoretical" or "chi2"."""
        from .limits import q_limit, t2_limit
        a = self.pca_.n_components_
        if self.statistic == "t2":
            return t2_limit(a, self.rows_, alarm_rate, rule)
        return q_limit(self.eigenvalues_[a:], alarm_rate, rule)

    def score_samples(self, X):
        z = self.scaler_.transform(np.asarray(X, dtype=float))
        scores = self.pca_.transform(z)
        if self.statistic == "t2":
            return np.sum(scores ** 2 / self.pca_.explained_variance_, axis=1)
        residual = z - self.pca_.inverse_transform(scores)
        return np.sum(residual ** 2, axis=1)


class PcaQ(PcaT2):
    """Q (squared prediction error) of a PCA model of the standardised training rows."""

    statistic = "q"


def lagged(X, lags: int, groups=None):
    """Each row of X joined with its `lags` previous rows (newest first).

    groups: the run of each row (rows of a run consecutive, in time order);
    a row never borrows from another run. The first rows of a run, which
    lack a history, repeat their run's first row.
    """
    X = np.asarray(X, dtype=float)
    groups = np.zeros(len(X)) if groups is None else np.asarray(groups)
    start = np.r_[0, np.flatnonzero(groups[1:] != groups[:-1]) + 1]
    first = np.repeat(start, np.diff(np.r_[start, len(X)]))  # index of each row's run start
    rows = np.arange(len(X))
    return np.hstack([X[np.maximum(rows - lag, first)] for lag in range(lags + 1)])


class DynamicPcaT2(PcaT2):
    """T² of a PCA model of rows with their `lags` previous rows."""

    def __init__(self, variance: float = 0.9, lags: int = 2, components: str = "variance"):
        super().__init__(variance, components)
        self.lags = lags

    def fit(self, X, y=None, groups=None):
        return super().fit(lagged(X, self.lags, groups))

    def score_samples(self, X):
        """X: the rows of one run, in time order."""
        return super().score_samples(lagged(X, self.lags))


class DynamicPcaQ(DynamicPcaT2):
    """Q of a PCA model of rows with their `lags` previous rows."""

    statistic = "q"


class IsolationForestDetector:
    """An isolation forest on standardised rows; fixed random state, one thread."""

    def __init__(self, n_estimators: int = 100, random_state: int = 0):
        self.n_estimators = n_estimators
        self.random_state = random_state

    def fit(self, X, y=None):
        from sklearn.ensemble import IsolationForest
        from sklearn.preprocessing import StandardScaler
        X = np.asarray(X, dtype=float)
        self.scaler_ = StandardScaler().fit(X)
        self.forest_ = IsolationForest(n_estimators=self.n_estimators, random_state=self.random_state,
                                       n_jobs=1).fit(self.scaler_.transform(X))
        return self

    def score_samples(self, X):
        # scikit-learn's score is higher for normal rows
        return -self.forest_.score_samples(self.scaler_.transform(np.asarray(X, dtype=float)))


# The baselines by the names the command takes.
BASELINES = {
    "pca-t2": PcaT2,
    "pca-q": PcaQ,
    "dpca-t2": DynamicPcaT2,
    "dpca-q": DynamicPcaQ,
    "iforest": IsolationForestDetector,
}
