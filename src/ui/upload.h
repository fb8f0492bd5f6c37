// Resume uploads: the upload routes' body and the resume an upload carries. Never included
// outside src/ui.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "resume/resume.h"
#include "ui/routing.h"

namespace quorvel::ui {

// The body of an upload route: a 5 MB resume in Base64 with its fields, as a multipart form.
inline constexpr BodyRule kUploadBody{10u << 20, 400, "upload too large (max 5 MB)", true};

// A form value of the route's multipart form, else of the query or a URL-encoded body.
std::string formValue(const Request& req, const std::string& key);

struct Upload {
  std::string name;   // the file name the user chose
  std::string bytes;  // 1 byte to 5 MB
};
// The uploaded resume; the error's text is the reply's message.
Result<Upload> uploadedResume(const Request& req);
bool hasUpload(const Request& req);
// The extension of a file name an upload may carry (".docx", ".pdf" or ".txt"), in lower case;
// nullopt for any other.
std::optional<std::string> resumeExtension(std::string_view fileName);
// The refusal of any other: "resume must be .docx, .pdf or .txt".
std::string extensionRefusal();

struct StoredResume {
  std::string file;  // "resume" + extension, in the folder
  std::string text;
  resume::ParsedResume parsed;  // of text, read once for the cache and the caller
};
// Stores the upload as the folder's resume with its text beside it; nothing of an older resume
// of the same name changes unless its text was read. The temporary file ("resume.upload" and the
// extension, held while it is read) never stays; what a killed store left goes with
// removeStaleUploads. A file the reader refuses gives "Could not read the resume: " and its
// reason, and, when the profile has a resume already (savedBefore), that it was not changed.
// `written` is told once the temporary file is written (tests stop the program there).
Result<StoredResume> storeResume(const Upload& up, const std::string& folder, bool savedBefore,
                                 const std::function<void()>& written = {});
// Removes the temporary files of the stores that killed programs left in the folder.
void removeStaleUploads(const std::string& folder);
Result<StoredResume> saveUpload(const Request& req, const std::string& folder, bool savedBefore);

}  // namespace quorvel::ui
