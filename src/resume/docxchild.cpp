// The child's Word reader (quorvel-docxtext), the twin of pdfchild.cpp: the archive and its parts
// read whole within their bounds, the relationships that name the first section's page header and
// footer and the body's charts, and the parts read in their order (the styles, the body, then that
// header and footer) through the walk (docxwalk.cpp), whose text it writes.
#include <zip.h>

#include <algorithm>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "resume/child.h"
#include "resume/docx.h"
#include "resume/docxpage.h"
#include "resume/docxwalk.h"
#include "resume/limits.h"

namespace quorvel::resume {
namespace {

using docx::blank;
using docx::isOn;
using docx::Page;
using docx::Reader;
using docx::Styles;

// Ends the child with a reason the reader gives as it is.
int refuse(std::string_view reason) { return WriteOut(reason) ? kReaderRefused : 1; }

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// How reading a part went.
enum class Inflated { kRead, kAbsent, kTooLarge, kDamaged };

// A part of the archive by name, whole, while it unpacks to at most cap bytes; reason tells why
// a damaged one could not be read.
Inflated inflatePart(zip_t* za, const std::string& name, zip_uint64_t cap, std::string& xml,
                     std::string& reason) {
  zip_int64_t idx = zip_name_locate(za, name.c_str(), 0);
  if (idx < 0) return Inflated::kAbsent;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za, static_cast<zip_uint64_t>(idx), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
      st.size > cap)
    return Inflated::kTooLarge;
  zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(idx), 0);
  if (!zf) {
    reason = zip_strerror(za);
    return Inflated::kDamaged;
  }
  // The declared size can lie, so the cap is also kept while inflating.
  char buf[65536];
  while (true) {
    zip_int64_t n = zip_fread(zf, buf, sizeof buf);
    if (n < 0) {
      reason = zip_file_strerror(zf);
      zip_fclose(zf);
      return Inflated::kDamaged;
    }
    if (n == 0) break;
    if (xml.size() + static_cast<size_t>(n) > cap) {
      zip_fclose(zf);
      return Inflated::kTooLarge;
    }
    xml.append(buf, static_cast<size_t>(n));
  }
  zip_fclose(zf);
  return Inflated::kRead;
}

// A part of the archive by name, whole, or the exit code of a refusal already written; absent
// when there is none. what names it in a refusal ("word/document.xml", "its page header").
int readPart(zip_t* za, const std::string& name, std::string_view what, std::string& xml, bool& absent) {
  std::string reason;
  const Inflated got = inflatePart(za, name, kMaxWordPartXML, xml, reason);
  absent = got == Inflated::kAbsent;
  if (got == Inflated::kTooLarge)
    return refuse("not a valid .docx (" + std::string(what) + " unpacks to more than " +
                  std::to_string(kMaxWordPartMB) + " MB)");
  if (got == Inflated::kDamaged) return refuse("not a valid .docx (" + reason + ")");
  return 0;
}

// A part the document names through its relationships, by its name in the archive: the target
// taken from word/, and nothing absolute or that leaves the archive's names; "" for those.
std::string partName(std::string_view target) {
  if (target.empty() || target.front() == '/' || target.find('\\') != std::string_view::npos ||
      target.find(':') != std::string_view::npos)
    return "";
  std::vector<std::string_view> names = {"word"};
  while (!target.empty()) {
    const size_t slash = target.find('/');
    const std::string_view seg = target.substr(0, slash);
    target = slash == std::string_view::npos ? std::string_view() : target.substr(slash + 1);
    if (seg == "..") {
      if (names.empty()) return "";
      names.pop_back();
    } else if (!seg.empty() && seg != ".") {
      names.push_back(seg);
    }
  }
  std::string name;
  for (std::string_view seg : names) {
    if (!name.empty()) name += '/';
    name += seg;
  }
  return name;
}

