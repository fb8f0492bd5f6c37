// Small resume files for tests: a DOCX (libzip) of plain paragraphs and a one-page PDF of
// Helvetica text lines, both written by hand so every reader sees the same lines.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "resume/fixtures/fixtures.h"

namespace quorvel::testing {

// Builds a ZIP archive, each entry deflated.
inline void makeZip(const std::string& path, const std::map<std::string, std::string>& entries) {
  Error e = WriteZip(path, entries);
  ASSERT_FALSE(e) << e.message();
}

inline std::string docxBody(const std::vector<std::string>& paragraphs) {
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?><w:document><w:body>)";
  for (const auto& p : paragraphs) xml += "<w:p><w:r><w:t>" + p + "</w:t></w:r></w:p>";
  return xml + "</w:body></w:document>";
}

// A one-page PDF with a Helvetica text layer, one line per text line. Characters are written
// in WinAnsi, so the text may hold Latin-1 beyond ASCII (given as UTF-8).
inline std::string onePagePdf(const std::vector<std::string>& lines) {
  std::string ops = "BT /F1 11 Tf 72 760 Td 14 TL\n";
  for (const auto& l : lines) {
    ops += "(";
    for (size_t i = 0; i < l.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(l[i]);
      if ((c == 0xC2 || c == 0xC3) && i + 1 < l.size())
        c = static_cast<unsigned char>(((c & 0x03) << 6) | (static_cast<unsigned char>(l[++i]) & 0x3F));
      if (c == '(' || c == ')' || c == '\\') ops += '\\';
      ops += static_cast<char>(c);
    }
    ops += ") Tj T*\n";
  }
  ops += "ET";
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
      "/Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(ops.size()) + " >>\nstream\n" + ops + "\nendstream",
  };
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objs.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::string n = std::to_string(off);
    out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
  }
  out += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace quorvel::testing
