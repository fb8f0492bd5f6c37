// The contract between the resume reader and its PDF child process (quorvel-pdftext).
#pragma once

namespace quorvel::resume {

// Processor time one PDF may take before it is refused.
inline constexpr int kPDFTextCPUSeconds = 2;
// Exit codes of the child beside 0 (text written).
inline constexpr int kPDFTextUnreadable = 2;
inline constexpr int kPDFTextLocked = 3;

}  // namespace quorvel::resume
