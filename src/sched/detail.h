// The pieces of the scheduled task that its tests check byte for byte.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::sched::detail {

// "Quorvel\<profile id>".
std::string TaskName(const std::string& profileID);
// The task's definition in the task scheduler's XML form (schema 1.2): one daily trigger per
// time starting on `date` (YYYY-MM-DD, local), the principal `user` (left out when empty), and
// the program started with "--autorun <profile id>" in its own folder.
std::string TaskXML(const std::string& program, const std::string& profileID,
                    const std::vector<std::string>& times, const std::string& date, const std::string& user);
// FF FE, then the UTF-8 text as UTF-16 code units, low byte first (surrogate pairs beyond the
// basic plane); an invalid byte becomes U+FFFD.
std::string UTF16LE(std::string_view utf8);

}  // namespace quorvel::sched::detail
