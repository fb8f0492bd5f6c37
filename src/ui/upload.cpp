// Resume uploads: a multipart form carrying the file either as Base64 text (`resume_b64` with
// `resume_name`, as the page sends it) or as the file part `resume`; the size rules of the
// upload routes; and storing an upload as a profile's resume with its text beside it.
#include "ui/upload.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/files.h"
#include "base/text.h"
#include "resume/resume.h"

namespace quorvel::ui {

namespace {

constexpr size_t kMaxResume = resume::kMaxResumeFile;  // the reader reads no larger file
constexpr char kTooLarge[] = "upload too large (max 5 MB)";

// Standard Base64 with padding; line breaks are skipped. nullopt for anything else.
std::optional<std::string> decodeBase64(std::string_view in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string text;
  text.reserve(in.size());
  for (char c : in)
    if (c != '\r' && c != '\n') text += c;
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    unsigned bits = 0;
    for (int k = 0; k < 4; ++k) {
      int v = k >= 4 - pad ? 0 : value(text[i + k]);
      if (v < 0) return std::nullopt;  // a stray "=" lands here too
      bits = (bits << 6) | unsigned(v);
    }
    out += static_cast<char>((bits >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

// A header parameter's value (`name="value"` or `name=value`) of a header line; empty when absent.
std::string headerParam(std::string_view header, std::string_view name) {
  size_t at = 0;
  while ((at = header.find(name, at)) != std::string_view::npos) {
    const bool starts = at == 0 || header[at - 1] == ';' || header[at - 1] == ' ' || header[at - 1] == '\t';
    size_t eq = at + name.size();
    if (!starts || eq >= header.size() || header[eq] != '=') {
      at = eq;
      continue;
    }
    std::string_view rest = header.substr(eq + 1);
    if (!rest.empty() && rest.front() == '"') {
      std::string v;
      for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) {
          v += rest[++i];
        } else if (rest[i] == '"') {
          return v;
        } else {
          v += rest[i];
        }
      }
      return v;
    }
    return std::string(rest.substr(0, rest.find_first_of("; \t")));
  }
  return "";
}

// The parts of a multipart body in their order. False when the body is not a well-formed form.
bool parseMultipart(std::string_view contentType, std::string_view body, std::vector<FormPart>& out) {
  const std::string boundary = headerParam(contentType, "boundary");
  if (boundary.empty() || boundary.size() > 70) return false;
  const std::string delim = "--" + boundary;
  size_t at = body.find(delim);
  if (at == std::string_view::npos) return false;
  at += delim.size();
  while (true) {
    if (body.substr(at, 2) == "--") return true;  // the closing delimiter
    if (body.substr(at, 2) != "\r\n") return false;
    at += 2;
    size_t headEnd = body.find("\r\n\r\n", at);
    if (headEnd == std::string_view::npos) return false;
    FormPart part;
    bool disposition = false;
    for (std::string_view line : Split(body.substr(at, headEnd - at), "\r\n")) {
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return false;
      std::string key = ToLowerASCII(TrimASCII(line.substr(0, colon)));
      std::string value = TrimASCII(line.substr(colon + 1));
      if (key == "content-disposition") {
        if (!StartsWith(ToLowerASCII(value), "form-data")) return false;
        disposition = true;
        part.name = headerParam(value, "name");
        part.filename = headerParam(value, "filename");
      } else if (key == "content-type") {
        part.contentType = value;
      }
    }
    if (!disposition || part.name.empty()) return false;
    size_t start = headEnd + 4;
    size_t end = body.find("\r\n" + delim, start);
    if (end == std::string_view::npos) return false;
    part.content = std::string(body.substr(start, end - start));
    out.push_back(std::move(part));
    at = end + 2 + delim.size();
  }
}

// The request's form parts; nullopt when the request carries no readable multipart form.
std::optional<std::vector<FormPart>> formParts(const Request& req) {
  const std::string type = req.header("Content-Type");
  if (!StartsWith(ToLowerASCII(type), "multipart/form-data")) return std::nullopt;
  // The web view hands over bodies of any size: the routes' own limit holds here too.
  if (req.body().size() > kMaxUploadBody) return std::nullopt;
  std::vector<FormPart> parts;
  if (!parseMultipart(type, req.body(), parts)) return std::nullopt;
  return parts;
}

// The first form value (a part without a file name) of that name.
std::string partValue(const std::vector<FormPart>& parts, std::string_view key) {
  for (const auto& p : parts)
    if (p.name == key && p.filename.empty()) return p.content;
  return "";
}

const FormPart* filePart(const std::vector<FormPart>& parts, std::string_view key) {
  for (const auto& p : parts)
    if (p.name == key && !p.filename.empty()) return &p;
  return nullptr;
}

// The routes the router would give an upload's handler.
bool isUploadRoute(const HttpRequest& req) {
  if (req.method != "POST") return false;
  const auto& s = req.segments;  // "api", "profile", id, "resume"
  if (s.size() == 2 && s[0] == "api" && s[1] == "profiles") return true;
  if (s.size() == 3 && s[0] == "api" && s[1] == "resume" && s[2] == "peek") return true;
  return s.size() == 4 && s[0] == "api" && s[1] == "profile" && !s[2].empty() && s[3] == "resume";
}

}  // namespace

std::string formValue(const Request& req, const std::string& key) {
  if (auto parts = formParts(req)) {
    std::string v = partValue(*parts, key);
    if (!v.empty()) return v;
  }
  return req.query(key);
}

Result<Upload> uploadedResume(const Request& req) {
  auto parts = formParts(req);
  if (!parts) return quorvel::fail(kTooLarge);
  Upload up;
  if (std::string b64 = partValue(*parts, "resume_b64"); !b64.empty()) {
    auto bytes = decodeBase64(b64);
    if (!bytes) return quorvel::fail("the resume did not arrive correctly - try again");
    up.bytes = std::move(*bytes);
    up.name = partValue(*parts, "resume_name");
  } else {
    const FormPart* f = filePart(*parts, "resume");
    if (!f) return quorvel::fail("choose your resume file");
    up.bytes = f->content.substr(0, kMaxResume + 1);
    up.name = f->filename;
  }
  if (up.bytes.size() > kMaxResume) return quorvel::fail(kTooLarge);
  if (up.bytes.empty())
    return quorvel::fail("the resume file arrived empty - if it is open in Word, close it and try again");
  return up;
}

bool hasUpload(const Request& req) {
  auto parts = formParts(req);
  return parts && (!partValue(*parts, "resume_b64").empty() || filePart(*parts, "resume"));
}

std::optional<std::string> resumeExtension(std::string_view fileName) {
  size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || fileName.find_first_of("/\\", dot) != std::string_view::npos)
    return std::nullopt;
  std::string ext = ToLowerASCII(fileName.substr(dot));
  if (ext != ".docx" && ext != ".pdf" && ext != ".txt") return std::nullopt;
  return ext;
}

Result<StoredResume> storeResume(const Upload& up, const std::string& folder, bool savedBefore) {
  auto ext = resumeExtension(up.name);
  if (!ext) return quorvel::fail("resume must be .docx, .pdf or .txt");
  if (Error e = MakeDirs(folder, 0755)) return quorvel::fail(e);
  const std::string tmp = JoinPath(folder, "resume.upload" + *ext);
  bool moved = false;
  struct Cleanup {
    const std::string& path;
    const bool& moved;
    ~Cleanup() {
      if (!moved) ::unlink(path.c_str());
    }
  } cleanup{tmp, moved};
  if (Error e = WriteFileAtomic(tmp, up.bytes, 0644)) return quorvel::fail(e);
  // The reader refuses a file without text too.
  auto text = resume::ExtractText(tmp);
  if (!text)
    return quorvel::fail("Could not read the resume: " + text.error().message() +
                         (savedBefore ? ". Your saved resume was not changed." : ""));
  StoredResume out{"resume" + *ext, std::move(*text)};
  const std::string dest = JoinPath(folder, out.file);
  // The old text goes first: a text that cannot be written must not leave the old one beside
  // the new resume (without it the text is read from the resume again).
  ::unlink((dest + ".txt").c_str());
  if (::rename(tmp.c_str(), dest.c_str()) != 0) return quorvel::fail(ErrnoError("rename " + tmp, errno));
  moved = true;
  (void)WriteFileAtomic(dest + ".txt", out.text, 0644);
  return out;
}

Result<StoredResume> saveUpload(const Request& req, const std::string& folder, bool savedBefore) {
  auto up = uploadedResume(req);
  if (!up) return quorvel::fail(up.error());
  return storeResume(*up, folder, savedBefore);
}

std::optional<BodyRefusal> bodyRefusal(const HttpRequest& req) {
  // An upload route reads its body up to the server's own limit: a browser that is still
  // sending when the connection closes shows no answer at all.
  if (isUploadRoute(req) || !req.headers.has("Content-Length")) return std::nullopt;
  auto n = ParseWholeInt(req.headers.get("Content-Length"));
  if (!n || *n < 0 || static_cast<unsigned long long>(*n) <= kMaxBody) return std::nullopt;
  return BodyRefusal{413, "request too large"};
}

void refuseLargeBody(const HttpRequest& req, Response& res) {
  if (isUploadRoute(req)) return fail(res, 400, kTooLarge);
  fail(res, 413, "request too large");
}

}  // namespace quorvel::ui