// The part a relationship names when it is of the type ("/relationships/header"), by partName;
// "" for one of another type or kept outside the file.
std::string relatedPart(const pugi::xml_node& rel, std::string_view type) {
  if (std::string_view(rel.attribute("TargetMode").value()) == "External" ||
      !std::string_view(rel.attribute("Type").value()).ends_with(type))
    return "";
  return partName(rel.attribute("Target").value());
}

// The part of the first section's header or footer (kind "header" or "footer") of the type its
// w:titlePg asks for: "first" where set, else "default" (which also stands in for a missing
// first one); "" when there is none or its relationship points outside the archive.
std::string pagePart(const pugi::xml_node& sectPr, std::string_view kind, const pugi::xml_node& rels) {
  const std::string reference = "w:" + std::string(kind) + "Reference";
  const std::string type = "/relationships/" + std::string(kind);
  const bool titlePg = isOn(sectPr.child("w:titlePg"));
  for (std::string_view want : {titlePg ? "first" : "default", "default"}) {
    for (pugi::xml_node ref = sectPr.child(reference.c_str()); ref;
         ref = ref.next_sibling(reference.c_str())) {
      std::string_view t = ref.attribute("w:type").value();
      if (t != want && !(t.empty() && want == "default")) continue;
      const std::string_view id = ref.attribute("r:id").value();
      for (pugi::xml_node rel = rels.child("Relationship"); rel; rel = rel.next_sibling("Relationship"))
        if (id == rel.attribute("Id").value()) return relatedPart(rel, type);
      return "";
    }
  }
  return "";
}

// Blank runs (<w:t xml:space="preserve"> </w:t>) are text too.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata;

// A part read whole and parsed into doc (empty when absent), or the exit code of a refusal.
// what names it in a refusal: "word/document.xml", "page header".
int parsePart(zip_t* za, const std::string& name, std::string_view what, std::string& xml,
              pugi::xml_document& doc) {
  bool absent = false;
  const std::string its =
      what.find('/') == std::string_view::npos ? "its " + std::string(what) : std::string(what);
  if (int got = readPart(za, name, its, xml, absent); got != 0 || absent) return got;
  if (!doc.load_buffer_inplace(xml.data(), xml.size(), kParse))
    return refuse("not a valid .docx (its " + std::string(what) + " is damaged)");
  return 0;
}

// The body's charts by their relationships' ids: a chart relationship's part in word/, read once,
// gives the labels of its categories. A chart that cannot be read, or past the bounds, gives
// none.
class Charts {
 public:
  Charts(zip_t* za, const pugi::xml_node& rels) : za_(za) {
    for (pugi::xml_node rel = rels.child("Relationship"); rel; rel = rel.next_sibling("Relationship"))
      if (std::string part = relatedPart(rel, "/relationships/chart"); part.starts_with("word/"))
        parts_.try_emplace(rel.attribute("Id").value(), std::move(part));
  }

  // The labels of the chart, tab-separated; "" when it has none.
  std::string text(std::string_view id) {
    auto part = parts_.find(std::string(id));
    if (part == parts_.end()) return "";
    auto [labels, fresh] = labels_.try_emplace(part->second);
    if (fresh) labels->second = read(part->second);
    if (labels->second.size() > kMaxChartText - given_) return "";
    given_ += labels->second.size();
    return labels->second;
  }

 private:
  std::string read(const std::string& name) {
    std::string xml, reason;
    const Inflated got = inflatePart(za_, name, kMaxChartXML - unpacked_, xml, reason);
    unpacked_ += xml.size();
    pugi::xml_document doc;
    if (got != Inflated::kRead || !doc.load_buffer_inplace(xml.data(), xml.size(), kParse)) return "";
    return categories(doc);
  }

