/*
 * Serves the page's own files through one handler and runs its commands through another. A command
 * call is checked, its body is read in asynchronous steps or taken from pieces staged earlier, and
 * it is then dispatched; the answer is carried back to the main thread before the request is
 * finished. Large byte answers first go into the page as numbered script calls, and the request is
 * finished once every piece is accounted for. Shared holders keep the request, body and bytes
 * alive between these steps.
 */
#include "platform/gtk/gtk_shell_private.h"

// The page's origin and the command channel: requests in, bodies read
// without blocking, answers out, large byte answers in pieces.

namespace mirn::platform {

void GtkShell::Impl::on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The slash matters: without it, a longer host name that begins with the same text would also
  // match.
  const std::string origin_prefix = std::string(app::kPageOrigin) + "/";
  if (!g_str_has_prefix(uri, origin_prefix.c_str())) {
    finish_text(request, 403, "Not Mirn's page.");
    return;
  }
  try {
    std::string path = webkit_uri_scheme_request_get_path(request);
    ServedAsset asset = impl->assets.serve(percent_decode(path), [impl](const std::string& l) { impl->diag(l); });
    SoupMessageHeaders* headers = base_headers(asset.content_type.c_str());
    if (asset.content_security_policy)
      soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
    // The body moves to the heap because the engine may read it after this function returns. The
    // GBytes deletes the vector when its last reference goes, so the unref below gives up only
    // this function's share.
    auto* owned = new std::vector<std::uint8_t>(std::move(asset.body));
    GBytes* body = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, owned);
    finish(request, 200, "OK", asset.content_type.c_str(), body, headers);
    g_bytes_unref(body);
  } catch (const std::exception& e) {
    // No exception may cross back into the engine's C code, so a failure is logged and becomes a
    // load error for this one request.
    impl->diag(std::string(app::kName) + ": asset failed: " + e.what());
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  }
}

void GtkShell::Impl::on_channel_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  Window* w = view ? impl->by_view(view) : nullptr;
  const char* view_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const std::string page_prefix = std::string(app::kPageOrigin) + "/";
  SoupMessageHeaders* in_headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = in_headers ? soup_message_headers_get_one(in_headers, "Origin") : nullptr;
  // The view must belong to a known window and be showing Mirn's page. An Origin header is
  // compared exactly when there is one; a request without it passes on the view's address alone.
  if (!w || !view_uri || !g_str_has_prefix(view_uri, page_prefix.c_str()) ||
      (origin && std::strcmp(origin, app::kPageOrigin) != 0)) {
    finish_text(request, 403, "Only Mirn's own page may call its commands.");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::strcmp(method, "POST") != 0) {
    finish_text(request, 400, "Mirn's commands are called with POST.");
    return;
  }

  auto req = std::make_shared<Request>();
  std::string path = webkit_uri_scheme_request_get_path(request);
  // Drops the leading slash: "/shell:dropped_file" names the command "shell:dropped_file".
  req->name = percent_decode(path.empty() ? path : path.substr(1));
  req->label = w->label;
  if (in_headers) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, in_headers);
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      if (g_ascii_strcasecmp(name, "content-type") == 0) req->content_type = value;
      req->headers.emplace_back(name, value);
    }
  }

  auto pending = std::make_shared<PendingRequest>(request);
  const std::string upload = header_of(*req, "x-mirn-upload");
  const bool piece = req->name == kUploadCommand;
  // The announced length only sizes the first buffer and shows whether a call has a body of its
  // own; 0 means none or unknown.
  std::size_t expected = 0;
  if (in_headers) {
    const goffset length = soup_message_headers_get_content_length(in_headers);
    if (length > 0) expected = static_cast<std::size_t>(length);
  }
  // A command naming an upload takes the pieces sent before as its body.
  if (!upload.empty() && !piece) {
    std::optional<Bytes> staged = impl->uploads.take(req->label, upload);
    // A call that names an upload may not bring a body as well, since it would be unclear which of
    // the two is meant.
    if (!staged || expected > 0) {
      finish_text(request, 400, "Mirn could not read the call.");
      return;
    }
    req->body = std::move(*staged);
    const std::uint64_t limit = impl->dispatcher.body_limit(req->name);
    // Cut to one byte over the limit, not to the limit itself: the dispatcher can then still tell
    // that the body was too large, instead of running the command on a shortened one.
    if (req->body.size() > limit) req->body.resize(static_cast<std::size_t>(limit) + 1);
    impl->dispatch(req, pending);
    return;
  }
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) {
    impl->body_done(req, pending);
    return;
  }
  // The request keeps the body stream alive itself (whatever its annotation
  // says, the request drops it when it finishes); the read holds its own ref.
  // Never more than one byte past what the command takes: the dispatcher
  // then refuses it with its sentence, and a huge body is never held.
  const std::size_t limit =
      piece ? kUploadPiece
            : static_cast<std::size_t>(std::min<std::uint64_t>(impl->dispatcher.body_limit(req->name),
                                                               std::numeric_limits<std::size_t>::max() - 1));
  impl->read_body(
      std::make_shared<BodyRead>(BodyRead{impl, req, pending, G_INPUT_STREAM(g_object_ref(body)), 0, limit + 1}),
      std::min(expected, limit));
}

