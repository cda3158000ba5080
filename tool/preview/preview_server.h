// The preview's HTTP server: the page and its endpoints under /TOKEN/, on one
// address of this machine. Every request must carry the token and a Host
// header naming that address or localhost (403 otherwise); a bad one gets
// 400 and a one-line reason; one that trickles in is cut off, and one peer's
// connections are capped (slow_client_guard.h). Endpoints, below the token:
//   GET  /               the page; its files by name beside it
//   GET  api/session     what the page builds itself from (JSON)
//   GET  api/original    ?frame=N: the input frame, RGBA bytes
//                        (api/original and api/frame take fit=WxH: a larger
//                        frame is sent scaled down to fit, its own size in
//                        X-Facetta-Frame-Width and -Height)
//   POST api/frame       tab, seq, frame and the parameters: the rendered
//                        frame as RGBA bytes, with the opaque box, the
//                        band's width and the colours as read in headers;
//                        or 204 when a newer request of the tab replaced it
//   POST api/pixel       frame, x, y and the parameters: that pixel of the
//                        frame before and after, as JSON
//   POST api/values      the parameters: each frame's values as keys make
//                        them, as JSON
// Each parameter is a constant or keys over the sequence's frame numbers
// (a single image is frame 1), as render's options take them.
//   POST api/render      the parameters: starts the Render job (202; 409
//                        while one runs); 412 with the count of outputs
//                        that exist (JSON) unless overwrite=yes is sent
//   POST api/render/cancel  stops the job after the frames under way
//   GET  api/render      the job's progress (JSON)
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "tool/preview/frame_source.h"
#include "tool/preview/render_job.h"
#include "tool/preview/render_line.h"
#include "tool/run/effect_session.h"
#include "util/thread_pool.h"

namespace facetta::preview {

class PreviewServer {
 public:
  // Listens on `address` (an IP address of this machine; the wildcards are
  // refused) and `port` (0: a free one). Throws a usage ToolError when it
  // cannot.
  PreviewServer(run::EffectSession& session, util::ThreadPool& pool, FrameSource& source,
                const RenderLine& line, const std::string& address, int port);
  ~PreviewServer();

  // http://ADDRESS:PORT/TOKEN/
  std::string Url() const;
  // Serves until Stop(); from one thread.
  void Run();
  // From any thread: no new requests are taken, the running ones finish.
  void Stop();
  RenderJob& renderJob() { return job_; }

 private:
  struct Routes;

  // The token and Host checks, and the library's own error answers.
  void AddGuards();
  void AddPageRoutes();
  void AddFrameRoutes();
  void AddJobRoutes();
  // Throws a usage ToolError naming --bind or --port.
  void Listen(int port);
  std::string SessionJson();
  // `input` rendered with `values` into a kept output buffer.
  std::shared_ptr<refhost::Image> Render(const refhost::Image& input, std::optional<int> frame,
                                         const refhost::ParamValues& values);

  run::EffectSession& session_;
  util::ThreadPool& pool_;
  FrameSource& source_;
  const RenderLine line_;
  const std::string address_;
  int port_ = 0;
  const std::string token_;
  RenderJob job_;
  std::unique_ptr<Routes> routes_;
};

}  // namespace facetta::preview
