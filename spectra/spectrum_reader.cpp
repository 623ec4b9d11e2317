/*
 * Tells a spectra file's format from its first bytes and gives its spectra one by one, in file
 * order, through one of two readers. SpectrumReader::Open rules out what cannot be read, then
 * returns an MgfFileReader, or a PwizFileReader whose own Open has succeeded. For mzML and mzXML
 * each Next loads one spectrum, and Fill copies its terms, checks its arrays, cleans them and
 * centroids a profile. A fault found on the way is thrown and becomes an error for that spectrum
 * alone, so reading can go on with the next. A caller's stop flag reaches into the library's long
 * reads by way of the stream they read from.
 */
#include "spectra/spectrum_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <numeric>
#include <stdexcept>

#include "pwiz/data/msdata/DefaultReaderList.hpp"
#include "pwiz/data/msdata/MSDataFile.hpp"
#include "pwiz/data/msdata/Serializer_mzML.hpp"
#include "pwiz/data/msdata/Serializer_mzXML.hpp"
#include "pwiz/utility/misc/random_access_compressed_ifstream.hpp"
#include <boost/make_shared.hpp>
#include "spectra/centroid.h"
#include "spectra/mgf_reader.h"

namespace quorva {

// Compacts the two arrays in place, then sorts them only if needed. For m/z 200, NaN, 100 the NaN
// is counted as dropped, 200 and 100 are kept, and the order 1, 0 puts 100 first. Peaks of equal
// m/z are all kept.
void CleanPeaks(Spectrum& s) {
  const size_t n = std::min(s.mz.size(), s.intensity.size());
  // Values of the longer array without a partner count as dropped: 5 m/z beside 3 intensities give
  // 2. The count is added to, so what an earlier pass dropped stays in it.
  s.droppedPeaks += std::max(s.mz.size(), s.intensity.size()) - n;
  size_t kept = 0;
  bool sorted = true;
  for (size_t i = 0; i < n; ++i) {
    const double mz = s.mz[i], height = s.intensity[i];
    if (!std::isfinite(mz) || !std::isfinite(height) || mz <= 0 || height < 0) {
      ++s.droppedPeaks;
      continue;
    }
    // Compared with the last peak kept, not the last one read, so a dropped value cannot make a
    // sorted spectrum look unsorted. Writing at kept is harmless to what is still to be read, as
    // kept is at most i.
    if (kept > 0 && mz < s.mz[kept - 1]) sorted = false;
    s.mz[kept] = mz;
    s.intensity[kept] = height;
    ++kept;
  }
  s.mz.resize(kept);
  s.intensity.resize(kept);
  if (!sorted) {
    std::vector<size_t> order(kept);
    std::iota(order.begin(), order.end(), size_t{0});
    // Sorts indices rather than the values, so that one order can be applied to both arrays and
    // each intensity stays beside its m/z. Being stable, it leaves equal m/z in the file's order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return s.mz[a] < s.mz[b]; });
    std::vector<double> mz(kept), height(kept);
    for (size_t i = 0; i < kept; ++i) {
      mz[i] = s.mz[order[i]];
      height[i] = s.intensity[order[i]];
    }
    s.mz.swap(mz);
    s.intensity.swap(height);
  }
}

// Gives, for example, "run.mzML: spectrum 12 (scan=13): reason". An error without an index, such
// as one from opening the file, is just the path and the reason.
std::string SpectrumReadError::Message() const {
  std::string out = file + ": ";
  if (index) {
    out += "spectrum " + std::to_string(*index);
    if (!title.empty()) out += " (" + title + ")";
    out += ": ";
  }
  return out + reason;
}

const char* FormatName(SpectrumFormat format) {
  switch (format) {
    case SpectrumFormat::Mzml: return "mzML";
    case SpectrumFormat::Mzxml: return "mzXML";
    case SpectrumFormat::Mgf: return "MGF";
  }
  // Reached only by a value outside the enum. The switch has no default, so that a compiler can
  // warn of a format added without a name.
  return "";
}

namespace {

namespace pm = pwiz::msdata;

// m/z values an array can hold (a damaged one holds others).
constexpr double kMinPlausibleMz = 1e-3;
constexpr double kMaxPlausibleMz = 1e7;
// Spectra in a row that cannot be read before the file is given up.
constexpr int kMaxFaultsInARow = 5;

// Owns the stream its MgfReader reads from. How many spectra there are is not known before the
// end, so Count gives nothing.
class MgfFileReader : public SpectrumReader {
 public:
  MgfFileReader(const std::string& path) : in_(path, std::ios::binary), mgf_(in_, path) {}
  bool IsOpen() const { return in_.is_open(); }
  SpectrumFormat Format() const override { return SpectrumFormat::Mgf; }
  std::optional<size_t> Count() const override { return std::nullopt; }
  Status Next(Spectrum& spectrum, SpectrumReadError& error) override {
    const Status status = mgf_.Next(spectrum, error);
    // Stays true once set, whatever the later spectra bring.
    failed_ = failed_ || mgf_.Failed();
    return status;
  }

