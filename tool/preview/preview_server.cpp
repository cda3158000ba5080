/*
 * Answers a browser page's requests for frames rendered by an effect session, and starts or
 * cancels a render job that writes its output. The constructor checks the address, sets up the
 * HTTP server, registers the guards and the routes, and binds the port; requests are answered only
 * once Run() is called. A request passes the Host and token guard, then a Guarded handler, which
 * takes its form fields, renders or reads a frame, and sends pixels through SendPixels or JSON
 * through JsonText. Handlers run on several request threads and share the session, the pool, the
 * frame source, the job and the buffers in Routes.
 */
#include "tool/preview/preview_server.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <new>
#include <nlohmann/json.hpp>
#include <thread>

#include "refhost/rgba_conversion.h"
#include "tool/preview/bad_request.h"
#include "tool/preview/form_fields.h"
#include "tool/preview/kept_buffers.h"
#include "tool/preview/newest_per_tab.h"
#include "tool/preview/opaque_box.h"
#include "tool/preview/page_assets.h"
#include "tool/preview/preview_parameters.h"
#include "tool/preview/request_guard.h"
#include "tool/preview/scaled_pixels.h"
#include "tool/preview/slow_client_guard.h"
#include "tool/run/tool_error.h"

namespace facetta::preview {

namespace {

using Json = nlohmann::ordered_json;
using run::ExitCode;
using run::ToolError;

// A request's fields fit in a few hundred bytes; anything near this is not
// the page's.
constexpr std::size_t kLargestBody = 16 * 1024;
// Tab()'s error message spells this limit out as 64, so the two have to change together.
constexpr std::size_t kLongestTab = 64;
constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kConflict = 409;
constexpr int kPreconditionFailed = 412;
constexpr int kServerError = 500;
// Short, so that Ctrl-C is not kept waiting by a browser's idle connection.
constexpr time_t kKeepAliveSeconds = 1;
constexpr int kRowsPerTask = 32;
// A sent row of a scaled frame reads several of the frame's.
constexpr int kScaledRowsPerTask = 8;
// A browser sends its headers, and the page its few hundred bytes of form,
// at once; a client still sending after this long is holding a request
// thread rather than being slow.
constexpr SlowClientLimits kSlowClientLimits{
    .headers = std::chrono::seconds(5),
    .body = std::chrono::seconds(10),
    // A browser opens at most six connections to one server: two browsers
    // on this machine fit.
    .connectionsPerPeer = 12,
};

// Thrown while the server is being constructed, so it reaches the constructor's caller and not
// Guarded.
[[noreturn]] void RefuseAddress(const std::string& option, const std::string& why) {
  throw ToolError(ExitCode::kUsage, option + ": " + why);
}

// Tries the text as IPv4 and then as IPv6. inet_pton looks up no names, so "localhost" falls
// through to the last branch and is refused like any other text that is not an address.
void CheckBindAddress(const std::string& address) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    // inet_pton stores the address in network byte order, so the constant is converted before the
    // comparison.
    if (v4.s_addr == htonl(INADDR_ANY)) {
      RefuseAddress("--bind " + address,
                    "listens on every address, so no Host header can be checked; name one "
                    "address of this machine");
    }
  } else if (inet_pton(AF_INET6, address.c_str(), &v6) == 1) {
    // Compares the parsed bytes, so "::" and "0:0:0:0:0:0:0:0" are refused alike.
    if (IN6_IS_ADDR_UNSPECIFIED(&v6)) {
      RefuseAddress("--bind " + address,
                    "listens on every address, so no Host header can be checked; name one "
                    "address of this machine");
    }
  } else {
    RefuseAddress("--bind " + address, "not an IP address (such as 127.0.0.1 or ::1)");
  }
}

// The closing newline means that the body is never empty, and that is how the error handler in
// AddGuards recognises an answer that already has its reason and leaves it alone.
void Answer(httplib::Response& response, int status, const std::string& reason) {
  response.status = status;
  response.set_content(run::OneLine(reason) + "\n", "text/plain; charset=utf-8");
}

// The steady clock does not jump when the machine's time is set, so the difference cannot come out
// negative.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The most pixels the page's view shows, which a larger frame is scaled
// down to for sending.
struct FitSize {
  // Both sides are from 1 to 65535, as Fit() checks before it makes one.
  int32_t width;
  int32_t height;
};

