// The spectra readers, centroiding and the precursor's MS1 pattern.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "batch/ion_setup.h"
#include "chem/composition.h"
#include "spectra/centroid.h"
#include "spectra/mgf_reader.h"
#include "spectra/precursor_pattern.h"
#include "spectra/spectrum_rank.h"
#include "spectra/spectrum_reader.h"

namespace quorva {
namespace {

namespace fs = std::filesystem;

const std::string kOrbitrap = std::string(QUORVA_SPECTRA_DATA) + "/171103_PMA_TK_QC_04-4to5min.mzML";
const std::string kPlain = std::string(QUORVA_SPECTRA_TEST_DATA) + "/FileFilter_1_input.mzML";

// Every spectrum of a file, and the faults met on the way.
struct ReadAll {
  std::vector<Spectrum> spectra;
  std::vector<SpectrumReadError> faults;
  std::optional<SpectrumReadError> openFault;
};
ReadAll Read(const std::string& path, const std::atomic<bool>* stop = nullptr) {
  ReadAll out;
  SpectrumReadError error;
  auto reader = SpectrumReader::Open(path, error, stop);
  if (!reader) {
    out.openFault = error;
    return out;
  }
  Spectrum s;
  for (;;) {
    const auto status = reader->Next(s, error);
    if (status == SpectrumReader::Status::End) break;
    if (status == SpectrumReader::Status::Error) {
      out.faults.push_back(error);
    } else {
      out.spectra.push_back(s);
    }
  }
  return out;
}

class TempFolder {
 public:
  TempFolder() {
    char name[] = "/tmp/quorva-spectra-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::string path = (path_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  fs::path Path() const { return path_; }

 private:
  fs::path path_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A profile made from known centroids: each a Gaussian of FWHM m/R, sampled
// every FWHM/4 around it (the samples of neighbours merged), must give the
// centroids back. The centroids are the Orbitrap run's first MS1 scan.
TEST(Centroid, GivesBackTheCentroidsOfAProfileMadeFromTheOrbitrapScan) {
  if (!fs::exists(kOrbitrap)) GTEST_SKIP() << "no " << kOrbitrap;
  const ReadAll run = Read(kOrbitrap);
  const Spectrum* ms1 = nullptr;
  for (const Spectrum& s : run.spectra) {
    if (s.msLevel == 1) {
      ms1 = &s;
      break;
    }
  }
  ASSERT_NE(ms1, nullptr);
  EXPECT_FALSE(ms1->centroidedHere);  // the file's spectra are centroided already
  ASSERT_GT(ms1->mz.size(), 100u);
  constexpr double kR = 70000.0, kFwhmPerSigma = 2.3548200450309493;
  std::vector<double> grid;
  for (const double c : ms1->mz) {
    const double fwhm = c / kR;
    for (int k = -16; k <= 16; ++k) grid.push_back(c + 0.37 * fwhm / 4 + k * fwhm / 4);
  }
  std::sort(grid.begin(), grid.end());
  grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
  std::vector<double> height(grid.size(), 0.0);
  for (size_t p = 0; p < ms1->mz.size(); ++p) {
    const double c = ms1->mz[p], sigma = c / kR / kFwhmPerSigma;
    const auto from = std::lower_bound(grid.begin(), grid.end(), c - 10 * sigma);
    for (auto it = from; it != grid.end() && *it <= c + 10 * sigma; ++it) {
      const double d = (*it - c) / sigma;
      height[static_cast<size_t>(it - grid.begin())] += ms1->intensity[p] * std::exp(-0.5 * d * d);
    }
  }
  const CentroidedPeaks peaks = CentroidProfile(grid, height);
  int compared = 0;
  for (size_t p = 0; p < ms1->mz.size(); ++p) {
    const double c = ms1->mz[p], fwhm = c / kR;
    const bool isolated = (p == 0 || c - ms1->mz[p - 1] > 8 * fwhm) &&
                          (p + 1 == ms1->mz.size() || ms1->mz[p + 1] - c > 8 * fwhm);
    if (!isolated || ms1->intensity[p] <= 0) continue;
    const auto it = std::lower_bound(peaks.mz.begin(), peaks.mz.end(), c - fwhm);
    ASSERT_NE(it, peaks.mz.end());
    const size_t i = static_cast<size_t>(it - peaks.mz.begin());
    EXPECT_NEAR((peaks.mz[i] - c) / c * 1e6, 0.0, 1e-3) << "peak at " << c;
    EXPECT_NEAR(peaks.intensity[i] / ms1->intensity[p], 1.0, 1e-4) << "peak at " << c;
    ++compared;
  }
  EXPECT_GT(compared, 50);
}

TEST(Centroid, KeepsNoPeakForAFlatOrRisingEdge) {
  const CentroidedPeaks flat = CentroidProfile({1, 2, 3, 4}, {5, 5, 5, 5});
  EXPECT_TRUE(flat.mz.empty());
  const CentroidedPeaks rising = CentroidProfile({1, 2, 3}, {1, 2, 3});
  EXPECT_TRUE(rising.mz.empty());
  // A zero beside the apex: the weighted mean of the three points.
  const CentroidedPeaks zero = CentroidProfile({1, 2, 3}, {0, 4, 4});
  ASSERT_EQ(zero.mz.size(), 1u);
  EXPECT_DOUBLE_EQ(zero.mz[0], 2.5);
}

TEST(Mgf, ReadsTheFieldsOfEachSpectrum) {
  std::istringstream in(
      "# exported\nCOM=a file parameter\n\n"
      "BEGIN IONS\nTITLE=caffeine, 20 eV\nPEPMASS=195.0877 1200.5\nCHARGE=1+\nIONMODE=Positive\n"
      "ADDUCT=[M+H]+\nRTINSECONDS=61.5\nNAME=passed over\n138.0662 100\n110.0713\t12.5 1\n"
      "END IONS\n"
      "BEGIN IONS\r\nPEPMASS=179.0350\r\nCHARGE=1-\r\n61.99 3\r\n43.99 5\r\nEND IONS\r\n");
  MgfReader reader(in, "lib.mgf");
  Spectrum s;
  SpectrumReadError error;
  ASSERT_EQ(reader.Next(s, error), SpectrumReader::Status::Spectrum);
  EXPECT_EQ(s.index, 0u);
  EXPECT_EQ(s.title, "caffeine, 20 eV");
  EXPECT_DOUBLE_EQ(*s.precursorMz, 195.0877);
  EXPECT_DOUBLE_EQ(*s.precursorIntensity, 1200.5);
  EXPECT_EQ(*s.charge, 1);
  EXPECT_EQ(s.polarity, Polarity::Positive);
  EXPECT_EQ(s.ionMode, "Positive");
  EXPECT_EQ(s.adduct, "[M+H]+");
  EXPECT_DOUBLE_EQ(*s.rtSeconds, 61.5);
  EXPECT_EQ(s.msLevel, 2);
  EXPECT_EQ(s.mz, (std::vector<double>{110.0713, 138.0662}));  // by m/z
  EXPECT_EQ(s.intensity, (std::vector<double>{12.5, 100}));
  ASSERT_EQ(reader.Next(s, error), SpectrumReader::Status::Spectrum);
  EXPECT_EQ(s.index, 1u);
  EXPECT_EQ(s.Name(), "index=1");  // no TITLE: the native id
  EXPECT_EQ(s.polarity, Polarity::Negative);  // from the charge's sign
  EXPECT_EQ(s.mz, (std::vector<double>{43.99, 61.99}));
  EXPECT_EQ(reader.Next(s, error), SpectrumReader::Status::End);
  EXPECT_FALSE(reader.Failed());
}

// Faults of a spectrum (reading goes on) and of the file (reading ends).
TEST(Mgf, FaultsNameTheSpectrumAndWhetherReadingGoesOn) {
  const std::string good = "BEGIN IONS\nPEPMASS=100\n50 1\nEND IONS\n";
  struct Case {
    std::string text;
    std::string reason;  // a part of the message
    bool fatal;
    int spectraAfter;  // good spectra read after the fault
  } cases[] = {
      {"BEGIN IONS\nPEPMASS=abc\nEND IONS\n" + good, "PEPMASS 'abc'", false, 1},
      {"BEGIN IONS\nPEPMASS=-5\nEND IONS\n" + good, "PEPMASS '-5'", false, 1},
      {"BEGIN IONS\nCHARGE=two\nEND IONS\n" + good, "CHARGE 'two'", false, 1},
      {"BEGIN IONS\n50 1 2 3\nEND IONS\n" + good, "line 2: neither a peak", false, 1},
      {"BEGIN IONS\nhello\nEND IONS\n" + good, "line 2: neither a peak", false, 1},
      {"BEGIN IONS\n50 1\n" + good, "BEGIN IONS before END IONS", false, 1},
      {"BEGIN IONS\nPEPMASS=100\n50 1\n", "ends inside spectrum 0", true, 0},
      {"hello\n" + good, "line 1: neither BEGIN IONS", true, 0},
      {std::string("BEGIN IONS\n50 1\0\0\0", 16), "binary data", true, 0},
      {"BEGIN IONS\n" + std::string(kMaxMgfLine + 1, '1') + "\n", "longer than 1 MiB", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::istringstream in(c.text);
    MgfReader reader(in, "x.mgf");
    Spectrum s;
    SpectrumReadError error;
    ASSERT_EQ(reader.Next(s, error), SpectrumReader::Status::Error);
    EXPECT_NE(error.Message().find(c.reason), std::string::npos) << error.Message();
    EXPECT_EQ(error.Message().rfind("x.mgf: ", 0), 0u) << error.Message();
    EXPECT_EQ(error.fatal, c.fatal);
    int after = 0;
    while (reader.Next(s, error) == SpectrumReader::Status::Spectrum) ++after;
    EXPECT_EQ(after, c.spectraAfter);
    EXPECT_TRUE(reader.Failed());
  }
}

TEST(Mgf, PassesOverPeaksThatAreNotNumbersOrNegative) {
  std::istringstream in("BEGIN IONS\nPEPMASS=100\n50 nan\n60 -3\n-70 2\ninf 4\n80 5\nEND IONS\n"
                        "BEGIN IONS\nTITLE=empty\nEND IONS\n");
  MgfReader reader(in, "x.mgf");
  Spectrum s;
  SpectrumReadError error;
  ASSERT_EQ(reader.Next(s, error), SpectrumReader::Status::Spectrum);
  EXPECT_EQ(s.mz, std::vector<double>{80});
  EXPECT_EQ(s.droppedPeaks, 4u);
  // A spectrum without peaks or precursor is read; the ranking says what it lacks.
  ASSERT_EQ(reader.Next(s, error), SpectrumReader::Status::Spectrum);
  EXPECT_TRUE(s.mz.empty());
  EXPECT_FALSE(s.precursorMz);
}

// Files that cannot be read, or not wholly: each message names the file and,
// where it is one spectrum's fault, the spectrum's index.
TEST(SpectrumReader, BadFilesGetAMessageWithTheFileAndSpectrum) {
  TempFolder folder;
  const std::string plain = Slurp(kPlain);
  ASSERT_FALSE(plain.empty());
  auto replaceFirst = [&](const std::string& what, const std::string& with, size_t from = 0) {
    std::string text = plain;
    const size_t at = text.find(what, from);
    EXPECT_NE(at, std::string::npos) << what;
    return text.replace(at, what.size(), with);
  };
  // The third spectrum's m/z array, damaged by characters outside base64.
  size_t third = 0;
  for (int i = 0; i < 5; ++i) third = plain.find("<binary>", third + 1);
  std::string damaged = plain;
  damaged.replace(third + 8 + 20, 3, "*%$");

  // A 2 GiB file: one spectrum, then zeros (sparse: it takes no disk).
  const std::string huge = folder.Write("huge.mgf", "BEGIN IONS\nPEPMASS=100\n50 1\nEND IONS\n");
  ASSERT_EQ(truncate(huge.c_str(), off_t{2} << 30), 0);

  struct Case {
    std::string path;
    std::string message;  // a part of the first fault's message
    bool opens;
    size_t spectra;       // read well
  } cases[] = {
      {folder.Path().string(), "it is a directory", false, 0},
      {"/dev/zero", "not a regular file", false, 0},
      {folder.Write("empty.mzML", ""), "the file is empty", false, 0},
      {folder.Write("none.txt", "m/z,intensity\n1,2\n<b>"), "not an mzML, mzXML or MGF file", false, 0},
      {folder.Write("cut.mzML", plain.substr(0, plain.size() * 6 / 10)), "cut short or malformed",
       false, 0},
      {folder.Write("base64.mzML", damaged), "an m/z of 3.1", true, 9},
      {folder.Write("compression.mzML",
                    replaceFirst("accession=\"MS:1000576\" name=\"no compression\"",
                                 "accession=\"MS:1009999\" name=\"frobnication\"")),
       "spectrum 0: Invalid cvParam accession", true, 9},
      {huge, "binary data", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ReadAll all = Read(c.path);
    EXPECT_EQ(!all.openFault, c.opens);
    ASSERT_TRUE(all.openFault || !all.faults.empty());
    const SpectrumReadError& first = all.openFault ? *all.openFault : all.faults.front();
    EXPECT_NE(first.Message().find(c.message), std::string::npos) << first.Message();
    EXPECT_EQ(first.Message().rfind(c.path + ": ", 0), 0u) << first.Message();
    EXPECT_EQ(all.spectra.size(), c.spectra);
  }
}

// A read that can be stopped (the spectra window's) takes another way into
// the reader library: it reads every file as the plain one does, faults
// included, and a stop ends even the first pass over an mzML without an
// index (the test file has none), when nothing is read yet.
TEST(SpectrumReader, AStoppableReadIsThePlainOneAndStopsInTheFirstPass) {
  TempFolder folder;
  const std::string plain = Slurp(kPlain);
  ASSERT_FALSE(plain.empty());
  std::vector<std::string> paths = {
      kPlain, std::string(QUORVA_SPECTRA_TEST_DATA) + "/FileFilter_37_output.mzML",
      folder.Write("cut.mzML", plain.substr(0, plain.size() * 6 / 10))};
  for (const char* name : {"171103_PMA_TK_QC_04-4to5min.mzML", "DOM_b.mzXML"}) {
    const std::string path = std::string(QUORVA_SPECTRA_DATA) + "/" + name;
    if (fs::exists(path)) paths.push_back(path);
  }
  const std::atomic<bool> go{false};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const ReadAll one = Read(path);
    const ReadAll other = Read(path, &go);
    ASSERT_EQ(one.openFault.has_value(), other.openFault.has_value());
    if (one.openFault) {
      EXPECT_EQ(one.openFault->Message(), other.openFault->Message());
    }
    ASSERT_EQ(one.spectra.size(), other.spectra.size());
    for (size_t i = 0; i < one.spectra.size(); ++i) {
      const Spectrum& a = one.spectra[i];
      const Spectrum& b = other.spectra[i];
      EXPECT_EQ(a.nativeId, b.nativeId);
      EXPECT_EQ(a.title, b.title);
      EXPECT_EQ(a.msLevel, b.msLevel);
      EXPECT_EQ(a.rtSeconds, b.rtSeconds);
      EXPECT_EQ(a.precursorMz, b.precursorMz);
      EXPECT_EQ(a.charge, b.charge);
      EXPECT_EQ(a.mz, b.mz);
      EXPECT_EQ(a.intensity, b.intensity);
    }
    ASSERT_EQ(one.faults.size(), other.faults.size());
  }
  const std::atomic<bool> stop{true};
  for (const std::string& path : {kPlain, paths.back()}) {
    SpectrumReadError error;
    EXPECT_EQ(SpectrumReader::Open(path, error, &stop), nullptr) << path;
    EXPECT_EQ(error.reason, kStopped);
  }
}

// A precursor's many candidates, scored in chunks on every core when the
// ranking leaves the fragments aside, rank exactly as one after another:
// the same best, scores and shares, bit for bit.
TEST(SpectrumRanker, CandidatesScoredOnEveryCoreRankAsOneAfterAnother) {
  const std::vector<ElementRecord> records = ReadElementFileRecords(QUORVA_ELEMENTS_FILE);
  ASSERT_FALSE(records.empty());
  const ElementSlotTable table = BuiltInSlotTable();
  StoredSearchSettings texts = StoredSearchSettings::Defaults();
  for (const auto& [key, text] : {std::pair<const char*, const char*>{"Tolerance", "50"},
                                  {"RDB", "-0.5"}, {"C_max", "60"}, {"H_max", "120"},
                                  {"N_max", "10"}, {"O_max", "20"}, {"P_max", "2"},
                                  {"S_max", "4"}, {"Cl_max", "4"}, {"Br_max", "2"}}) {
    texts[FindCompKey(key)] = text;
  }
  IonSetup ions;
  const IonTableFiles files{fs::path(QUORVA_IONS_FILE).parent_path(), QUORVA_ELEMENTS_FILE};
  ASSERT_FALSE(MakeIonSetup("[M+H]+", ToleranceUnit::Ppm, files, table, ions));
  const MassSearch search(ReadSearchTexts(texts, table, ions.unit), ions.batch);

  // The [M+H]+ pattern of C40H63N5O12S2Cl at R = 60000 as the measured one.
  const IsotopeTable isotopes(records);
  const Composition ion = *ParseHitFormula("C40H64N5O12S2Cl", table);
  MeasuredSpectrum measured;
  for (const Centroid& c : ComputeIsotopePattern(isotopes, ion, 1.0).centroids) {
    measured.pattern.mz.push_back(c.mz);
    measured.pattern.intensity.push_back(c.intensity);
  }
  Spectrum& s = measured.spectrum;
  s.msLevel = 2;
  s.charge = 1;
  s.polarity = Polarity::Positive;
  s.precursorMz = measured.pattern.mz.front();
  measured.ms1Before = true;

  std::vector<SpectrumRanking> rankings;
  for (const bool everyCore : {true, false}) {
    SpectrumRankSettings settings;
    settings.top = 300;
    settings.fragments = false;
    settings.scoreOnEveryCore = everyCore;
    const SpectrumRanker ranker(search, table, records, settings, std::nullopt);
    rankings.push_back(ranker.Rank(measured));
  }
  const SpectrumRanking& chunked = rankings[0];
  const SpectrumRanking& plain = rankings[1];
  EXPECT_GT(chunked.candidates, 10000);  // a few chunks of candidates
  EXPECT_EQ(chunked.candidates, plain.candidates);
  EXPECT_EQ(chunked.note, plain.note);
  ASSERT_EQ(chunked.best.size(), 300u);
  ASSERT_EQ(chunked.best.size(), plain.best.size());
  for (size_t i = 0; i < plain.best.size(); ++i) {
    const RankedCandidate& a = chunked.best[i];
    const RankedCandidate& b = plain.best[i];
    EXPECT_EQ(a.formula, b.formula) << i;
    EXPECT_EQ(a.ion, b.ion);
    EXPECT_EQ(a.Total(), b.Total()) << a.formula;
    EXPECT_EQ(a.score.mass, b.score.mass);
    EXPECT_EQ(a.score.pattern, b.score.pattern);
    EXPECT_EQ(a.score.prior, b.score.prior);
    EXPECT_EQ(a.share, b.share) << a.formula;
  }
}

// The MS1 pattern of the Orbitrap run's spectrum 4: the precursor m/z
// 260.1653 ([M+H]+ of C16H21NO2, the ranking's first), its M+1 and M+2 from
// the MS1 scan before it, the M+1/M ratio as the isotope abundances give it.
TEST(PrecursorPattern, OfAKnownPrecursorOfTheOrbitrapRun) {
  if (!fs::exists(kOrbitrap)) GTEST_SKIP() << "no " << kOrbitrap;
  SpectrumReadError error;
  auto reader = SpectrumReader::Open(kOrbitrap, error);
  ASSERT_TRUE(reader);
  Ms1Tracker tracker(10.0);
  Spectrum s;
  std::optional<MeasuredSpectrum> found;
  while (reader->Next(s, error) == SpectrumReader::Status::Spectrum) {
    MeasuredSpectrum m = tracker.Take(s);
    if (s.index == 4) {
      found = m;
      break;
    }
  }
  ASSERT_TRUE(found);
  const PrecursorPattern& p = found->pattern;
  ASSERT_EQ(p.mz.size(), 3u);
  EXPECT_NEAR((p.mz[0] - 260.16525) / 260.16525 * 1e6, 0.0, 10.0);
  EXPECT_NEAR(p.mz[1] - p.mz[0], kIsotopeSpacing, 0.003);
  EXPECT_NEAR(p.mz[2] - p.mz[0], 2 * kIsotopeSpacing, 0.006);
  EXPECT_FALSE(p.maybeNotMonoisotopic);
  // M+1 / M of C16H22NO+ to first order: n x (heavy / light abundance) for
  // 13C (1.07 %), 2H (0.0115 %), 15N (0.364 %) and 17O (0.038 %).
  const double expected = 16 * 1.07 / 98.93 + 22 * 0.0115 / 99.9885 + 0.364 / 99.636 +
                          2 * 0.038 / 99.757;
  EXPECT_NEAR(p.intensity[1] / p.intensity[0], expected, 0.15 * expected);
}

TEST(PrecursorPattern, WarnsOfAPeakOneStepBelowAndFollowsTheCharge) {
  const double z2 = kIsotopeSpacing / 2;
  const std::vector<double> mz = {500 - z2, 500, 500 + z2, 500 + 2 * z2, 500 + 4 * z2};
  const std::vector<double> height = {60, 100, 50, 15, 3};
  const PrecursorPattern p = FindPrecursorPattern(mz, height, 500.001, 2, 10);
  EXPECT_TRUE(p.maybeNotMonoisotopic);
  EXPECT_DOUBLE_EQ(*p.lowerPeakMz, 500 - z2);
  // M, M+1, M+2; M+3 is missing, so M+4 is not taken.
  EXPECT_EQ(p.mz, (std::vector<double>{500, 500 + z2, 500 + 2 * z2}));
  // Nothing within the window of the precursor: no pattern.
  EXPECT_TRUE(FindPrecursorPattern(mz, height, 500.02, 2, 10).Empty());
}

// Which peaks of an MS1 scan begin an isotope pattern (10 ppm window: 0.003 u
// at m/z 300, the M+1 window 0.013 u wide on either side).
TEST(PrecursorPattern, PeaksThatBeginAnIsotopePattern) {
  const double d = kIsotopeSpacing;
  struct Case {
    const char* what;
    std::vector<double> mz, height;
    std::vector<size_t> starts;
  };
  const Case cases[] = {
      {"M+1 and a 37Cl M+2 above it, M+3", {300, 300 + d, 300 + 1.99705, 300 + 3.0004},
       {100, 7, 32, 2}, {0}},
      {"M+1 higher than M begins its own", {1000, 1000 + d}, {100, 120}, {0, 1}},
      {"a low peak one step below a high one", {300 - d, 300}, {5, 100}, {0, 1}},
      {"a missing M+2 ends the pattern", {300, 300 + d, 300 + 3 * d}, {100, 10, 1}, {0, 2}},
      {"M+1 within the window, beyond it", {300, 301.012, 400, 401.02}, {100, 10, 100, 10},
       {0, 2, 3}},
      {"an empty scan", {}, {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsotopePatternStarts(c.mz, c.height, 10), c.starts) << c.what;
  }
}

}  // namespace
}  // namespace quorva
