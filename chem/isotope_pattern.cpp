#include "chem/isotope_pattern.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "chem/isotope_configurations.h"
#include "isoSpec++.h"

namespace quorva {

IsotopeTable::IsotopeTable(const std::vector<ElementRecord>& records) {
  std::unordered_map<std::string, IsotopeSet> natural;
  for (const ElementRecord& r : records) {
    if (r.symbol.empty()) continue;
    if (r.symbol[0] == '[') {
      // A bracketed isotope alone; the first record of a symbol wins.
      sets_.try_emplace(r.symbol, IsotopeSet{{r.exactMass}, {1.0}});
      if (r.symbol == "[2]H") sets_.try_emplace("D", IsotopeSet{{r.exactMass}, {1.0}});
    } else if (r.symbol == "D") {
      sets_.try_emplace("D", IsotopeSet{{r.exactMass}, {1.0}});
    }
    if (r.abundance > 0.0 && std::isfinite(r.abundance) && r.symbol != "D") {
      IsotopeSet& set = natural[ElementOfSymbol(r.symbol)];
      set.masses.push_back(r.exactMass);
      set.probabilities.push_back(r.abundance);
    }
  }
  for (auto& [element, set] : natural) {
    double sum = 0.0;
    for (const double p : set.probabilities) sum += p;
    for (double& p : set.probabilities) p /= sum;
    sets_[element] = std::move(set);
  }
}

const IsotopeSet* IsotopeTable::Find(std::string_view symbol) const {
  const auto it = sets_.find(std::string(symbol));
  return it == sets_.end() ? nullptr : &it->second;
}

double MassToCharge(double mass, double charge) {
  const double z = std::fabs(charge);
  return z >= 1.0 ? mass / z : mass;
}

namespace {

// FWHM = 2 sqrt(2 ln 2) sigma.
constexpr double kFwhmPerSigma = 2.3548200450309493;
// Peaks this many FWHM apart are resolved whatever their heights: the profile of
// the one is below 1e-10 of its height at the other.
constexpr double kIndependentGapFwhm = 4.0;
// The profile is sampled at this fraction of sigma to find its maxima and minima.
constexpr double kGridStepSigma = 1.0 / 6.0;
// Lines farther than this many sigma add nothing the profile's shape shows.
constexpr double kProfileReachSigma = 6.0;

struct Line {
  double mz;
  double p;
  double sigma;
};

// The summed profile and its first two derivatives at x, from the lines
// within 8 sigma.
struct ProfileValue {
  double f = 0.0;
  double d1 = 0.0;
  double d2 = 0.0;
};

ProfileValue Profile(const std::vector<Line>& lines, size_t begin, size_t end, double x) {
  ProfileValue v;
  for (size_t i = begin; i < end; ++i) {
    const Line& l = lines[i];
    const double u = (x - l.mz) / l.sigma;
    const double g = l.p / l.sigma * std::exp(-0.5 * u * u);
    v.f += g;
    v.d1 += -u / l.sigma * g;
    v.d2 += (u * u - 1.0) / (l.sigma * l.sigma) * g;
  }
  return v;
}

// The first line of lines[begin, end) at or above mz.
size_t Near(const std::vector<Line>& lines, size_t begin, size_t end, double mz) {
  return static_cast<size_t>(std::lower_bound(lines.begin() + static_cast<std::ptrdiff_t>(begin),
                                              lines.begin() + static_cast<std::ptrdiff_t>(end), mz,
                                              [](const Line& l, double v) { return l.mz < v; }) -
                             lines.begin());
}

// Lines closer than this many sigma (of the narrowest) make one peak: their
// profile's logarithm is concave (with equal sigma, its second derivative is
// (the variance of the lines' positions under their shares at x) / sigma^4 -
// 1 / sigma^2, and a span L bounds that variance by L^2 / 4; the lines' sigma
// within a run differ by a few parts in 10^5, which the margin below 2
// covers).
constexpr double kOnePeakSpanSigma = 1.9;

// The centroid of a run of lines that make one peak: all their probability,
// at the apex found by Newton's steps on the derivative of the profile's
// logarithm (negative throughout, so each step goes towards the apex), from
// the lines' mean, each kept within a sigma.
Centroid OnePeak(const std::vector<Line>& lines, size_t begin, size_t end, double sigma) {
  double p = 0.0, pm = 0.0;
  for (size_t i = begin; i < end; ++i) {
    p += lines[i].p;
    pm += lines[i].p * lines[i].mz;
  }
  double x = pm / p;
  for (int iteration = 0; iteration < 50; ++iteration) {
    const ProfileValue v = Profile(lines, begin, end, x);
    if (!(v.f > 0.0)) break;
    const double g = v.d1 / v.f;                  // (ln f)'
    const double curvature = v.d2 / v.f - g * g;  // (ln f)''
    if (!(curvature < 0.0)) break;
    const double move = std::clamp(-g / curvature, -sigma, sigma);
    x += move;
    if (std::fabs(move) < sigma * 1e-10) break;
  }
  return {x, p};
}

// The centroids of lines[begin, end), a run of lines without a resolved gap.
// onePeakShortcut: a run narrower than kOnePeakSpanSigma is one centroid at
// its apex, without the sampled profile (the same centroid to within
// rounding).
void CentroidRun(const std::vector<Line>& lines, size_t begin, size_t end,
                 std::vector<Centroid>& out, bool onePeakShortcut) {
  if (end - begin == 1) {
    out.push_back({lines[begin].mz, lines[begin].p});
    return;
  }
  if (onePeakShortcut) {
    double narrowest = lines[begin].sigma;
    for (size_t i = begin; i < end; ++i) narrowest = std::min(narrowest, lines[i].sigma);
    if (lines[end - 1].mz - lines[begin].mz <= kOnePeakSpanSigma * narrowest) {
      out.push_back(OnePeak(lines, begin, end, narrowest));
      return;
    }
  }
  const auto run = std::span(lines).subspan(begin, end - begin);
  double sigma = run.front().sigma;
  double sigmaMax = sigma;
  for (const Line& l : run) {
    sigma = std::min(sigma, l.sigma);
    sigmaMax = std::max(sigmaMax, l.sigma);
  }
  const double reach = kProfileReachSigma * sigmaMax;
  const auto at = [&](double x) {
    return Profile(lines, Near(lines, begin, end, x - reach), Near(lines, begin, end, x + reach),
                   x);
  };
  const double step = sigma * kGridStepSigma;
  const double low = run.front().mz - 3.0 * run.front().sigma;
  const double high = run.back().mz + 3.0 * run.back().sigma;
  const size_t points = static_cast<size_t>(std::ceil((high - low) / step)) + 1;

  // The profile on the grid. Each line adds its Gaussian to the points within
  // reach; along evenly spaced points a Gaussian is a product of ratios that
  // change by a constant factor, so a line costs three exponentials.
  std::vector<double> f(points, 0.0);
  // A line's run of points: where it starts and ends, its first value, the
  // ratio to the next and how that ratio changes.
  struct Walk {
    size_t from = 0, to = 0;
    double g = 0.0, ratio = 0.0, factor = 0.0;
  };
  const auto walkOf = [&](const Line& l) {
    Walk w{points, 0};  // none
    const double from = std::max(0.0, std::ceil((l.mz - reach - low) / step));
    const double to =
        std::min(static_cast<double>(points - 1), std::floor((l.mz + reach - low) / step));
    if (from > to) return w;
    const double u = (low + from * step - l.mz) / l.sigma;  // first point, in sigma
    const double h = step / l.sigma;
    w.from = static_cast<size_t>(from);
    w.to = static_cast<size_t>(to);
    w.g = l.p / l.sigma * std::exp(-0.5 * u * u);
    w.ratio = std::exp(-(u * h + 0.5 * h * h));  // g(k + 1) / g(k) at the first point
    w.factor = std::exp(-h * h);                 // how the ratio changes a step
    return w;
  };
  // Two lines at a time, each along its own products, so that their chains
  // of multiplications overlap; a point takes the lines' values in the
  // lines' order, the same sums as one line after another.
  size_t i = 0;
  for (; i + 1 < run.size(); i += 2) {
    Walk a = walkOf(run[i]);
    Walk b = walkOf(run[i + 1]);
    const size_t first = std::min(a.from, b.from);
    const size_t last = std::max(a.from < points ? a.to : 0, b.from < points ? b.to : 0);
    for (size_t k = first; k <= last; ++k) {
      double sum = f[k];
      if (k >= a.from && k <= a.to) {
        sum += a.g;
        a.g *= a.ratio;
        a.ratio *= a.factor;
      }
      if (k >= b.from && k <= b.to) {
        sum += b.g;
        b.g *= b.ratio;
        b.ratio *= b.factor;
      }
      f[k] = sum;
    }
  }
  if (i < run.size()) {
    Walk a = walkOf(run[i]);
    for (size_t k = a.from; k <= a.to; ++k) {
      f[k] += a.g;
      a.g *= a.ratio;
      a.ratio *= a.factor;
    }
  }

  // Maxima of the sampled profile; between two of them the lowest point parts
  // their lines.
  std::vector<size_t> maxima;
  for (size_t k = 1; k + 1 < points; ++k) {
    if (f[k] > f[k - 1] && f[k] >= f[k + 1]) maxima.push_back(k);
  }
  if (maxima.empty())
    maxima.push_back(static_cast<size_t>(std::max_element(f.begin(), f.end()) - f.begin()));
  // Newton's steps on the derivative towards an extremum, each kept within a
  // grid step; maximum: the second derivative must stay below 0, minimum: above.
  const auto refine = [&](size_t k, bool maximum) {
    // From the vertex of the parabola through the samples around k.
    double x = low + static_cast<double>(k) * step;
    if (k > 0 && k + 1 < points) {
      const double curvature = f[k - 1] - 2.0 * f[k] + f[k + 1];
      if (maximum ? curvature < 0.0 : curvature > 0.0) {
        x += std::clamp(0.5 * step * (f[k - 1] - f[k + 1]) / curvature, -step, step);
      }
    }
    for (int iteration = 0; iteration < 6; ++iteration) {
      const ProfileValue v = at(x);
      if (maximum ? !(v.d2 < 0.0) : !(v.d2 > 0.0)) break;
      const double move = std::clamp(-v.d1 / v.d2, -step, step);
      x += move;
      if (std::fabs(move) < sigma * 1e-8) break;
    }
    return x;
  };
  size_t line = begin;
  for (size_t m = 0; m < maxima.size(); ++m) {
    double border = run.back().mz + 1.0;
    if (m + 1 < maxima.size()) {
      const auto lowest = std::min_element(f.begin() + static_cast<std::ptrdiff_t>(maxima[m]),
                                           f.begin() + static_cast<std::ptrdiff_t>(maxima[m + 1]));
      border = refine(static_cast<size_t>(lowest - f.begin()), false);
    }
    double p = 0.0;
    while (line < end && lines[line].mz < border) p += lines[line++].p;
    if (p <= 0.0) continue;
    out.push_back({refine(maxima[m], true), p});
  }
}

void Normalise(std::vector<Centroid>& out) {
  double top = 0.0;
  for (const Centroid& c : out) top = std::max(top, c.intensity);
  if (!(top > 0.0)) {
    out.clear();
    return;
  }
  for (Centroid& c : out) c.intensity = c.intensity / top * 100.0;
  std::erase_if(out, [](const Centroid& c) { return c.intensity < kCentroidFloor; });
}

// sorted: fine is by m/z already.
std::vector<Centroid> CentroidLines(std::vector<Centroid> fine, double resolvingPower,
                                    bool onePeakShortcut, bool sorted) {
  std::vector<Line> lines;
  lines.reserve(fine.size());
  for (const Centroid& peak : fine) {
    if (!(peak.intensity > 0.0) || !std::isfinite(peak.mz)) continue;
    const double sigma = std::fabs(peak.mz) / resolvingPower / kFwhmPerSigma;
    lines.push_back({peak.mz, peak.intensity, sigma > 0.0 ? sigma : 1e-300});
  }
  if (!sorted) {
    std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.mz < b.mz; });
  }
  std::vector<Centroid> out;
  size_t begin = 0;
  for (size_t i = 1; i <= lines.size(); ++i) {
    if (i == lines.size() ||
        lines[i].mz - lines[i - 1].mz > kIndependentGapFwhm * kFwhmPerSigma * lines[i].sigma) {
      if (i > begin) CentroidRun(lines, begin, i, out, onePeakShortcut);
      begin = i;
    }
  }
  Normalise(out);
  return out;
}

}  // namespace