// The image's pixels as the canvas takes them, red, green, blue, alpha, rows
// packed, converted on the pool as the render ran; scaled down to `fit` when
// it is larger. `start` is when the request's work began, for the time the
// page shows.
void SendPixels(httplib::Response& response, const refhost::Image& image, util::ThreadPool& pool,
                KeptBuffers<RgbaBuffer>& buffers, std::chrono::steady_clock::time_point start,
                const std::optional<FitSize>& fit) {
  // Without a fit the frame goes out at its own size, and the comparison further down then picks
  // the plain conversion.
  const std::pair<int32_t, int32_t> sent =
      fit ? SentSize(image.width(), image.height(), fit->width, fit->height)
          : std::pair<int32_t, int32_t>(image.width(), image.height());
  const int32_t sentWidth = sent.first;
  const int32_t sentHeight = sent.second;
  // Widened before multiplying, because a large frame passes 32 bits: 30000 by 30000 pixels is
  // 120000 bytes a row and 3.6 billion bytes in all.
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(sentWidth) * 4;
  const std::size_t size =
      static_cast<std::size_t>(rowBytes) * static_cast<std::size_t>(sentHeight);
  // Any kept buffer that is large enough will do, not just one of equal size. One made for
  // 1920x1080 holds 8294400 bytes and also serves a 1280x720 frame, which needs 3686400.
  const auto buffer = buffers.Take([size](const RgbaBuffer& kept) { return kept.capacity >= size; },
                                   [size] {
                                     auto fresh = std::make_unique<RgbaBuffer>();
                                     // The bytes start uninitialised, which saves clearing them;
                                     // the rows converted below have to cover all of `size` before
                                     // anything is sent.
                                     fresh->bytes = std::make_unique_for_overwrite<uint8_t[]>(size);
                                     fresh->capacity = size;
                                     return fresh;
                                   });
  // Set on every request, since a reused buffer can have more capacity than this frame needs and
  // only `size` bytes may be sent.
  buffer->size = size;
  const bool scaled = sentWidth != image.width() || sentHeight != image.height();
  // Each call writes only rows `begin` to before `end` of the one shared buffer, so the calls need
  // no lock between them. The lambda refers to locals of this function, so ParallelFor must not
  // return before the last call has ended.
  pool.ParallelFor(
      sentHeight, scaled ? kScaledRowsPerTask : kRowsPerTask, [&](int64_t begin, int64_t end) {
        if (scaled) {
          ScaledRgbaRows(image, sentWidth, sentHeight, static_cast<int32_t>(begin),
                         static_cast<int32_t>(end), buffer->bytes.get());
        } else {
          refhost::BytesFromImageRows(image, static_cast<int32_t>(begin), static_cast<int32_t>(end),
                                      buffer->bytes.get(), rowBytes, refhost::kRgba8);
        }
      });
  // The body is bare pixels with no dimensions in it, so the page needs the sent size to lay out
  // the rows. The frame's own size goes along so that it can tell when it holds a scaled copy.
  response.set_header("X-Facetta-Width", std::to_string(sentWidth));
  response.set_header("X-Facetta-Height", std::to_string(sentHeight));
  response.set_header("X-Facetta-Frame-Width", std::to_string(image.width()));
  response.set_header("X-Facetta-Frame-Height", std::to_string(image.height()));
  // Read after the conversion, so it covers the work since `start` but not the sending of the
  // body, which happens after the handler has returned.
  response.set_header("X-Facetta-Server-Ms", std::to_string(MillisecondsSince(start)));
  // The library calls this provider after the handler is done, possibly in several pieces.
  // Capturing `buffer` by value keeps the bytes alive until the response is dropped; a reference
  // would dangle by then.
  response.set_content_provider(
      buffer->size, "application/octet-stream",
      [buffer](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        return sink.write(reinterpret_cast<const char*>(buffer->bytes.get()) + offset, length);
      });
}

