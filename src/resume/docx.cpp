// The child's Word reader: the text Word shows of word/document.xml, with the page's signals
// the rules read: a tab stays a tab, a short bold label at a paragraph's start is followed by a
// tab, and a text box and each column of a page made as a table end with kEndMark.
#include <zip.h>

#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resume/child.h"
#include "resume/resume.h"

namespace quorvel::resume {
namespace {

// The unpacked body we are willing to hold; past it the file is taken for a ZIP bomb.
constexpr zip_uint64_t kMaxDocumentXML = 50ull * 1024 * 1024;

constexpr std::string_view kTooLarge = "not a valid .docx (word/document.xml unpacks to more than 50 MB)";

// Ends the child with a reason the reader gives as it is.
int refuse(std::string_view reason) { return WriteOut(reason) ? kReaderRefused : 1; }

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A label is a few words.
constexpr int kMaxLabelWords = 4;

int words(std::string_view s) {
  int n = 0;
  bool in = false;
  for (char c : s) {
    if (blank(c)) {
      in = false;
    } else if (!in) {
      in = true;
      ++n;
    }
  }
  return n;
}

// Text that already sets its label apart: a colon, a tab or a dash (ASCII, en or em).
bool startsAsItems(std::string_view s) {
  return s.starts_with(':') || s.starts_with('\t') || s.starts_with('-') || s.starts_with("\u2013") ||
         s.starts_with("\u2014");
}
bool endsAsLabel(std::string_view s) {
  return s.ends_with(':') || s.ends_with('-') || s.ends_with("\u2013") || s.ends_with("\u2014");
}

// A run is bold by its own w:b; w:val "0", "false" or "off" turns it off.
bool boldRun(const pugi::xml_node& r) {
  pugi::xml_node b = r.child("w:rPr").child("w:b");
  if (!b) return false;
  pugi::xml_attribute val = b.attribute("w:val");
  if (!val) return true;
  std::string_view v = val.value();
  return v != "0" && v != "false" && v != "off";
}

// The text Word shows of a document body (its elements by the prefixes Word writes). Only runs
// give text; properties, drawing positions, field instructions and deleted text give none. Of
// an mc:AlternateContent only one branch is read, so a text box is read once, where it stands:
// on the lines after the paragraph that holds it. depth is the element's depth in the whole
// body, through cells and text boxes alike.
class BodyText {
 public:
  // False when the body nests deeper than any Word document does.
  bool walk(const pugi::xml_node& node, int depth) {
    if (depth > kMaxDepth) return false;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      std::string_view name = n.name();
      if (name == "w:t") {
        text(n.text().get());
      } else if (name == "w:tab") {
        tab();
      } else if (name == "w:br" || name == "w:cr") {
        endLabel();
        out_ += '\n';
      } else if (name == "w:noBreakHyphen") {
        text("-");
      } else if (name == "w:r") {
        const bool outer = std::exchange(bold_, boldRun(n));
        bool ok = walk(n, depth + 1);
        bold_ = outer;
        if (!ok) return false;
      } else if (name == "w:p") {
        std::string outerBoxes = std::exchange(boxes_, std::string());
        Label outerLabel = std::exchange(label_, Label{out_.size(), out_.size()});
        ++paragraphs_;
        bool ok = walk(n, depth + 1);
        --paragraphs_;
        const bool empty = out_.size() == label_.start;
        label_ = outerLabel;
        if (!ok) return false;
        // Empty paragraphs are space on the page: one blank line stands for a run of them.
        if (!empty || !(out_ == "\n" || out_.ends_with("\n\n"))) out_ += '\n';
        out_ += std::exchange(boxes_, std::move(outerBoxes));
      } else if (name == "w:tr") {
        if (!row(n, depth + 1)) return false;
      } else if (name == "w:txbxContent") {
        BodyText box;
        if (!box.walk(n, depth + 1)) return false;
        std::string text = box.take();
        if (!text.empty() && text.back() != '\n') text += '\n';
        // A box's end is a column's end: a list in it stops there.
        if (!text.empty()) text += std::string(kEndMark) + '\n';
        if (paragraphs_ > 0) {
          boxes_ += text;
        } else {
          newLine();
          out_ += text;
        }
      } else if (name == "mc:AlternateContent") {
        pugi::xml_node branch = n.child("mc:Choice");
        if (!branch) branch = n.child("mc:Fallback");
        if (branch && !walk(branch, depth + 1)) return false;
      } else if (!skipped(name)) {
        if (!walk(n, depth + 1)) return false;
      }
    }
    return true;
  }
  std::string take() { return std::move(out_); }

 private:
  static constexpr int kMaxDepth = 256;

  // A paragraph's start while only bold runs (or none) have given text: [start, end) of out_
  // is the bold text so far.
  struct Label {
    size_t start = 0;
    size_t end = 0;
    bool open = true;
    bool bold = false;
  };

  // Properties (w:pPr, w:rPr, w:sectPr, ...; tab stops are w:tab too), field instructions, and
  // deleted and moved-away text. Drawing positions (wp:posOffset) are no run text, so they never
  // show; nor do w:softHyphen and w:sym.
  static bool skipped(std::string_view name) {
    return name.ends_with("Pr") || name == "w:instrText" || name == "w:delText" || name == "w:delInstrText" ||
           name == "w:del" || name == "w:moveFrom";
  }

  void newLine() {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
  }

  void endLabel() { label_.open = false; }

  void tab() {
    endLabel();
    out_ += '\t';
  }

