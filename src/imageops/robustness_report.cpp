// The robustness report as a person reads it: terminal tables, the heat map and the HTML page.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "imageops/robustness.h"

namespace lorvessan {

namespace {

// RobustnessHtml derives the displayed width of the picture from these two constants as well, so
// the drawing and its place on the page change together.
constexpr uint32_t kHeatCell = 24;  // pixels per cell side
constexpr uint32_t kHeatGap = 2;    // pixels between cells

std::string Percent(double ber) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * ber);
  return text;
}

// An empty optional means there is no figure and prints as a dash. Infinity, the PSNR of two
// identical images, gets its own branch because printf may spell it in more than one way.
std::string Decibels(const std::optional<double>& psnr) {
  if (!psnr) return "-";
  if (std::isinf(*psnr)) return "inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", *psnr);
  return text;
}

// Red for gone, through amber, to green for intact.
RGBQuad ScoreColour(double score) {
  // The clamp keeps mix inside 0..255: a score of 1.2 would otherwise give a red of 230 - 190 x
  // 1.4 = -36, which does not fit uint8_t.
  const double s = std::clamp(score, 0.0, 1.0);
  auto mix = [](double a, double b, double t) { return uint8_t(std::lround(a + (b - a) * t)); };
  // The two ramps meet at 0.5 in (230, 170, 40), so the colour has no jump there. A score of 0.25
  // lies halfway up the first ramp and gives (215, 105, 40).
  if (s < 0.5) return MakeRgb(mix(200, 230, s * 2), mix(40, 170, s * 2), mix(40, 40, s * 2));
  return MakeRgb(mix(230, 40, (s - 0.5) * 2), mix(170, 160, (s - 0.5) * 2),
                 mix(40, 70, (s - 0.5) * 2));
}

const RGBQuad kUnreadable = MakeRgb(150, 150, 150);
const RGBQuad kBackground = MakeRgb(255, 255, 255);

// Grey must be chosen before the score is asked for: CellScore gives an unreadable cell 0, which
// would paint it the same red as a mark that was read and found gone.
RGBQuad CellColour(const RobustnessMarkResult& mark, const RobustnessCell& cell) {
  return cell.readable ? ScoreColour(CellScore(mark, cell)) : kUnreadable;
}

std::string Hex(RGBQuad c) {
  // Exactly "#", six digits and the terminating zero; a longer format needs a larger buffer.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", c.rgbRed, c.rgbGreen, c.rgbBlue);
  return text;
}

// Works in one pass over the input, so the ampersands it inserts are not escaped again.
// Apostrophes stay as they are, so attribute values built from the result must stand in double
// quotes, as they do in RobustnessHtml.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string Base64(const std::vector<uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes are packed into 24 bits and cut into four 6-bit digits; missing bytes count as
    // zero and their digits become "=". The single byte 0x4D gives 0x4D0000, digits 19 and 16,
    // hence "TQ==".
    uint32_t v = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= bytes[i + 2];
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
  }
  return out;
}

// Columns padded to their widest entry, the first one left-aligned.
std::string AlignRows(const std::vector<std::vector<std::string>>& rows) {
  // The widths need a full pass over the rows before any line can be padded. Rows may differ in
  // length, and a width counts bytes, not characters.
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - row[c].size(), ' ');
      // Later columns take their padding in front, so figures line up on the right, with two
      // spaces between columns.
      line += c == 0 ? row[c] + pad : "  " + pad + row[c];
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

// Callers use this only for an embedded mark whose threshold is not negative; a negative threshold
// leaves the note out.
std::string DctThresholdNote(const RobustnessMarkResult& mark) {
  return "embedded at threshold " + std::to_string(mark.threshold) +
         ", the largest at which the whole test message fits (" + std::to_string(mark.bits_placed) +
         " of " + std::to_string(mark.payload_bits) + " bits placed)";
}

// The strict verdict: one wrong bit is enough to lose a payload, while CellScore still gives such
// a cell partial credit. A rise mark is judged by its detected flag alone.
bool CellSurvived(const RobustnessMarkResult& mark, const RobustnessCell& cell) {
  if (!cell.readable) return false;
  switch (mark.reading) {
    case MarkReading::kRise:
      return cell.detected;
    case MarkReading::kIdentifier:
      return cell.found && cell.bit_errors == 0;
    case MarkReading::kBitErrors:
      break;
  }
  return cell.bit_errors == 0;
}

