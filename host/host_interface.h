// The wire format between a compositing host and the Facetta effect.
//
// The host and the effect are built separately and meet only through the
// records below, so every offset and width here binds both sides; each one is
// pinned by a static_assert so that a layout mistake cannot compile.
//
// Ownership: the host owns every record, world, pixel and handle. The effect
// uses a record (and every pointer inside it) only during the call that carries
// it. The one thing that lives across calls is the global handle, allocated and
// released through the host's handle services.
//
// Pixels: a Pixel8 is four bytes, alpha, red, green, blue, with straight
// (unpremultiplied) colour. Alpha 0 is fully transparent.
//
// Coordinates: a world's extent names the absolute rectangle of pixels it
// holds; pixel functions receive x and y in that same space, not offsets from
// the world's corner. HostRect right and bottom lie one past the last column
// and row.
//
// Threads: the pixel functions handed to iteratePixels may run for different
// pixels at the same time on several threads. FilterMain may be called for two
// renders at once; each render keeps its state to itself. Global
// initialisation and release must not overlap any other command.
//
// Bytes of a record that are not named here belong to the host; the effect
// neither reads nor writes them. All records are laid out for a 64-bit
// little-endian process.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Signed 16.16 fixed point: 0x10000 is 1.0. Parameter values, angles in degrees.
typedef int32_t Fixed;

struct Pixel8 {
  uint8_t alpha;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
};

// A pointer to a host-owned pointer to a block; read through at every use.
typedef void** Handle;

struct HostRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

// Names the effect's string table to the host: the address of the exported
// header until the host opens it, an opaque host value afterwards.
typedef uint64_t StringTableRef;

// The localized string table, exported by the effect as data that the host
// reads: an array of entries ended by a terminator, and a header naming it.
// The words the effect leaves to the host are stored as the effect was given
// them and mean what the host says.
struct StringTableEntry {
  const char* text;  // "KEY=default text"; null in the terminator
  uint64_t hostWords[3];
};

struct StringTableHeader {
  const char* tableName;
  int64_t entryCount;  // the terminator is counted
  StringTableEntry* entries;
  uint64_t hostWord;
};

// Handed back unchanged as the first argument of addParam, fillWorld, copyWorld.
typedef void* EffectToken;

// An image buffer owned by the host. Only the extent is shared; where the
// pixels lie and their row stride are the host's business, kept in hostData.
struct WorldRecord {
  unsigned char hostData[44];
  HostRect extent;
  unsigned char hostTail[4];
};

struct ParamDefRecord;
struct HostInRecord;
struct HostOutRecord;

typedef int32_t (*PixelFunction)(void* context, int32_t x, int32_t y, const Pixel8* source,
                                 Pixel8* destination);

// Services in HostInRecord.
typedef int32_t (*AddParamFunction)(EffectToken token, int32_t index, ParamDefRecord* definition);
typedef int32_t (*OpenStringTableFunction)(StringTableRef* ref, int32_t tableId);
typedef const char* (*GetStringFunction)(StringTableRef ref, int32_t index, int32_t unused1,
                                         int32_t unused2);
typedef int32_t (*CloseStringTableFunction)(StringTableRef* ref);

// Services in HostUtilityTable.
typedef int32_t (*CopyWorldFunction)(EffectToken token, WorldRecord* source,
                                     WorldRecord* destination, const HostRect* sourceArea,
                                     const HostRect* destinationArea);
typedef int32_t (*FillWorldFunction)(EffectToken token, const Pixel8* color, const HostRect* area,
                                     WorldRecord* world);
typedef int32_t (*IteratePixelsFunction)(HostInRecord* in, int32_t startCount, int32_t endCount,
                                         WorldRecord* source, const HostRect* area, void* context,
                                         PixelFunction function, WorldRecord* destination);
typedef Handle (*NewHandleFunction)(int64_t byteCount);
typedef void (*DisposeHandleFunction)(Handle handle);
typedef double (*TrigFunction)(double radians);
typedef int32_t (*FormatTextFunction)(char* destination, const char* format, int64_t first,
                                      int64_t second);
typedef char* (*CopyTextFunction)(char* destination, const char* source);

// Handed to PluginDataEntryFunction; called once per effect the library provides.
typedef int32_t (*RegisterEffectCallback)(void* hostContext, const char* nameKey,
                                          const char* matchName, const char* categoryKey,
                                          const char* entryName, int32_t pluginKind,
                                          int32_t reserved13, int32_t reserved26,
                                          int32_t reservedWord);

// The effect's two entry points.
typedef int32_t (*FilterMainFunction)(int32_t command, HostInRecord* in, HostOutRecord* out,
                                      ParamDefRecord** params, WorldRecord* output, void* extra);
typedef int32_t (*PluginDataEntryFunctionType)(void* hostContext, RegisterEffectCallback callback);