std::vector<Centroid> CentroidPeaks(std::vector<Centroid> fine, double resolvingPower) {
  return CentroidLines(std::move(fine), resolvingPower, false, false);
}

namespace {

// An upper estimate of how many combinations of its isotopes an element of n
// atoms has above the fine-structure threshold: for each isotope but the most
// abundant, the counts within about 5 standard deviations of its mean (Poisson
// tails included), bounded by all combinations there are.
double MarginalEstimate(const IsotopeSet& set, int64_t n) {
  const size_t k = set.probabilities.size();
  if (k <= 1 || n <= 0) return 1.0;
  const size_t mode =
      static_cast<size_t>(std::max_element(set.probabilities.begin(), set.probabilities.end()) -
                          set.probabilities.begin());
  double box = 1.0;
  for (size_t i = 0; i < k; ++i) {
    if (i == mode) continue;
    const double mean = static_cast<double>(n) * set.probabilities[i];
    box *= std::min(static_cast<double>(n) + 1.0, 1.0 + 2.0 * (5.3 * std::sqrt(mean) + 14.0));
  }
  // C(n + k - 1, k - 1), as a double.
  double all = 1.0;
  for (size_t j = 1; j < k; ++j) {
    all *= static_cast<double>(n + static_cast<int64_t>(j)) / static_cast<double>(j);
  }
  return std::min(box, all);
}

// Probability and probability-weighted mass of each nominal mass shift.
struct NominalBin {
  double p = 0.0;
  double pm = 0.0;
};
using Nominal = std::vector<NominalBin>;

Nominal Convolve(const Nominal& a, const Nominal& b) {
  Nominal out(a.size() + b.size() - 1);
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].p == 0.0) continue;
    for (size_t j = 0; j < b.size(); ++j) {
      out[i + j].p += a[i].p * b[j].p;
      out[i + j].pm += a[i].pm * b[j].p + a[i].p * b[j].pm;
    }
  }
  // Bins far below the highest carry nothing a spectrum shows; the first bin
  // stays so that the shift of the others is kept.
  double top = 0.0;
  for (const NominalBin& bin : out) top = std::max(top, bin.p);
  while (out.size() > 1 && out.back().p < 1e-14 * top) out.pop_back();
  for (NominalBin& bin : out) {
    if (bin.p < 1e-14 * top) bin = NominalBin{};
  }
  return out;
}

