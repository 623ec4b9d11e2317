#include "chem/isotope_configurations.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <set>
#include <unordered_map>

namespace quorva {

namespace {

// An element's configuration: the log of its probability, the probability,
// its mass and its nominal shift (isotopes heavier than the lightest, by
// their rounded difference).
struct Conf {
  double lprob = 0.0;
  double p = 0.0;
  double mass = 0.0;
  int64_t shift = 0;
};

// The configurations of n atoms of one isotope set whose probability is at
// least threshold x the most likely one's, most likely first.
struct Marginal {
  std::vector<double> masses, probabilities;  // the set's, to tell a kept one is the same
  double modeLprob = 0.0;
  std::vector<Conf> confs;
  bool overLimit = false;  // more than the limit it was made with
  size_t limit = 0;
};

// ln k!, without the shared sign that lgamma writes (threads work out their
// marginals at the same time).
double LogFactorial(int64_t k) {
  int sign = 0;
  return lgamma_r(static_cast<double>(k) + 1.0, &sign);
}

// ln of the multinomial probability of the counts k (summing to n).
double LogProbability(const std::vector<int64_t>& k, int64_t n, const std::vector<double>& logP) {
  double l = LogFactorial(n);
  for (size_t i = 0; i < k.size(); ++i) {
    if (k[i] == 0) continue;
    l += static_cast<double>(k[i]) * logP[i] - LogFactorial(k[i]);
  }
  return l;
}

Marginal MakeMarginal(const IsotopeSet& set, int64_t n, double threshold, size_t limit) {
  Marginal m;
  m.masses = set.masses;
  m.probabilities = set.probabilities;
  m.limit = limit;
  const size_t isotopes = set.probabilities.size();
  std::vector<double> logP(isotopes);
  for (size_t i = 0; i < isotopes; ++i) logP[i] = std::log(set.probabilities[i]);

  // The most likely configuration: n p_i rounded down, the atoms left over to
  // the largest remainders, then single atoms moved while that gains.
  std::vector<int64_t> k(isotopes);
  int64_t placed = 0;
  for (size_t i = 0; i < isotopes; ++i) {
    k[i] = static_cast<int64_t>(std::floor(static_cast<double>(n) * set.probabilities[i]));
    placed += k[i];
  }
  while (placed < n) {
    size_t best = 0;
    double bestRest = -1.0;
    for (size_t i = 0; i < isotopes; ++i) {
      const double rest = static_cast<double>(n) * set.probabilities[i] - static_cast<double>(k[i]);
      if (rest > bestRest) bestRest = rest, best = i;
    }
    ++k[best];
    ++placed;
  }
  for (bool moved = true; moved;) {
    moved = false;
    for (size_t i = 0; i < isotopes; ++i) {
      for (size_t j = 0; j < isotopes; ++j) {
        if (i == j || k[i] == 0) continue;
        // ln P(k - e_i + e_j) - ln P(k)
        const double gain = std::log(static_cast<double>(k[i])) -
                            std::log(static_cast<double>(k[j]) + 1.0) + logP[j] - logP[i];
        if (gain > 1e-12) {
          --k[i];
          ++k[j];
          moved = true;
        }
      }
    }
  }
  m.modeLprob = LogProbability(k, n, logP);
  const double lightest = *std::min_element(set.masses.begin(), set.masses.end());
  std::vector<int64_t> nominal(isotopes);
  for (size_t i = 0; i < isotopes; ++i) {
    nominal[i] = static_cast<int64_t>(std::llround(std::min(set.masses[i] - lightest, 1e6)));
  }
  const double cut = m.modeLprob + std::log(threshold);

  // The configurations above the cut are connected by moves of one atom from
  // one isotope to another (the multinomial's logarithm is concave along
  // them): a walk from the most likely one finds them all.
  std::set<std::vector<int64_t>> seen{k};
  std::deque<std::vector<int64_t>> queue{k};
  while (!queue.empty()) {
    std::vector<int64_t> c = std::move(queue.front());
    queue.pop_front();
    const double l = LogProbability(c, n, logP);
    if (l < cut) continue;
    double mass = 0.0;
    int64_t shift = 0;
    for (size_t i = 0; i < isotopes; ++i) {
      mass += static_cast<double>(c[i]) * set.masses[i];
      shift += c[i] * nominal[i];
    }
    m.confs.push_back({l, std::exp(l), mass, shift});
    if (m.confs.size() > limit) {
      m.overLimit = true;
      break;
    }
    for (size_t i = 0; i < isotopes; ++i) {
      if (c[i] == 0) continue;
      for (size_t j = 0; j < isotopes; ++j) {
        if (i == j) continue;
        --c[i];
        ++c[j];
        if (seen.insert(c).second) queue.push_back(c);
        ++c[i];
        --c[j];
      }
    }
  }
  std::sort(m.confs.begin(), m.confs.end(),
            [](const Conf& a, const Conf& b) { return a.lprob > b.lprob; });
  return m;
}

// The marginals this thread has worked out, by isotope set, count and
// threshold; the set's isotopes are kept with each and compared, so that a
// new table at the same address is not mistaken for the old one.
struct MarginalKey {
  const IsotopeSet* set;
  int64_t n;
  double threshold;
  bool operator==(const MarginalKey&) const = default;
};
struct MarginalKeyHash {
  size_t operator()(const MarginalKey& k) const {
    size_t h = std::hash<const void*>{}(k.set);
    h ^= std::hash<int64_t>{}(k.n) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<double>{}(k.threshold) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};
// Past this many configurations kept, a thread's marginals are dropped and
// made again as they are needed (a few MB).
constexpr size_t kMaxKeptConfs = size_t{1} << 18;

struct KeptMarginals {
  std::unordered_map<MarginalKey, Marginal, MarginalKeyHash> marginals;
  size_t confs = 0;
};
thread_local KeptMarginals kept;

const Marginal& MarginalOf(const IsotopeSet& set, int64_t n, double threshold, size_t limit) {
  const MarginalKey key{&set, n, threshold};
  auto it = kept.marginals.find(key);
  if (it != kept.marginals.end() && it->second.masses == set.masses &&
      it->second.probabilities == set.probabilities &&
      (it->second.overLimit ? limit <= it->second.limit : true)) {
    return it->second;
  }
  Marginal made = MakeMarginal(set, n, threshold, limit);
  if (it != kept.marginals.end()) {
    kept.confs -= it->second.confs.size();
    kept.marginals.erase(it);
  }
  kept.confs += made.confs.size();
  return kept.marginals.insert_or_assign(key, std::move(made)).first->second;
}

}  // namespace

bool ThresholdConfigurations(const std::vector<std::pair<const IsotopeSet*, int64_t>>& parts,
                             double threshold, size_t limit,
                             std::vector<IsotopeConfiguration>& out) {
  out.clear();
  if (parts.empty()) return true;
  // The store is emptied only here, so that the marginals of this call stay
  // where they are until it ends.
  if (kept.confs > kMaxKeptConfs) {
    kept.marginals.clear();
    kept.confs = 0;
  }
  std::vector<const std::vector<Conf>*> marginals;
  marginals.reserve(parts.size());
  double modeSum = 0.0;
  for (const auto& [set, n] : parts) {
    const Marginal& m = MarginalOf(*set, n, threshold, limit);
    if (m.overLimit) return false;
    marginals.push_back(&m.confs);
    modeSum += m.modeLprob;
  }
  const double cut = modeSum + std::log(threshold);
  // rest[d]: the most a configuration of parts d.. can add.
  const size_t depth = marginals.size();
  std::vector<double> rest(depth + 1, 0.0);
  for (size_t d = depth; d-- > 0;) rest[d] = rest[d + 1] + marginals[d]->front().lprob;
  // The products, depth first; each marginal most likely first, so that a
  // part's loop ends at the first configuration that cannot reach the cut.
  std::vector<size_t> at(depth, 0);
  std::vector<double> lprob(depth + 1, 0.0), p(depth + 1, 1.0), mass(depth + 1, 0.0);
  std::vector<int64_t> shift(depth + 1, 0);
  size_t d = 0;
  while (true) {
    if (d == depth) {
      if (out.size() >= limit) return false;
      out.push_back({mass[depth], p[depth], shift[depth]});
      --d;
      ++at[d];
      continue;
    }
    const std::vector<Conf>& confs = *marginals[d];
    if (at[d] < confs.size() && lprob[d] + confs[at[d]].lprob + rest[d + 1] >= cut) {
      const Conf& conf = confs[at[d]];
      lprob[d + 1] = lprob[d] + conf.lprob;
      p[d + 1] = p[d] * conf.p;
      mass[d + 1] = mass[d] + conf.mass;
      shift[d + 1] = shift[d] + conf.shift;
      ++d;
      if (d < depth) at[d] = 0;
      continue;
    }
    if (d == 0) break;
    --d;
    ++at[d];
  }
  return true;
}

size_t KeptMarginalCount() {
  return kept.marginals.size();
}

}  // namespace quorva