// The whole number that is all of `text`, from `lowest` to `highest`, or
// nullopt.
std::optional<int32_t> Whole(std::string_view text, int32_t lowest, int32_t highest) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no spaces and takes no plus sign, so " 5" and "+5" fail. It stops at the
  // first character that is not a digit, so "12px" is caught by `stop != end`, and a number too
  // large for int32_t comes back as an error.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < lowest || value > highest) {
    return std::nullopt;
  }
  return value;
}

// fit=WxH, when the page asks for the frame scaled to its view.
std::optional<FitSize> Fit(FormFields& fields) {
  const std::optional<std::string> text = fields.Take("fit");
  if (!text) return std::nullopt;
  const std::size_t by = text->find('x');
  const std::string_view view(*text);
  // "1280x720" is split at index 4 into 1280 and 720. A second 'x', as in "1280x720x2", leaves
  // "720x2" for the height, which Whole refuses. npos is tested first because npos + 1 wraps to 0
  // and would read the whole text as the height.
  const auto width = by == std::string::npos ? std::nullopt : Whole(view.substr(0, by), 1, 65535);
  const auto height = by == std::string::npos ? std::nullopt : Whole(view.substr(by + 1), 1, 65535);
  if (!width || !height) throw BadRequest("fit " + *text + ": not WIDTHxHEIGHT, each 1 to 65535");
  return FitSize{*width, *height};
}

// x or y of a pixel of the frame, from 0 to below `size`.
int32_t Coordinate(FormFields& fields, const std::string& name, int32_t size) {
  const std::optional<std::string> text = fields.Take(name);
  if (!text) throw BadRequest(name + ": missing");
  // The last pixel is size - 1: a frame 1920 wide takes x from 0 to 1919.
  const std::optional<int32_t> value = Whole(*text, 0, size - 1);
  if (!value) {
    throw BadRequest(name + " " + *text + ": not a pixel of the frame (0 to " +
                     std::to_string(size - 1) + ")");
  }
  return *value;
}

// The values `frame` renders with: a sequence's frame by its number, a
// single image as frame 1, as render numbers them.
refhost::ParamValues ValuesAt(const run::FrameParameters& parameters, std::optional<int> frame) {
  return parameters.At(run::KeyFrameOf(frame));
}

// What the page shows beside the pixels: the box the effect bevelled and its
// band's width ("none" for a frame with no box), each colour as the server
// read it, so a name or #RGB shows in the swatch as the render used it, and
// every value the frame took, so that keys show their value at the frame.
void DescribeRender(httplib::Response& response, const refhost::Image& input,
                    const refhost::ParamValues& values,
                    const std::vector<run::EffectParameter>& parameters, util::ThreadPool& pool) {
  // Looked for in the input, not in the rendered output.
  const std::optional<OpaqueBox> box = FindOpaqueBox(input, pool);
  if (box) {
    response.set_header("X-Facetta-Box",
                        std::to_string(box->left) + "," + std::to_string(box->top) + "," +
                            std::to_string(box->right) + "," + std::to_string(box->bottom));
    response.set_header("X-Facetta-Band", std::to_string(BandPixels(*box, values.edgeThickness)));
  } else {
    // No X-Facetta-Band goes with this answer, so the box has to be looked at before the band.
    response.set_header("X-Facetta-Box", "none");
  }
  response.set_header("X-Facetta-Colors", ColorFields(parameters, values));
  response.set_header("X-Facetta-Values", ValueFields(parameters, values));
}

// These words are what the page receives in the status JSON, so changing one changes the
// interface. The switch has no default, so that a compiler with switch warnings turned on points
// here when a state is added.
std::string StateText(RenderJob::State state) {
  switch (state) {
    case RenderJob::State::kIdle:
      return "idle";
    case RenderJob::State::kRunning:
      return "running";
    case RenderJob::State::kDone:
      return "done";
    case RenderJob::State::kFailed:
      return "failed";
    case RenderJob::State::kCancelled:
      return "cancelled";
  }
  return "";
}

// File names and the plug-in's text can hold any bytes; where they are not
// UTF-8 the page gets U+FFFD rather than the request failing.
std::string JsonText(const Json& value) {
  // The -1 keeps the text on one line without indentation. The library's default handler throws on
  // bytes that are not UTF-8, which Guarded would turn into a 500.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string StatusJson(const RenderJob::Status& status) {
  return JsonText(Json{{"state", StateText(status.state)},
                       {"done", status.done},
                       {"total", status.total},
                       {"message", status.message}});
}

