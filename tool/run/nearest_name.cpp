/*
 * Finds the one name a mistyped word most likely stands for, comparing in lower case and without
 * leading dashes but returning the name as the list spells it. NearestName first looks for the
 * fewest typing mistakes, and only if no name is close enough does it look for the word as a whole
 * part of a name. A tie in either pass yields no guess.
 */
#include "tool/run/nearest_name.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace facetta::run {

namespace {

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  // tolower is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

// Edits from one to the other, a swap of neighbours counting as one.
std::size_t TypingDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i letters of a and the first j of b, so the first
  // row and column are pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t changed = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      // "agnle" for "angle" costs 1 here instead of 2. The test on i and j keeps the unsigned
      // indexes from going below zero.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The dashes that lead an option are no part of what was meant.
std::string_view WithoutDashes(std::string_view name) {
  while (name.starts_with('-')) name.remove_prefix(1);
  return name;
}

bool IsWholePartsOf(const std::string& part, const std::string& name) {
  if (part.empty() || part.size() >= name.size()) return false;
  // Searching goes on after a hit inside a word: "light" in "highlight-light" fails at 4 and
  // succeeds at 10.
  for (std::size_t at = name.find(part); at != std::string::npos; at = name.find(part, at + 1)) {
    const std::size_t end = at + part.size();
    if ((at == 0 || name[at - 1] == '-') && (end == name.size() || name[end] == '-')) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> NearestName(std::string_view typed,
                                       const std::vector<std::string>& names) {
  const std::string word = Lowered(WithoutDashes(typed));
  if (word.empty()) return std::nullopt;
  // One mistake in a short word, up to three in a long one.
  const std::size_t allowed = std::clamp<std::size_t>(word.size() / 4, 1, 3);
  std::size_t best = std::numeric_limits<std::size_t>::max();
  std::vector<const std::string*> nearest;
  for (const std::string& name : names) {
    const std::size_t distance = TypingDistance(word, Lowered(WithoutDashes(name)));
    // A word of 5 letters allows 1 mistake, one of 8 allows 2. Names equal to the best so far are
    // kept, so that ties show.
    if (distance > allowed || distance > best) continue;
    if (distance < best) nearest.clear();
    best = distance;
    nearest.push_back(&name);
  }
  if (nearest.size() == 1) return *nearest.front();
  // Several names equally close end the search; the second pass is not used to choose between
  // them.
  if (!nearest.empty()) return std::nullopt;
  const std::string* containing = nullptr;
  for (const std::string& name : names) {
    if (!IsWholePartsOf(word, Lowered(WithoutDashes(name)))) continue;
    if (containing) return std::nullopt;
    containing = &name;
  }
  if (containing) return *containing;
  return std::nullopt;
}

std::string DidYouMean(std::string_view typed, const std::vector<std::string>& names) {
  const std::optional<std::string> nearest = NearestName(typed, names);
  // Empty when there is no guess, so a caller can append the result to its message
  // unconditionally.
  return nearest ? "; did you mean " + *nearest + "?" : "";
}

}  // namespace facetta::run