  // The category labels of the first series that has them as text (a string cache or literal
  // strings), in their order, tab-separated.
  static std::string categories(const pugi::xml_document& doc) {
    const pugi::xml_node plot = doc.child("c:chartSpace").child("c:chart").child("c:plotArea");
    for (pugi::xml_node kind = plot.first_child(); kind; kind = kind.next_sibling()) {
      if (!std::string_view(kind.name()).ends_with("Chart")) continue;
      for (pugi::xml_node ser = kind.child("c:ser"); ser; ser = ser.next_sibling("c:ser")) {
        const pugi::xml_node cat = ser.child("c:cat");
        pugi::xml_node strings = cat.child("c:strRef").child("c:strCache");
        if (!strings) strings = cat.child("c:strLit");
        std::string out;
        for (pugi::xml_node pt = strings.child("c:pt"); pt; pt = pt.next_sibling("c:pt")) {
          const std::string_view label = pt.child_value("c:v");
          if (std::all_of(label.begin(), label.end(), blank)) continue;
          if (!out.empty()) out += '\t';
          // A label's own line breaks and tabs are blanks: it stays one cell of the line.
          for (char c : label) out += blank(c) ? ' ' : c;
        }
        if (!out.empty()) return out;
      }
    }
    return "";
  }

  zip_t* za_;
  std::unordered_map<std::string, std::string> parts_;   // by relationship id
  std::unordered_map<std::string, std::string> labels_;  // by part
  zip_uint64_t unpacked_ = 0;
  size_t given_ = 0;
};

// Reads the page's header or footer into the reader, or gives the exit code of a refusal.
int readPagePart(zip_t* za, const std::string& name, std::string_view what, Reader& reader, long long top,
                 int rank) {
  if (name.empty() || name == "word/document.xml") return 0;
  std::string xml;
  pugi::xml_document doc;
  if (int got = parsePart(za, name, what, xml, doc); got != 0 || !doc.document_element()) return got;
  if (!reader.flow(doc.document_element(), top, rank))
    return refuse("not a valid .docx (its " + std::string(what) + " is nested too deeply)");
  return 0;
}

// The text of an open archive, which it closes, or the exit code of a refusal.
int readWord(zip_t* za) {
  struct Close {
    zip_t* za;
    ~Close() { zip_discard(za); }
  } close{za};
  Styles styles;
  {
    std::string xml;
    pugi::xml_document doc;
    if (int got = parsePart(za, "word/styles.xml", "word/styles.xml", xml, doc); got != 0) return got;
    styles.read(doc.document_element());
  }
  std::string rels, xml;
  pugi::xml_document relsDoc, doc;
  if (int got = parsePart(za, "word/_rels/document.xml.rels", "word/_rels/document.xml.rels", rels, relsDoc);
      got != 0)
    return got;
  if (zip_name_locate(za, "word/document.xml", 0) < 0)
    return refuse("not a valid .docx (no word/document.xml)");
  if (int got = parsePart(za, "word/document.xml", "word/document.xml", xml, doc); got != 0) return got;
  // The page's size and margins are the last section's (the body's own properties, its last
  // element), the header and footer the first section's, found while reading.
  const pugi::xml_node body = doc.document_element().child("w:body"), last = body.last_child();
  const pugi::xml_node bodySection =
      std::string_view(last.name()) == "w:sectPr" ? last : body.child("w:sectPr");
  const Page page(bodySection);
  Reader reader(styles, page);
  Charts charts(za, relsDoc.document_element());
  reader.charts([&charts](std::string_view id) { return charts.text(id); });
  if (!reader.flow(doc.document_element(), page.top, 1))
    return refuse("not a valid .docx (its word/document.xml is nested too deeply)");
  reader.charts(nullptr);
  const pugi::xml_node section = reader.firstSection(bodySection);
  const std::string header = pagePart(section, "header", relsDoc.document_element());
  const std::string footer = pagePart(section, "footer", relsDoc.document_element());
  doc.reset();
  xml = std::string();
  if (int got = readPagePart(za, header, "page header", reader, page.header, 0); got != 0) return got;
  if (int got = readPagePart(za, footer, "page footer", reader, page.height - page.bottom, 2); got != 0)
    return got;
  return WriteOut(reader.take()) ? 0 : 1;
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
  return readWord(za);
}

}  // namespace quorvel::resume

int main(int argc, char** argv) {
  return quorvel::resume::RunReader(argc, argv, quorvel::resume::PrintDocxText);
}