  // Run text. The first plain text after a short bold start makes that start a label: a tab
  // follows it ("Programming" bold, " Python, Dart" plain gives "Programming\tPython, Dart").
  void text(std::string_view t) {
    if (!label_.open || paragraphs_ == 0) {
      out_ += t;
      return;
    }
    if (bold_) {
      out_ += t;
      label_.end = out_.size();
      label_.bold = true;
      return;
    }
    size_t lead = 0;
    while (lead < t.size() && blank(t[lead])) ++lead;
    if (lead == t.size()) {  // a blank between label and items
      out_ += t;
      return;
    }
    endLabel();
    if (!label_.bold) {
      out_ += t;
      return;
    }
    std::string_view label = std::string_view(out_).substr(label_.start, label_.end - label_.start);
    while (!label.empty() && blank(label.back())) label.remove_suffix(1);
    const std::string_view between = std::string_view(out_).substr(label_.end);
    std::string_view rest = t.substr(lead);
    bool betweenBlank = true;
    for (char c : between) betweenBlank = betweenBlank && blank(c);
    if (label.empty() || !betweenBlank || words(label) > kMaxLabelWords || endsAsLabel(label) ||
        startsAsItems(rest)) {
      out_ += t;
      return;
    }
    out_.resize(label_.start + label.size());
    out_ += '\t';
    out_ += rest;
  }

  // The cells of a row, also those inside content controls (w:sdt) and custom markup.
  static bool cellsOf(const pugi::xml_node& node, std::vector<pugi::xml_node>& out, int depth) {
    if (depth > kMaxDepth) return false;
    for (pugi::xml_node n = node.first_child(); n; n = n.next_sibling()) {
      if (n.type() != pugi::node_element) continue;
      std::string_view name = n.name();
      if (name == "w:tc") {
        out.push_back(n);
      } else if (!skipped(name) && !cellsOf(n, out, depth + 1)) {
        return false;
      }
    }
    return true;
  }

  // A row whose cells are one line each reads as one line, cells joined by a tab ("Languages",
  // "Python, SQL"); a row with a cell of several lines (a two-column page made as a table)
  // reads cell after cell, each ended as a column.
  bool row(const pugi::xml_node& tr, int depth) {
    std::vector<pugi::xml_node> tcs;
    if (!cellsOf(tr, tcs, depth)) return false;
    std::vector<std::string> cells;
    bool oneLineEach = true;
    for (const pugi::xml_node& tc : tcs) {
      BodyText cell;
      if (!cell.walk(tc, depth + 1)) return false;
      std::string text = cell.take();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      if (std::all_of(text.begin(), text.end(), blank)) continue;
      if (text.find('\n') != std::string::npos) oneLineEach = false;
      cells.push_back(std::move(text));
    }
    if (cells.empty()) return true;
    newLine();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) out_ += oneLineEach ? '\t' : '\n';
      out_ += cells[i];
      if (!oneLineEach) out_ += std::string("\n") + std::string(kEndMark);
    }
    out_ += '\n';
    return true;
  }

  std::string out_;
  // The text boxes of the paragraph being read: they float beside its line, so they are read
  // right after it.
  std::string boxes_;
  int paragraphs_ = 0;
  bool bold_ = false;
  Label label_;
};

// The body, or the exit code of a refusal already written.
int readDocumentXML(zip_t* za, std::string& xml) {
  zip_int64_t idx = zip_name_locate(za, "word/document.xml", 0);
  if (idx < 0) return refuse("not a valid .docx (no word/document.xml)");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > kMaxDocumentXML)
    return refuse(kTooLarge);
  zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0);
  if (!zf) return refuse(std::string("not a valid .docx (") + zip_strerror(za) + ")");
  // The declared size can lie, so the cap is also kept while inflating.
  char buf[65536];
  while (true) {
    zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) {
      std::string reason = std::string("not a valid .docx (") + zip_file_strerror(zf) + ")";
      zip_fclose(zf);
      return refuse(reason);
    }
    if (n == 0) break;
    if (xml.size() + static_cast<size_t>(n) > kMaxDocumentXML) {
      zip_fclose(zf);
      return refuse(kTooLarge);
    }
    xml.append(buf, static_cast<size_t>(n));
  }
  zip_fclose(zf);
  return 0;
}

// The archive over the file's bytes, which must outlive it; null when it cannot be opened, the
// refusal's exit code then in `refused`.
zip_t* openArchive(std::string_view file, int& refused) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(file.data(), file.size(), 0, &ze);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &ze) : nullptr;
  if (!za) {
    if (src) zip_source_free(src);
    const int code = zip_error_code_zip(&ze);
    refused = code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_CRC
                  ? refuse("not a valid .docx (damaged or not a Word file)")
                  : refuse("not a valid .docx (" + lowerFirst(zip_error_strerror(&ze)) + ")");
  }
  zip_error_fini(&ze);
  return za;
}

}  // namespace

int PrintDocxText(std::string_view file) {
  int refused = 0;
  zip_t* za = openArchive(file, refused);
  if (!za) return refused;
  std::string xml;
  int got = readDocumentXML(za, xml);
  zip_discard(za);
  if (got != 0) return got;
  pugi::xml_document doc;
  // Blank runs (<w:t xml:space="preserve"> </w:t>) are text too.
  auto parsed = doc.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!parsed) return refuse("not a valid .docx (its word/document.xml is damaged)");
  BodyText body;
  if (!body.walk(doc.document_element(), 0))
    return refuse("not a valid .docx (its word/document.xml is nested too deeply)");
  return WriteOut(body.take()) ? 0 : 1;
}

}  // namespace quorvel::resume

int main(int argc, char** argv) {
  return quorvel::resume::RunReader(argc, argv, quorvel::resume::PrintDocxText);
}
