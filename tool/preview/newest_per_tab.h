// Each open page (a tab) numbers its frame requests. While a control moves,
// requests come faster than frames render; rendering each in turn would show
// settings the user has already left. So a tab's renders run one at a time,
// and a request still waiting when a newer one of its tab arrives is dropped.
// Tabs do not wait for each other.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace facetta::preview {

class NewestPerTab {
 public:
  // Runs `work` once the tab's running work is done, if `sequence` is then
  // still the newest the tab sent; false, without running it, when a newer
  // one came first. Exceptions from `work` pass through.
  bool RunIfNewest(const std::string& tab, uint64_t sequence, const std::function<void()>& work);

 private:
  struct Tab {
    uint64_t newest = 0;
    bool busy = false;
    int requests = 0;  // in RunIfNewest; the entry goes when none are
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Tab> tabs_;
};

}  // namespace facetta::preview