// Sizes the first buffer. The extra byte over the announced length leaves room for the read that
// finds the end, so a correct length needs no growth. With nothing announced it is 65536 bytes;
// with 100000 announced it is 100001; read->most caps both.
void GtkShell::Impl::read_body(std::shared_ptr<BodyRead> read, std::size_t expected) {
  read->req->body.resize(std::min(std::max<std::size_t>(expected + 1, 64 * 1024), read->most));
  continue_body(std::move(read));
}

// Performs one read and is called again from its callback until the stream ends or the cap is
// reached. The bytes in use are the first read->have; the rest of the buffer is spare, so both
// ends trim it before handing the body on.
void GtkShell::Impl::continue_body(std::shared_ptr<BodyRead> read) {
  Bytes& body = read->req->body;
  if (read->have >= read->most) {
    body.resize(read->have);
    read->impl->body_done(read->req, read->pending);
    return;
  }
  // Doubling keeps the number of copies low for a body of unknown length. It happens only between
  // reads, because a resize may move the memory that a pending read writes into.
  if (read->have == body.size()) body.resize(std::min(body.size() * 2, read->most));
  // The C callback carries a single pointer, so a heap copy of the shared pointer keeps the buffer
  // and stream alive during the read. The callback takes it into a unique_ptr first, which frees
  // it on every return.
  auto* holder = new std::shared_ptr<BodyRead>(read);
  g_input_stream_read_async(
      read->stream, body.data() + read->have, std::min<std::size_t>(body.size() - read->have, 16u << 20),
      G_PRIORITY_DEFAULT, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::shared_ptr<BodyRead>> holder(static_cast<std::shared_ptr<BodyRead>*>(data));
        std::shared_ptr<BodyRead> read = *holder;
        GError* err = nullptr;
        const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(src), res, &err);
        if (n < 0) {
          if (err) g_error_free(err);
          finish_text(read->pending->request, 400, "Mirn could not read the call.");
          return;
        }
        // Zero bytes is the end of the stream, not an error.
        if (n == 0) {
          read->req->body.resize(read->have);
          read->impl->body_done(read->req, read->pending);
          return;
        }
        read->have += static_cast<std::size_t>(n);
        continue_body(read);
      },
      holder);
}

// Header names match in any case and the first match wins. A missing header reads as empty, so
// callers cannot tell it from an empty one.
std::string GtkShell::Impl::header_of(const Request& req, const char* name) {
  for (const auto& [key, value] : req.headers)
    if (g_ascii_strcasecmp(key.c_str(), name) == 0) return value;
  return {};
}

// A whole body is in: an upload piece is kept, any other call dispatched.
void GtkShell::Impl::body_done(const std::shared_ptr<Request>& req, const std::shared_ptr<PendingRequest>& pending) {
  if (req->name != kUploadCommand) {
    dispatch(req, pending);
    return;
  }
  const std::string offset_text = header_of(*req, "x-mirn-offset");
  char* end = nullptr;
  // The number must use up the whole text: "4096" is taken, while "12x" stops at the x and is
  // refused.
  const unsigned long long offset = std::strtoull(offset_text.c_str(), &end, 10);
  std::optional<std::string> refused;
  if (offset_text.empty() || !end || *end != '\0' || req->body.size() > kUploadPiece - 1) {
    refused = "Mirn could not read the call.";
  } else {
    refused = uploads.append(req->label, header_of(*req, "x-mirn-upload"), offset, req->body.data(), req->body.size());
  }
  if (refused) {
    finish_text(pending->request, 400, *refused);
    return;
  }
  answer_request(pending, Answer::null());
}

