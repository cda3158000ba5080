#include "util/stop_token.h"

namespace facetta::util {

int StopToken::Request(int reason) {
  int none = 0;
  return reason_.compare_exchange_strong(none, reason) ? 0 : none;
}

StopToken& ProcessStopToken() {
  // Constant-initialised, so a handler may reach it before main runs.
  static constinit StopToken token;
  return token;
}

}  // namespace facetta::util
