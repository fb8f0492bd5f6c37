// Many whole-word keyword tests against one long text in a single pass. Gives exactly what
// textutil::HasKwLower gives for each keyword, without one scan of the text per keyword: a
// whole-word occurrence can only begin where the text has no ASCII letter or digit right
// before, so the keywords' trie is walked from those places only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::textutil {

class KeywordSet {
 public:
  KeywordSet() = default;
  // Keywords already trimmed and lower-cased; an empty one never matches. Ids are positions.
  explicit KeywordSet(const std::vector<std::string>& lowerKeywords);

  size_t size() const { return ids_.size(); }
  // found[i] = 1 when keyword i stands as a whole word in lowerText (found is resized).
  void Find(std::string_view lowerText, std::vector<char>& found) const;

 private:
  uint16_t cls_[256] = {};  // byte -> class; 0 for bytes in no keyword
  size_t classes_ = 1;
  bool first_[256] = {};         // bytes that begin some keyword
  std::vector<int32_t> trie_;    // states x classes: child state, or -1
  std::vector<int32_t> out_;     // distinct keyword ending at a state, or -1
  std::vector<uint32_t> ulens_;  // length of each distinct keyword
  std::vector<int32_t> ids_;     // keyword position -> distinct keyword, -1 when empty
  // Too many keywords for a table of a sane size: one HasKwLower per distinct keyword.
  std::vector<std::string> slow_;
};

}  // namespace quorvel::textutil