// Required by api/frame, where it is the name under which RunIfNewest compares sequence numbers.
std::string Tab(FormFields& fields) {
  const std::optional<std::string> tab = fields.Take("tab");
  const bool valid = tab && !tab->empty() && tab->size() <= kLongestTab &&
                     std::all_of(tab->begin(), tab->end(), [](char c) {
                       // The cast matters: isalnum is undefined for a negative value, which a
                       // plain char above 127 can be.
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
                     });
  if (!valid) throw BadRequest("tab: missing, or not 1 to 64 letters, digits, '-' and '_'");
  return *tab;
}

uint64_t Sequence(FormFields& fields) {
  const std::optional<std::string> text = fields.Take("seq");
  uint64_t sequence = 0;
  // Nineteen digits reach at most 9999999999999999999, which is below the uint64_t limit of
  // 18446744073709551615, so stoull cannot overflow. The digits-only test also keeps out the
  // spaces and signs that stoull would accept.
  const bool valid =
      text && !text->empty() && text->size() <= 19 &&
      std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; });
  if (valid) sequence = std::stoull(*text);
  if (!valid || sequence == 0) throw BadRequest("seq: missing, or not a whole number from 1");
  return sequence;
}

// nullopt for a single image; one of the sequence's frames otherwise.
std::optional<int> Frame(FormFields& fields, const FrameSource& source) {
  const std::optional<std::string> text = fields.Take("frame");
  if (!source.sequence()) {
    // A frame number with a single image is refused rather than ignored.
    if (text) throw BadRequest("frame " + *text + ": the input is a single image, not a sequence");
    return std::nullopt;
  }
  if (!text) throw BadRequest("frame: missing; the input is a sequence");
  // The whole int32_t range is let through, negative numbers included; HasFrame alone decides
  // which frames exist.
  const std::optional<int32_t> frame =
      Whole(*text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  if (!frame || !source.HasFrame(*frame)) {
    // The message gives only the first and last frame, so a number between them can still be
    // refused when the sequence has gaps. front() and back() rely on a sequence having at least
    // one frame.
    throw BadRequest("frame " + *text + ": not a frame of " + source.input() + " (frames " +
                     std::to_string(source.frames().front()) + " to " +
                     std::to_string(source.frames().back()) + " on disk at start)");
  }
  return *frame;
}

// Every handler maps its failures the same way: the client's mistakes to
// 400, the input's or the plug-in's to 500, each with its one line.
template <typename Handler>
httplib::Server::Handler Guarded(Handler handler) {
  // The returned function holds its own copy of the handler, but a `this` captured in it is still
  // a plain pointer, so the PreviewServer must outlive the serving.
  return [handler](const httplib::Request& request, httplib::Response& response) {
    try {
      handler(request, response);
    } catch (const BadRequest& error) {
      Answer(response, kBadRequest, error.what());
    } catch (const ToolError& error) {
      Answer(response, kServerError, error.what());
    } catch (const std::bad_alloc&) {
      Answer(response, kServerError, "out of memory");
    } catch (const std::exception& error) {
      // Comes last because the first matching catch wins, and this one would also take any more
      // specific type derived from std::exception.
      Answer(response, kServerError, error.what());
    }
  };
}

// A POST's form body, or a GET's query.
FormFields RequestFields(const httplib::Request& request) {
  if (request.method == "POST") {
    // Only the start of the header is compared, so a value with "; charset=UTF-8" after the type
    // passes too.
    if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) !=
        0) {
      throw BadRequest("malformed request: the body must be application/x-www-form-urlencoded");
    }
    return FormFields(request.body);
  }
  // The query is cut from the raw request target, so that a GET's fields go through the same
  // FormFields parsing as a POST's body.
  const std::size_t query = request.target.find('?');
  return FormFields(query == std::string::npos
                        ? std::string_view()
                        : std::string_view(request.target).substr(query + 1));
}

void SendAsset(httplib::Response& response, std::string_view name) {
  const PageAsset* asset = FindPageAsset(name);
  if (!asset) return Answer(response, 404, "not found");
  response.set_content(asset->bytes.data(), asset->bytes.size(), std::string(asset->contentType));
}