// Maps each kind of reading to 0..1 for the colours. A rise of 20000 gives 0.5; a bit error rate
// of 0.1 gives 0.8, and rates of 0.5 or more end at 0 through the clamp.
double CellScore(const RobustnessMarkResult& mark, const RobustnessCell& cell) {
  if (!cell.readable) return 0.0;
  // An intact patchwork mark rises by 10000 pairs x 4; half the bits wrong is a random guess.
  if (mark.reading == MarkReading::kRise) return std::clamp(cell.rise / 40000.0, 0.0, 1.0);
  // An identifier that was not found must stop here, or its cell would be scored by whatever error
  // rate it holds.
  if (mark.reading == MarkReading::kIdentifier && !cell.found) return 0.0;
  return std::clamp(1.0 - 2.0 * cell.ber, 0.0, 1.0);
}

// The order of the tests matters: a mark that was never embedded shows a dash whatever its cells
// hold, and only a readable cell shows figures. An identifier found with 2 wrong bits and a score
// of 7.31 reads "found 2 (7.3)".
std::string CellText(const RobustnessMarkResult& mark, const RobustnessCell& cell) {
  if (!mark.embedded) return "-";
  if (!cell.readable) return "size";
  if (mark.reading == MarkReading::kRise)
    return std::to_string(cell.rise) + (cell.detected ? " yes" : " no");
  if (mark.reading == MarkReading::kIdentifier) {
    char score[32];
    std::snprintf(score, sizeof score, " (%.1f)", cell.score);
    return (cell.found ? "found " + std::to_string(cell.bit_errors) : std::string("none")) + score;
  }
  return Percent(cell.ber);
}

// Attacks for which RobustnessAttackRestore returns an empty string are left out. With none
// remaining the result is empty, which both callers test before printing a paragraph.
std::string RobustnessRestoredNote(const RobustnessReport& report) {
  std::string attacks;
  for (const std::string& a : report.attacks) {
    const std::string how = RobustnessAttackRestore(a);
    if (!how.empty()) attacks += (attacks.empty() ? "" : "; ") + a + " " + how;
  }
  if (attacks.empty()) return attacks;
  return "Marks read against their original get the attacked copy back in its size first: " +
         attacks + ".";
}

std::string RobustnessTable(const RobustnessReport& report) {
  std::vector<std::vector<std::string>> survival, psnr;
  std::vector<std::string> header = {"mark", "marked dB"};
  for (const std::string& a : report.attacks) header.push_back(a);
  survival.push_back(header);
  // The survival table already holds its own copy of the header, so dropping "marked dB" here
  // changes only the PSNR table. Each header must keep as many entries as the rows built below it,
  // or the columns shift.
  header.erase(header.begin() + 1);
  psnr.push_back(header);
  for (size_t m = 0; m < report.marks.size(); ++m) {
    const RobustnessMarkResult& mark = report.marks[m];
    std::vector<std::string> row = {mark.name, Decibels(mark.psnr)};
    std::vector<std::string> db_row = {mark.name};
    for (size_t a = 0; a < report.attacks.size(); ++a) {
      row.push_back(CellText(mark, report.At(m, a)));
      db_row.push_back(mark.embedded ? Decibels(report.At(m, a).psnr) : "-");
    }
    survival.push_back(row);
    psnr.push_back(db_row);
  }
  std::string out =
      "Bit errors of the payload (LSB, DCT) or rise of the pair sums and verdict "
      "(patchwork), after each attack:\n";
  out += AlignRows(survival);
  out += "\nPSNR in dB of each attacked image against the unmarked image:\n";
  out += AlignRows(psnr);
  for (const RobustnessMarkResult& mark : report.marks) {
    if (!mark.embedded)
      out += "\n" + mark.name + ": not embedded: " + mark.error + "\n";
    else if (mark.threshold >= 0)
      out += "\n" + mark.name + ": " + DctThresholdNote(mark) + "\n";
  }
  const std::string restored = RobustnessRestoredNote(report);
  if (!restored.empty()) out += "\n" + restored + "\n";
  return out;
}

Image RobustnessHeatMap(const RobustnessReport& report) {
  Image map;
  const uint32_t columns = uint32_t(report.attacks.size()), rows = uint32_t(report.marks.size());
  // Without marks or attacks there is nothing to draw, and the image is returned without Create
  // having been called.
  if (columns == 0 || rows == 0) return map;
  // Each cell brings one gap with it and one more closes the far edge: three attacks give a width
  // of 3 x 26 + 2 = 80 pixels.
  const uint32_t step = kHeatCell + kHeatGap;
  if (!map.Create(columns * step + kHeatGap, rows * step + kHeatGap, 24, kFormatPng)) return map;
  // The whole picture is painted first, because the cell loops below never touch the gaps.
  for (uint32_t y = 0; y < map.GetHeight(); ++y)
    for (uint32_t x = 0; x < map.GetWidth(); ++x)
      map.SetPixelColor(int32_t(x), int32_t(y), kBackground);
  for (uint32_t m = 0; m < rows; ++m) {
    for (uint32_t a = 0; a < columns; ++a) {
      const RGBQuad colour = CellColour(report.marks[m], report.At(m, a));
      // Library rows run upwards: the first mark is the top row of the picture.
      const uint32_t top = map.GetHeight() - 1 - (kHeatGap + m * step);
      // Each cell is filled downwards from its top row. With two marks the height is 54: the first
      // cell covers rows 51 to 28 and the second 25 to 2, so top - dy never drops below the gap.
      for (uint32_t dy = 0; dy < kHeatCell; ++dy)
        for (uint32_t dx = 0; dx < kHeatCell; ++dx)
          map.SetPixelColor(int32_t(kHeatGap + a * step + dx), int32_t(top - dy), colour);
    }
  }
  return map;
}

