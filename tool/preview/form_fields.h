// The fields of a request, from an application/x-www-form-urlencoded body or
// a query string, read strictly: a field may come once, escapes must be
// whole, and a field no endpoint asked for is refused rather than ignored.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace facetta::preview {

class FormFields {
 public:
  // Throws BadRequest for a malformed escape, an empty or repeated name.
  explicit FormFields(std::string_view encoded);

  // The field's value, removed so that Finish() does not count it.
  std::optional<std::string> Take(const std::string& name);
  // Throws BadRequest naming a field that nothing took.
  void Finish() const;

 private:
  std::map<std::string, std::string> fields_;
};

}  // namespace facetta::preview
