// VURPRINT's outputs. Any device text is sorted as the device record's rules
// say, whatever its blanks and letter case. A listing laid out from the
// input's spool records then goes to a PDF, a text file or a printer queue:
// - the PDF (its objects where its cross-reference table says) shows, page
//   by page, every run of printed cells as its WinAnsi text in the regular or
//   the bold face as emphasised, at its column and line in the listing's
//   size, on the paper, one page per page; its outline goes to the page
//   where each community starts;
// - the text file reads back as the pages' lines, trailing blanks aside;
// - the print command gets the queue as one argument of its own and the
//   listing's text on its input.
// The files go to a scratch folder, removed after every run.
#include <fuzzer/FuzzedDataProvider.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "apps/vurprint/device.h"
#include "apps/vurprint/listing_index.h"
#include "apps/vurprint/page_layout.h"
#include "apps/vurprint/pdf_output.h"
#include "apps/vurprint/spool_reader.h"
#include "apps/vurprint/text_output.h"
#include "apps/vurprint/vurprint.h"
#include "core/text.h"
#include "fuzz/scratch_folder.h"
#include "platform/cp850.h"

namespace {

namespace fs = std::filesystem;

// ScratchFolder adds the process id, so every run in one process shares this path. The static
// local computes it once, on first call.
const fs::path& Folder() {
  static const fs::path folder = vur::fuzzing::ScratchFolder("vurprint");
  return folder;
}

// std::abort runs no exit handlers, so the scratch folder is removed first; otherwise files from a
// failing run would stay behind.
[[noreturn]] void Fail(const std::string& what) {
  vur::fuzzing::RemoveFolder(Folder());
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

// ---- the device record

void CheckChoice(const std::string& device) {
  // The reference choice. The device padded with two blanks before and one after must give an
  // equal choice, target included. The upper-cased device only has to keep the kind, since the
  // target keeps the letter case written.
  const vur::OutputChoice choice = vur::ChooseOutput(device);
  const std::string trimmed(vur::TrimBlanks(device));
  const std::string upper = vur::UpperCase850(trimmed);
  if (!(vur::ChooseOutput("  " + device + " ") == choice))
    Fail("blanks around [" + device + "] change the output");
  if (vur::ChooseOutput(vur::UpperCase850(device)).kind != choice.kind)
    Fail("letter case of [" + device + "] changes the output");
  // Tests against the upper-cased text, so ".pdf", ".PDF" and ".PdF" all count as the same suffix.
  auto endsWith = [&](const std::string& suffix) {
    return upper.size() >= suffix.size() && upper.substr(upper.size() - suffix.size()) == suffix;
  };
  // A slash or backslash anywhere in the trimmed name; a printer choice must never have one.
  const bool path = trimmed.find_first_of("/\\") != std::string::npos;
  switch (choice.kind) {
    case vur::OutputKind::kScreen:
      // Only a blank or empty device, or one of these two words in any case, may go to the screen.
      if (upper != "" && upper != "PANTALLA" && upper != "SCREEN")
        Fail("[" + device + "] on screen");
      break;
    case vur::OutputKind::kPdf:
      // A PDF needs the suffix and at least one character before it: ".pdf" alone has size 4 and
      // must not be a PDF. Its target is the trimmed text with its case kept, and choosing that
      // target again must give the same choice.
      if (!endsWith(".PDF") || upper.size() <= 4 || choice.target != trimmed ||
          !(vur::ChooseOutput(choice.target) == choice))
        Fail("[" + device + "] as the PDF [" + choice.target + "]");
      break;
    case vur::OutputKind::kTextFile:
      // A text file must never be a name that would qualify as a PDF. Its target follows the same
      // trimmed and repeatable rule as the PDF's.
      if ((endsWith(".PDF") && upper.size() > 4) || choice.target != trimmed ||
          !(vur::ChooseOutput(choice.target) == choice))
        Fail("[" + device + "] as the text file [" + choice.target + "]");
      break;
    case vur::OutputKind::kPrinter: {
      std::string name = upper;
      // One trailing colon is dropped, so "lpt1:" and "PRN:" count as standard names. For example,
      // "  lpt1: " becomes upper "LPT1:", then name "LPT1".
      if (!name.empty() && name.back() == ':') name.pop_back();
      const bool standard = name == "LPT1" || name == "PRN";
      // Standard names must give an empty target, meaning the default printer. Any other printer
      // name must keep its trimmed text as the target.
      if (path || (choice.target.empty() != standard) || (!standard && choice.target != trimmed))
        Fail("[" + device + "] as the printer [" + choice.target + "]");
      break;
    }
  }
}

// ---- what a PDF shows

struct Shown {
  // The operand of the latest Tf as written, its size, and the position summed from Td since the
  // last BT.
  std::string font;
  double size = 0, x = 0, y = 0;
  std::string text;
};

// The inflated stream of the object at `offset` (empty when it has none).
std::string StreamAt(const std::string& pdf, std::size_t offset) {
  // The dictionary ends at the first ">>" after the offset, and the data follows the next "stream"
  // keyword. Either missing fails the run.
  const std::size_t dictionaryEnd = pdf.find(">>", offset);
  const std::size_t at = pdf.find("stream", dictionaryEnd);
  if (dictionaryEnd == std::string::npos || at == std::string::npos) Fail("a stream without data");
  // Skips the keyword's six letters, then one CRLF or one LF end of line, whichever is there.
  std::size_t from = at + 6;
  if (pdf.compare(from, 2, "\r\n") == 0)
    from += 2;
  else if (from < pdf.size() && pdf[from] == '\n')
    from += 1;
  const std::size_t next = pdf.find_first_not_of("\r\n", from);
  // Data that is only line breaks before "endstream" counts as an empty stream and is not
  // inflated.
  if (next != std::string::npos && pdf.compare(next, 9, "endstream") == 0) return {};
  // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its own allocator.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) Fail("zlib");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pdf.data() + from));
  // The input runs to the end of the file. Inflate stops at the end of the deflate data, whatever
  // follows.
  z.avail_in = uInt(pdf.size() - from);
  std::string out;
  int rc = Z_OK;
  // Each round fills a 16 KiB buffer. Any code other than Z_OK ends the loop, and only
  // Z_STREAM_END is accepted below.
  while (rc == Z_OK) {
    char buffer[16384];
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END) Fail("a content stream that does not inflate");
  return out;
}

// The number after `name` in the text from `at` to `end`, or -1.
long NumberAfter(const std::string& pdf, const std::string& name, std::size_t at, std::size_t end) {
  // A match past `end` belongs to a later object, so it gives -1. strtol skips blanks after the
  // name and gives 0 when no digits follow.
  const std::size_t found = pdf.find(name, at);
  if (found == std::string::npos || found > end) return -1;
  return std::strtol(pdf.c_str() + found + name.size(), nullptr, 10);
}

// The pages' content streams, inflated, in page order: the cross-reference
// table gives every object's place (and each must start there), the page
// tree's kids the pages. `pageObjects` gets the pages' object numbers, in
// the same order.
std::vector<std::string> PageContents(const std::string& pdf, std::vector<long>& pageObjects) {
  // The last "startxref" in the file is used. Its offset must point exactly at an "xref" keyword.
  const std::size_t start = pdf.rfind("startxref");
  if (start == std::string::npos) Fail("no cross-reference table");
  const auto xref = std::size_t(std::strtoul(pdf.c_str() + start + 9, nullptr, 10));
  if (pdf.compare(xref, 4, "xref") != 0) Fail("the cross-reference table is not where it says");
  const char* p = pdf.c_str() + xref + 4;
  char* end = nullptr;
  // Only the first subsection's header, its first object number and count, is read.
  const long first = std::strtol(p, &end, 10);
  const long count = std::strtol(end, &end, 10);
  std::map<long, std::size_t> objects;
  for (long i = 0; i < count; ++i) {
    const auto offset = std::size_t(std::strtoul(end, &end, 10));
    std::strtoul(end, &end, 10);  // the generation
    while (*end == ' ') ++end;
    // Only in-use entries ('n') are kept. Each must point at "N 0 obj", so generation 0 is
    // expected.
    if (*end++ == 'n') {
      const std::string head = std::to_string(first + i) + " 0 obj";
      if (pdf.compare(offset, head.size(), head) != 0)
        Fail("object " + std::to_string(first + i) + " is not where the table says");
      objects[first + i] = offset;
    }
  }
  // A key belongs to an object only before the first "stream" or "endobj" after its offset.
  auto dictionaryEnd = [&](std::size_t offset) {
    const std::size_t stream = pdf.find("stream", offset), endobj = pdf.find("endobj", offset);
    return std::min(stream, endobj);
  };
  // The root of the page tree: the catalogue's /Pages.
  long tree = -1;
  // If several objects are catalogues, the last one's /Pages wins. With none, tree stays -1 and
  // the walk below fails.
  for (const auto& [number, offset] : objects)
    if (pdf.find("/Type /Catalog", offset) < dictionaryEnd(offset))
      tree = NumberAfter(pdf, "/Pages ", offset, dictionaryEnd(offset));
  std::vector<std::string> contents;
  // Depth first in /Kids order. Children go to the front of the queue, so pages come out in
  // reading order. For example, root kids [3, 7] with 3's kids [4, 5] visit 3, then 4, 5, then 7.
  std::vector<long> pending{tree};
  while (!pending.empty()) {
    const long node = pending.front();
    pending.erase(pending.begin());
    if (!objects.count(node)) Fail("a page tree node that is not there");
    const std::size_t offset = objects[node], stop = dictionaryEnd(offset);
    const std::size_t kids = pdf.find("/Kids", offset);
    if (kids != std::string::npos && kids < stop) {  // a node: its kids, in order
      std::vector<long> children;
      const std::size_t close = pdf.find(']', kids);
      // Reads "number generation R" triples between the brackets, stopping at the first place with
      // no number.
      for (const char* k = pdf.c_str() + pdf.find('[', kids) + 1; k < pdf.c_str() + close;) {
        char* after = nullptr;
        const long child = std::strtol(k, &after, 10);
        if (after == k) break;
        children.push_back(child);
        std::strtol(after, &after, 10);  // its generation
        k = std::strchr(after, 'R') + 1;
      }
      pending.insert(pending.begin(), children.begin(), children.end());
      continue;
    }
    // Any node without /Kids counts as a page. A page with no content object gets an empty string,
    // which shows no text.
    pageObjects.push_back(node);
    const long content = NumberAfter(pdf, "/Contents ", offset, stop);
    contents.push_back(objects.count(content) ? StreamAt(pdf, objects[content]) : std::string());
  }
  return contents;
}

// The texts a content stream shows, with their font and place.
std::vector<Shown> TextsOf(const std::string& content) {
  // A small tokenizer. Names and numbers pile up as operands, and any other token acts as an
  // operator that uses them and then clears them. Only BT, Tf, Td and Tj are interpreted.
  std::vector<Shown> shown;
  std::vector<std::string> operands;
  std::string font;
  double size = 0, lineX = 0, lineY = 0;
  std::size_t i = 0;
  while (i < content.size()) {
    const char c = content[i];
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
      ++i;
    } else if (c == '(') {  // a literal string, with its escapes
      std::string text;
      // Unescaped parentheses may nest inside a literal string, so depth counts them and only the
      // balancing ")" ends it.
      int depth = 1;
      for (++i; i < content.size() && depth > 0; ++i) {
        char b = content[i];
        if (b == '\\' && i + 1 < content.size()) {
          const char e = content[++i];
          // Up to three octal digits, for example "\351" gives byte 0xE9. The --i makes up for the
          // loop's own ++i.
          if (e >= '0' && e <= '7') {
            int value = 0;
            for (int n = 0; n < 3 && i < content.size() && content[i] >= '0' && content[i] <= '7';
                 ++n, ++i)
              value = value * 8 + (content[i] - '0');
            --i;
            b = char(value);
          } else {
            // Known letter escapes map to control characters; any other escaped character stands
            // for itself, so "\(" gives "(".
            const std::map<char, char> escapes = {
                {'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'b', '\b'}, {'f', '\f'}};
            b = escapes.count(e) ? escapes.at(e) : e;
          }
        } else if (b == '(') {
          ++depth;
        } else if (b == ')' && --depth == 0) {
          break;
        }
        text += b;
      }
      // Steps past the closing parenthesis.
      ++i;
      operands.push_back(text);
    } else {
      // A bare token ends at whitespace or at the "(" that opens a string.
      std::size_t end = content.find_first_of(" \n\r\t(", i);
      if (end == std::string::npos) end = content.size();
      const std::string token = content.substr(i, end - i);
      i = end;
      if (token == "BT") {
        // Td offsets add up from zero inside each text block.
        lineX = lineY = 0;
      } else if (token == "Tf" && operands.size() >= 2) {
        font = operands[operands.size() - 2];
        size = std::atof(operands.back().c_str());
      } else if (token == "Td" && operands.size() >= 2) {
        lineX += std::atof(operands[operands.size() - 2].c_str());
        lineY += std::atof(operands.back().c_str());
      } else if (token == "Tj" && !operands.empty()) {
        shown.push_back({font, size, lineX, lineY, operands.back()});
      } else if (!token.empty() && (token[0] == '/' || token[0] == '-' || token[0] == '.' ||
                                    (token[0] >= '0' && token[0] <= '9'))) {
        operands.push_back(token);
        continue;
      }
      operands.clear();
    }
  }
  return shown;
}

// Values numbered by their first appearance, so that two namings compare.
template <typename T>
std::vector<int> FirstAppearance(const std::vector<T>& values) {
  // Each value is renumbered by where it first appears. For example, fonts {"/A","/B","/A"} and
  // faces {true,false,true} both become {0,1,0}, which shows the two correspond one to one.
  std::map<T, int> number;
  std::vector<int> out;
  out.reserve(values.size());

  for (const T& v : values) out.push_back(number.emplace(v, int(number.size())).first->second);
  return out;
}

void CheckPdf(const std::string& pdf, const vur::PrintJob& job, const vur::PdfGeometry& g) {
  // The file must start with the header and hold an end-of-file marker somewhere.
  if (pdf.compare(0, 5, "%PDF-") != 0 || pdf.find("%%EOF") == std::string::npos) Fail("not a PDF");
  std::vector<long> pageObjects;
  const std::vector<std::string> streams = PageContents(pdf, pageObjects);
  // The outline: an entry for each community where it starts, in order, going
  // to that page.
  std::vector<long> destinations;  // each entry's destination, an array object
  // Each "/Dest N" names an array object, found by "\nN 0 obj". The first number after its "[" is
  // the page object. Entries are compared in the order they appear in the file.
  for (std::size_t at = pdf.find("/Dest "); at != std::string::npos;
       at = pdf.find("/Dest ", at + 1)) {
    const long array = std::strtol(pdf.c_str() + at + 6, nullptr, 10);
    const std::size_t object = pdf.find("\n" + std::to_string(array) + " 0 obj");
    const std::size_t open = object == std::string::npos ? object : pdf.find('[', object);
    if (open == std::string::npos) Fail("an outline entry without its destination");
    destinations.push_back(std::strtol(pdf.c_str() + open + 1, nullptr, 10));
  }
  std::vector<long> starts;
  for (const vur::CommunityStart& start : vur::CommunityStarts(job))
    starts.push_back(pageObjects.at(std::size_t(start.page)));
  if (destinations != starts) Fail("the outline is not the communities'");
  // An empty job still gives one page, and that page must be blank.
  const std::size_t pages = std::max<std::size_t>(job.pages.size(), 1);
  if (streams.size() != pages)
    Fail(std::to_string(streams.size()) + " pages for " + std::to_string(pages));
  if (job.pages.empty() && !TextsOf(streams.front()).empty()) Fail("text on a blank page");
  // A4 landscape, in points; the file's numbers have five decimals.
  constexpr double kWidth = 842, kHeight = 595, kNear = 0.05;
  for (std::size_t p = 0; p < job.pages.size(); ++p) {
    const std::string where = "page " + std::to_string(p + 1) + ": ";
    // The runs of cells of one emphasis, all-blank runs left out.
    struct Run {
      int32_t line;
      std::size_t from;
      bool bold;
      std::string text;
    };
    std::vector<Run> runs;
    // Splits each line into maximal stretches of equal emphasis. For example, "AB  cd" with
    // emphasis 0,0,0,0,1,1 gives "AB  " from column 0 and bold "cd" from column 4. Stretches that
    // are all blanks show nothing and are skipped.
    for (const auto& [number, line] : job.pages[p].lines) {
      for (std::size_t from = 0; from < line.text.size();) {
        std::size_t to = from + 1;
        while (to < line.text.size() && line.emphasis[to] == line.emphasis[from]) ++to;
        const std::string run = line.text.substr(from, to - from);
        if (run.find_first_not_of(' ') != std::string::npos)
          runs.push_back({number, from, line.emphasis[from] != 0, vur::WinAnsiText(run)});
        from = to;
      }
    }
    // Texts must appear in the same order as the runs: line by line as the page's lines iterate,
    // then left to right.
    const std::vector<Shown> shown = TextsOf(streams[p]);
    if (shown.size() != runs.size())
      Fail(where + std::to_string(shown.size()) + " texts for " + std::to_string(runs.size()) +
           " runs");
    std::vector<std::string> fonts;
    std::vector<bool> faces;
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const Shown& s = shown[i];
      const Run& r = runs[i];
      if (s.text != r.text) Fail(where + "[" + s.text + "] for [" + r.text + "]");
      fonts.push_back(s.font);
      faces.push_back(r.bold);
      // At its column and line, in the listing's size, and on the paper.
      const double x = g.left + double(r.from) * g.cell;
      const double y = g.top - double(r.line) * g.leading - g.ascent;
      if (std::fabs(s.x - x) > kNear || std::fabs(s.y - y) > kNear ||
          std::fabs(s.size - g.fontSize) > kNear)
        Fail(where + "[" + s.text + "] out of place");
      // The right edge is estimated as the character count times the cell width.
      if (!(s.size > 0) || s.x < -kNear || s.x + double(s.text.size()) * g.cell > kWidth + kNear ||
          s.y < 0 || s.y > kHeight)
        Fail(where + "[" + s.text + "] off the paper");
    }
    if (FirstAppearance(fonts) != FirstAppearance(faces))
      Fail(where + "the faces do not follow the emphasis");
  }
}

// ---- the text file

void CheckText(const std::string& text, const vur::PrintJob& job) {
  // Starts with one page, so text without form feeds is one page; each "\f" opens another.
  std::vector<std::string> pages(1);
  for (char c : text) {
    if (c == '\f')
      pages.emplace_back();
    else
      pages.back() += c;
  }
  // An empty job must give an empty file. Otherwise the page counts must match.
  if (job.pages.empty() ? !text.empty() : pages.size() != job.pages.size())
    Fail("the text file has " + std::to_string(pages.size()) + " pages");
  for (std::size_t p = 0; p < job.pages.size(); ++p) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    // Every line must end with "\n": any text left after the last one fails the check below.
    for (std::size_t end; (end = pages[p].find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(pages[p].substr(at, end - at));
    if (at != pages[p].size() || lines.size() != std::size_t(job.pages[p].UsedLines()))
      Fail("page " + std::to_string(p + 1) + " of the text file has other lines");
    for (std::size_t n = 0; n < lines.size(); ++n) {
      // The file is UTF-8. Converting it back to CP850 must succeed and equal the job's line with
      // trailing blanks trimmed.
      const std::optional<std::string> back = vur::Utf8ToCp850(lines[n]);
      if (!back || *back != vur::TrimTrailingBlanks(job.pages[p].Line(int32_t(n)).text))
        Fail("line " + std::to_string(n + 1) + " of page " + std::to_string(p + 1) +
             " reads back otherwise");
    }
  }
}

// A missing file reads as an empty string.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- the spool

std::string Number(FuzzedDataProvider& in, int low, int high) {
  // Optional blanks on either side test that the reader allows blanks around numbers.
  const int n = in.ConsumeIntegralInRange(low, high);
  return (in.ConsumeBool() ? " " : "") + std::to_string(n) + (in.ConsumeBool() ? " " : "");
}

std::string SpoolRecords(FuzzedDataProvider& in) {
  // One choice in five sends the remaining bytes raw, with no record structure.
  if (in.ConsumeIntegralInRange(0, 4) == 0) return in.ConsumeRemainingBytesAsString();
  std::string records;
  const int count = in.ConsumeIntegralInRange(0, 40);
  for (int n = 0; n < count && in.remaining_bytes() > 0; ++n) {
    // Values 0 to 5, six in ten, give a "line,text,emphasis" record; 6 to 9 give the other
    // records.
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 6:
        records += "PAGE" + Number(in, 0, 80);
        break;
      case 7:
        records += "*@e";
        break;
      case 8:
        records += "*q";
        break;
      case 9:
        records += in.ConsumeBool() ? "JUSD" : in.ConsumeBool() ? "JUSC" : "JUSA";
        break;
      default: {
        std::string text = in.ConsumeRandomLengthString(40);
        // A newline in the text would split the record, so it becomes a blank.
        for (char& c : text)
          if (c == '\n') c = ' ';
        records +=
            Number(in, 0, in.ConsumeBool() ? 140 : 400) + "," + text + "," + Number(in, -2, 3);
        break;
      }
    }
    records += "\r\n";
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // The first bytes only test the device choice, apart from the listing.
  CheckChoice(in.ConsumeRandomLengthString(24));

  // Where the listing goes.
  std::string device;
  const int output = in.ConsumeIntegralInRange(0, 2);
  std::string queue;
  switch (output) {
    case 0:
      // Either letter case of the suffix must still make a PDF.
      device = (Folder() / "out").string() + (in.ConsumeBool() ? ".pdf" : ".PdF");
      break;
    case 1:
      device = (Folder() / "out.txt").string();
      break;
    default:
      // Drops characters that would make the queue a path, a file name, a multi-line record, or a
      // name with blanks or a colon. A name that is still not a printer becomes "LPT1".
      for (char c : in.ConsumeRandomLengthString(12))
        if (c != '/' && c != '\\' && c != '.' && c != '\n' && c != '\r' && c != ' ' && c != ':')
          queue += c;
      if (queue.empty() || vur::ChooseOutput(queue).kind != vur::OutputKind::kPrinter)
        queue = "LPT1";
      device = queue;
      break;
  }
  // The DEVICE record comes first. A spool the reader rejects has nothing to deliver.
  const std::string spool = "DEVICE" + device + "\r\n" + SpoolRecords(in);
  const vur::SpoolReadResult read = vur::ReadSpool(spool);
  if (!read.ok()) return 0;
  const vur::PrintJob job = vur::LayOutSpool(read.records);

  // Created before delivery and removed at the end of every run.
  fs::create_directories(Folder());
  vur::MemoryEnvironment environment;
  std::vector<std::string> argv;
  std::string printed;
  bool printerRun = false;
  // With lprOnly, only "lpr" is found. Otherwise every name is, and the check below then expects
  // "lp".
  const bool lprOnly = in.ConsumeBool();
  vur::PrintServices services{environment, nullptr, {}, nullptr, nullptr};
  services.printCommand.findProgram = [&](const std::string& name) {
    return name == "lpr" || !lprOnly ? "/usr/bin/" + name : std::string();
  };
  // Records the arguments and input instead of running anything, and returns 0 as the exit status.
  services.printCommand.run = [&](const std::vector<std::string>& args, const std::string& input) {
    printerRun = true;
    argv = args;
    printed = input;
    return 0;
  };
  // The PDF's properties as the comparison below gives them.
  const auto made = std::chrono::system_clock::time_point(std::chrono::seconds(1712907005));
  services.now = [made] { return made; };
  vur::Session session;
  // The blanks around the title are expected to go, since the rendering below uses "QUOTES".
  session.MenuTitle = " QUOTES ";
  session.WorkFolder = Folder().string() + "\\";
  const vur::PrintFailure failure = vur::DeliverListing(job, session, services);
  if (failure.failed()) Fail("the listing did not go out");

  switch (output) {
    case 0: {
      // The PDF sits in the folder under the device's file name, whichever suffix case it has.
      const std::string pdf = ReadFile(Folder() / fs::path(device).filename());
      const vur::PdfRendering rendering =
          vur::RenderPdf(job, vur::DefaultPdfFonts(), {"QUOTES", made});
      // The file must match a fresh rendering byte for byte. Its structure is then checked with
      // that rendering's geometry.
      if (!rendering.ok() || pdf != rendering.bytes) Fail("the PDF file is not the listing's");
      CheckPdf(pdf, job, rendering.geometry);
      break;
    }
    case 1:
      if (ReadFile(Folder() / "out.txt") != vur::RenderListingText(job))
        Fail("the text file is not the listing's");
      CheckText(vur::RenderListingText(job), job);
      break;
    default: {
      // The command must run exactly when the listing has pages.
      if (printerRun == job.pages.empty())
        Fail("the print command ran for an empty listing, or not");
      if (!printerRun) break;
      const std::string program = lprOnly ? "/usr/bin/lpr" : "/usr/bin/lp";
      // The default printer (LPT1, PRN) or the queue named, as it was written.
      const std::string target = vur::ChooseOutput(queue).target;
      // An empty target means the default printer. Otherwise the target must be the queue as
      // written.
      if (!target.empty() && target != queue) Fail("queue [" + queue + "] as [" + target + "]");
      // lpr takes the queue after -P and lp after -d, converted from CP850 to UTF-8. The default
      // printer gets the program alone.
      const std::vector<std::string> expected =
          target.empty()
              ? std::vector<std::string>{program}
              : std::vector<std::string>{program, lprOnly ? "-P" : "-d", vur::Cp850ToUtf8(queue)};
      if (argv != expected) Fail("the print command's arguments for queue [" + queue + "]");
      if (printed != vur::RenderListingText(job)) Fail("the printer got another text");
      break;
    }
  }
  // Also removed on success, since the process keeps running across inputs.
  vur::fuzzing::RemoveFolder(Folder());
  return 0;
}