// Builds a page that carries its picture inside itself as Base64. An empty string means the heat
// map could not be encoded, so callers must check for it.
std::string RobustnessHtml(const RobustnessReport& report, const std::string& title) {
  std::vector<uint8_t> png;
  if (!RobustnessHeatMap(report).Encode(png, kFormatPng)) return {};
  std::ostringstream html;
  // The style sheet shows the heat map at twice its pixel width, 160 px for three attacks, and
  // asks for hard cell edges when it is enlarged.
  html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       << "<title>Robustness report: " << Escape(title) << "</title>\n"
       << "<style>\nbody{font-family:sans-serif;margin:1.5em}\n"
       << "table{border-collapse:collapse}\nth,td{border:1px solid #999;padding:4px 8px;"
          "text-align:right;white-space:nowrap}\nth{background:#eee}\ntd.mark{text-align:left;"
          "font-weight:bold}\n.heat{image-rendering:pixelated;width:"
       << 2 * (report.attacks.size() * (kHeatCell + kHeatGap) + kHeatGap) << "px}\n</style>\n"
       << "</head>\n<body>\n<h1>Robustness report: " << Escape(title) << "</h1>\n"
       << "<p>Image " << report.width << " x " << report.height << ", " << report.bpp
       << " bits per pixel. Each mark is embedded once with fixed test data, each attack is run "
          "on the marked image, and the mark is read back with its own reader. LSB and DCT show "
          "the bit error rate of the payload (0 % is intact, 50 % is a random guess); patchwork "
          "shows the rise of the pair sums and whether it passes the threshold of 10000. "
          "\"size\" means the reader refused an image of another size.</p>\n";
  html << "<table>\n<tr><th>mark</th><th>marked dB</th>";
  for (const std::string& a : report.attacks)
    html << "<th title=\"" << Escape(RobustnessAttackLabel(a)) << "\">" << Escape(a) << "</th>";
  html << "</tr>\n";
  for (size_t m = 0; m < report.marks.size(); ++m) {
    const RobustnessMarkResult& mark = report.marks[m];
    html << "<tr><td class=\"mark\">" << Escape(mark.name) << "</td><td>" << Decibels(mark.psnr)
         << "</td>";
    for (size_t a = 0; a < report.attacks.size(); ++a) {
      const RobustnessCell& cell = report.At(m, a);
      // The background comes from the same CellColour as the heat map, so table and picture agree
      // cell by cell.
      html << "<td style=\"background:" << Hex(CellColour(mark, cell)) << "\" title=\"PSNR "
           << Decibels(cell.psnr) << " dB\">" << Escape(CellText(mark, cell)) << "</td>";
    }
    html << "</tr>\n";
  }
  html << "</table>\n";
  for (const RobustnessMarkResult& mark : report.marks)
    if (!mark.embedded)
      html << "<p>" << Escape(mark.name) << ": not embedded: " << Escape(mark.error) << "</p>\n";
    else if (mark.threshold >= 0)
      html << "<p>" << Escape(mark.name) << ": " << Escape(DctThresholdNote(mark)) << "</p>\n";
  if (const std::string restored = RobustnessRestoredNote(report); !restored.empty())
    html << "<p>" << Escape(restored) << "</p>\n";
  // The picture itself holds no text, so the mark names are listed here in row order, top to
  // bottom.
  html << "<h2>Heat map</h2>\n<p>Rows: " << report.marks.size() << " marks (";
  for (size_t m = 0; m < report.marks.size(); ++m)
    html << (m ? ", " : "") << Escape(report.marks[m].name);
  html << "); columns: the attacks in the order of the table. Green: intact; red: gone; grey: "
          "not readable.</p>\n<img class=\"heat\" alt=\"heat map\" src=\"data:image/png;base64,"
       << Base64(png) << "\">\n</body>\n</html>\n";
  return html.str();
}

}  // namespace lorvessan