void SendStatus(httplib::Response& response, const RenderJob::Status& status) {
  response.set_content(StatusJson(status), "application/json");
}

}  // namespace

// Defined here rather than in the header, so that code including preview_server.h does not need
// the HTTP library. All request threads use this one instance.
struct PreviewServer::Routes {
  SlowClientGuardedServer http{kSlowClientLimits};
  NewestPerTab newest;
  KeptBuffers<RgbaBuffer> buffers;
  KeptBuffers<refhost::Image> outputs;
};

// The session, the pool and the source are held by reference and must outlive the server; the line
// and the address are copied. When the constructor returns the port is bound, but nothing is
// answered before Run().
PreviewServer::PreviewServer(run::EffectSession& session, util::ThreadPool& pool,
                             FrameSource& source, const RenderLine& line,
                             const std::string& address, int port)
    : session_(session),
      pool_(pool),
      source_(source),
      line_(line),
      address_(address),
      token_(NewToken()),
      job_(session, pool, line.input, line.output),
      routes_(std::make_unique<Routes>()) {
  // Done before any socket is opened, so a host name or a wildcard gets its own message instead of
  // a system error.
  CheckBindAddress(address_);
  httplib::Server& http = routes_->http;
  // Enough request threads for several tabs, each with a render running, one
  // waiting and the job's progress asked for; and more than two peers can
  // hold, so that one trickling its requests leaves threads for the page.
  const int requestThreads =
      std::max(3 * kSlowClientLimits.connectionsPerPeer, util::ThreadPool::CoreCount());
  // With 12 connections per peer this gives 36 threads, or one per core on a machine with more
  // than 36. Two peers at their cap hold 24 of them, which leaves at least 12. The library takes
  // ownership of the returned pool.
  http.new_task_queue = [requestThreads] {
    return new httplib::ThreadPool(static_cast<std::size_t>(requestThreads));
  };
  // The library answers a larger body with 413, which the error handler in AddGuards turns into a
  // 400 with a reason.
  http.set_payload_max_length(kLargestBody);
  http.set_keep_alive_max_count(1000);
  http.set_keep_alive_timeout(kKeepAliveSeconds);
  http.set_tcp_nodelay(true);
  // These go on every response. Caching is off because the same URL, such as the job's progress,
  // gives different answers over time. The policy blocks inline scripts and styles, so the page
  // has to keep both in files of their own.
  http.set_default_headers({
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "no-referrer"},
      {"X-Frame-Options", "DENY"},
      {"Content-Security-Policy",
       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
       "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
  });
  AddGuards();
  AddPageRoutes();
  AddFrameRoutes();
  AddJobRoutes();
  // Binds after every route is registered; port_ keeps its initial 0 until this call.
  Listen(port);
}

void PreviewServer::AddGuards() {
  httplib::Server& http = routes_->http;
  const std::string root = "/" + token_;
  // Runs ahead of the routes, so none of them checks Host or token itself. Handled ends the
  // request with the answer set here.
  http.set_pre_routing_handler(
      [this, root](const httplib::Request& request, httplib::Response& response) {
        // port_ is read through `this` at each request. This handler is made before Listen() has
        // set it, so a captured copy would stay 0.
        if (!HostAllowed(request.get_header_value("Host"), address_, port_)) {
          Answer(response, kForbidden,
                 "refused: the Host header must name " + UrlHost(address_) + " or localhost");
          return httplib::Server::HandlerResponse::Handled;
        }
        // The address without its last slash is sent on to the one with it, because relative links
        // on the page would otherwise resolve outside the token.
        if (SameToken(request.path, root)) {
          response.set_redirect(root + "/");
          return httplib::Server::HandlerResponse::Handled;
        }
        // The length is tested first, which keeps the substr and the index in range. With the
        // token "abc", root is "/abc": "/abc/api/frame" has its slash at index 4 and passes, while
        // "/abcd/" has a 'd' there and is refused.
        const bool underToken = request.path.size() > root.size() &&
                                SameToken(request.path.substr(0, root.size()), root) &&
                                request.path[root.size()] == '/';
        if (!underToken) {
          Answer(response, kForbidden, "refused: the address lacks the preview's token");
          return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
      });
  // The library answers oversized and unreadable requests itself, with an
  // empty body; the page shows a reason, and these are the client's mistakes.
  http.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& response) {
        // A handler that has already written a body, such as Answer's line or the JSON sent with a
        // 412, keeps it.
        if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        switch (response.status) {
          case 413:
            Answer(response, kBadRequest,
                   "request body larger than " + std::to_string(kLargestBody) + " bytes");
            break;
          case 404:
            Answer(response, 404, "not found");
            break;
          default:
            // Other client errors without a body are folded into 400, so a 414 from the library
            // reaches the page as 400, while server errors keep their own status.
            if (response.status < kServerError) {
              Answer(response, kBadRequest, "malformed request");
            } else {
              Answer(response, response.status, "server error");
            }
        }
        return httplib::Server::HandlerResponse::Handled;
      }));
}