// The pattern at unit resolution: one centroid per nominal mass.
std::vector<Centroid> NominalPattern(
    const std::vector<std::pair<const IsotopeSet*, int64_t>>& parts, double electrons,
    double charge) {
  Nominal total = {{1.0, 0.0}};
  double shift = 0.0;  // mass of the lightest isotopes, left out of the bins' index
  for (const auto& [set, n] : parts) {
    const double lightest = *std::min_element(set->masses.begin(), set->masses.end());
    Nominal atom;
    for (size_t i = 0; i < set->masses.size(); ++i) {
      // Isotopes of one element lie a few mass units apart; a table that says
      // otherwise gets no coarse pattern.
      const double shiftOf = std::round(set->masses[i] - lightest);
      if (!(shiftOf >= 0.0 && shiftOf <= 1000.0)) return {};
      const auto d = static_cast<size_t>(shiftOf);
      if (atom.size() <= d) atom.resize(d + 1);
      atom[d].p += set->probabilities[i];
      atom[d].pm += set->probabilities[i] * (set->masses[i] - lightest);
    }
    Nominal power = {{1.0, 0.0}};
    for (int64_t e = n; e > 0; e >>= 1) {
      if (e & 1) power = Convolve(power, atom);
      if (e > 1) atom = Convolve(atom, atom);
    }
    total = Convolve(total, power);
    shift += static_cast<double>(n) * lightest;
  }
  std::vector<Centroid> out;
  for (const NominalBin& bin : total) {
    if (bin.p > 0.0)
      out.push_back({MassToCharge(shift + bin.pm / bin.p - electrons, charge), bin.p});
  }
  Normalise(out);
  return out;
}

}  // namespace

