// resume-bare-docxtext PATH: word/document.xml unpacked by libzip and its w:t texts written to
// standard output, a line a paragraph; the benchmark's baseline for a Word file read in a child
// process as the resume reader does.
#include <unistd.h>
#include <zip.h>

#include <pugixml.hpp>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  int code = 0;
  zip_t* za = zip_open(argv[1], ZIP_RDONLY, &code);
  if (!za) return 2;
  zip_file_t* zf = zip_fopen(za, "word/document.xml", 0);
  if (!zf) return 2;
  std::string xml;
  char buf[65536];
  for (zip_int64_t n; (n = zip_fread(zf, buf, sizeof buf)) > 0;) xml.append(buf, static_cast<size_t>(n));
  zip_fclose(zf);
  zip_discard(za);
  pugi::xml_document doc;
  if (!doc.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) return 2;
  struct Texts : pugi::xml_tree_walker {
    std::string text;
    bool for_each(pugi::xml_node& n) override {
      std::string_view name = n.name();
      if (name == "w:t") text += n.text().get();
      if (name == "w:p") text += '\n';
      return true;
    }
  } walk;
  doc.traverse(walk);
  return ::write(STDOUT_FILENO, walk.text.data(), walk.text.size()) < 0 ? 1 : 0;
}
