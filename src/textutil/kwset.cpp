/*
 * Turns a keyword list into a trie over byte classes and finds the whole-word matches in a text by
 * walking it. The constructor folds repeated keywords into one id each, so Find works on distinct
 * keywords in seen and copies the results back to the original positions through ids_. When the
 * table would grow too large, slow_ is filled instead of the trie, and a non-empty slow_ is what
 * sends Find down the one-by-one path.
 */
#include "textutil/kwset.h"

#include <map>

#include "textutil/textutil.h"

namespace quorvel::textutil {

namespace {
// Table entries (states x classes) above which the keywords are tested one by one.
constexpr size_t kMaxTable = size_t{1} << 22;

inline bool alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
}  // namespace

KeywordSet::KeywordSet(const std::vector<std::string>& lowerKeywords) {
  std::map<std::string_view, int32_t> uniq;
  std::vector<std::string_view> words;
  ids_.reserve(lowerKeywords.size());
  for (const auto& k : lowerKeywords) {
    if (k.empty()) {
      ids_.push_back(-1);
      continue;
    }
    auto [it, added] = uniq.emplace(k, static_cast<int32_t>(words.size()));
    if (added) words.push_back(k);
    ids_.push_back(it->second);
  }
  size_t chars = 0;
  for (auto w : words) {
    ulens_.push_back(static_cast<uint32_t>(w.size()));
    chars += w.size();
    first_[static_cast<unsigned char>(w[0])] = true;
    for (unsigned char c : w)
      if (cls_[c] == 0) cls_[c] = static_cast<uint16_t>(classes_++);
  }
  // The trie has at most one state per keyword byte plus the root, so this product bounds its size
  // before anything is allocated.
  if ((chars + 1) * classes_ > kMaxTable) {
    slow_.assign(words.begin(), words.end());
    return;
  }
  trie_.assign(classes_, -1);
  out_.assign(1, -1);
  for (size_t id = 0; id < words.size(); ++id) {
    int32_t s = 0;
    for (unsigned char c : words[id]) {
      size_t at = static_cast<size_t>(s) * classes_ + cls_[c];
      if (trie_[at] < 0) {
        // The new state's number is taken before out_ grows; out_ gains one entry and trie_ one
        // row together, so both stay indexed by state.
        trie_[at] = static_cast<int32_t>(out_.size());
        out_.push_back(-1);
        trie_.resize(trie_.size() + classes_, -1);
      }
      s = trie_[at];
    }
    out_[s] = static_cast<int32_t>(id);
  }
}

void KeywordSet::Find(std::string_view text, std::vector<char>& found) const {
  found.assign(ids_.size(), 0);
  if (ulens_.empty()) return;
  std::vector<char> seen(ulens_.size(), 0);
  if (!slow_.empty()) {
    for (size_t id = 0; id < slow_.size(); ++id) seen[id] = HasKwLower(slow_[id], text);
  } else {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
      if (!first_[p[i]] || (i > 0 && alnum(p[i - 1]))) continue;
      int32_t s = 0;
      for (size_t j = i; j < n; ++j) {
        uint16_t c = cls_[p[j]];
        if (c == 0) break;
        s = trie_[static_cast<size_t>(s) * classes_ + c];
        if (s < 0) break;
        int32_t id = out_[s];
        // The walk goes on after a match, since a longer keyword may share the prefix: with "c"
        // and "c++", the text "c++" marks both.
        if (id >= 0 && (j + 1 == n || !alnum(p[j + 1]))) seen[id] = 1;
      }
    }
  }
  for (size_t k = 0; k < ids_.size(); ++k)
    if (ids_[k] >= 0) found[k] = seen[ids_[k]];
}

}  // namespace quorvel::textutil