void PreviewServer::AddPageRoutes() {
  httplib::Server& http = routes_->http;
  const std::string root = "/" + token_;
  // The library matches these paths as regular expressions, so the token inside them must hold no
  // character that is special there.
  http.Get(root + "/", Guarded([](const httplib::Request&, httplib::Response& response) {
             SendAsset(response, "index.html");
           }));
  // Group 1 is the whole file name and group 2 only its extension. Just lowercase letters match
  // before the dot, so an asset named "page-2.js" would never reach SendAsset.
  http.Get(root + "/([a-z]+\\.(css|js))",
           Guarded([](const httplib::Request& request, httplib::Response& response) {
             SendAsset(response, request.matches[1].str());
           }));
  http.Get(root + "/api/session",
           Guarded([this](const httplib::Request& request, httplib::Response& response) {
             RequestFields(request).Finish();
             response.set_content(SessionJson(), "application/json");
           }));
}

// Reads a frame to learn the size, so an input that cannot be read shows up as an error on this
// request. For a sequence, the width and height are those of its first frame; a null "frames"
// tells the page that the input is a single image.
std::string PreviewServer::SessionJson() {
  const auto first = source_.Frame(source_.sequence() ? std::optional<int>(source_.frames().front())
                                                      : std::nullopt);
  return JsonText(Json{{"input", source_.input()},
                       {"output", line_.output},
                       {"frames", source_.sequence() ? Json(source_.frames()) : Json(nullptr)},
                       {"width", first->width()},
                       {"height", first->height()},
                       {"threads", pool_.threads()},
                       {"commandPrefix", CommandPrefix(line_)},
                       {"commandSuffix", CommandSuffix(line_)},
                       {"parameters", ParametersJson(session_.parameters())}});
}

