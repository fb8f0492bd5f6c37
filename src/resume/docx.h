// Internal to the Word reader: how its files (docxchild.cpp, docxpage.cpp, docxwalk.cpp) read
// WordprocessingML's blanks and on/off properties.
#pragma once

#include <pugixml.hpp>
#include <string_view>

namespace quorvel::resume::docx {

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An on/off property (w:b, w:titlePg, ...): present, and w:val not "0", "false" or "off".
inline bool isOn(const pugi::xml_node& prop) {
  if (!prop) return false;
  pugi::xml_attribute val = prop.attribute("w:val");
  if (!val) return true;
  std::string_view v = val.value();
  return v != "0" && v != "false" && v != "off";
}

}  // namespace quorvel::resume::docx