std::vector<Centroid> NominalIsotopePattern(const IsotopeTable& table,
                                            const Composition& composition, double charge,
                                            double electronMass) {
  std::vector<std::pair<const IsotopeSet*, int64_t>> parts;
  for (const FormulaPart& part : composition) {
    if (part.count <= 0) continue;
    const IsotopeSet* set = table.Find(part.symbol);
    if (!set || part.count > kMaxPatternAtoms) return {};
    parts.emplace_back(set, part.count);
  }
  if (parts.empty()) return {};
  return NominalPattern(parts, electronMass * charge, charge);
}

namespace {

// The configurations' lines (m/z, probability), by nominal shift and by m/z
// within each: in m/z order without sorting them all. sorted: the order was
// checked (else, for a table whose shifts are far apart or do not keep
// order, the lines are to be sorted).
std::vector<Centroid> LinesOf(const std::vector<IsotopeConfiguration>& configurations,
                              double electrons, double charge, bool& sorted) {
  const auto byMz = [](const Centroid& a, const Centroid& b) { return a.mz < b.mz; };
  std::vector<Centroid> lines;
  int64_t most = 0;
  for (const IsotopeConfiguration& c : configurations) most = std::max(most, c.shift);
  if (most >= static_cast<int64_t>(configurations.size()) + 64) {
    for (const IsotopeConfiguration& c : configurations) {
      lines.push_back({MassToCharge(c.mass - electrons, charge), c.probability});
    }
    sorted = false;
    return lines;
  }
  std::vector<uint32_t> start(static_cast<size_t>(most) + 2, 0);
  for (const IsotopeConfiguration& c : configurations) ++start[static_cast<size_t>(c.shift) + 1];
  for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
  lines.resize(configurations.size());
  std::vector<uint32_t> next(start.begin(), start.end() - 1);
  for (const IsotopeConfiguration& c : configurations) {
    lines[next[static_cast<size_t>(c.shift)]++] = {MassToCharge(c.mass - electrons, charge),
                                                   c.probability};
  }
  for (size_t b = 0; b + 1 < start.size(); ++b) {
    std::sort(lines.begin() + start[b], lines.begin() + start[b + 1], byMz);
  }
  sorted = std::is_sorted(lines.begin(), lines.end(), byMz);
  return lines;
}

IsotopePattern PatternOf(const IsotopeTable& table, const Composition& composition, double charge,
                         double resolvingPower, double electronMass, double threshold,
                         bool keptConfigurations) {
  IsotopePattern pattern;
  std::vector<std::pair<const IsotopeSet*, int64_t>> parts;
  int64_t atoms = 0;
  for (const FormulaPart& part : composition) {
    if (part.count <= 0) continue;
    const IsotopeSet* set = table.Find(part.symbol);
    if (!set) {
      pattern.missing.push_back(part.symbol);
      continue;
    }
    parts.emplace_back(set, part.count);
    atoms = part.count > kMaxPatternAtoms - atoms ? kMaxPatternAtoms + 1 : atoms + part.count;
  }
  if (!pattern.missing.empty() || parts.empty() || !(resolvingPower > 0.0)) return pattern;
  if (atoms > kMaxPatternAtoms) {
    pattern.note =
        "no isotope pattern for more than " + std::to_string(kMaxPatternAtoms) + " atoms";
    return pattern;
  }
  const double electrons = electronMass * charge;
  const auto coarse = [&] {
    pattern.centroids = NominalPattern(parts, electrons, charge);
    pattern.coarse = !pattern.centroids.empty();
    pattern.note = pattern.coarse
                       ? "fine structure left out (over " + std::to_string(kMaxFineStructurePeaks) +
                             " isotope combinations): one centroid per nominal mass"
                       : "no isotope pattern: the element table's isotopes are too many or too "
                         "far apart";
    return pattern;
  };
  for (const auto& [set, n] : parts) {
    if (MarginalEstimate(*set, n) > static_cast<double>(kMaxFineStructurePeaks)) return coarse();
  }

  std::vector<Centroid> fine;
  if (keptConfigurations) {
    std::vector<IsotopeConfiguration> configurations;
    if (!ThresholdConfigurations(parts, threshold, kMaxFineStructurePeaks, configurations)) {
      return coarse();
    }
    bool sorted = false;
    fine = LinesOf(configurations, electrons, charge, sorted);
    pattern.centroids = CentroidLines(std::move(fine), resolvingPower, true, sorted);
    return pattern;
  }
  std::vector<int> isotopeNumbers;
  std::vector<int> atomCounts;
  std::vector<const double*> masses;
  std::vector<const double*> probabilities;
  for (const auto& [set, n] : parts) {
    isotopeNumbers.push_back(static_cast<int>(set->masses.size()));
    atomCounts.push_back(static_cast<int>(n));
    masses.push_back(set->masses.data());
    probabilities.push_back(set->probabilities.data());
  }
  IsoSpec::Iso iso(static_cast<int>(atomCounts.size()), isotopeNumbers.data(), atomCounts.data(),
                   masses.data(), probabilities.data());
  IsoSpec::IsoThresholdGenerator generator(std::move(iso), threshold, false);
  while (generator.advanceToNextConfiguration()) {
    if (fine.size() >= kMaxFineStructurePeaks) return coarse();
    fine.push_back({MassToCharge(generator.mass() - electrons, charge), generator.prob()});
  }
  pattern.centroids = CentroidPeaks(std::move(fine), resolvingPower);
  return pattern;
}

}  // namespace

IsotopePattern ComputeIsotopePattern(const IsotopeTable& table, const Composition& composition,
                                     double charge, double resolvingPower, double electronMass,
                                     double threshold) {
  return PatternOf(table, composition, charge, resolvingPower, electronMass, threshold, false);
}

IsotopePattern ComputeCandidatePattern(const IsotopeTable& table, const Composition& composition,
                                       double charge, double resolvingPower, double electronMass,
                                       double threshold) {
  return PatternOf(table, composition, charge, resolvingPower, electronMass, threshold, true);
}

}  // namespace quorva