void PreviewServer::AddFrameRoutes() {
  httplib::Server& http = routes_->http;
  const std::string root = "/" + token_;
  http.Get(root + "/api/original",
           Guarded([this](const httplib::Request& request, httplib::Response& response) {
             FormFields fields = RequestFields(request);
             const std::optional<int> frame = Frame(fields, source_);
             const std::optional<FitSize> fit = Fit(fields);
             fields.Finish();
             // Taken before the frame is fetched, so the reported time includes any reading of the
             // input.
             const auto start = std::chrono::steady_clock::now();
             // The frame returned by source_.Frame lives until this statement ends, which is long
             // enough: SendPixels has copied the pixels into its own buffer by then.
             SendPixels(response, *source_.Frame(frame), pool_, routes_->buffers, start, fit);
           }));
  http.Post(
      root + "/api/frame",
      Guarded([this](const httplib::Request& request, httplib::Response& response) {
        // All fields are taken and checked before RunIfNewest, so a malformed request is answered
        // with 400 without entering the tab's order of renders.
        FormFields fields = RequestFields(request);
        const std::string tab = Tab(fields);
        const uint64_t sequence = Sequence(fields);
        const std::optional<int> frame = Frame(fields, source_);
        const std::optional<FitSize> fit = Fit(fields);
        const refhost::ParamValues values = ValuesAt(
            TakeFrameParameters(fields, session_.parameters(), session_.host().DefaultValues()),
            frame);
        fields.Finish();
        // False means that the work was not run because the tab has moved on, and the answer is
        // then an empty 204. The clock starts inside, so the time shown leaves out the wait for a
        // turn. The lambda fills `response` by reference and so must finish before this call
        // returns.
        const bool rendered = routes_->newest.RunIfNewest(tab, sequence, [&] {
          const auto start = std::chrono::steady_clock::now();
          const auto input = source_.Frame(frame);
          const auto output = Render(*input, frame, values);
          SendPixels(response, *output, pool_, routes_->buffers, start, fit);
          DescribeRender(response, *input, values, session_.parameters(), pool_);
        });
        if (!rendered) response.status = 204;
      }));
  // The probe's pixel at full resolution, before and after, when the page
  // holds the frame only as scaled for its view.
  http.Post(
      root + "/api/pixel",
      Guarded([this](const httplib::Request& request, httplib::Response& response) {
        FormFields fields = RequestFields(request);
        const std::optional<int> frame = Frame(fields, source_);
        // Fetched ahead of the coordinates because their limits are the frame's width and height.
        const auto input = source_.Frame(frame);
        const int32_t x = Coordinate(fields, "x", input->width());
        const int32_t y = Coordinate(fields, "y", input->height());
        const refhost::ParamValues values = ValuesAt(
            TakeFrameParameters(fields, session_.parameters(), session_.host().DefaultValues()),
            frame);
        fields.Finish();
        // The whole frame is rendered for one pixel, through the same path as api/frame, so the
        // value agrees with the picture shown.
        const auto output = Render(*input, frame, values);
        const auto rgba = [x, y](const refhost::Image& image) {
          // x and y count from the frame's top left corner, while at() takes positions within the
          // extent, which need not start at 0: with a left edge of -10, x = 3 reads column -7.
          const Pixel8& pixel = image.at(image.extent().left + x, image.extent().top + y);
          return Json::array({pixel.red, pixel.green, pixel.blue, pixel.alpha});
        };
        response.set_content(
            JsonText(Json{{"x", x}, {"y", y}, {"before", rgba(*input)}, {"after", rgba(*output)}}),
            "application/json");
      }));
  // What keys make of each frame, for the page to draw their curves with
  // the values the frames render with.
  http.Post(root + "/api/values",
            Guarded([this](const httplib::Request& request, httplib::Response& response) {
              FormFields fields = RequestFields(request);
              const run::FrameParameters parameters = TakeFrameParameters(
                  fields, session_.parameters(), session_.host().DefaultValues());
              fields.Finish();
              // Nothing is rendered here; the keys are only evaluated. A single image counts as
              // frame 1.
              const std::vector<int> frames =
                  source_.sequence() ? source_.frames() : std::vector<int>{1};
              Json values = Json::array();
              // Pushed in the order of `frames`, so entry i of "values" belongs to entry i of
              // "frames".
              for (const int frame : frames) values.push_back(parameters.JsonAt(frame));
              response.set_content(JsonText(Json{{"frames", frames}, {"values", values}}),
                                   "application/json");
            }));
}

// Used by both api/frame and api/pixel. `name` is passed on to the session with the render; for
// frame 12 of an input "shot" it is "shot frame 12".
std::shared_ptr<refhost::Image> PreviewServer::Render(const refhost::Image& input,
                                                      std::optional<int> frame,
                                                      const refhost::ParamValues& values) {
  const std::string name =
      frame ? source_.input() + " frame " + std::to_string(*frame) : source_.input();
  const HostRect extent = input.extent();
  auto output = routes_->outputs.Take(
      [&extent](const refhost::Image& kept) {
        // All four edges must agree, not just the size, because pixels are addressed by their
        // position in the extent. An image of equal size shifted by 10 pixels is therefore not
        // reused.
        const HostRect& has = kept.extent();
        return has.left == extent.left && has.top == extent.top && has.right == extent.right &&
               has.bottom == extent.bottom;
      },
      [&extent] { return std::make_unique<refhost::Image>(extent); });
  session_.RenderInto(input, values, name, *output);
  return output;
}

