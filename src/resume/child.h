// The contract between the resume reader and its child processes, which read the files whose
// libraries a hostile file could keep busy, far from the program's own state:
// `quorvel-pdftext` and `quorvel-docxtext` read the file on their standard input (the
// descriptor the reader opened and checked; they open no path) and write its text to standard
// output. Two programs, so a Word file never waits for the PDF library's start.
#pragma once

#include <string_view>

namespace quorvel::resume {

// A sanitizer build's children run several times slower; their limits of time widen by as
// much, as the tests' time bounds do.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kReaderSlowdown = 3;
#else
inline constexpr int kReaderSlowdown = 1;
#endif
// Processor time one file may take before it is refused.
inline constexpr int kReaderCPUSeconds = 2 * kReaderSlowdown;
// The memory the child may take, about twice the most measured: a Word body at its cap
// (kMaxWordPartXML, limits.h), all empty paragraphs, takes some 460 MB as a DOM; poppler reading
// a 578-page PDF under 30 MB.
// Its address space in a plain build; under AddressSanitizer, which reserves terabytes of
// address space up front, the sanitizer's allocator keeps it.
inline constexpr unsigned long long kReaderMemoryMB = 1024;
inline constexpr unsigned long long kReaderAddressSpace = kReaderMemoryMB << 20;
// A line holding only this marks where a page set in columns, a column, a page header or footer,
// or a text box of the file ends: what reads on past it (a list) belongs to something else. The
// children write it; the rules read it.
inline constexpr std::string_view kEndMark = "\f";
// Exit codes of the child beside 0 (text written).
inline constexpr int kReaderUnreadable = 2;
inline constexpr int kReaderLocked = 3;
// Refused: the output is the reason, one line the reader gives as it is.
inline constexpr int kReaderRefused = 4;
inline constexpr int kReaderUsage = 64;

// The child's readers, given the file's bytes: each writes the text (or a refusal's reason)
// through WriteOut and gives the exit code.
int PrintPDFText(std::string_view file);
int PrintDocxText(std::string_view file);

// A child's main: sets the limits, reads standard input whole (at most kMaxResumeFile), then
// runs read on it. A damaged or hostile file that keeps a library busy is ended here, not in
// the program. It takes no argument.
// Exit 0: text written. 2: not readable. 3: locked with a password. 4: refused, the output
// giving the reason. 64: wrong use.
int RunReader(int argc, char** argv, int (*read)(std::string_view file));

// Writes text whole to standard output; false when it cannot.
bool WriteOut(std::string_view text);

}  // namespace quorvel::resume