// The request is handed over by move, so its contents must not be used after this. The callback
// makes no assumption about its thread and goes through run_on_main, because the engine's request
// is to be finished on the main thread.
void GtkShell::Impl::dispatch(const std::shared_ptr<Request>& req, const std::shared_ptr<PendingRequest>& pending) {
  dispatcher.dispatch(std::move(*req), [this, pending](Answer answer) {
    // Held by a shared pointer so that the step passed to the main thread can be copied without
    // copying a large answer.
    auto shared = std::make_shared<Answer>(std::move(answer));
    self->run_on_main([this, pending, shared] { answer_request(pending, std::move(*shared)); });
  });
}

// Turns each kind of answer into a status the page can tell apart: 200 for a result, 422 for a
// command that failed, 403 for one that was refused.
void GtkShell::Impl::answer_request(const std::shared_ptr<PendingRequest>& pending, Answer answer) {
  WebKitURISchemeRequest* request = pending->request;
  switch (answer.kind) {
    case Answer::Kind::Json: {
      std::string text = json_text(answer.json);
      const char* type = "application/json";
      GBytes* body = g_bytes_new(text.data(), text.size());
      finish(request, 200, "OK", type, body, base_headers(type));
      g_bytes_unref(body);
      return;
    }
    case Answer::Kind::Bytes:
      // A bytes answer without a buffer becomes an empty one, so the code below may dereference
      // it.
      answer_bytes(pending, answer.bytes ? std::move(answer.bytes) : std::make_shared<const std::string>());
      return;
    case Answer::Kind::Error:
      finish_text(request, 422, answer.text);
      return;
    case Answer::Kind::Refused:
      finish_text(request, 403, answer.text);
      return;
  }
}

// Wraps part of the string without copying. The heap copy of the shared pointer holds the string
// until the GBytes is freed; offset and size must lie within it.
GBytes* GtkShell::Impl::shared_bytes(const std::shared_ptr<const std::string>& bytes, std::size_t offset,
                                     std::size_t size) {
  auto* keep = new std::shared_ptr<const std::string>(bytes);
  return g_bytes_new_with_free_func(
      bytes->data() + offset, size, [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
      keep);
}

void GtkShell::Impl::finish_bytes(WebKitURISchemeRequest* request, const std::shared_ptr<const std::string>& bytes,
                                  const char* bulk_token) {
  const char* type = "application/octet-stream";
  SoupMessageHeaders* headers = base_headers(type);
  GBytes* body;
  // With a token the body is empty, and the header tells the page which delivered pieces make up
  // the answer.
  if (bulk_token) {
    soup_message_headers_append(headers, "x-mirn-bulk", bulk_token);
    body = g_bytes_new(nullptr, 0);
  } else {
    body = shared_bytes(bytes, 0, bytes->size());
  }
  finish(request, 200, "OK", type, body, headers);
  g_bytes_unref(body);
}

void GtkShell::Impl::answer_bytes(const std::shared_ptr<PendingRequest>& pending,
                                  std::shared_ptr<const std::string> bytes) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(pending->request);
  // Small answers gain nothing from the detour, and without a view there is no page to run a
  // script in.
  if (bytes->size() < kBulkThreshold || !view) {
    finish_bytes(pending->request, bytes);
    return;
  }
  // The engine reads a scheme answer in small pieces, which is slow for a
  // large document: the bytes go to the page as a few base64 arguments
  // first, encoded off the main thread, and the answer then names them.
  auto t = std::make_shared<Transfer>();
  t->pending = pending;
  t->bytes = std::move(bytes);
  t->token = "b" + std::to_string(++bulk_sequence);
  // A caller that takes text gets plain UTF-8 as strings: the engine turns
  // those into page strings much faster than the page decodes bytes.
  SoupMessageHeaders* in_headers = webkit_uri_scheme_request_get_http_headers(pending->request);
  const char* accept = in_headers ? soup_message_headers_get_one(in_headers, "x-mirn-accept") : nullptr;
  const bool text_wanted = accept && std::strcmp(accept, "text") == 0;
  std::thread([this, t, text_wanted] {
    const std::string_view all(*t->bytes);
    std::optional<std::vector<std::size_t>> ends;
    // No value means the bytes cannot go as text, and the base64 path below serves them instead.
    if (text_wanted) ends = plain_text_pieces(all, kTextPiece);
    if (ends) {
      // The piece count is set before the first piece is posted, because piece_done compares
      // against it on the main thread.
      t->pieces = ends->size();
      std::size_t at = 0;
      for (std::size_t k = 0; k < ends->size(); ++k) {
        // Each entry is the end of a piece counted from the start of the document: ends of 5 and 9
        // give bytes 0 to 4, then 5 to 8.
        auto text = std::make_shared<std::string>(all.substr(at, (*ends)[k] - at));
        const std::size_t count = text->size();
        post_to_main([this, t, k, text, count] { deliver_piece(t, k, text, static_cast<double>(count)); });
        at = (*ends)[k];
      }
      return;
    }
    // Rounds up so that a short last piece counts: 10 bytes in pieces of 4 would give (10 + 3) / 4
    // = 3, holding 4, 4 and 2.
    t->pieces = (all.size() + kPiece - 1) / kPiece;
    for (std::size_t k = 0; k < t->pieces; ++k) {
      const std::size_t offset = k * kPiece;
      auto text =
          std::make_shared<std::string>(base64_encode(all.substr(offset, std::min(kPiece, all.size() - offset))));
      post_to_main([this, t, k, text] { deliver_piece(t, k, text, -1); });
    }
  }).detach();
}