void PreviewServer::AddJobRoutes() {
  httplib::Server& http = routes_->http;
  const std::string root = "/" + token_;
  http.Post(root + "/api/render",
            Guarded([this](const httplib::Request& request, httplib::Response& response) {
              FormFields fields = RequestFields(request);
              const run::FrameParameters parameters = TakeFrameParameters(
                  fields, session_.parameters(), session_.host().DefaultValues());
              // Taken before Finish(), as every field of a request has to be; its value is judged
              // afterwards.
              const std::optional<std::string> overwrite = fields.Take("overwrite");
              fields.Finish();
              if (overwrite && *overwrite != "yes") {
                throw BadRequest("overwrite " + *overwrite + ": only \"yes\" is taken");
              }
              // Files already there are written over only once the page has
              // said so; it is told how many.
              if (!overwrite && job_.status().state != RenderJob::State::kRunning) {
                // Skipped while a job runs, so that such a request goes on to Start() and gets its
                // 409, rather than a 412 about files which the running job may have just written.
                const RenderJob::Outputs outputs = job_.PlannedOutputs();
                if (outputs.existing > 0) {
                  // Nothing has been started at this point; the page has to send the whole request
                  // again with overwrite=yes.
                  response.status = kPreconditionFailed;
                  response.set_content(JsonText(Json{{"existing", outputs.existing},
                                                     {"total", outputs.total},
                                                     {"first", outputs.firstExisting},
                                                     {"output", line_.output}}),
                                       "application/json");
                  return;
                }
              }
              // Start() has the final say on whether a job is running. The state read above may
              // have changed since, for instance when two tabs ask at once.
              if (!job_.Start(parameters)) {
                return Answer(response, kConflict, "a render is already running");
              }
              // 202 because the render goes on after this answer; the page follows it with GET on
              // the same path.
              response.status = 202;
              SendStatus(response, job_.status());
            }));
  http.Post(root + "/api/render/cancel",
            Guarded([this](const httplib::Request& request, httplib::Response& response) {
              RequestFields(request).Finish();
              // Cancelling when nothing runs is a conflict, not a success, so a page that is
              // behind learns that the job has already ended.
              if (!job_.Cancel()) return Answer(response, kConflict, "no render is running");
              response.status = 202;
              SendStatus(response, job_.status());
            }));
  http.Get(root + "/api/render",
           Guarded([this](const httplib::Request& request, httplib::Response& response) {
             RequestFields(request).Finish();
             SendStatus(response, job_.status());
           }));
}

void PreviewServer::Listen(int port) {
  httplib::Server& http = routes_->http;
  // Cleared so that a value left over from an earlier call is not reported as the cause; if it is
  // still 0 after a failure, the message falls back to "cannot listen".
  errno = 0;
  if (port == 0) {
    // Gives the port that the system picked, or a negative number on failure. bind_to_port only
    // gives true or false, so its result is mapped to the same form.
    port_ = http.bind_to_any_port(address_);
  } else {
    port_ = http.bind_to_port(address_, port) ? port : -1;
  }
  if (port_ < 0) {
    // Read before the rest of the message is built, since later calls may change errno.
    const std::string cause = errno ? std::strerror(errno) : "cannot listen";
    // Names the option to change: with port 8080 taken, it begins "--port 8080: cannot listen on",
    // while with port 0 no port was asked for, so it blames --bind.
    throw ToolError(ExitCode::kUsage,
                    (port == 0 ? "--bind " + address_ : "--port " + std::to_string(port)) +
                        ": cannot listen on " + UrlHost(address_) + ":" +
                        (port == 0 ? std::string("a free port") : std::to_string(port)) + " (" +
                        cause + ")");
  }
}

// Members go in reverse order, so routes_ with its handlers is destroyed before the job_ they use.
// Run() must have returned by then, because it works on the server inside routes_.
PreviewServer::~PreviewServer() { Stop(); }

// Uses the port that was really bound, so it is right for port 0 too. The closing slash leads
// straight to the page without the redirect.
std::string PreviewServer::Url() const {
  return "http://" + UrlHost(address_) + ":" + std::to_string(port_) + "/" + token_ + "/";
}

// Serves on the socket that Listen() has already bound, and blocks the calling thread meanwhile.
void PreviewServer::Run() { routes_->http.listen_after_bind(); }

void PreviewServer::Stop() { routes_->http.stop(); }

}  // namespace facetta::preview
