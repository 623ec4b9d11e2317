// Ranks candidate formulas against a measured isotope pattern with CDK, for
// tools/rank_benchmark.py, which compiles it against Debian's libcdk-java.
//
// Reads a file of cases, one a line, tab-separated:
//   number, charge (+1 or -1), tolerance (Da), merge width (Da, m/R),
//   measured pattern ("mz,intensity;mz,intensity;..."), candidate formulas (space-separated)
// and writes for each case "number<TAB>formulas best first" (ties keep the given order).
//
// Each candidate's pattern comes from CDK's IsotopePatternGenerator (peaks closer than the
// merge width joined, down to 0.1 % of the highest) and is scored with CDK's
// IsotopePatternSimilarity. The generator works on neutral atoms and the similarity moves
// the first pattern's masses by one electron for a charge of +1 or -1, so the measured
// pattern goes first, carrying the charge; the similarity accepts a peak when
// |difference| <= tolerance / m, so the tolerance it is given is tolerance (Da) x m.

import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.IOException;
import java.io.OutputStreamWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

import org.openscience.cdk.formula.IsotopeContainer;
import org.openscience.cdk.formula.IsotopePattern;
import org.openscience.cdk.formula.IsotopePatternGenerator;
import org.openscience.cdk.formula.IsotopePatternSimilarity;
import org.openscience.cdk.interfaces.IChemObjectBuilder;
import org.openscience.cdk.interfaces.IMolecularFormula;
import org.openscience.cdk.silent.SilentChemObjectBuilder;
import org.openscience.cdk.tools.manipulator.MolecularFormulaManipulator;

public final class CdkRankCandidates {
  private static final double MIN_INTENSITY = 0.001;

  private CdkRankCandidates() {}

  private static IsotopePattern measuredPattern(String text, int charge) {
    IsotopePattern pattern = new IsotopePattern();
    for (String peak : text.split(";")) {
      String[] mzIntensity = peak.split(",");
      IsotopeContainer container = new IsotopeContainer(Double.parseDouble(mzIntensity[0]),
                                                        Double.parseDouble(mzIntensity[1]));
      if (pattern.getNumberOfIsotopes() == 0) pattern.setMonoIsotope(container);
      else pattern.addIsotope(container);
    }
    pattern.setCharge(charge);
    return pattern;
  }

  // The patterns of the last candidate list: the cases of one ion at several noise levels
  // follow each other with the same candidates.
  private static String cachedFormulas = null;
  private static final Map<String, IsotopePattern> CACHE = new HashMap<>();

  private static IsotopePattern theoreticalPattern(String text, IsotopePatternGenerator generator,
                                                   IChemObjectBuilder builder) {
    IsotopePattern cached = CACHE.get(text);
    if (cached != null || CACHE.containsKey(text)) return cached;
    IMolecularFormula formula = MolecularFormulaManipulator.getMolecularFormula(text, builder);
    IsotopePattern pattern = formula == null ? null : generator.getIsotopes(formula);
    if (pattern != null && pattern.getNumberOfIsotopes() == 0) pattern = null;
    CACHE.put(text, pattern);
    return pattern;
  }

  private static String rankLine(String line, IChemObjectBuilder builder) {
    String[] fields = line.split("\t", -1);
    if (fields.length != 6) throw new IllegalArgumentException("expected 6 fields: " + line);
    String number = fields[0];
    int charge = Integer.parseInt(fields[1]);
    double toleranceDa = Double.parseDouble(fields[2]);
    double mergeDa = Double.parseDouble(fields[3]);
    String[] formulas = fields[5].isEmpty() ? new String[0] : fields[5].split(" ");

    IsotopePatternGenerator generator =
        new IsotopePatternGenerator(MIN_INTENSITY).setMinResolution(mergeDa);
    double monoMz = measuredPattern(fields[4], charge).getMonoIsotope().getMass();
    IsotopePatternSimilarity similarity = new IsotopePatternSimilarity();
    similarity.seTolerance(toleranceDa * monoMz);

    String cacheKey = fields[1] + "\t" + fields[3] + "\t" + fields[5];
    if (!cacheKey.equals(cachedFormulas)) {
      CACHE.clear();
      cachedFormulas = cacheKey;
    }
    List<double[]> scored = new ArrayList<>();  // {score, index}
    for (int i = 0; i < formulas.length; ++i) {
      IsotopePattern theoretical = theoreticalPattern(formulas[i], generator, builder);
      // compare() works on sorted, normalised copies: the cached pattern stays as it is.
      double score = theoretical == null ? -1.0
                                         : similarity.compare(measuredPattern(fields[4], charge), theoretical);
      scored.add(new double[] {score, i});
    }
    // List.sort is stable: equal scores keep quorva-cli's order.
    scored.sort((a, b) -> Double.compare(b[0], a[0]));
    StringBuilder out = new StringBuilder(number).append('\t');
    for (int k = 0; k < scored.size(); ++k) {
      if (k > 0) out.append(' ');
      out.append(formulas[(int) scored.get(k)[1]]);
    }
    return out.toString();
  }

  public static void main(String[] args) throws IOException {
    if (args.length != 1) {
      System.err.println("usage: CdkRankCandidates CASES.tsv");
      System.exit(2);
    }
    IChemObjectBuilder builder = SilentChemObjectBuilder.getInstance();
    try (BufferedReader in = Files.newBufferedReader(Paths.get(args[0]), StandardCharsets.US_ASCII);
         BufferedWriter out = new BufferedWriter(new OutputStreamWriter(System.out, StandardCharsets.US_ASCII))) {
      String line;
      while ((line = in.readLine()) != null) {
        if (line.isEmpty()) continue;
        out.write(rankLine(line, builder));
        out.write('\n');
      }
    }
  }
}