// `text_bytes`: how many document bytes a text piece holds; -1 for base64.
void GtkShell::Impl::deliver_piece(const std::shared_ptr<Transfer>& t, std::size_t index,
                                   const std::shared_ptr<std::string>& text, double text_bytes) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(t->pending->request);
  // Once a piece has been refused or the view has gone, the rest are not sent, but each is still
  // counted so that the last one finishes the request.
  if (!view || t->refused) {
    piece_done(t, false);
    return;
  }
  auto* keep = new std::shared_ptr<std::string>(text);
  // Lends the string to the variant without a copy, and the release function drops it later. The
  // size includes the closing zero byte that a variant string must have. TRUE makes GLib take the
  // data as well formed without checking it, so the text must be valid UTF-8 with no zero byte
  // inside.
  GVariant* data = g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, text->c_str(), text->size() + 1, TRUE,
      [](gpointer p) { delete static_cast<std::shared_ptr<std::string>*>(p); }, keep);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "token", g_variant_new_string(t->token.c_str()));
  g_variant_builder_add(&args, "{sv}", "index", g_variant_new_double(static_cast<double>(index)));
  g_variant_builder_add(&args, "{sv}", "size", g_variant_new_double(static_cast<double>(t->bytes->size())));
  g_variant_builder_add(&args, "{sv}", "data", data);
  g_variant_builder_add(&args, "{sv}", "textBytes", g_variant_new_double(text_bytes));
  auto* holder = new std::shared_ptr<Transfer>(t);
  webkit_web_view_call_async_javascript_function(
      view, "return window.__mirnBulk ? window.__mirnBulk(token, index, size, data, textBytes) === true : false;", -1,
      g_variant_builder_end(&args), nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::shared_ptr<Transfer>> holder(static_cast<std::shared_ptr<Transfer>*>(p));
        GError* err = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        // Only a real true counts as taken. A script error, a page without the receiving function
        // or any other value leads to the plain answer.
        const bool taken = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        if (err) g_error_free(err);
        piece_done(*holder, taken);
      },
      holder);
}

// Runs on the main thread for every piece, so the counters need no lock. A refusal sticks: if the
// second of three pieces is refused, the third is skipped, and at the third count the whole body
// is sent. The token goes out only after all pieces have arrived.
void GtkShell::Impl::piece_done(const std::shared_ptr<Transfer>& t, bool taken) {
  if (!taken) t->refused = true;
  if (++t->delivered < t->pieces) return;
  // A page that did not take every piece gets the bytes the slow way.
  finish_bytes(t->pending->request, t->bytes, t->refused ? nullptr : t->token.c_str());
}

}  // namespace mirn::platform
