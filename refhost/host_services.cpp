#include "refhost/host_services.h"

#include <cmath>
#include <cstring>
#include <new>

namespace facetta::refhost {

namespace {

// The innermost call in flight on this thread. Calls nest (a command inside a
// CallScope of the caller's, a host driven from inside another's call), so
// each scope remembers the one it hides.
thread_local const EffectHost::CallScope* t_innermostCall = nullptr;

}  // namespace

EffectHost::CallScope::CallScope(EffectHost& host, util::ThreadPool* pool)
    : host_(host), pool_(pool), previous_(t_innermostCall) {
  t_innermostCall = this;
}

EffectHost::CallScope::~CallScope() { t_innermostCall = previous_; }

EffectHost* HostServices::CallingHost() {
  return t_innermostCall ? &t_innermostCall->host_ : nullptr;
}

util::ThreadPool* HostServices::PoolOf(EffectToken token) {
  if (!token) return nullptr;
  EffectHost* host = HostOf(token);
  if (t_innermostCall && &t_innermostCall->host_ == host && t_innermostCall->pool_) {
    return t_innermostCall->pool_;
  }
  return host->options_.pool;
}

void HostServices::Install(EffectHost& host) {
  HostUtilityTable& utilities = host.utilities_;
  utilities.copyWorld = &CopyWorld;
  utilities.fillWorld = &FillWorld;
  utilities.iteratePixels = &IteratePixels;
  utilities.newHandle = &NewHandle;
  utilities.disposeHandle = &DisposeHandle;
  utilities.cosine = &Cosine;
  utilities.sine = &Sine;
  utilities.formatText = &FormatText;
  utilities.copyText = &CopyText;

  HostInRecord& in = host.in_;
  in.addParam = &AddParam;
  in.openStringTable = &OpenStringTable;
  in.getString = &GetString;
  in.closeStringTable = &CloseStringTable;
  in.utilities = &utilities;
  in.effectToken = &host;
}

// The index argument is always -1 ("the next one"), so definitions are kept in
// the order they arrive. Only the definition's 176 bytes are read.
int32_t HostServices::AddParam(EffectToken token, int32_t /*index*/, ParamDefRecord* definition) {
  if (!token || !definition) return HostErrBadArgument;
  ParamDefRecord copy;
  std::memcpy(&copy, definition, kParamDefinitionSize);
  try {
    HostOf(token)->definitions_.push_back(copy);
  } catch (const std::bad_alloc&) {
    return HostErrOutOfMemory;  // nothing may be thrown through the effect's frames
  }
  return 0;
}

double HostServices::Sine(double radians) { return std::sin(radians); }

double HostServices::Cosine(double radians) { return std::cos(radians); }

}  // namespace facetta::refhost
