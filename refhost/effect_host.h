// One effect instance as a host drives it: the host records laid out as the
// wire format says, every host service, and the command sequence of a
// session (global init, define params, render, release).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/host_interface.h"
#include "refhost/image.h"
#include "refhost/plugin_library.h"

namespace facetta::util {
class ThreadPool;
}

namespace facetta::refhost {

// The host's own result codes, passed through the effect unchanged; they stay
// clear of the effect's codes (4 to 7).
enum : int32_t {
  // A service was given a null or malformed argument (a null world, a wrong
  // string-table id, a table header out of bounds).
  HostErrBadArgument = 1,
  // A service that finds its host through the call in flight was called
  // outside any FilterMain call of an EffectHost.
  HostErrNoCall = 2,
  // The host could not allocate what a service needed.
  HostErrOutOfMemory = 3,
};

struct HostOptions {
  // Pixel passes run on this pool; null runs them on the calling thread.
  util::ThreadPool* pool = nullptr;
  // Localized texts by key ("$$$/VX/Facetta/LStr/0001"); a key not listed
  // shows the default text after "=".
  std::map<std::string, std::string> translations;
  // openStringTable replaces the reference with a value of the host's own,
  // as a real host does; off, it leaves the reference as the effect gave it.
  bool rewriteStringTableRef = true;
};

// The four user parameters as a render receives them.
struct ParamValues {
  Fixed edgeThickness = 0;
  Fixed lightAngle = 0;
  Pixel8 lightColor{};
  Fixed lightIntensity = 0;
};

class EffectHost {
 public:
  explicit EffectHost(const PluginLibrary& library, HostOptions options = {});
  // Releases the effect if it is still initialised.
  ~EffectHost();
  EffectHost(const EffectHost&) = delete;
  EffectHost& operator=(const EffectHost&) = delete;

  // FilterMain with this host's records; params and output as given.
  int32_t Command(uint32_t command, ParamDefRecord** params = nullptr,
                  WorldRecord* output = nullptr, util::ThreadPool* pool = nullptr);

  // Global initialisation, then parameter definition, as every session of
  // the effect begins: empty when both succeeded, else the reason on one
  // line, with the code and the message the effect displayed.
  std::string Start();

  int32_t GlobalInit();
  // The about text as the effect formatted it into messageText.
  int32_t About(std::string* text);
  // Collects the definitions the effect sends; see definitions().
  int32_t DefineParams();
  // Builds the parameter array (input world inline, then the four values) and
  // sends one render. May be called from several threads at once. `pool`,
  // when given, runs this render's pixel passes instead of the host's own.
  int32_t Render(const Image& input, Image& output, const ParamValues& values,
                 util::ThreadPool* pool = nullptr);
  int32_t GlobalRelease();

  bool initialised() const { return in_.globalHandle != nullptr; }

  // The 176-byte definitions as addParam received them, in order.
  const std::vector<ParamDefRecord>& definitions() const { return definitions_; }
  // The defaults the definitions declare; DefineParams must have succeeded.
  ParamValues DefaultValues() const;
  // The messageText of the last command, when the effect flagged it as an
  // error for the host to display.
  std::optional<std::string> DisplayedError() const;

  // The records themselves, for hosts and tests that need to look or meddle.
  HostInRecord& in() { return in_; }
  HostOutRecord& out() { return out_; }
  HostUtilityTable& utilities() { return utilities_; }

  // Handles allocated through this host and not yet disposed of.
  int64_t liveHandles() const { return liveHandles_.load(); }

  const PluginLibrary& library() const { return library_; }

  // Makes `host` the one that the services without a host argument (copyText,
  // formatText, newHandle, disposeHandle and the string table) serve on this
  // thread, with its out() record as the call's: every FilterMain call runs
  // inside one. Scopes nest; the previous host is back when one ends. For code
  // that calls those services directly, outside a command. With `pool`, the
  // pixel services the scope's host serves on this thread run on it.
  class CallScope {
   public:
    explicit CallScope(EffectHost& host, util::ThreadPool* pool = nullptr);
    ~CallScope();
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

   private:
    friend struct HostServices;
    EffectHost& host_;
    util::ThreadPool* pool_;
    const CallScope* previous_;
  };

 private:
  friend struct HostServices;

  const PluginLibrary& library_;
  HostOptions options_;
  HostUtilityTable utilities_{};
  HostInRecord in_{};
  HostOutRecord out_{};
  std::vector<ParamDefRecord> definitions_;
  std::atomic<int64_t> liveHandles_{0};
  std::mutex stringTablesMutex_;
  std::map<StringTableRef, StringTableRef> openTables_;  // host value -> header address
  StringTableRef nextTableValue_ = 0x7AB1E000;
};

// "code 6 (layer out of range)": a result code with its meaning where known.
std::string ResultCodeText(int32_t code);

}  // namespace facetta::refhost