 private:
  // Must stay declared before mgf_: members are made in this order, and mgf_ is given the stream
  // and the path when it is made.
  std::ifstream in_;
  MgfReader mgf_;
};

// A term's value as a number, or nothing when the term is absent, has no value or is not finite. A
// term without a value thus cannot pass for a measured 0.
std::optional<double> CvDouble(const pm::ParamContainer& params, pwiz::cv::CVID id) {
  const pm::CVParam p = params.cvParam(id);
  if (p.empty() || p.value.empty()) return std::nullopt;
  const double value = p.valueAs<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// A file's bytes through a buffer that gives none once stop is true: what
// reads it (the reader library's first pass over a file without an index,
// a spectrum's read) then meets the file's end and gives up.
class StoppableBuffer : public std::streambuf {
 public:
  StoppableBuffer(std::streambuf* source, const std::atomic<bool>* stop)
      : source_(source), stop_(stop) {}

 protected:
  // The flag is looked at only when the buffer runs out, so up to 65536 bytes already read are
  // still given after a stop.
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (stop_->load()) return traits_type::eof();
    const std::streamsize got = source_->sgetn(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (got <= 0) return traits_type::eof();
    setg(buffer_.data(), buffer_.data(), buffer_.data() + got);
    return traits_type::to_int_type(*gptr());
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    const off_type waiting = egptr() - gptr();  // read from the source, not yet taken
    // A question for the position (tellg), answered without giving up the buffer. The source is
    // ahead of the reader by what waits: with the source at 65536 and 65000 bytes waiting, the
    // reader is at 536.
    if (dir == std::ios_base::cur && off == 0) {
      const pos_type at = source_->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
      return at == pos_type(off_type(-1)) ? at : pos_type(off_type(at) - waiting);
    }
    // A relative move counts from the reader's place, not the source's: 100 forward with 65000
    // bytes waiting moves the source by -64900.
    if (dir == std::ios_base::cur) off -= waiting;
    // Empties the buffer, since its bytes belong to the old place. The next read then goes through
    // underflow, which looks at the stop flag again.
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    return source_->pubseekoff(off, dir, std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    return source_->pubseekpos(pos, std::ios_base::in);
  }

 private:
  std::streambuf* source_;
  const std::atomic<bool>* stop_;
  std::array<char, 1 << 16> buffer_{};
};

// A file (plain or gzip-compressed) read through a StoppableBuffer.
class StoppableFile : public std::istream {
 public:
  StoppableFile(const std::string& path, const std::atomic<bool>* stop)
      : std::istream(nullptr), file_(path.c_str()), buffer_(file_.rdbuf(), stop) {
    // The base class is made before the members, so it starts with no buffer, which marks the
    // stream bad. Setting the buffer here also clears that state.
    rdbuf(&buffer_);
    // Has to come after rdbuf, which would clear it. Open tests this bit to tell that the file
    // could not be opened.
    if (!file_.is_open()) setstate(std::ios_base::failbit);
  }

 private:
  pwiz::util::random_access_compressed_ifstream file_;
  StoppableBuffer buffer_;
};

// Reads mzML and mzXML through libpwizlite.
class PwizFileReader : public SpectrumReader {
 public:
  // Does no reading. Open must succeed before Count or Next is called, as both use list_ without a
  // check.
  PwizFileReader(std::string path, SpectrumFormat format) : path_(std::move(path)), format_(format) {}

  // Opens the file and its index; an error text when it cannot. With stop,
  // the file is read through a StoppableFile, as the library's own reader
  // of the format reads it (an indexed mzML by its index; any other file by
  // a first pass that makes one).
  std::optional<std::string> Open(const std::atomic<bool>* stop, bool indexedMzml) {
    try {
      if (stop) {
        auto data = std::make_unique<pm::MSData>();
        // Shared with the library, which goes on reading spectra from this stream after Open
        // returns; the stop flag must therefore outlive the reader.
        auto in = boost::make_shared<StoppableFile>(path_, stop);
        if (!*in) return std::string("cannot open it");
        if (format_ == SpectrumFormat::Mzml) {
          pm::Serializer_mzML::Config config;
          config.indexed = indexedMzml;
          pm::Serializer_mzML(config).read(in, *data);
        } else {
          pm::Serializer_mzXML().read(in, *data);
        }
        // A stop looks like the end of the file, so the library may return normally with only part
        // of the spectra listed. Without this check that part would pass for the whole file.
        if (stop->load()) return std::string(kStopped);
        file_ = std::move(data);
      } else {
        // Here the library finds the format by itself; format_ then serves only Format() and the
        // error text.
        pm::DefaultReaderList readers;
        file_ = std::make_unique<pm::MSDataFile>(path_, &readers);
      }
      list_ = file_->run.spectrumListPtr;
      if (!list_) return std::string("no spectra in the file");
    } catch (const std::exception& e) {
      // The early end of the file can also make the library throw. That is reported as a stop, not
      // as a damaged file.
      if (stop && stop->load()) return std::string(kStopped);
      std::string what = e.what();
      if (what.find("Bad istream") != std::string::npos) what = "the file is cut short or malformed";
      return std::string("cannot be read as ") + FormatName(format_) + ": " + what;
    }
    return std::nullopt;
  }

  SpectrumFormat Format() const override { return format_; }
  std::optional<size_t> Count() const override { return list_->size(); }

  Status Next(Spectrum& out, SpectrumReadError& error) override {
    if (next_ >= list_->size()) return Status::End;
    // Moved on before the read, so that a spectrum that fails is passed over by the next call
    // instead of being tried again.
    const size_t index = next_++;
    out = Spectrum{};
    out.index = index;
    try {
      const pm::SpectrumPtr s = list_->spectrum(index, true);
      Fill(*s, out);
    } catch (const std::exception& e) {
      error = {};
      error.file = path_;
      error.index = index;
      // Whatever Fill had set before it threw: the title, else the native id, or nothing if the
      // library itself failed to give the spectrum.
      error.title = out.Name();
      error.reason = e.what();
      failed_ = true;
      // Fill can throw with the arrays already copied; a spectrum in error carries no peaks.
      out.mz.clear();
      out.intensity.clear();
      // Only faults in a row count, as a good spectrum sets the count back to 0. At the fifth,
      // next_ goes to the end, so the following call returns End.
      if (++faultsInARow_ >= kMaxFaultsInARow) {
        error.reason += "; " + std::to_string(kMaxFaultsInARow) +
                        " spectra in a row could not be read: the file is damaged, reading ends";
        error.fatal = true;
        next_ = list_->size();
      }
      return Status::Error;
    }
    faultsInARow_ = 0;
    return Status::Spectrum;
  }

 private:
  // Throws when the arrays contradict the spectrum's own peak count or hold impossible m/z; Next
  // turns that into an error. Only the first scan, the first precursor and its first selected ion
  // are used.
  static void Fill(const pm::Spectrum& s, Spectrum& out) {
    out.nativeId = s.id;
    out.title = s.cvParam(pwiz::cv::MS_spectrum_title).value;
    const pm::CVParam level = s.cvParam(pwiz::cv::MS_ms_level);
    if (!level.empty()) out.msLevel = level.valueAs<int>();
    // Some spectra carry only the term for an MS1 spectrum and no level; without this they would
    // stay at 0, not known.
    if (out.msLevel == 0 && s.hasCVParam(pwiz::cv::MS_MS1_spectrum)) out.msLevel = 1;
    if (s.hasCVParam(pwiz::cv::MS_positive_scan)) out.polarity = Polarity::Positive;
    if (s.hasCVParam(pwiz::cv::MS_negative_scan)) out.polarity = Polarity::Negative;
    if (!s.scanList.scans.empty()) {
      const pm::CVParam rt = s.scanList.scans.front().cvParam(pwiz::cv::MS_scan_start_time);
      if (!rt.empty() && std::isfinite(rt.timeInSeconds())) out.rtSeconds = rt.timeInSeconds();
    }
    if (!s.precursors.empty()) {
      const pm::Precursor& p = s.precursors.front();
      if (!p.selectedIons.empty()) {
        const pm::SelectedIon& ion = p.selectedIons.front();
        out.precursorMz = CvDouble(ion, pwiz::cv::MS_selected_ion_m_z);
        out.precursorIntensity = CvDouble(ion, pwiz::cv::MS_peak_intensity);
        const pm::CVParam charge = ion.cvParam(pwiz::cv::MS_charge_state);
        // The number without its sign, as Spectrum::charge wants it: -2 becomes 2. The sign is
        // left to the polarity.
        if (!charge.empty() && !charge.value.empty()) out.charge = std::abs(charge.valueAs<int>());
      }
      const auto target = CvDouble(p.isolationWindow, pwiz::cv::MS_isolation_window_target_m_z);
      const auto lower = CvDouble(p.isolationWindow, pwiz::cv::MS_isolation_window_lower_offset);
      const auto upper = CvDouble(p.isolationWindow, pwiz::cv::MS_isolation_window_upper_offset);
      // The offsets are distances from the target: 500.3 with 1.0 below and 2.0 above gives 499.3
      // to 502.3. A missing offset leaves its side unset.
      if (target && lower) out.isolationLower = *target - *lower;
      if (target && upper) out.isolationUpper = *target + *upper;
      // Without a selected ion m/z, the centre of the isolation window stands in for the
      // precursor.
      if (!out.precursorMz && target) out.precursorMz = target;
      if (out.precursorMz && !(*out.precursorMz > 0)) out.precursorMz.reset();
    }
    const pm::BinaryDataArrayPtr mz = s.getMZArray();
    const pm::BinaryDataArrayPtr intensity = s.getIntensityArray();
    if (mz && intensity) {
      // A wrong character of base64 or an array cut short decodes to fewer
      // values than the spectrum says it has.
      if (mz->data.size() != s.defaultArrayLength || intensity->data.size() != s.defaultArrayLength) {
        throw std::runtime_error("its arrays hold " + std::to_string(mz->data.size()) + " m/z and " +
                                 std::to_string(intensity->data.size()) +
                                 " intensities, where it says it has " +
                                 std::to_string(s.defaultArrayLength) +
                                 " peaks: wrong base64 or an array cut short");
      }
      out.mz.assign(mz->data.begin(), mz->data.end());
      out.intensity.assign(intensity->data.begin(), intensity->data.end());
      // The base64 decoder takes a character outside its alphabet for one
      // inside it: what comes out are numbers no instrument measures.
      for (const double x : out.mz) {
        // Zero, negative and non-finite values are let through here, for CleanPeaks to drop and
        // count one by one. A positive value out of range condemns the whole spectrum, as its
        // neighbours come from the same damaged array.
        if (std::isfinite(x) && x > 0 && (x < kMinPlausibleMz || x > kMaxPlausibleMz)) {
          char text[32];
          std::snprintf(text, sizeof text, "%g", x);
          throw std::runtime_error(std::string("an m/z of ") + text +
                                   " is no measured value: a damaged array (wrong base64?)");
        }
      }
    } else if (s.defaultArrayLength > 0) {
      throw std::runtime_error("it says it has " + std::to_string(s.defaultArrayLength) +
                               " peaks but has no m/z or no intensity array");
    }
    // Comes before centroiding, so that CentroidProfile gets finite values in ascending m/z.
    // droppedPeaks thus counts profile samples when the file holds a profile.
    CleanPeaks(out);
    if (s.hasCVParam(pwiz::cv::MS_profile_spectrum)) {
      CentroidedPeaks peaks = CentroidProfile(out.mz, out.intensity);
      out.mz = std::move(peaks.mz);
      out.intensity = std::move(peaks.intensity);
      out.centroidedHere = true;
    }
  }

  std::string path_;
  SpectrumFormat format_;
  std::unique_ptr<pm::MSData> file_;
  pm::SpectrumListPtr list_;
  // The index the next call reads; equal to the list's size once reading has ended.
  size_t next_ = 0;
  int faultsInARow_ = 0;
};

bool Contains(const std::string& head, const char* text) {
  return head.find(text) != std::string::npos;
}

}  // namespace

std::unique_ptr<SpectrumReader> SpectrumReader::Open(const std::string& path,
                                                     SpectrumReadError& error,
                                                     const std::atomic<bool>* stop) {
  // Filled in before the outcome is known, so on success it still holds the path and fatal = true.
  // The returned pointer, null on failure, tells whether the file was opened.
  error = {};
  error.file = path;
  error.fatal = true;
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error.reason = std::string("cannot open it: ") + std::strerror(errno);
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    error.reason = "it is a directory, not a spectra file";
    return nullptr;
  }
  // Checked before the file is opened, because opening a pipe that nobody writes to would block.
  if (!S_ISREG(info.st_mode)) {
    error.reason = "not a regular file (a device or a pipe): give a spectra file";
    return nullptr;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error.reason = std::string("cannot open it: ") + std::strerror(errno);
    return nullptr;
  }
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than 4096 bytes leaves zeros at the end of head, which would be taken for NUL
  // bytes of the file below.
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty()) {
    error.reason = "the file is empty";
    return nullptr;
  }
  // The two bytes every gzip file begins with. The tags cannot be seen in compressed data, so the
  // file name's ending decides there, and a gzip file named otherwise is refused.
  const bool gzip = head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f &&
                    static_cast<unsigned char>(head[1]) == 0x8b;
  std::optional<SpectrumFormat> format;
  if (Contains(head, "<mzML") || Contains(head, "<indexedmzML")) {
    format = SpectrumFormat::Mzml;
  } else if (Contains(head, "<mzXML")) {
    format = SpectrumFormat::Mzxml;
  } else if (gzip) {
    const auto ends = [&](const char* tail) {
      const std::string t = tail;
      return path.size() >= t.size() && path.compare(path.size() - t.size(), t.size(), t) == 0;
    };
    if (ends(".mzML.gz") || ends(".mzml.gz")) format = SpectrumFormat::Mzml;
    if (ends(".mzXML.gz") || ends(".mzxml.gz")) format = SpectrumFormat::Mzxml;
  } else {
    // MGF is text; a NUL byte after its start is a fault its reader reports
    // with the line (a file cut off and filled with zeros).
    const std::string text = head.substr(0, head.find('\0'));
    // MGF has no mark at its start, so it is what remains: text without a "<", which rules out
    // other XML and HTML. If a NUL byte follows the text, BEGIN IONS must stand before it.
    if (!text.empty() && text.find('<') == std::string::npos &&
        (text.size() == head.size() || text.find("BEGIN IONS") != std::string::npos)) {
      format = SpectrumFormat::Mgf;
    }
  }
  if (!format) {
    error.reason = head.find('\0') != std::string::npos
                       ? "binary data of no known format: not an mzML, mzXML or MGF file"
                       : "not an mzML, mzXML or MGF file";
    return nullptr;
  }
  if (*format == SpectrumFormat::Mgf) {
    // Opens the file anew, so reading starts at its first byte and not after the head taken above.
    // The stop flag is not passed on to this reader.
    auto reader = std::make_unique<MgfFileReader>(path);
    if (!reader->IsOpen()) {
      error.reason = std::string("cannot open it: ") + std::strerror(errno);
      return nullptr;
    }
    return reader;
  }
  auto reader = std::make_unique<PwizFileReader>(path, *format);
  // A gzip file's head does not show the tag, so an indexed mzML inside one is read like a file
  // without an index when stop is given.
  if (auto problem = reader->Open(stop, Contains(head, "<indexedmzML"))) {
    error.reason = *problem;
    return nullptr;
  }
  return reader;
}

}  // namespace quorva