struct HostUtilityTable {
  unsigned char hostBytes0[64];
  CopyWorldFunction copyWorld;  // 64
  FillWorldFunction fillWorld;  // 72
  unsigned char hostBytes80[8];
  IteratePixelsFunction iteratePixels;  // 88
  unsigned char hostBytes96[64];
  NewHandleFunction newHandle;  // 160
  unsigned char hostBytes168[16];
  DisposeHandleFunction disposeHandle;  // 184
  unsigned char hostBytes192[40];
  TrigFunction cosine;  // 232
  unsigned char hostBytes240[64];
  TrigFunction sine;  // 304
  unsigned char hostBytes312[16];
  FormatTextFunction formatText;  // 328
  CopyTextFunction copyText;      // 336
};

// Passed on every call; the effect writes only globalHandle. Its address is
// also the first argument of iteratePixels, so a host may keep its own state
// in hostBytes.
struct HostInRecord {
  unsigned char hostBytes0[16];
  AddParamFunction addParam;  // 16
  unsigned char hostBytes24[72];
  OpenStringTableFunction openStringTable;    // 96
  GetStringFunction getString;                // 104
  CloseStringTableFunction closeStringTable;  // 112
  unsigned char hostBytes120[56];
  HostUtilityTable* utilities;  // 176
  EffectToken effectToken;      // 184
  unsigned char hostBytes192[120];
  Handle globalHandle;  // 312
};

// The length of messageText is the host's choice within bytes 100 to 399.
inline constexpr std::size_t kMessageTextSize = 300;

struct HostOutRecord {
  uint32_t versionWord;  // 0
  unsigned char hostBytes4[36];
  Handle globalHandle;  // 40
  int32_t paramCount;   // 48
  unsigned char hostBytes52[44];
  uint32_t outputFlags;                // 96
  char messageText[kMessageTextSize];  // 100
  uint32_t outputFlags2;               // 400
  unsigned char hostBytes404[4];
};

// Payloads of ParamDefRecord, by paramType.
struct FixedSliderPayload {
  Fixed value;                // 56
  char valueText[32];         // 60
  char valueDescription[32];  // 92
  Fixed validMin;             // 124
  Fixed validMax;             // 128
  Fixed sliderMin;            // 132
  Fixed sliderMax;            // 136
  Fixed defaultValue;         // 140
  int16_t displayPrecision;   // 144
  int16_t displayFlags;       // 146
};

struct AnglePayload {
  Fixed value;
  Fixed defaultValue;
};

struct ColorPayload {
  Pixel8 value;
  Pixel8 defaultValue;
};

// The input layer's record holds its world inline, not a pointer to it.
struct LayerPayload {
  WorldRecord world;
};

inline constexpr std::size_t kParamDefinitionSize = 176;

// One parameter: filled by the effect to define it, handed by the host with the
// current value at render time. A definition is the record's first 176 bytes.
struct ParamDefRecord {
  unsigned char hostBytes0[12];
  int32_t paramType;  // 12
  char name[32];      // 16
  unsigned char hostBytes48[8];
  union {
    FixedSliderPayload slider;
    AnglePayload angle;
    ColorPayload color;
    LayerPayload layer;
    unsigned char bytes[kParamDefinitionSize - 56];
  } u;  // 56
};

// Parameter type codes.
enum : int32_t {
  ParamTypeFixedSlider = 2,
  ParamTypeAngle = 3,
  ParamTypeColor = 5,
};

// Command codes of FilterMain, compared as unsigned.
enum : uint32_t {
  CmdAbout = 0,
  CmdGlobalInit = 1,
  CmdGlobalRelease = 3,
  CmdDefineParams = 4,
  CmdRenderFrame = 11,
};

// Result codes every host knows. Host codes pass through the effect unchanged.
inline constexpr int32_t ErrNone = 0;
inline constexpr int32_t ErrOutOfMemory = 4;

// Flag bits; the effect only ever ORs them into what the host put there.
enum : uint32_t {
  OutFlagGlobalInitDone = 0x40,         // outputFlags
  OutFlagDisplayError = 0x100,          // outputFlags: messageText holds an error
  OutFlag2GlobalInitDone = 0x08000000,  // outputFlags2
};

// The plug-in kind passed at registration: "eFKT".
inline constexpr int32_t kPluginKindEffect = 0x65464B54;

// ---------------------------------------------------------------------------
// The Facetta effect's own values. The wire above is every effect's; what
// follows is what this effect chose within it, so a host that drives it (and
// the tests) names the same numbers.

// Indices into the parameter array of a render: the host's input layer, then
// the effect's four parameters in the order it defines them.
enum : int32_t {
  ParamInput = 0,
  ParamEdgeThickness = 1,
  ParamLightAngle = 2,
  ParamLightColor = 3,
  ParamLightIntensity = 4,
  ParamCount = 5,
};

// The effect's own result codes, where the host's leave a case open.
// A command that needs the global block arrived without one (before global
// initialisation, after release, or with a null handle).
inline constexpr int32_t ErrNotInitialized = 5;
// A layer whose extents, coordinates or opaque box lie beyond the signed
// 16-bit range the render works in; the output is left untouched.
inline constexpr int32_t ErrLayerOutOfRange = 6;
// Anything else that went wrong inside the effect; never thrown to the host.
inline constexpr int32_t ErrInternal = 7;

