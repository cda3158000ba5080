// The C services that an EffectHost puts into its records. Each is a plain
// function the effect calls through a slot of HostInRecord or
// HostUtilityTable; the ones without a token or record argument find their
// host through the call in flight on the calling thread.
#pragma once

#include <cstddef>

#include "host/host_interface.h"
#include "refhost/effect_host.h"

namespace facetta::refhost {

struct HostServices {
  // Fills every service slot of the host's records.
  static void Install(EffectHost& host);

  // The host of the innermost FilterMain call (or CallScope) on this thread,
  // or null outside one.
  static EffectHost* CallingHost();
  // The host an effect token names, as handed back by the effect.
  static EffectHost* HostOf(EffectToken token) { return static_cast<EffectHost*>(token); }
  // The pool of the innermost call on this thread when it names one for
  // this host, else the host's own.
  static util::ThreadPool* PoolOf(EffectToken token);

  // host_services.cpp
  static int32_t AddParam(EffectToken token, int32_t index, ParamDefRecord* definition);
  static double Sine(double radians);
  static double Cosine(double radians);

  // string_table_services.cpp
  static int32_t OpenStringTable(StringTableRef* ref, int32_t tableId);
  static const char* GetString(StringTableRef ref, int32_t index, int32_t unused1, int32_t unused2);
  static int32_t CloseStringTable(StringTableRef* ref);

  // text_services.cpp
  static char* CopyText(char* destination, const char* source);
  static int32_t FormatText(char* destination, const char* format, int64_t first, int64_t second);

  // handle_services.cpp
  static Handle NewHandle(int64_t byteCount);
  static void DisposeHandle(Handle handle);

  // pixel_services.cpp
  static int32_t IteratePixels(HostInRecord* in, int32_t startCount, int32_t endCount,
                               WorldRecord* source, const HostRect* area, void* context,
                               PixelFunction function, WorldRecord* destination);
  static int32_t FillWorld(EffectToken token, const Pixel8* color, const HostRect* area,
                           WorldRecord* world);
  static int32_t CopyWorld(EffectToken token, WorldRecord* source, WorldRecord* destination,
                           const HostRect* sourceArea, const HostRect* destinationArea);
};

}  // namespace facetta::refhost