// The effect's string table, the second argument of openStringTable.
inline constexpr int32_t kStringTableId = 4023;

}  // extern "C"

static_assert(sizeof(void*) == 8, "the host records are laid out for a 64-bit process");

static_assert(sizeof(Fixed) == 4);
static_assert(sizeof(Pixel8) == 4 && offsetof(Pixel8, alpha) == 0 && offsetof(Pixel8, red) == 1 &&
              offsetof(Pixel8, green) == 2 && offsetof(Pixel8, blue) == 3);
static_assert(sizeof(Handle) == 8 && sizeof(StringTableRef) == 8 && sizeof(EffectToken) == 8);
static_assert(sizeof(HostRect) == 16 && offsetof(HostRect, left) == 0 &&
              offsetof(HostRect, top) == 4 && offsetof(HostRect, right) == 8 &&
              offsetof(HostRect, bottom) == 12);

static_assert(sizeof(StringTableEntry) == 32 && offsetof(StringTableEntry, text) == 0 &&
              offsetof(StringTableEntry, hostWords) == 8);
static_assert(sizeof(StringTableHeader) == 32 && offsetof(StringTableHeader, tableName) == 0 &&
              offsetof(StringTableHeader, entryCount) == 8 &&
              offsetof(StringTableHeader, entries) == 16 &&
              offsetof(StringTableHeader, hostWord) == 24);

static_assert(offsetof(HostInRecord, addParam) == 16);
static_assert(offsetof(HostInRecord, openStringTable) == 96);
static_assert(offsetof(HostInRecord, getString) == 104);
static_assert(offsetof(HostInRecord, closeStringTable) == 112);
static_assert(offsetof(HostInRecord, utilities) == 176);
static_assert(offsetof(HostInRecord, effectToken) == 184);
static_assert(offsetof(HostInRecord, globalHandle) == 312);

static_assert(offsetof(HostOutRecord, versionWord) == 0);
static_assert(offsetof(HostOutRecord, globalHandle) == 40);
static_assert(offsetof(HostOutRecord, paramCount) == 48);
static_assert(offsetof(HostOutRecord, outputFlags) == 96);
static_assert(offsetof(HostOutRecord, messageText) == 100);
static_assert(offsetof(HostOutRecord, outputFlags2) == 400);

static_assert(offsetof(ParamDefRecord, paramType) == 12);
static_assert(offsetof(ParamDefRecord, name) == 16);
static_assert(offsetof(ParamDefRecord, u) == 56);
static_assert(sizeof(ParamDefRecord) == kParamDefinitionSize);
static_assert(offsetof(ParamDefRecord, u.slider.value) == 56);
static_assert(offsetof(ParamDefRecord, u.slider.valueText) == 60);
static_assert(offsetof(ParamDefRecord, u.slider.valueDescription) == 92);
static_assert(offsetof(ParamDefRecord, u.slider.validMin) == 124);
static_assert(offsetof(ParamDefRecord, u.slider.validMax) == 128);
static_assert(offsetof(ParamDefRecord, u.slider.sliderMin) == 132);
static_assert(offsetof(ParamDefRecord, u.slider.sliderMax) == 136);
static_assert(offsetof(ParamDefRecord, u.slider.defaultValue) == 140);
static_assert(offsetof(ParamDefRecord, u.slider.displayPrecision) == 144);
static_assert(offsetof(ParamDefRecord, u.slider.displayFlags) == 146);
static_assert(offsetof(ParamDefRecord, u.angle.value) == 56);
static_assert(offsetof(ParamDefRecord, u.angle.defaultValue) == 60);
static_assert(offsetof(ParamDefRecord, u.color.value) == 56);
static_assert(offsetof(ParamDefRecord, u.color.defaultValue) == 60);
static_assert(offsetof(ParamDefRecord, u.layer.world) == 56);
static_assert(offsetof(ParamDefRecord, u.layer.world.extent) == 100);

static_assert(offsetof(WorldRecord, extent) == 44);
static_assert(offsetof(WorldRecord, extent.left) == 44 && offsetof(WorldRecord, extent.top) == 48 &&
              offsetof(WorldRecord, extent.right) == 52 &&
              offsetof(WorldRecord, extent.bottom) == 56);

static_assert(offsetof(HostUtilityTable, copyWorld) == 64);
static_assert(offsetof(HostUtilityTable, fillWorld) == 72);
static_assert(offsetof(HostUtilityTable, iteratePixels) == 88);
static_assert(offsetof(HostUtilityTable, newHandle) == 160);
static_assert(offsetof(HostUtilityTable, disposeHandle) == 184);
static_assert(offsetof(HostUtilityTable, cosine) == 232);
static_assert(offsetof(HostUtilityTable, sine) == 304);
static_assert(offsetof(HostUtilityTable, formatText) == 328);
static_assert(offsetof(HostUtilityTable, copyText) == 336);
